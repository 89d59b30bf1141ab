#include "app/cli/command_line.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "app/cli/cli_session.h"
#include "app/cli/terminal_test_run.h"
#include "app/drives/identity_view.h"
#include "app/drives/troubleshooting.h"
#include "app/firmware/firmware_download.h"
#include "app/firmware/firmware_files.h"
#include "app/scsi/drive_hold.h"
#include "app/support/drive_log.h"
#include "app/support/log_page_decoder.h"
#include "app/support/tape_log_report.h"
#include "platform/terminal_text.h"
#include "resources/resource_ids.h"

namespace veltr {
namespace {

using Json = nlohmann::ordered_json;
using namespace res;

constexpr char kProgramName[] = "veltr-cli";
constexpr int kDownloadTitle = IDS_DNLD_START;

// "2026-02-03T04:05:06+01:00", local time.
std::string IsoTime(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[40];
  std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%S%z", &local);
  std::string iso = text;
  // ISO 8601 writes the offset with a colon.
  if (iso.size() >= 2 && (iso[iso.size() - 5] == '+' || iso[iso.size() - 5] == '-'))
    iso.insert(iso.size() - 2, ":");
  return iso;
}

// The peripheral device types by their SCSI names.
std::string DeviceTypeName(int type) {
  static constexpr const char* kNames[] = {"disk",    "tape",          "printer", "processor",
                                           "worm",    "cd-rom",        "scanner", "optical",
                                           "changer", "communications"};
  if (type >= 0 && static_cast<size_t>(type) < std::size(kNames)) return kNames[type];
  char text[16];
  std::snprintf(text, sizeof(text), "type %02Xh", type & 0xFF);
  return text;
}

std::string Trimmed(std::string_view text) {
  while (!text.empty() && text.back() == ' ')
    text.remove_suffix(1);
  return std::string(text);
}

template <size_t N>
std::string FieldString(const char (&field)[N]) {
  return Trimmed(FieldText(field));
}

// The lines of the test log file; none when it cannot be read.
std::vector<std::string> ReadLogLines(const std::string& path) {
  std::vector<std::string> lines;
  if (path.empty()) return lines;
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);)
    lines.push_back(line);
  return lines;
}

Json AddressJson(const DriveAddress& address) {
  return {{"adapter", address.Port}, {"target", address.Target}, {"lun", address.Lun}};
}

Json RateJson(float value) {
  if (!std::isfinite(value)) return nullptr;
  return static_cast<double>(value);
}

// The drive's identity as the reports give it.
Json DriveJson(const DriveRecord& drive) {
  const IdentityTexts texts = ReadIdentityTexts(drive);
  return {{"address", AddressJson({static_cast<uint8_t>(drive.DrivePort & 0xFF),
                                   static_cast<uint8_t>(drive.DriveTarget & 0xFF),
                                   static_cast<uint8_t>(drive.DriveLun & 0xFF)})},
          {"vendor", FieldString(drive.DriveVendor)},
          {"product", FieldString(drive.DriveProduct)},
          {"revision", FieldString(drive.DriveRevision)},
          {"product_code", FieldString(drive.ProductCode)},
          {"serial_number", texts.Serial},
          {"servo_revision", texts.Servo},
          {"generation", texts.Generation}};
}

// One run of the command line.
class Command {
 public:
  Command(const CliOptions& options, Console& console, CliPlatform& platform,
          const StringSource& strings)
      : options_(options),
        console_(console),
        platform_(platform),
        strings_(strings),
        prompts_(console, options.Yes      ? PromptMode::kAnswerYes
                          : console.CanAsk ? PromptMode::kAsk
                                           : PromptMode::kNoTerminal) {
    report_["report"] = kProgramName;
    report_["version"] = kReportVersion;
    report_["program_version"] = platform.Version();
    report_["command"] = CommandName();
    report_["started"] = IsoTime(std::time(nullptr));
  }

  int Run();

