/*
 * Checks the whole command line before the file is read, then prints a report and picks the exit
 * code. The parse carries contents and problem side by side, so a damaged file can still give a
 * report on |out| besides its fault on |err|.
 */
#include "tools/tapelog/tapelog_tool.h"

#include "app/support/tape_log_report.h"

namespace veltr {
namespace {

constexpr char kUsage[] =
    "Usage: veltr-tapelog [--json] FILE\n"
    "\n"
    "Prints what a tape log file saved by veltr holds: the test log, the drive\n"
    "record's fields, the controller data and the drive's log pages, with the\n"
    "TapeAlert flags that are set in words. A file that is cut off or malformed\n"
    "is read as far as it goes and the fault is named with its block and offset.\n"
    "\n"
    "  --json   print the report as JSON\n"
    "  --help   show this text and exit\n"
    "\n"
    "Exit status: 0 the file was read whole, 1 it is cut off, malformed or\n"
    "unreadable, 2 wrong usage.\n";

}  // namespace

int RunTapelog(std::span<const std::string> arguments, std::ostream& out, std::ostream& err) {
  bool json = false;
  std::string path;
  // Kept apart from |path| so that an empty argument still counts as the file.
  bool pathGiven = false;
  for (const std::string& argument : arguments) {
    if (argument == "--help" || argument == "-h") {
      out << kUsage;
      // Arguments are taken left to right: a wrong one before --help ends the run with
      // kTapelogUsage instead.
      return kTapelogSound;
    }
    if (argument == "--json") {
      // Tested before the check for a second file, so "FILE --json" works too.
      json = true;
    } else if ((argument.starts_with("-") && argument != "-") || pathGiven) {
      err << "veltr-tapelog: " << (pathGiven ? "more than one file: " : "unknown option: ")
          << argument << "\n"
          << kUsage;
      return kTapelogUsage;
    } else {
      path = argument;
      pathGiven = true;
    }
  }
  if (!pathGiven) {
    err << kUsage;
    return kTapelogUsage;
  }

  const TapeLogParse parse = ReadTapeLogFile(path);
  // JSON is printed even without a marker offset; text is then left out.
  if (json) {
    out << JsonText(TapeLogReport(parse)) << "\n";
  } else if (parse.Contents.MarkerOffset.has_value()) {  // else nothing could be read
    out << TapeLogReportText(parse);
  }
  if (!parse.Problem.has_value()) return kTapelogSound;
  err << "veltr-tapelog: " << path << ": " << parse.Problem->Message << "\n";
  return kTapelogProblem;
}

}  // namespace veltr
