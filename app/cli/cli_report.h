// What one run of veltr-cli found, as one value per command: the run builds
// its CommandReport while it works, and the report is then rendered either
// as the text the command prints at its end (ReportText) or as the JSON
// report (ReportJson; docs/cli.md gives its layout). What a run prints as it
// goes (the steps of a test, progress, questions, messages) is not part of
// the rendering.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/cli/terminal_test_run.h"
#include "app/common/drive_record.h"
#include "app/common/string_source.h"
#include "app/drives/bus_scan.h"
#include "app/drives/identity_view.h"
#include "app/drives/templog.h"
#include "app/health/prometheus_text.h"
#include "app/scsi/tape_commands.h"

namespace veltr {

using ReportJsonValue = nlohmann::ordered_json;

// The version of the JSON report's layout (its "version" field).
inline constexpr int kReportVersion = 1;

// scan: the adapters and devices of the scan.
struct ScanReport {
  std::vector<FoundAdapter> Adapters;
  std::vector<FoundDevice> Devices;
  int RefusedProbes = 0;
};

// identify: the drive as the identity and usage pages show it, and its
// TapeAlert flags as read now.
struct IdentifyReport {
  DriveRecord Drive{};
  IdentityTexts Texts;
  UsageView Usage;
  // The flags report (TapeAlertFlagsReport); none when the drive did not
  // return its TapeAlert page.
  std::optional<ReportJsonValue> TapeAlert;
};

// health: the drives checked, the worst verdict, and the Prometheus file.
struct HealthReport {
  std::vector<HealthReading> Drives;
  HealthVerdict Verdict = HealthVerdict::kHealthy;  // the worst of the drives'
  std::string PrometheusFile;                       // empty: none was asked for
  bool PrometheusWritten = false;
  std::vector<LastTestResult> LastTests;  // of the --last-test reports
};

// The tests a JSON report of veltr-cli tells of: a test's report, or each
// drive's of a run of several. None for any other report.
[[nodiscard]] std::vector<LastTestResult> LastTestsOf(const ReportJsonValue& report);

// test: the run of a test.
struct TestReport {
  std::string Name;
  std::string Title;
  size_t VerdictRow = 0;
  TestRunResult Run;
  std::string Verdict;  // "passed", "failed" or "aborted"
  std::string LogPath;
  bool LogComplete = true;
};

// firmware: the download.
struct FirmwareReport {
  std::string ListFile;
  int PiecesSent = 0;
  std::vector<std::string> Status;  // the download page's status lines
};

// support-log: the tape log file.
struct SupportLogReport {
  std::string File;
  bool Extended = false;
  uint64_t Bytes = 0;
  std::string Message;
  bool Saved = false;
};

// One drive's run of several, as its own process reported it.
struct DriveRunReport {
  DriveAddress Address;
  int ExitCode = 0;
  // Its JSON report; none when it gave none (it was ended, or crashed).
  std::optional<ReportJsonValue> Report;
};

// Several drives side by side, one run each.
struct DrivesReport {
  std::vector<DriveRunReport> Runs;
};

// The worst exit code of the runs, worst last: passed (0), cancelled (4),
// usage or input error (2), no drive or no access (3), failed (1); a run
// that ended otherwise (a crash) counts as failed.
[[nodiscard]] int WorstExitCode(const DrivesReport& drives);

struct CommandReport {
  std::string Command;  // "scan", "test read-write", ...
  std::string ProgramVersion;
  std::string Started;
  std::string Finished;
  std::string Result;  // "done", "passed", ...
  int ExitCode = 0;
  std::vector<std::string> Messages;  // also said on the error stream
  std::optional<DriveRecord> Drive;   // once a drive is chosen
  // The run's test log, once a drive is chosen: its file (empty when kept in
  // memory) and lines.
  std::optional<std::string> TestLogFile;
  std::vector<std::string> TestLog;
  // The sense data the run's test log shows, decoded (TestLog::SenseEntries).
  std::vector<SenseDescription> Sense;
  bool Troubleshooting = false;  // the troubleshooting list belongs to the result
  std::vector<FileFailure> FilesNotWritten;
  std::variant<std::monostate, ScanReport, IdentifyReport, HealthReport, TestReport, FirmwareReport,
               SupportLogReport, DrivesReport>
      Body;
};

// What exit code |code| means, in the words of --help and the manual page.
[[nodiscard]] std::string ExitMeaning(int code);

// The JSON report of |report|.
[[nodiscard]] ReportJsonValue ReportJson(const CommandReport& report, const StringSource& strings);
// The text a command prints at its end for |report| (the scan's table, the
// identity, a test's verdict and rates, ...); empty for a body without text.
[[nodiscard]] std::string ReportText(const CommandReport& report, const StringSource& strings);
// The troubleshooting list (causes and remedies) as text.
[[nodiscard]] std::string TroubleshootingText(const StringSource& strings);

// "2026-02-03T04:05:06+01:00" of |when|, local time.
[[nodiscard]] std::string IsoTime(std::time_t when);

}  // namespace veltr