 private:
  std::string CommandName() const;
  std::string Text(int id) const { return strings_.String(id); }
  // Says |text| on the error stream and in the report.
  void Say(const std::string& text) {
    std::fprintf(console_.Err, "%s: %s\n", kProgramName, platform::TerminalText(text).c_str());
    std::fflush(console_.Err);
    report_["messages"].push_back(text);
  }
  // Prints the text of the command (unless --json).
  void Print(const std::string& text) {
    if (options_.Json) return;
    std::fprintf(console_.Out, "%s", platform::TerminalText(text).c_str());
    std::fflush(console_.Out);
  }
  // Ends the run: the JSON report when asked for, and the exit code.
  int Finish(int exitCode, const std::string& result);
  int ChooseDrive();
  void ReportTroubleshooting();

  int RunScan();
  int RunIdentify();
  int RunTest();
  // The test "test" names; null when there is none of that name.
  [[nodiscard]] const CliTest* ChosenTest() const;
  int RunFirmware();
  int RunSupportLog();
  // Asks before work whose commands the system may refuse (see raw_access.h).
  bool AccessAgreed();

  const CliOptions& options_;
  Console& console_;
  CliPlatform& platform_;
  const StringSource& strings_;
  TerminalPrompts prompts_;
  std::unique_ptr<CliSession> session_;
  const ScanSummary* scan_ = nullptr;
  Json report_;
};

std::string Command::CommandName() const {
  switch (options_.Command) {
    case CliCommand::kScan:
      return "scan";
    case CliCommand::kIdentify:
      return "identify";
    case CliCommand::kTest:
      return "test " + options_.TestName;
    case CliCommand::kFirmware:
      return "firmware";
    case CliCommand::kSupportLog:
      return "support-log";
  }
  return {};
}

int Command::Finish(int exitCode, const std::string& result) {
  // A file of the session that could not be written whole fails the run:
  // nothing is taken for saved that was not (the user was told of each).
  Json unwritten = Json::array();
  if (session_ != nullptr) {
    for (const FileFailure& failure : session_->Log.FileFailures())
      unwritten.push_back({{"file", failure.Path}, {"reason", failure.Reason}});
  }
  const bool incomplete = !unwritten.empty() && exitCode == kExitPassed;
  if (incomplete) exitCode = kExitFailed;
  if (!options_.Json) return exitCode;
  report_["result"] = incomplete ? "files not written" : result;
  report_["exit_code"] = exitCode;
  if (!unwritten.empty()) report_["files_not_written"] = std::move(unwritten);
  if (session_ != nullptr) {
    const TestLog& log = session_->Log;
    report_["test_log"] = log.InMemory() ? log.MemoryLines() : ReadLogLines(log.LogPath());
  }
  report_["finished"] = IsoTime(std::time(nullptr));
  std::fprintf(console_.Out, "%s\n", JsonText(report_).c_str());
  std::fflush(console_.Out);
  return exitCode;
}

