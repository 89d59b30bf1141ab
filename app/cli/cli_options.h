// The command line of veltr-cli, parsed with CLI11:
//
//   veltr-cli [--simulate[=SCENARIO]] [--drive DRIVE]... [--drive all] [--json] [--yes]
//     COMMAND
//     scan | identify | health [--prometheus FILE] [--last-test REPORT]... | test NAME |
//     firmware LIST.xr | support-log FILE [--extended]
//
// The global options may also follow the command. A DRIVE is A:T:L as the
// library numbers it, or the system's name of it (H:C:T:L, /dev/sgN,
// /dev/nstN or /dev/stN, a /dev/tape/by-id/... link). --drive may be given
// several times; several drives, or "all", run side by side, each in a
// process of its own (drive_runs.h), which is given the options of a
// drive's own run, --report-fd, --log-folder and --progress-lines (not shown
// by --help).
#pragma once

#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/scsi/tape_commands.h"

namespace veltr {

enum class CliCommand { kScan, kIdentify, kHealth, kTest, kFirmware, kSupportLog };

struct CliOptions {
  CliCommand Command = CliCommand::kScan;
  bool Simulate = false;
  std::string Scenario;  // empty: the built-in machine
  // --ports: the library's ports as QORSCSI_PORTS takes them; empty: the
  // environment's.
  std::string Ports;
  // --drive: the drives given, each once, in order; none: the only supported
  // drive.
  std::vector<DriveAddress> Drives;
  bool AllDrives = false;  // --drive all: every supported drive
  // --drive given as the system names a drive (IsSystemDriveName: /dev/sgN,
  // /dev/nstN, a /dev/tape/by-id/... link, H:C:T:L), each with the place in
  // Drives its address takes once the library has told which device it is.
  struct SystemDrive {
    size_t Place = 0;
    std::string Name;
  };
  std::vector<SystemDrive> SystemDrives;
  // Set by a run of several drives for each drive's own run: the JSON report
  // goes to this descriptor (-1: none), and the test log and config.bin to
  // this folder (empty: the folder the run chooses).
  int ReportFd = -1;
  std::string LogFolder;
  // Set for each drive's own run when the run of several shows progress on a
  // terminal: progress as plain lines on the error stream, which the run of
  // several passes on behind the drive's address.
  bool ProgressLines = false;
  bool Json = false;
  bool Yes = false;
  // The words of the questions that destroy something, apart from --yes:
  // the read/write test's before it overwrites the tape, the firmware
  // download's before it sends the first piece.
  bool OverwriteTape = false;
  bool Download = false;
  std::string TestName;  // for kTest: one of the names given to the parser
  std::string ListPath;  // for kFirmware
  std::string LogFile;   // for kSupportLog
  bool Extended = false;
  std::string PrometheusFile;          // for kHealth: the textfile collector's file
  std::vector<std::string> LastTests;  // for kHealth: JSON reports of tests

  // The one drive given, if one was.
  [[nodiscard]] std::optional<DriveAddress> OneDrive() const {
    return Drives.size() == 1 && !AllDrives ? std::optional(Drives[0]) : std::nullopt;
  }
  // Whether the run is one of several drives side by side.
  [[nodiscard]] bool SeveralDrives() const { return AllDrives || Drives.size() > 1; }
  // Whether a drive was given by its system name and waits for its address.
  [[nodiscard]] bool DrivesToName() const { return !SystemDrives.empty(); }
};

// The word --drive takes for every supported drive.
inline constexpr char kAllDrives[] = "all";

// Parses one drive address as --drive takes it: "ADAPTER:TARGET:LUN"
// (decimal, each 0 to 255).
[[nodiscard]] std::optional<DriveAddress> ParseDriveAddress(std::string_view text);

// What ParseCliOptions decided.
struct ParsedCommandLine {
  bool Run = false;  // false: the program ends with ExitCode
  int ExitCode = 0;  // 0 after --help or --version, 2 after an error
  CliOptions Options;
};

// Parses |arguments| (without the program's name). |testNames| are the
// tests "test" accepts. Help, the version and errors are printed to |out|
// and |err|.
[[nodiscard]] ParsedCommandLine ParseCliOptions(std::span<const std::string> arguments,
                                                std::span<const std::string_view> testNames,
                                                const std::string& version, std::ostream& out,
                                                std::ostream& err);

}  // namespace veltr
