#include "app/cli/cli_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string_view>

#include "app/cli/cli_options.h"
#include "app/cli/command_line.h"
#include "app/cli/progress_meter.h"
#include "app/drives/troubleshooting.h"
#include "app/scsi/drive_hold.h"
#include "app/scsi/sense_text.h"
#include "app/support/tape_log_report.h"
#include "resources/resource_ids.h"

namespace veltr {
namespace {

using Json = ReportJsonValue;
using namespace res;

constexpr char kProgramName[] = "veltr-cli";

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

Json AddressJson(const DriveAddress& address) {
  return {{"adapter", address.Port}, {"target", address.Target}, {"lun", address.Lun}};
}

Json RateJson(float value) {
  if (!std::isfinite(value)) return nullptr;
  return static_cast<double>(value);
}

Json OrNull(const std::string& text) {
  return text.empty() ? Json(nullptr) : Json(text);
}

// The drive's identity as the reports give it.
Json DriveJson(const DriveRecord& drive) {
  const IdentityTexts texts = ReadIdentityTexts(drive);
  return {{"address", AddressJson(AddressOf(drive))},
          {"vendor", FieldString(drive.DriveVendor)},
          {"product", FieldString(drive.DriveProduct)},
          {"revision", FieldString(drive.DriveRevision)},
          {"product_code", FieldString(drive.ProductCode)},
          {"serial_number", texts.Serial},
          {"servo_revision", texts.Servo},
          {"generation", texts.Generation}};
}

// ---- scan ----

Json NameOrNull(const std::string& name) {
  return name.empty() ? Json(nullptr) : Json(name);
}

void AddScan(Json& json, const ScanReport& scan) {
  Json adapters = Json::array();
  for (const FoundAdapter& adapter : scan.Adapters) {
    adapters.push_back({{"adapter", adapter.Port},
                        {"initiator", adapter.OwnId},
                        {"manager", UnpaddedText(adapter.ManagerId)},
                        {"identifier", UnpaddedText(adapter.Identifier)}});
  }
  Json devices = Json::array();
  for (const FoundDevice& device : scan.Devices) {
    devices.push_back(
        {{"adapter", device.Address.Port},
         {"target", device.Address.Target},
         {"lun", device.Address.Lun},
         {"type", device.Type},
         {"type_name", DeviceTypeName(device.Type)},
         {"vendor", UnpaddedText(device.Vendor)},
         {"product", UnpaddedText(device.Product)},
         {"revision", UnpaddedText(device.Revision)},
         {"supported", device.Supported},
         {"why_not_supported", device.Supported ? Json(nullptr) : Json(device.WhyNotSupported)},
         {"reachable", !device.Unreachable},
         {"hctl", NameOrNull(device.Names.Address)},
         {"sg_node", NameOrNull(device.Names.Generic)},
         {"st_node", NameOrNull(device.Names.Tape)},
         {"in_use_by", NameOrNull(device.HeldBy)}});
  }
  json["adapters"] = std::move(adapters);
  json["devices"] = std::move(devices);
  json["supported_drives"] = std::count_if(scan.Devices.begin(), scan.Devices.end(),
                                           [](const FoundDevice& d) { return d.Supported; });
  json["probes_refused"] = scan.RefusedProbes;
}

std::string ScanText(const ScanReport& scan) {
  // The system's names of the devices, where it has them (the Linux ports).
  const bool named = std::any_of(scan.Devices.begin(), scan.Devices.end(),
                                 [](const FoundDevice& d) { return !d.Names.Address.empty(); });
  std::string table = "adapter target lun  type            vendor   product          revision ";
  if (named) table += "H:C:T:L    sg         st          ";
  table += "supported\n";
  const auto shown = [](const std::string& name) { return name.empty() ? std::string("-") : name; };
  for (const FoundDevice& device : scan.Devices) {
    char row[320];
    std::snprintf(row, sizeof(row), "%7d %6d %3d  %-15s %-8s %-16s %-8s ", device.Address.Port,
                  device.Address.Target, device.Address.Lun, DeviceTypeName(device.Type).c_str(),
                  UnpaddedText(device.Vendor).c_str(), UnpaddedText(device.Product).c_str(),
                  UnpaddedText(device.Revision).c_str());
    table += row;
    if (named) {
      std::snprintf(row, sizeof(row), "%-10s %-10s %-11s ", shown(device.Names.Address).c_str(),
                    shown(device.Names.Generic).c_str(), shown(device.Names.Tape).c_str());
      table += row;
    }
    table += device.Supported ? "yes" : "no: " + device.WhyNotSupported;
    if (!device.HeldBy.empty()) table += ", " + InUseByText(device.HeldBy);
    table += "\n";
  }
  return table;
}

// ---- identify ----

void AddIdentify(Json& json, const IdentifyReport& identify) {
  const DriveRecord& drive = identify.Drive;
  const IdentityTexts& texts = identify.Texts;
  Json lit = Json::array();
  for (int bit = kLampCount - 1; bit >= 0; --bit) {
    if (LampLit(drive.DiagnosticByte, bit)) lit.push_back(bit);
  }
  Json rows = Json::array();
  for (const UsageRow& row : identify.Usage.Rows) {
    const int32_t count = drive.UsageCounters1[row.Type + 1];
    rows.push_back({{"tape_type", row.Type},
                    {"tape", row.Line.Text},
                    {"loads", count < 0 ? Json(nullptr) : Json(count)},
                    {"drive_type", row.Marked}});
  }
  const Json record = DriveRecordReport(drive);
  json["identity"] = {
      {"generation", texts.Generation},      {"product", UnpaddedText(texts.Product)},
      {"firmware_revision", texts.Firmware}, {"servo_revision", texts.Servo},
      {"serial_number", texts.Serial},       {"scsi_id", drive.DriveTarget}};
  json["front_panel"] = {{"byte", drive.DiagnosticByte}, {"lamps_lit", std::move(lit)}};
  json["usage"] = {{"tapes", std::move(rows)},
                   {"total_loads", record["counters"]["tape_loads"]},
                   {"summary", identify.Usage.Summary.Text}};
  json["counters"] = record["counters"];
  json["tape_alert"] = identify.TapeAlert ? *identify.TapeAlert : Json(nullptr);
}

std::string IdentifyText(const IdentifyReport& identify, const StringSource& strings) {
  const DriveRecord& drive = identify.Drive;
  const IdentityTexts& texts = identify.Texts;
  std::string text;
  const auto line = [&text](const std::string& label, const std::string& value) {
    char row[256];
    std::snprintf(row, sizeof(row), "%-22s %s\n", label.c_str(), value.c_str());
    text += row;
  };
  line(strings.String(IDS_IDENT_GENERATION_LABEL), texts.Generation);
  line(strings.String(IDS_IDENT_PRODUCT_LABEL), UnpaddedText(texts.Product));
  line(strings.String(IDS_IDENT_FIRMWARE_LABEL), texts.Firmware);
  line(strings.String(IDS_IDENT_SERVO_LABEL), texts.Servo);
  line(strings.String(IDS_IDENT_SERIAL_LABEL), texts.Serial);
  line(strings.String(IDS_IDENT_SCSI_ID_LABEL), texts.ScsiId);
  line("Address:", AddressText(AddressOf(drive)));
  line("Vendor:", FieldString(drive.DriveVendor));
  line("Product code:", FieldString(drive.ProductCode));

  // The front panel's lamps, read when the drive was chosen.
  std::string lamps;
  for (int bit = kLampCount - 1; bit >= 0; --bit)
    lamps += LampLit(drive.DiagnosticByte, bit) ? '*' : '.';
  char panel[64];
  std::snprintf(panel, sizeof(panel), "%02Xh  [%s]", drive.DiagnosticByte, lamps.c_str());
  text += strings.String(IDS_IDENT_PANEL_LABEL) + " " + panel + "\n";

  // Usage, as the usage page shows it.
  const UsageView& usage = identify.Usage;
  text += "\n";
  for (const UsageRow& row : usage.Rows) {
    char usageRow[256];
    std::snprintf(usageRow, sizeof(usageRow), "  %-44s %s\n", row.Line.Text.c_str(),
                  row.Count.Text.c_str());
    text += usageRow;
  }
  text += "  " + usage.TotalLabel.Text + " " + usage.Total.Text + "\n" + usage.Summary.Text + "\n";

  text += "\nTapeAlert:\n";
  if (!identify.TapeAlert) return text + "  the drive did not return its TapeAlert page\n";
  const Json& active = (*identify.TapeAlert)["active"];
  for (const Json& flag : active) {
    text += "  " + flag["code"].get<std::string>() + "  " + flag["name"].get<std::string>() + ": " +
            flag["meaning"].get<std::string>() + "\n";
  }
  if (active.empty()) text += "  no flag is set\n";
  return text;
}

// ---- sense ----

Json SenseJson(const SenseDescription& sense) {
  const auto optional = [](const std::optional<uint8_t>& value) {
    return value ? Json(*value) : Json(nullptr);
  };
  return {{"summary", SenseSummary(sense)},
          {"format", !sense.Present     ? "unknown"
                     : sense.Descriptor ? "descriptor"
                                        : "fixed"},
          {"deferred", sense.Deferred},
          {"sense_key", sense.Present ? Json(sense.Key) : Json(nullptr)},
          {"sense_key_name", OrNull(sense.KeyName)},
          {"asc", optional(sense.Asc)},
          {"ascq", optional(sense.Ascq)},
          {"meaning", OrNull(sense.Meaning)},
          {"filemark", sense.Filemark},
          {"end_of_medium", sense.EndOfMedium},
          {"incorrect_length", sense.IncorrectLength},
          {"information",
           sense.InformationValid && sense.Information ? Json(*sense.Information) : Json(nullptr)},
          {"bytes", SpacedHexBytes(sense.Bytes)}};
}

// ---- health ----

Json CountersJson(const ErrorCounterPage& page) {
  if (!page.Read) return nullptr;
  Json counters = Json::object();
  for (const ErrorCounter counter : kErrorCounters) {
    const std::optional<uint64_t>& value = page[counter];
    counters[ErrorCounterKey(counter)] = value ? Json(*value) : Json(nullptr);
  }
  return counters;
}

Json FlagJson(uint8_t flag) {
  const TapeAlertFlagInfo* info = FindTapeAlertFlag(flag);
  char code[8];
  std::snprintf(code, sizeof(code), "%02Xh", flag);
  return {{"flag", flag},
          {"code", code},
          {"name", info != nullptr ? info->Name : "unknown"},
          {"severity", info != nullptr ? SeverityName(info->Severity) : "information"},
          {"meaning", info != nullptr ? info->Meaning : ""}};
}

void AddHealth(Json& json, const HealthReport& health) {
  Json drives = Json::array();
  for (const HealthReading& r : health.Drives) {
    Json flags = Json::array();
    for (const uint8_t flag : r.ActiveFlags)
      flags.push_back(FlagJson(flag));
    Json problems = Json::array();
    for (const HealthProblem& problem : r.Problems)
      problems.push_back({{"command", problem.Command}, {"outcome", problem.Outcome}});
    drives.push_back(
        {{"address", AddressJson(r.Address)},
         {"vendor", r.Vendor},
         {"product", r.Product},
         {"revision", r.Revision},
         {"unit_serial_number", OrNull(r.Serial)},
         {"verdict", VerdictName(r.Verdict)},
         {"in_use_by", OrNull(r.HeldBy)},
         {"ready", r.Readiness.Succeeded()},
         {"readiness", DescribeOutcome(r.Readiness)},
         {"cleaning", CleaningName(r.Cleaning)},
         {"cleaning_required", r.CleaningRequired ? Json(*r.CleaningRequired) : Json(nullptr)},
         {"tape_alert", r.TapeAlertRead ? Json{{"active", std::move(flags)}} : Json(nullptr)},
         {"error_counters",
          {{"write", CountersJson(r.WriteErrors)}, {"read", CountersJson(r.ReadErrors)}}},
         {"problems", std::move(problems)}});
  }
  Json tests = Json::array();
  for (const LastTestResult& test : health.LastTests) {
    tests.push_back(
        {{"address", AddressJson(test.Address)},
         {"test", test.Test},
         {"passed", test.Passed},
         {"finished", test.FinishedSeconds ? Json(*test.FinishedSeconds) : Json(nullptr)}});
  }
  json["health"] = {{"verdict", VerdictName(health.Verdict)},
                    {"drives", std::move(drives)},
                    {"prometheus_file", OrNull(health.PrometheusFile)},
                    {"last_tests", std::move(tests)}};
}

std::string HealthText(const HealthReport& health) {
  std::string text;
  const auto line = [&text](const std::string& label, const std::string& value) {
    char row[64];
    std::snprintf(row, sizeof(row), "  %-11s", label.c_str());
    text += row + value + "\n";
  };
  for (const HealthReading& r : health.Drives) {
    text += AddressText(r.Address) + "  " + r.Vendor + " " + r.Product + " " + r.Revision +
            (r.Serial.empty() ? "" : "  serial " + r.Serial) + "\n";
    line("health:", VerdictName(r.Verdict));
    if (!r.HeldBy.empty()) {
      line("in use by:", r.HeldBy);
      continue;
    }
    line("ready:", r.Readiness.Succeeded() ? "yes" : "no: " + DescribeOutcome(r.Readiness));
    line("cleaning:", CleaningName(r.Cleaning));
    if (!r.TapeAlertRead) {
      line("TapeAlert:", "not read");
    } else if (r.ActiveFlags.empty()) {
      line("TapeAlert:", "no flag is set");
    }
    bool first = true;
    for (const uint8_t flag : r.ActiveFlags) {
      const Json f = FlagJson(flag);
      line(first ? "TapeAlert:" : "", f["code"].get<std::string>() + " " +
                                          f["name"].get<std::string>() + " (" +
                                          f["severity"].get<std::string>() + ")");
      first = false;
    }
    for (const auto& [label, page] :
         {std::pair<const char*, const ErrorCounterPage*>{"write:", &r.WriteErrors},
          {"read:", &r.ReadErrors}}) {
      if (!page->Read) continue;
      const auto value = [page](ErrorCounter counter) {
        const std::optional<uint64_t>& v = (*page)[counter];
        return v ? std::to_string(*v) : std::string("-");
      };
      line(label, value(ErrorCounter::kCorrected) + " errors corrected, " +
                      value(ErrorCounter::kRetries) + " retries, " +
                      value(ErrorCounter::kUncorrected) + " uncorrected, " +
                      ((*page)[ErrorCounter::kBytes] ? FormatBytes(*(*page)[ErrorCounter::kBytes])
                                                     : std::string("- bytes")));
    }
    for (const HealthProblem& problem : r.Problems)
      line("not read:", problem.Command + ": " + problem.Outcome);
  }
  text += "health: " + std::string(VerdictName(health.Verdict)) + " (" +
          std::to_string(health.Drives.size()) +
          (health.Drives.size() == 1 ? " drive" : " drives") + ")\n";
  if (health.PrometheusWritten) text += "Prometheus file: " + health.PrometheusFile + "\n";
  return text;
}

// Seconds since the epoch of an ISO 8601 time with its offset, as IsoTime
// writes it; nullopt for any other text.
std::optional<int64_t> EpochSeconds(const std::string& iso) {
  std::tm parts{};
  int hours = 0;
  int minutes = 0;
  char sign = 0;
  if (std::sscanf(iso.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c%2d:%2d", &parts.tm_year, &parts.tm_mon,
                  &parts.tm_mday, &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &sign, &hours,
                  &minutes) != 9 ||
      (sign != '+' && sign != '-')) {
    return std::nullopt;
  }
  parts.tm_year -= 1900;
  parts.tm_mon -= 1;
  const int64_t offset = (hours * 60 + minutes) * 60;
  return static_cast<int64_t>(timegm(&parts)) - (sign == '+' ? offset : -offset);
}

// ---- test ----

// The verdict's text and detail: the connection test names its verdict in
// the row's label and adds a detail as its status; the tape tests' verdict
// row has only a status.
std::pair<std::string, std::string> VerdictTexts(const TestReport& test,
                                                 const StringSource& strings) {
  const StepRow& last = test.Run.Steps.at(test.VerdictRow);
  const bool labelled = last.LabelText != 0;
  std::string text = strings.String(labelled ? last.LabelText : last.StatusText);
  std::string detail =
      labelled && last.StatusText != 0 ? strings.String(last.StatusText) : std::string();
  return {text, detail};
}

// A step's key: what it is, in words that stay when its text changes (or is
// read in another language); "step-N" for a label of the string table's id N
// that no test of this program has.
std::string StepKey(int labelText) {
  static const std::pair<int, const char*> kKeys[] = {
      {IDS_STEP_SELF_TEST, "self-test"},
      {IDS_CONNECT_STEP_INQUIRY, "self-test-and-identification"},
      {IDS_CONNECT_STEP_WRITE, "buffer-write"},
      {IDS_CONNECT_STEP_READ, "buffer-read"},
      {IDS_RW_STEP_FIRST_TAPE, "first-tape-write"},
      {IDS_RW_STEP_READ, "read-back"},
      {IDS_RW_STEP_CLEANING, "cleaning"},
      {IDS_STEP_AFTER_CLEANING, "same-tape-after-cleaning"},
      {IDS_RW_STEP_NEW_TAPE, "new-tape-write"},
      {IDS_RCHECK_STEP_TAPE, "tape-read"},
      {IDS_RCHECK_STEP_CLEANING, "cleaning"},
  };
  for (const auto& [id, key] : kKeys) {
    if (id == labelText) return key;
  }
  return "step-" + std::to_string(labelText);
}

void AddTest(Json& json, const TestReport& test, const StringSource& strings) {
  const TestRunResult& run = test.Run;
  // Every step of the run in order: those the table scrolled off, then its
  // rows but the verdict.
  std::vector<const StepRow*> rows;
  for (const StepRow& row : run.EarlierSteps)
    rows.push_back(&row);
  for (size_t i = 0; i < run.Steps.size(); ++i) {
    if (i != test.VerdictRow) rows.push_back(&run.Steps[i]);
  }
  Json steps = Json::array();
  for (const StepRow* row : rows) {
    if (row->LabelText == 0) continue;
    steps.push_back(
        {{"key", StepKey(row->LabelText)},
         {"step", strings.String(row->LabelText)},
         {"status", row->StatusText != 0 ? Json(strings.String(row->StatusText)) : Json(nullptr)},
         {"result", row->Passed   ? "passed"
                    : row->Failed ? "failed"
                                  : "not finished"}});
  }
  Json passes = Json::array();
  for (const PassRecord& pass : run.Passes) {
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
    }
    passes.push_back(std::move(entry));
  }
  const auto [verdictText, detail] = VerdictTexts(test, strings);
  const double seconds = run.Milliseconds / 1000.0;
  json["test"] = {{"name", test.Name}, {"title", test.Title}};
  json["steps"] = std::move(steps);
  json["verdict"] = {{"result", test.Verdict},     {"result_code", run.ResultCode},
                     {"text", verdictText},        {"detail", OrNull(detail)},
                     {"cause", OrNull(run.Cause)}, {"question", OrNull(run.Question)}};
  json["passes"] = std::move(passes);
  json["data_rate"] = {
      {"bytes", run.BytesMoved},
      {"seconds", seconds},
      {"bytes_per_second", seconds > 0 ? Json(run.BytesMoved / seconds) : Json(nullptr)}};
}

// The drive's sense of the run in words, a line each.
std::string SenseLines(const std::vector<SenseDescription>& sense) {
  std::string text;
  for (const SenseDescription& entry : sense)
    text += "\nsense: " + SenseSummary(entry);
  return text;
}

std::string TestText(const TestReport& test, const std::vector<SenseDescription>& sense,
                     const StringSource& strings) {
  const TestRunResult& run = test.Run;
  std::string summary;
  for (const PassRecord& pass : run.Passes) {
    if (!pass.Measured) continue;
    const double seconds = pass.Milliseconds / 1000.0;
    char line[160];
    std::snprintf(line, sizeof(line), "%s pass: error rate %.3g (limit %.3g, %s), %s\n",
                  pass.Direction == PassDirection::kWrite ? "write" : "read",
                  static_cast<double>(pass.ErrorRate), static_cast<double>(pass.Limit),
                  pass.WithinLimit ? "within" : "over",
                  seconds > 0 ? FormatRate(pass.MovedBytes / seconds).c_str() : "-");
    summary += line;
  }
  auto [verdictText, detail] = VerdictTexts(test, strings);
  if (verdictText.empty()) verdictText = test.Verdict;
  const double seconds = run.Milliseconds / 1000.0;
  const std::string cause = run.Cause.empty() ? std::string() : "cause: " + run.Cause + "\n";
  const std::string question = run.Question.empty()
                                   ? std::string()
                                   : "the question nobody answered:\n" + run.Question + "\n";
  return "\n" + verdictText + (detail.empty() ? "" : ": " + detail) + "\n" + cause + question +
         summary + "data moved: " + FormatBytes(run.BytesMoved) + " in " +
         FormatDuration(run.Milliseconds) +
         (seconds > 0 ? " (" + FormatRate(run.BytesMoved / seconds) + ")" : std::string()) +
         SenseLines(sense) + "\ntest log: " + test.LogPath +
         (test.LogComplete ? "" : " (not complete: lines are missing)") + "\n";
}

// ---- several drives ----

// The exit codes from best to worst: passed, cancelled, usage, no drive,
// failed. A code of none of them (a run that crashed) counts as failed.
int Severity(int exitCode) {
  switch (exitCode) {
    case 0:
      return 0;
    case 4:
      return 1;
    case 2:
      return 2;
    case 3:
      return 3;
    default:
      return 4;
  }
}

void AddDrives(Json& json, const DrivesReport& drives) {
  Json runs = Json::array();
  for (const DriveRunReport& run : drives.Runs) {
    if (run.Report) {
      runs.push_back(*run.Report);
      continue;
    }
    runs.push_back({{"drive", {{"address", AddressJson(run.Address)}}},
                    {"result", "error"},
                    {"exit_code", run.ExitCode},
                    {"messages", Json::array({"the run for this drive gave no report"})}});
  }
  json["drives"] = std::move(runs);
}

std::string DrivesText(const DrivesReport& drives) {
  std::string text = "\ndrive        result              exit  test log\n";
  for (const DriveRunReport& run : drives.Runs) {
    const Json none;
    const Json& report = run.Report ? *run.Report : none;
    const std::string result = report.is_object() ? report.value("result", "error") : "error";
    const Json file = report.is_object() ? report.value("test_log_file", Json(nullptr)) : Json();
    char row[512];
    std::snprintf(row, sizeof(row), "%-12s %-18s %5d  %s\n", AddressText(run.Address).c_str(),
                  result.c_str(), run.ExitCode,
                  file.is_string() ? file.get<std::string>().c_str() : "-");
    text += row;
  }
  return text;
}

}  // namespace