int Command::Run() {
  if (options_.Command == CliCommand::kTest) {
    const CliTest* test = ChosenTest();
    if (test == nullptr || test->Make == nullptr) {
      Say("the " + (test != nullptr ? Text(test->TitleId) : options_.TestName) +
          " is not in this build of veltr-cli");
      return Finish(kExitUsage, "not available");
    }
  }
  ScsiTransport* transport = platform_.BindTransport(options_, prompts_);
  if (transport == nullptr) {
    Say("the SCSI pass-through library libqorscsi.so could not be used");
    return Finish(kExitNoDrive, "no access");
  }
  // A command that only reads writes no file: its test log stays in memory.
  const bool onlyReads =
      options_.Command == CliCommand::kScan || options_.Command == CliCommand::kIdentify;
  const OutputFolderChoice where =
      onlyReads ? OutputFolderChoice{} : ChooseOutputFolder(platform_.FolderFacts());
  const ProfileFileChoice profiles = platform_.ProfileFile();
  session_ = std::make_unique<CliSession>(
      CliServices{*transport, platform_.Clock(), strings_, prompts_, platform_.Host(),
                  profiles.Path, profiles.PassedOver, profiles.Reason, platform_.Version(),
                  platform_.RawAccess(), where.Folder, where.PassedOver});
  scan_ = &session_->Scan();
  if (!session_->ProfilesRead())
    Say("the drive profile table " + profiles.Path + " could not be read");
  if (options_.Command == CliCommand::kScan) return RunScan();
  if (const int chosen = ChooseDrive(); chosen != kExitPassed) return chosen;
  // A test or a download holds its drive for the whole run.
  std::optional<DriveHold> hold;
  if (options_.Command == CliCommand::kTest || options_.Command == CliCommand::kFirmware) {
    hold.emplace(*transport, session_->CurrentDrive);
    if (!hold->MayRun()) {
      Say(hold->RefusalText());
      return Finish(kExitNoDrive, "in use");
    }
  }
  switch (options_.Command) {
    case CliCommand::kScan:
      break;
    case CliCommand::kIdentify:
      return RunIdentify();
    case CliCommand::kTest:
      return RunTest();
    case CliCommand::kFirmware:
      return RunFirmware();
    case CliCommand::kSupportLog:
      return RunSupportLog();
  }
  return Finish(kExitUsage, "error");
}

// ---- The drive ----

int Command::ChooseDrive() {
  std::string candidates;
  for (const DriveAddress& address : session_->SupportedDrives())
    candidates += (candidates.empty() ? "" : ", ") + AddressText(address);
  const std::string known =
      candidates.empty() ? "no supported drive was found" : "supported drives: " + candidates;
  const std::string asked = options_.Drive ? AddressText(*options_.Drive) : std::string();
  switch (session_->ChooseDrive(options_.Drive)) {
    case DriveChoice::kChosen:
      report_["drive"] = DriveJson(session_->CurrentDrive);
      return kExitPassed;
    case DriveChoice::kNoneFound:
      Say(Text(IDS_NO_SUPPORTED_DRIVE));
      ReportTroubleshooting();
      return Finish(kExitNoDrive, "no drive");
    case DriveChoice::kSeveral:
      Say("more than one supported drive was found; choose one with --drive (" + known + ")");
      return Finish(kExitUsage, "error");
    case DriveChoice::kNotFound:
      Say("no device answers at " + asked + " (" + known + ")");
      return Finish(kExitNoDrive, "no drive");
    case DriveChoice::kNotSupported: {
      const std::map<uint32_t, std::string>& reasons = session_->Page.NotSupportedWhy;
      const auto why = options_.Drive ? reasons.find(DeviceKey(*options_.Drive)) : reasons.end();
      Say("the device at " + asked + " is not a supported drive" +
          (why != reasons.end() ? ": " + why->second : std::string()) + " (" + known + ")");
      return Finish(kExitNoDrive, "no drive");
    }
    case DriveChoice::kUnreachable:
      Say("the drive at " + (asked.empty() ? candidates : asked) + " cannot be reached");
      return Finish(kExitNoDrive, "no access");
  }
  return Finish(kExitNoDrive, "no drive");
}

void Command::ReportTroubleshooting() {
  Json causes = Json::array();
  Json remedies = Json::array();
  std::string text = Text(IDS_TROUBLE_CAUSES_HEADING) + ":\n";
  for (int id : kTroubleCauses) {
    causes.push_back(Text(id));
    text += "  - " + Text(id) + "\n";
  }
  text += Text(IDS_TROUBLE_REMEDIES_HEADING) + ":\n";
  for (int id : kTroubleRemedies) {
    remedies.push_back(Text(id));
    text += "  - " + Text(id) + "\n";
  }
  report_["troubleshooting"] = {{"causes", std::move(causes)}, {"remedies", std::move(remedies)}};
  if (!options_.Json) {
    std::fprintf(console_.Err, "%s", text.c_str());
    std::fflush(console_.Err);
  }
}

