// veltr-cli: the command line over the window's procedures. RunCommandLine
// parses the arguments, binds the library, scans the buses, chooses and
// captures the drive (the test log and config.bin in the current folder, as
// the window writes them) and runs the command; the command builds its
// report value (cli_report.h), rendered as text or as a JSON report
// (docs/cli.md). Several drives run side by side, each in a run of its own
// (drive_runs.h), in one report. The program's main is a thin wrapper; tests
// run it in process on the emulator through a platform of their own.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "app/cli/cli_options.h"
#include "app/cli/cli_report.h"
#include "app/cli/console.h"
#include "app/cli/terminal_test_run.h"
#include "app/common/string_source.h"
#include "app/common/user_prompts.h"
#include "app/drives/drive_profiles.h"
#include "app/drives/output_folder.h"
#include "app/drives/raw_access.h"
#include "app/scsi/scsi_transport.h"
#include "platform/clock.h"
#include "platform/host_facts.h"

namespace veltr {

// Exit codes.
inline constexpr int kExitPassed = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitNoDrive = 3;
inline constexpr int kExitCancelled = 4;
// health: a drive's condition (0 is healthy, 1 a drive whose health could
// not be read).
inline constexpr int kExitWarning = 5;
inline constexpr int kExitCritical = 6;
// health: the worst drive is in use by another program's test or download,
// so its health was not read (the others are healthy).
inline constexpr int kExitInUse = 7;

// What the command line runs on.
class CliPlatform {
 public:
  virtual ~CliPlatform() = default;
  // The texts of the program; null when they cannot be read.
  virtual const StringSource* Strings() = 0;
  // A transport bound to the library, on the emulated drives for
  // |options|.Simulate; null when the library cannot be used (the reason
  // has been told through |prompts|).
  virtual ScsiTransport* BindTransport(const CliOptions& options, UserPrompts& prompts) = 0;
  virtual platform::Clock& Clock() = 0;
  virtual platform::HostFacts& Host() = 0;
  // The drive profile table, with the veltr.dat passed over when one was
  // (ChooseProfileFile).
  virtual ProfileFileChoice ProfileFile() = 0;
  // What decides where the capture writes templog.txt and config.bin
  // (ChooseOutputFolder), and the user's data folder for a support log
  // named in a shared folder.
  virtual OutputFolderFacts FolderFacts() { return ProcessOutputFolderFacts(); }
  virtual RawAccessFacts RawAccess() { return ProcessRawAccessFacts(); }
  // The program's version text.
  virtual std::string Version() = 0;
  // The tests "test" runs.
  virtual std::span<const CliTest> Tests() { return CliTests(); }
  // The program to run once for each drive of several (veltr-cli itself);
  // empty: several drives cannot be run.
  virtual std::string ProgramPath() { return {}; }
  // Lets the library go, so that the runs for each drive may open the
  // drives (the scan of "--drive all" is done with it).
  virtual void ReleaseTransport() {}
  // What the library has said on the error stream since the last call (its
  // lines, without their "qorscsi: "): messages of the report too.
  virtual std::vector<std::string> LibraryMessages() { return {}; }
};

// Runs veltr-cli with |arguments| (without the program's name) on
// |console|. Returns the exit code.
int RunCommandLine(std::span<const std::string> arguments, Console& console, CliPlatform& platform);

}  // namespace veltr