std::string IsoTime(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[40];
  std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%S%z", &local);
  std::string iso = text;
  // ISO 8601 writes the offset with a colon.
  if (iso.size() >= 5 && (iso[iso.size() - 5] == '+' || iso[iso.size() - 5] == '-'))
    iso.insert(iso.size() - 2, ":");
  return iso;
}

std::string ExitMeaning(int code) {
  switch (code) {
    case kExitPassed:
      return "passed (done, healthy)";
    case kExitFailed:
      return "failed (health: unknown)";
    case kExitUsage:
      return "usage or input error";
    case kExitNoDrive:
      return "no drive or no access";
    case kExitCancelled:
      return "cancelled or aborted";
    case kExitWarning:
      return "health: a warning";
    case kExitInUse:
      return "health: a drive in use by another program, not read";
    case kExitCritical:
      return "health: critical";
    default:
      return "ended otherwise";
  }
}

std::vector<LastTestResult> LastTestsOf(const ReportJsonValue& report) {
  std::vector<LastTestResult> tests;
  if (!report.is_object() || report.value("report", "") != kProgramName) return tests;
  if (report.contains("drives") && report["drives"].is_array()) {
    for (const Json& drive : report["drives"]) {
      const std::vector<LastTestResult> of = LastTestsOf(drive);
      tests.insert(tests.end(), of.begin(), of.end());
    }
    return tests;
  }
  const Json& test = report.value("test", Json());
  const Json& address = report.value("drive", Json()).value("address", Json());
  if (!test.is_object() || !address.is_object()) return tests;
  const auto part = [&address](const char* key) -> std::optional<uint8_t> {
    const Json& value = address.value(key, Json());
    if (!value.is_number_unsigned() || value.get<uint64_t>() > 255) return std::nullopt;
    return static_cast<uint8_t>(value.get<uint64_t>());
  };
  const auto adapter = part("adapter");
  const auto target = part("target");
  const auto lun = part("lun");
  const Json& name = test.value("name", Json());
  if (!adapter || !target || !lun || !name.is_string()) return tests;
  LastTestResult result;
  result.Address = {*adapter, *target, *lun};
  result.Test = name.get<std::string>();
  result.Passed = report.value("result", "") == "passed";
  const Json& finished = report.value("finished", Json());
  if (finished.is_string()) result.FinishedSeconds = EpochSeconds(finished.get<std::string>());
  tests.push_back(std::move(result));
  return tests;
}