bool Command::AccessAgreed() {
  RawAccessAdvice advice(prompts_, strings_, platform_.RawAccess());
  if (advice.ConfirmBeforeStart(session_->Services().Transport, AddressOf(session_->CurrentDrive)))
    return true;
  Say("the system does not let this process send every command the drive needs");
  return false;
}

// ---- scan ----

int Command::RunScan() {
  const ScanSummary& scan = *scan_;
  Json adapters = Json::array();
  for (const FoundAdapter& adapter : scan.FoundAdapters) {
    adapters.push_back({{"adapter", adapter.Port},
                        {"initiator", adapter.OwnId},
                        {"manager", Trimmed(adapter.ManagerId)},
                        {"identifier", Trimmed(adapter.Identifier)}});
  }
  Json devices = Json::array();
  std::string table =
      "adapter target lun  type            vendor   product          revision "
      "supported\n";
  for (const FoundDevice& device : scan.FoundDevices) {
    devices.push_back(
        {{"adapter", device.Address.Port},
         {"target", device.Address.Target},
         {"lun", device.Address.Lun},
         {"type", device.Type},
         {"type_name", DeviceTypeName(device.Type)},
         {"vendor", Trimmed(device.Vendor)},
         {"product", Trimmed(device.Product)},
         {"revision", Trimmed(device.Revision)},
         {"supported", device.Supported},
         {"why_not_supported", device.Supported ? Json(nullptr) : Json(device.WhyNotSupported)},
         {"reachable", !device.Unreachable}});
    char row[256];
    std::snprintf(row, sizeof(row), "%7d %6d %3d  %-15s %-8s %-16s %-8s %s\n", device.Address.Port,
                  device.Address.Target, device.Address.Lun, DeviceTypeName(device.Type).c_str(),
                  Trimmed(device.Vendor).c_str(), Trimmed(device.Product).c_str(),
                  Trimmed(device.Revision).c_str(),
                  device.Supported ? "yes" : ("no: " + device.WhyNotSupported).c_str());
    table += row;
  }
  report_["adapters"] = std::move(adapters);
  report_["devices"] = std::move(devices);
  report_["probes_refused"] = scan.RefusedProbes;
  Print(table);
  if (scan.SupportedDrives == 0) {
    Say(Text(IDS_NO_SUPPORTED_DRIVE));
    return Finish(kExitNoDrive, "no drive");
  }
  return Finish(kExitPassed, "done");
}

// ---- identify ----

