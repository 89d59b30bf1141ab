// veltr-tapelog: reads a tape log file saved by the program and prints what
// it holds, as text or as JSON. The program's main is a thin wrapper; tests
// run the tool through RunTapelog.
#pragma once

#include <ostream>
#include <span>
#include <string>

namespace veltr {

// Exit codes.
inline constexpr int kTapelogSound = 0;    // the file was read whole
inline constexpr int kTapelogProblem = 1;  // the file is cut off, malformed or unreadable
inline constexpr int kTapelogUsage = 2;    // the command line was wrong

// The version of the JSON report's layout (its "version" field), raised when
// a field changes meaning or goes away.
inline constexpr int kTapelogReportVersion = 1;

// Runs the tool with |arguments| (without the program name), printing the
// report (and --help, --version) to |out| and errors to |err|; |version| is
// the program's. Returns the exit code.
int RunTapelog(std::span<const std::string> arguments, std::ostream& out, std::ostream& err,
               const std::string& version = "Version Unknown");

}  // namespace veltr
