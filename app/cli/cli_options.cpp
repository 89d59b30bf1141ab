#include "app/cli/cli_options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include "app/common/attached_option.h"

#include "app/drives/system_names.h"

namespace veltr {
namespace {

constexpr int kUsageExit = 2;
constexpr char kSimulate[] = "--simulate";
// The test that overwrites the tape in the drive.
constexpr char kOverwritingTest[] = "read-write";
constexpr unsigned kMaxAddressPart = 255;

// Accepts digits alone: std::from_chars skips no blanks and takes no sign for an unsigned value.
// The end check refuses trailing characters, so "12x" gives nullopt. "256" parses but is over
// kMaxAddressPart, the limit that keeps the cast to uint8_t from losing bits.
std::optional<uint8_t> AddressPart(std::string_view text) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
      value > kMaxAddressPart) {
    return std::nullopt;
  }
  return static_cast<uint8_t>(value);
}

}  // namespace

std::optional<DriveAddress> ParseDriveAddress(std::string_view text) {
  const size_t first = text.find(':');
  // Without a first colon, second becomes npos too, so one test covers both cases. In "0:4:1"
  // first is 1 and second is 3. A third colon stays in the last part, where AddressPart refuses
  // it.
  const size_t second = first == std::string_view::npos ? first : text.find(':', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const auto port = AddressPart(text.substr(0, first));
  const auto target = AddressPart(text.substr(first + 1, second - first - 1));
  const auto lun = AddressPart(text.substr(second + 1));
  if (!port || !target || !lun) return std::nullopt;
  return DriveAddress{*port, *target, *lun};
}

ParsedCommandLine ParseCliOptions(std::span<const std::string> arguments,
                                  std::span<const std::string_view> testNames,
                                  const std::string& version, std::ostream& out,
                                  std::ostream& err) {
  ParsedCommandLine parsed;
  CliOptions& options = parsed.Options;
  CLI::App app(
      "Diagnostics for XR DDS tape drives on the command line: scan the SCSI buses,\n"
      "identify a drive, judge its health, run its tests, update its firmware, save a\n"
      "support log. The output holds only the report (text, or JSON with --json);\n"
      "steps, progress, questions and messages go to the error stream.\n"
      "Exit codes: 0 passed (done, healthy), 1 failed (health: unknown), 2 usage or\n"
      "input error, 3 no drive or no access, 4 cancelled or aborted, 5 health: a\n"
      "warning, 6 health: critical, 7 health: a drive in use by another program.",
      "veltr-cli");
  app.fallthrough();
  app.require_subcommand(0, 1);
  app.set_version_flag("--version", "veltr-cli " + version);
  // --simulate takes its scenario only as --simulate=SCENARIO, so that it
  // never takes the word after it: the scenario is cut off before parsing.
  bool simulate = false;
  app.add_flag(kSimulate, simulate,
               "use the emulated drives: the built-in machine, or the one the scenario file "
               "SCENARIO describes (--simulate=SCENARIO)");
  std::vector<std::string> drives;
  app.add_option("--ports", options.Ports,
                 "the ports of the SCSI pass-through library, as QORSCSI_PORTS takes them "
                 "(linux, sim, sim:SCENARIO, iscsi:PORTAL,...); the default is QORSCSI_PORTS, "
                 "else linux")
      ->type_name("PORTS");
  app.add_option("--drive", drives,
                 "the drive to use, as ADAPTER:TARGET:LUN or as the system names it: /dev/sgN, "
                 "/dev/nstN, a /dev/tape/by-id/... link or H:C:T:L (default: the only supported "
                 "drive); several --drive, or --drive all (every supported drive), run the drives "
                 "side by side")
      ->type_name("DRIVE")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  // A drive's own run of several.
  app.add_option("--report-fd", options.ReportFd)->group("");
  app.add_option("--log-folder", options.LogFolder)->group("");
  app.add_flag("--progress-lines", options.ProgressLines)->group("");
  app.add_flag("--json", options.Json, "print a JSON report instead of text");
  app.add_flag("--yes", options.Yes,
               "answer OK, Retry and Yes to every question of a run (for unattended runs), but "
               "the two that destroy something, which need their own word");
  app.add_flag("--overwrite-tape", options.OverwriteTape,
               "answer OK to the read/write test's question before it overwrites everything on "
               "the tape in the drive");
  app.add_flag("--download", options.Download,
               "answer OK to the firmware download's question before it sends the firmware");

  CLI::App* scan = app.add_subcommand("scan", "list every device on the SCSI buses");
  CLI::App* identify =
      app.add_subcommand("identify", "show the drive's identity, usage and TapeAlert flags");
  CLI::App* health = app.add_subcommand(
      "health",
      "judge the health of every supported drive (or those --drive names) by its TapeAlert "
      "flags, error counters and cleaning, without moving the tape and without root; exit "
      "code 0 healthy, 5 warning, 6 critical, 1 unknown, 7 in use by another program");
  health
      ->add_option("--prometheus", options.PrometheusFile,
                   "also write the health in the Prometheus text format to FILE, for "
                   "node_exporter's textfile collector (the file is replaced whole)")
      ->type_name("FILE");
  health
      ->add_option("--last-test", options.LastTests,
                   "a JSON report of a test (veltr-cli --json test ...), whose result goes into "
                   "the Prometheus file; may be given several times")
      ->type_name("REPORT")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  CLI::App* test = app.add_subcommand("test", "run a diagnostic test of the drive");
  test->require_subcommand(0, 1);
  std::vector<CLI::App*> tests;
  for (std::string_view name : testNames)
    tests.push_back(test->add_subcommand(std::string(name), "the " + std::string(name) + " test"));
  CLI::App* firmware =
      app.add_subcommand("firmware", "download the firmware a firmware list file names");
  firmware->add_option("LIST", options.ListPath, "the firmware list file (*.xr)")->required();
  CLI::App* support = app.add_subcommand("support-log", "save a tape log file for support");
  support->add_option("FILE", options.LogFile, "the tape log file to write")->required();
  support->add_flag("--extended", options.Extended, "include the drive's extended logs");

  std::vector<std::string> words(arguments.begin(), arguments.end());
  options.Scenario = TakeAttachedValue(words, kSimulate).value_or("");
  std::vector<std::string> reversed(words.rbegin(), words.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::Success& success) {
    parsed.ExitCode = app.exit(success, out, err);
    return parsed;
  } catch (const CLI::ParseError& error) {
    (void)app.exit(error, out, err);
    parsed.ExitCode = kUsageExit;
    return parsed;
  }
  options.Simulate = simulate;
  if (options.Simulate && !options.Ports.empty()) {
    err << "veltr-cli: --simulate and --ports both choose the ports: give one of them\n";
    parsed.ExitCode = kUsageExit;
    return parsed;
  }
  for (const std::string& drive : drives) {
    if (drive == kAllDrives) {
      options.AllDrives = true;
      continue;
    }
    const std::optional<DriveAddress> address = ParseDriveAddress(drive);
    if (!address && IsSystemDriveName(drive)) {
      options.SystemDrives.push_back({options.Drives.size(), drive});
      continue;
    }
    if (!address) {
      err << "veltr-cli: --drive takes ADAPTER:TARGET:LUN, each 0 to 255, the system's name of a "
             "drive (/dev/sgN, /dev/nstN, a /dev/tape/by-id/... link or H:C:T:L), or all, not '"
          << drive << "'\n";
      parsed.ExitCode = kUsageExit;
      return parsed;
    }
    if (std::find(options.Drives.begin(), options.Drives.end(), *address) == options.Drives.end())
      options.Drives.push_back(*address);
  }
  if (options.AllDrives && (!options.Drives.empty() || !options.SystemDrives.empty())) {
    err << "veltr-cli: --drive all stands for every supported drive: give it alone\n";
    parsed.ExitCode = kUsageExit;
    return parsed;
  }
  std::string testList;
  for (std::string_view name : testNames)
    testList += (testList.empty() ? "" : ", ") + std::string(name);
  if (app.get_subcommands().empty()) {
    err << "veltr-cli: a command is needed: scan, identify, health, test, firmware or "
           "support-log (--help says more)\n";
    parsed.ExitCode = kUsageExit;
    return parsed;
  }
  if (*test && test->get_subcommands().empty()) {
    err << "veltr-cli: test needs the name of a test: " << testList << "\n";
    parsed.ExitCode = kUsageExit;
    return parsed;
  }
  if (*scan) options.Command = CliCommand::kScan;
  if (*identify) options.Command = CliCommand::kIdentify;
  if (*health) options.Command = CliCommand::kHealth;
  if (*firmware) options.Command = CliCommand::kFirmware;
  if (*support) options.Command = CliCommand::kSupportLog;
  if (*test) {
    options.Command = CliCommand::kTest;
    for (size_t i = 0; i < tests.size(); ++i) {
      if (*tests[i]) options.TestName = std::string(testNames[i]);
    }
  }
  if (options.SeveralDrives() && options.Command == CliCommand::kSupportLog) {
    err << "veltr-cli: support-log saves the logs of one drive: name it with --drive\n";
    parsed.ExitCode = kUsageExit;
    return parsed;
  }
  if (options.SeveralDrives() && !options.Yes &&
      (options.Command == CliCommand::kTest || options.Command == CliCommand::kFirmware)) {
    err << "veltr-cli: drives that run side by side cannot ask their questions on one "
           "terminal: add --yes\n";
    parsed.ExitCode = kUsageExit;
    return parsed;
  }
  if (options.SeveralDrives() && options.Command == CliCommand::kFirmware && !options.Download) {
    err << "veltr-cli: drives that run side by side cannot be asked before their firmware "
           "is sent: add --download\n";
    parsed.ExitCode = kUsageExit;
    return parsed;
  }
  if (options.SeveralDrives() && options.Command == CliCommand::kTest &&
      options.TestName == kOverwritingTest && !options.OverwriteTape) {
    err << "veltr-cli: drives that run side by side cannot be asked before their tapes are "
           "overwritten: add --overwrite-tape\n";
    parsed.ExitCode = kUsageExit;
    return parsed;
  }
  parsed.Run = true;
  return parsed;
}

}  // namespace veltr