int Command::RunIdentify() {
  CliSession& session = *session_;
  const DriveRecord& drive = session.CurrentDrive;
  const IdentityTexts texts = ReadIdentityTexts(drive);
  std::string text;
  const auto line = [&text](const std::string& label, const std::string& value) {
    char row[256];
    std::snprintf(row, sizeof(row), "%-22s %s\n", label.c_str(), value.c_str());
    text += row;
  };
  line(Text(IDS_IDENT_GENERATION_LABEL), texts.Generation);
  line(Text(IDS_IDENT_PRODUCT_LABEL), Trimmed(texts.Product));
  line(Text(IDS_IDENT_FIRMWARE_LABEL), texts.Firmware);
  line(Text(IDS_IDENT_SERVO_LABEL), texts.Servo);
  line(Text(IDS_IDENT_SERIAL_LABEL), texts.Serial);
  line(Text(IDS_IDENT_SCSI_ID_LABEL), texts.ScsiId);
  const DriveAddress address{static_cast<uint8_t>(drive.DrivePort & 0xFF),
                             static_cast<uint8_t>(drive.DriveTarget & 0xFF),
                             static_cast<uint8_t>(drive.DriveLun & 0xFF)};
  line("Address:", AddressText(address));
  line("Vendor:", FieldString(drive.DriveVendor));
  line("Product code:", FieldString(drive.ProductCode));

  // The front panel's lamps, read when the drive was chosen.
  Json lit = Json::array();
  std::string lamps;
  for (int bit = kLampCount - 1; bit >= 0; --bit) {
    lamps += LampLit(drive.DiagnosticByte, bit) ? '*' : '.';
    if (LampLit(drive.DiagnosticByte, bit)) lit.push_back(bit);
  }
  char panel[64];
  std::snprintf(panel, sizeof(panel), "%02Xh  [%s]", drive.DiagnosticByte, lamps.c_str());
  text += Text(IDS_IDENT_PANEL_LABEL) + " " + panel + "\n";

  // Usage, as the usage page shows it.
  const UsageView usage = ComputeUsageView(drive, [this](int id) { return strings_.String(id); });
  Json rows = Json::array();
  text += "\n";
  for (const UsageRow& row : usage.Rows) {
    const int32_t count = drive.UsageCounters1[row.Type + 1];
    rows.push_back({{"tape_type", row.Type},
                    {"tape", row.Line.Text},
                    {"loads", count < 0 ? Json(nullptr) : Json(count)},
                    {"drive_type", row.Marked}});
    char usageRow[256];
    std::snprintf(usageRow, sizeof(usageRow), "  %-44s %s\n", row.Line.Text.c_str(),
                  row.Count.Text.c_str());
    text += usageRow;
  }
  text += "  " + usage.TotalLabel.Text + " " + usage.Total.Text + "\n" + usage.Summary.Text + "\n";
  const Json record = DriveRecordReport(drive);

  // The TapeAlert flags, read now.
  Json alert = nullptr;
  uint32_t size = 0;
  text += "\nTapeAlert:\n";
  if (session.Commands.ReadTapeAlertLog(size) == kRoutinePassed) {
    const std::vector<uint8_t>& buffer = session.Services().Transport.TransferBuffer;
    const DecodedLogPage page = DecodeLogPage(
        std::span<const uint8_t>(buffer).first(std::min<size_t>(size, buffer.size())));
    if (page.HeaderComplete && page.PageCode == kTapeAlertPageCode) {
      alert = TapeAlertFlagsReport(page);
      alert.erase("not_in_file");
      for (const Json& flag : alert["active"]) {
        text += "  " + flag["code"].get<std::string>() + "  " + flag["name"].get<std::string>() +
                ": " + flag["meaning"].get<std::string>() + "\n";
      }
      if (alert["active"].empty()) text += "  no flag is set\n";
    }
  }
  if (alert.is_null()) text += "  the drive did not return its TapeAlert page\n";

  report_["identity"] = {{"generation", texts.Generation},      {"product", Trimmed(texts.Product)},
                         {"firmware_revision", texts.Firmware}, {"servo_revision", texts.Servo},
                         {"serial_number", texts.Serial},       {"scsi_id", drive.DriveTarget}};
  report_["front_panel"] = {{"byte", drive.DiagnosticByte}, {"lamps_lit", std::move(lit)}};
  report_["usage"] = {{"tapes", std::move(rows)},
                      {"total_loads", record["counters"]["tape_loads"]},
                      {"summary", usage.Summary.Text}};
  report_["counters"] = record["counters"];
  report_["tape_alert"] = std::move(alert);
  Print(text);
  return Finish(kExitPassed, "done");
}

// ---- test ----

const CliTest* Command::ChosenTest() const {
  const std::span<const CliTest> tests = platform_.Tests();
  const auto test = std::find_if(tests.begin(), tests.end(),
                                 [this](const CliTest& t) { return t.Name == options_.TestName; });
  return test == tests.end() ? nullptr : &*test;
}

