#include "tools/tapelog/tapelog_tool.h"

#include <CLI/CLI.hpp>
#include <vector>

#include "app/support/tape_log_report.h"

namespace veltr {
namespace {

using Json = nlohmann::ordered_json;

constexpr char kDescription[] =
    "Prints what a tape log file saved by veltr holds: the test log, the drive\n"
    "record's fields, the controller data and the drive's log pages, with the\n"
    "TapeAlert flags that are set in words. A file that is cut off or malformed\n"
    "is read as far as it goes and the fault is named with its block and offset.\n"
    "Exit codes: 0 the file was read whole, 1 it is cut off, malformed or\n"
    "unreadable, 2 usage error.";

}  // namespace

int RunTapelog(std::span<const std::string> arguments, std::ostream& out, std::ostream& err,
               const std::string& version) {
  CLI::App app(kDescription, "veltr-tapelog");
  app.set_version_flag("--version", "veltr-tapelog " + version);
  bool json = false;
  std::string path;
  app.add_flag("--json", json,
               "print the report as JSON (its layout: the report veltr-tapelog, "
               "version " +
                   std::to_string(kTapelogReportVersion) + ")");
  app.add_option("FILE", path, "the tape log file")->required();
  std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::Success& success) {
    return app.exit(success, out, err);
  } catch (const CLI::ParseError& error) {
    (void)app.exit(error, out, err);
    return kTapelogUsage;
  }

  const TapeLogParse parse = ReadTapeLogFile(path);
  if (json) {
    Json report = {{"report", "veltr-tapelog"},
                   {"version", kTapelogReportVersion},
                   {"program_version", version}};
    report.update(TapeLogReport(parse));
    out << JsonText(report) << "\n";
  } else if (parse.Contents.MarkerOffset.has_value()) {  // else nothing could be read
    out << TapeLogReportText(parse);
  }
  if (!parse.Problem.has_value()) return kTapelogSound;
  err << "veltr-tapelog: " << path << ": " << parse.Problem->Message << "\n";
  return kTapelogProblem;
}

}  // namespace veltr
