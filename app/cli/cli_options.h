// The command line of veltr-cli, parsed with CLI11:
//
//   veltr-cli [--simulate[=SCENARIO]] [--drive A:T:L] [--json] [--yes] COMMAND
//     scan | identify | test NAME | firmware LIST.xr | support-log FILE [--extended]
//
// The global options may also follow the command.
#pragma once

#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/scsi/tape_commands.h"

namespace veltr {

enum class CliCommand { kScan, kIdentify, kTest, kFirmware, kSupportLog };

struct CliOptions {
  CliCommand Command = CliCommand::kScan;
  bool Simulate = false;
  std::string Scenario;  // empty: the built-in machine
  std::optional<DriveAddress> Drive;
  bool Json = false;
  bool Yes = false;
  std::string TestName;  // for kTest: one of the names given to the parser
  std::string ListPath;  // for kFirmware
  std::string LogFile;   // for kSupportLog
  bool Extended = false;
};

// Parses "ADAPTER:TARGET:LUN" (decimal, each 0 to 255).
[[nodiscard]] std::optional<DriveAddress> ParseDriveAddress(std::string_view text);
// "ADAPTER:TARGET:LUN" of |address|.
[[nodiscard]] std::string AddressText(const DriveAddress& address);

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