int Command::RunTest() {
  const CliTest* test = ChosenTest();
  if (test == nullptr || test->Make == nullptr) return Finish(kExitUsage, "error");
  if (!AccessAgreed()) return Finish(kExitNoDrive, "no access");
  StopSignal signal(kExitCancelled);
  prompts_.SetStopSignal(&signal);
  const ProgressStyle style = options_.Json            ? ProgressStyle::kNone
                              : console_.OutIsTerminal ? ProgressStyle::kBar
                                                       : ProgressStyle::kLines;
  Print(Text(test->TitleId) + "\n");
  TerminalTestRun run(*test, *session_, console_, prompts_, &signal, style, !options_.Json);
  const TestRunResult result = run.Run();
  prompts_.SetStopSignal(nullptr);

  Json steps = Json::array();
  for (size_t i = 0; i < result.Steps.size(); ++i) {
    const StepRow& row = result.Steps[i];
    if (i == test->VerdictRow || row.LabelText == 0) continue;
    steps.push_back({{"step", Text(row.LabelText)},
                     {"status", row.StatusText != 0 ? Json(Text(row.StatusText)) : Json(nullptr)},
                     {"result", row.Passed   ? "passed"
                                : row.Failed ? "failed"
                                             : "not finished"}});
  }
  int exitCode = kExitFailed;
  std::string verdict = "failed";
  if (result.EndedAtQuestion || result.ResultCode == kTestAborted) {
    exitCode = kExitCancelled;
    verdict = "aborted";
  } else if (result.ResultCode == kTestPassed) {
    exitCode = kExitPassed;
    verdict = "passed";
  }
  // The connection test names its verdict in the row's label and adds a
  // detail as its status; the tape tests' verdict row has only a status.
  const StepRow& last = result.Steps.at(test->VerdictRow);
  const bool labelled = last.LabelText != 0;
  std::string verdictText = Text(labelled ? last.LabelText : last.StatusText);
  const std::string detail =
      labelled && last.StatusText != 0 ? Text(last.StatusText) : std::string();
  Json passes = Json::array();
  std::string summary;
  for (const PassRecord& pass : result.Passes) {
    const double seconds = pass.Milliseconds / 1000.0;
    Json entry = {
        {"direction", pass.Direction == PassDirection::kWrite ? "write" : "read"},
        {"planned_bytes", pass.PlannedBytes},
        {"bytes", pass.MovedBytes},
        {"seconds", seconds},
        {"bytes_per_second", seconds > 0 ? Json(pass.MovedBytes / seconds) : Json(nullptr)},
        {"ran_through", pass.Measured}};
    if (pass.Measured) {
      entry["error_rate"] = {{"rate", RateJson(pass.ErrorRate)},
                             {"limit", RateJson(pass.Limit)},
                             {"within_limit", pass.WithinLimit},
                             {"medium_generation", pass.MediumGeneration}};
      char line[160];
      std::snprintf(line, sizeof(line), "%s pass: error rate %.3g (limit %.3g, %s), %s\n",
                    pass.Direction == PassDirection::kWrite ? "write" : "read",
                    static_cast<double>(pass.ErrorRate), static_cast<double>(pass.Limit),
                    pass.WithinLimit ? "within" : "over",
                    seconds > 0 ? FormatRate(pass.MovedBytes / seconds).c_str() : "-");
      summary += line;
    }
    passes.push_back(std::move(entry));
  }
  const double seconds = result.Milliseconds / 1000.0;
  report_["test"] = {{"name", test->Name}, {"title", Text(test->TitleId)}};
  report_["steps"] = std::move(steps);
  report_["verdict"] = {{"result", verdict},
                        {"result_code", result.ResultCode},
                        {"text", verdictText},
                        {"detail", detail.empty() ? Json(nullptr) : Json(detail)}};
  report_["passes"] = std::move(passes);
  report_["data_rate"] = {
      {"bytes", result.BytesMoved},
      {"seconds", seconds},
      {"bytes_per_second", seconds > 0 ? Json(result.BytesMoved / seconds) : Json(nullptr)}};
  if (verdictText.empty()) verdictText = verdict;
  Print("\n" + verdictText + (detail.empty() ? "" : ": " + detail) + "\n" + summary +
        "data moved: " + FormatBytes(result.BytesMoved) + " in " +
        FormatDuration(result.Milliseconds) +
        (seconds > 0 ? " (" + FormatRate(result.BytesMoved / seconds) + ")" : std::string()) +
        "\ntest log: " + session_->Log.LogPath() +
        (session_->Log.Complete() ? "" : " (not complete: lines are missing)") + "\n");
  if (result.Troubleshooting) ReportTroubleshooting();
  return Finish(exitCode, verdict);
}