int WorstExitCode(const DrivesReport& drives) {
  int worst = 0;
  for (const DriveRunReport& run : drives.Runs) {
    const int code = Severity(run.ExitCode) == Severity(1) ? 1 : run.ExitCode;
    if (Severity(code) > Severity(worst)) worst = code;
  }
  return worst;
}

std::string TroubleshootingText(const StringSource& strings) {
  std::string text = strings.String(IDS_TROUBLE_CAUSES_HEADING) + ":\n";
  for (int id : kTroubleCauses)
    text += "  - " + strings.String(id) + "\n";
  text += strings.String(IDS_TROUBLE_REMEDIES_HEADING) + ":\n";
  for (int id : kTroubleRemedies)
    text += "  - " + strings.String(id) + "\n";
  return text;
}

ReportJsonValue ReportJson(const CommandReport& report, const StringSource& strings) {
  Json json;
  json["report"] = kProgramName;
  json["version"] = kReportVersion;
  json["program_version"] = report.ProgramVersion;
  json["command"] = report.Command;
  json["started"] = report.Started;
  if (!report.Messages.empty()) json["messages"] = report.Messages;
  if (report.Drive) json["drive"] = DriveJson(*report.Drive);
  if (report.Troubleshooting) {
    Json causes = Json::array();
    Json remedies = Json::array();
    for (int id : kTroubleCauses)
      causes.push_back(strings.String(id));
    for (int id : kTroubleRemedies)
      remedies.push_back(strings.String(id));
    json["troubleshooting"] = {{"causes", std::move(causes)}, {"remedies", std::move(remedies)}};
  }
  std::visit(
      [&](const auto& body) {
        using Body = std::decay_t<decltype(body)>;
        if constexpr (std::is_same_v<Body, ScanReport>) {
          AddScan(json, body);
        } else if constexpr (std::is_same_v<Body, IdentifyReport>) {
          AddIdentify(json, body);
        } else if constexpr (std::is_same_v<Body, HealthReport>) {
          AddHealth(json, body);
        } else if constexpr (std::is_same_v<Body, TestReport>) {
          AddTest(json, body, strings);
        } else if constexpr (std::is_same_v<Body, FirmwareReport>) {
          json["firmware"] = {{"list_file", body.ListFile},
                              {"pieces_sent", body.PiecesSent},
                              {"status", body.Status}};
        } else if constexpr (std::is_same_v<Body, SupportLogReport>) {
          json["support_log"] = {{"file", body.File},
                                 {"extended", body.Extended},
                                 {"bytes", body.Bytes},
                                 {"message", body.Message}};
        } else if constexpr (std::is_same_v<Body, DrivesReport>) {
          AddDrives(json, body);
        }
      },
      report.Body);
  json["result"] = report.Result;
  json["exit_code"] = report.ExitCode;
  json["exit_meaning"] = ExitMeaning(report.ExitCode);
  if (!report.FilesNotWritten.empty()) {
    Json unwritten = Json::array();
    for (const FileFailure& failure : report.FilesNotWritten)
      unwritten.push_back({{"file", failure.Path}, {"reason", failure.Reason}});
    json["files_not_written"] = std::move(unwritten);
  }
  if (report.TestLogFile) {
    json["test_log"] = report.TestLog;
    json["test_log_file"] = OrNull(*report.TestLogFile);
  }
  if (!report.Sense.empty()) {
    Json sense = Json::array();
    for (const SenseDescription& entry : report.Sense)
      sense.push_back(SenseJson(entry));
    json["sense"] = std::move(sense);
  }
  json["finished"] = report.Finished;
  return json;
}

std::string ReportText(const CommandReport& report, const StringSource& strings) {
  return std::visit(
      [&](const auto& body) -> std::string {
        using Body = std::decay_t<decltype(body)>;
        if constexpr (std::is_same_v<Body, ScanReport>) {
          return ScanText(body);
        } else if constexpr (std::is_same_v<Body, IdentifyReport>) {
          return IdentifyText(body, strings);
        } else if constexpr (std::is_same_v<Body, HealthReport>) {
          return HealthText(body);
        } else if constexpr (std::is_same_v<Body, TestReport>) {
          return TestText(body, report.Sense, strings);
        } else if constexpr (std::is_same_v<Body, FirmwareReport>) {
          // The download page's status lines as they ended.
          std::string text;
          for (const std::string& row : body.Status) {
            if (!row.empty()) text += row + "\n";
          }
          return text;
        } else if constexpr (std::is_same_v<Body, SupportLogReport>) {
          return body.Saved ? body.Message + "\n" : std::string();
        } else if constexpr (std::is_same_v<Body, DrivesReport>) {
          return DrivesText(body);
        } else {
          return {};
        }
      },
      report.Body);
}

}  // namespace veltr