// ---- firmware ----

// The download page on a terminal: its status rows printed as they change,
// its progress bar drawn by the meter.
class TerminalDownload final : public DownloadDisplay, public MessagePump, public ProgressSink {
 public:
  TerminalDownload(Console& console, ProgressMeter& meter, const ScsiTransport& transport,
                   StopSignal& signal, bool print)
      : console_(console), meter_(meter), transport_(transport), signal_(signal), print_(print) {}

  void ClearStatus() override { rows_.clear(); }
  void SetStatusRow(int row, const std::string& text) override {
    if (row < 1) return;
    if (rows_.size() < static_cast<size_t>(row)) rows_.resize(static_cast<size_t>(row));
    if (rows_[static_cast<size_t>(row) - 1] == text) return;
    rows_[static_cast<size_t>(row) - 1] = text;
    if (!print_) return;
    meter_.Clear();
    std::fprintf(console_.Out, "%s\n", platform::TerminalText(text).c_str());
    std::fflush(console_.Out);
  }
  void SetBusy(bool) override {}
  void ShowFields() override {}
  void Redraw() override {}
  void RefreshFrame() override {}

  // Once a piece is sent, the download cannot be stopped: a Ctrl-C only says
  // so, and a second one ends the program at once.
  void PumpMessages() override {
    Show();
    if (signal_.Take() == StopRequest::kNone) return;
    meter_.Clear();
    std::fprintf(console_.Err,
                 "%s: the download cannot be stopped once it has started; a second Ctrl-C ends "
                 "the program at once and may leave the drive without working firmware\n",
                 kProgramName);
    std::fflush(console_.Err);
  }

  void SetRange(int lower, int upper) override {
    lower_ = lower;
    upper_ = std::max(lower, upper);
  }
  void SetPos(int position) override {
    position_ = std::clamp(position, lower_, upper_);
    Show();
  }
  void StepIt() override { SetPos(position_ + 1); }

  const std::vector<std::string>& Rows() const { return rows_; }

 private:
  void Show() {
    if (!started_) {
      started_ = true;
      bytesStart_ = transport_.DataBytesMoved;
      meter_.Start("download", 0);
    }
    const double span = upper_ > lower_ ? upper_ - lower_ : 1;
    meter_.Show((position_ - lower_) / span, transport_.DataBytesMoved - bytesStart_);
  }

  Console& console_;
  ProgressMeter& meter_;
  const ScsiTransport& transport_;
  StopSignal& signal_;
  bool print_;
  std::vector<std::string> rows_;
  int lower_ = 0;
  int upper_ = kDownloadProgressEnd;
  int position_ = 0;
  bool started_ = false;
  uint64_t bytesStart_ = 0;
};

int Command::RunFirmware() {
  if (!AccessAgreed()) return Finish(kExitNoDrive, "no access");
  CliSession& session = *session_;
  StopSignal signal(kExitCancelled);
  prompts_.SetStopSignal(&signal);
  const ProgressStyle style = options_.Json            ? ProgressStyle::kNone
                              : console_.OutIsTerminal ? ProgressStyle::kBar
                                                       : ProgressStyle::kLines;
  ProgressMeter meter(console_.Out, style, platform_.Clock());
  prompts_.BeforeOutput = [&meter] { meter.Clear(); };
  TerminalDownload display(console_, meter, session.Services().Transport, signal, !options_.Json);
  FirmwareDownload download({session.Services().Transport, session.Commands, session.CurrentDrive,
                             session.Run, platform_.Clock(), display, prompts_, strings_, display,
                             display});
  Print(Text(kDownloadTitle) + ": " + options_.ListPath + "\n");
  const DownloadOutcome outcome = download.DownloadFirmware(options_.ListPath);
  meter.Finish();
  prompts_.BeforeOutput = [] {};
  prompts_.SetStopSignal(nullptr);
  report_["firmware"] = {{"list_file", options_.ListPath},
                         {"pieces_sent", download.PiecesSent()},
                         {"status", display.Rows()}};
  switch (outcome) {
    case DownloadOutcome::kCompleted:
      return Finish(kExitPassed, "passed");
    case DownloadOutcome::kFailed:
      // A list file that cannot be read is the user's input, not the drive.
      if (download.PiecesSent() == 0 && !ReadFirmwareList(options_.ListPath).Opened)
        return Finish(kExitUsage, "error");
      return Finish(kExitFailed, "failed");
    case DownloadOutcome::kCancelled:
      return Finish(kExitCancelled, "cancelled");
  }
  return Finish(kExitFailed, "failed");
}

// ---- support-log ----

int Command::RunSupportLog() {
  CliSession& session = *session_;
  // Not into a folder others can write: there the user's data folder.
  const FileChoice place =
      ChooseFilePlace(options_.LogFile, platform_.FolderFacts().UserDataDirectory);
  if (!place.PassedOver.empty())
    Say(FillTextFields(Text(IDS_TAPELOG_ELSEWHERE), {place.PassedOver}));
  const DriveLogOutcome outcome =
      RetrieveDriveLog({session.Commands, session.Services().Transport, session.CurrentDrive},
                       session.Log.LogPath(), place.Path, options_.Extended);
  const std::string& reason = outcome.Reason;
  const std::string& file = place.Path;
  std::string text;
  int exitCode = kExitFailed;
  std::string result = "failed";
  switch (outcome.Result) {
    case DriveLogResult::kWritten:
      text = FillTextFields(Text(IDS_TAPELOG_SAVED), {file});
      exitCode = kExitPassed;
      result = "done";
      break;
    case DriveLogResult::kNotCreated:
      text = FillTextFields(Text(IDS_TAPELOG_NOT_CREATED), {file, reason});
      exitCode = kExitUsage;
      result = "error";
      break;
    case DriveLogResult::kNoTestLog:
      text = FillTextFields(Text(IDS_TAPELOG_NO_TEST_LOG), {session.Log.LogPath(), reason, file});
      break;
    case DriveLogResult::kWriteFailed:
      text = FillTextFields(Text(IDS_TAPELOG_WRITE_FAILED), {file, reason});
      break;
    case DriveLogResult::kOwnFile:
      text = FillTextFields(Text(IDS_TAPELOG_OWN_FILE), {file});
      exitCode = kExitUsage;
      result = "error";
      break;
  }
  report_["support_log"] = {
      {"file", file}, {"extended", options_.Extended}, {"bytes", outcome.Bytes}, {"message", text}};
  if (exitCode == kExitPassed) {
    Print(text + "\n");
  } else {
    Say(text);
  }
  return Finish(exitCode, result);
}

}  // namespace

int RunCommandLine(std::span<const std::string> arguments, Console& console,
                   CliPlatform& platform) {
  std::vector<std::string_view> names;
  for (const CliTest& test : platform.Tests())
    names.push_back(test.Name);
  std::ostringstream out, err;
  const ParsedCommandLine parsed = ParseCliOptions(arguments, names, platform.Version(), out, err);
  std::fputs(out.str().c_str(), console.Out);
  std::fputs(err.str().c_str(), console.Err);
  if (!parsed.Run) return parsed.ExitCode;
  const StringSource* strings = platform.Strings();
  if (strings == nullptr) {
    std::fprintf(console.Err,
                 "%s: the resource file RESDLL.rcc beside the program could not be read\n",
                 kProgramName);
    return kExitUsage;
  }
  Command command(parsed.Options, console, platform, *strings);
  return command.Run();
}

}  // namespace veltr
