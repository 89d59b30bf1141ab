#include "app/health/prometheus_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <random>

#include "platform/own_file.h"

namespace veltr {
namespace {

constexpr mode_t kFileMode = 0644;
constexpr int kNameAttempts = 100;

// The values of veltr_drive_health and veltr_drive_cleaning_required.
int HealthValue(HealthVerdict verdict) {
  switch (verdict) {
    case HealthVerdict::kHealthy:
      return 0;
    case HealthVerdict::kWarning:
      return 1;
    case HealthVerdict::kCritical:
      return 2;
    case HealthVerdict::kUnknown:
      return 3;
    case HealthVerdict::kInUse:
      return 4;
  }
  return 3;
}

int CleaningValue(CleaningState state) {
  switch (state) {
    case CleaningState::kDue:
      return 1;
    case CleaningState::kNow:
      return 2;
    case CleaningState::kNotNeeded:
    case CleaningState::kRunning:
      return 0;
  }
  return 0;
}

// The text of one metric family: its help and type, then its samples.
class Family {
 public:
  Family(std::string& out, const char* name, const char* type, const char* help)
      : out_(out), name_(name) {
    out_ += std::string("# HELP ") + name + " " + help + "\n";
    out_ += std::string("# TYPE ") + name + " " + type + "\n";
  }
  // A sample with |labels| (already written as name="value" pairs).
  void Sample(const std::string& labels, const std::string& value) {
    out_ += name_;
    if (!labels.empty()) out_ += "{" + labels + "}";
    out_ += " " + value + "\n";
  }

 private:
  std::string& out_;
  const char* name_;
};

std::string Label(std::string_view name, std::string_view value) {
  return std::string(name) + "=\"" + EscapeLabelValue(value) + "\"";
}

std::string Number(uint64_t value) {
  return std::to_string(value);
}

struct CounterMetric {
  const char* Name;
  const char* Help;
};

CounterMetric CounterMetricOf(ErrorCounter counter) {
  switch (counter) {
    case ErrorCounter::kCorrectedWithoutDelay:
      return {"veltr_drive_errors_corrected_without_delay_total",
              "Errors the drive corrected without substantial delay (log parameter 0000h of "
              "page 02h or 03h)."};
    case ErrorCounter::kCorrectedWithDelay:
      return {"veltr_drive_errors_corrected_with_delay_total",
              "Errors the drive corrected with possible delays (parameter 0001h)."};
    case ErrorCounter::kRetries:
      return {"veltr_drive_retries_total",
              "Rewrites when writing, rereads when reading (parameter 0002h)."};
    case ErrorCounter::kCorrected:
      return {"veltr_drive_errors_corrected_total",
              "Errors the drive corrected (parameter 0003h)."};
    case ErrorCounter::kCorrectionRuns:
      return {"veltr_drive_error_correction_runs_total",
              "Times the drive ran its error correction (parameter 0004h)."};
    case ErrorCounter::kBytes:
      return {"veltr_drive_processed_bytes_total",
              "Bytes the drive wrote or read (parameter 0005h)."};
    case ErrorCounter::kUncorrected:
      return {"veltr_drive_errors_uncorrected_total",
              "Errors the drive could not correct (parameter 0006h)."};
  }
  return {"", ""};
}

}  // namespace

std::string EscapeLabelValue(std::string_view value) {
  std::string escaped;
  for (const char c : value) {
    switch (c) {
      case '\\':
        escaped += "\\\\";
        break;
      case '"':
        escaped += "\\\"";
        break;
      case '\n':
        escaped += "\\n";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

std::string PrometheusText(std::span<const HealthReading> readings,
                           std::span<const LastTestResult> lastTests, int64_t nowSeconds) {
  std::string out;
  std::vector<std::string> drives;
  for (const HealthReading& reading : readings) {
    drives.push_back(Label("address", AddressText(reading.Address)) + "," +
                     Label("serial", reading.Serial));
  }

  Family(out, "veltr_health_run_timestamp_seconds", "gauge",
         "When veltr-cli health wrote this file, in seconds since the epoch.")
      .Sample("", std::to_string(nowSeconds));
  Family(out, "veltr_health_drives", "gauge", "Tape drives veltr-cli health checked.")
      .Sample("", std::to_string(readings.size()));

  Family info(out, "veltr_drive_info", "gauge",
              "A tape drive veltr-cli health checked, with its INQUIRY identity.");
  for (size_t i = 0; i < readings.size(); ++i) {
    const HealthReading& r = readings[i];
    info.Sample(drives[i] + "," + Label("vendor", r.Vendor) + "," + Label("product", r.Product) +
                    "," + Label("revision", r.Revision),
                "1");
  }
  Family health(
      out, "veltr_drive_health", "gauge",
      "The drive's health: 0 healthy, 1 warning, 2 critical (by its TapeAlert flags "
      "and cleaning), 3 unknown (its TapeAlert flags could not be read), 4 in use (another "
      "program's test or firmware download held it; not read).");
  for (size_t i = 0; i < readings.size(); ++i)
    health.Sample(drives[i], std::to_string(HealthValue(readings[i].Verdict)));
  Family ready(out, "veltr_drive_ready", "gauge",
               "1 when the drive answered TEST UNIT READY with GOOD (a tape loaded and ready).");
  // A drive in use was not read: it has no samples but its health.
  const auto read = [&readings](size_t i) { return readings[i].Verdict != HealthVerdict::kInUse; };
  for (size_t i = 0; i < readings.size(); ++i)
    if (read(i)) ready.Sample(drives[i], readings[i].Readiness.Succeeded() ? "1" : "0");

  Family flags(out, "veltr_drive_tape_alert", "gauge",
               "A TapeAlert flag of the drive: 1 set, 0 clear; severity as the standard gives it.");
  for (size_t i = 0; i < readings.size(); ++i) {
    const HealthReading& r = readings[i];
    if (!r.TapeAlertRead) continue;
    for (const TapeAlertFlagInfo& flag : TapeAlertFlagTable()) {
      char code[8];
      std::snprintf(code, sizeof(code), "%02X", flag.Flag);
      const bool set =
          std::find(r.ActiveFlags.begin(), r.ActiveFlags.end(), flag.Flag) != r.ActiveFlags.end();
      flags.Sample(drives[i] + "," + Label("flag", code) + "," + Label("name", flag.Name) + "," +
                       Label("severity", SeverityName(flag.Severity)),
                   set ? "1" : "0");
    }
  }
  Family counts(out, "veltr_drive_tape_alert_active", "gauge",
                "TapeAlert flags of the drive that are set, by severity.");
  for (size_t i = 0; i < readings.size(); ++i) {
    const HealthReading& r = readings[i];
    if (!r.TapeAlertRead) continue;
    for (const TapeAlertSeverity severity :
         {TapeAlertSeverity::kInformation, TapeAlertSeverity::kWarning,
          TapeAlertSeverity::kCritical}) {
      const auto n = std::count_if(r.ActiveFlags.begin(), r.ActiveFlags.end(), [&](uint8_t f) {
        const TapeAlertFlagInfo* flag = FindTapeAlertFlag(f);
        return flag != nullptr && flag->Severity == severity;
      });
      counts.Sample(drives[i] + "," + Label("severity", SeverityName(severity)), std::to_string(n));
    }
  }
  Family cleaning(out, "veltr_drive_cleaning_required", "gauge",
                  "The drive's cleaning: 0 not needed, 1 due (TapeAlert clean periodic), 2 now "
                  "(clean now, or the drive's cleaning-required flag).");
  for (size_t i = 0; i < readings.size(); ++i)
    if (read(i)) cleaning.Sample(drives[i], std::to_string(CleaningValue(readings[i].Cleaning)));
  Family running(out, "veltr_drive_cleaning_running", "gauge",
                 "1 while a cleaning cartridge runs in the drive.");
  for (size_t i = 0; i < readings.size(); ++i)
    if (read(i))
      running.Sample(drives[i], readings[i].Cleaning == CleaningState::kRunning ? "1" : "0");

  for (const ErrorCounter counter : kErrorCounters) {
    const CounterMetric metric = CounterMetricOf(counter);
    bool any = false;
    for (const HealthReading& r : readings)
      any = any || r.WriteErrors[counter].has_value() || r.ReadErrors[counter].has_value();
    if (!any) continue;
    Family family(out, metric.Name, "counter", metric.Help);
    for (size_t i = 0; i < readings.size(); ++i) {
      const HealthReading& r = readings[i];
      if (r.WriteErrors[counter].has_value())
        family.Sample(drives[i] + "," + Label("direction", "write"),
                      Number(*r.WriteErrors[counter]));
      if (r.ReadErrors[counter].has_value())
        family.Sample(drives[i] + "," + Label("direction", "read"), Number(*r.ReadErrors[counter]));
    }
  }

  // The last tests of the drives checked.
  std::vector<std::pair<size_t, const LastTestResult*>> tests;
  for (const LastTestResult& test : lastTests) {
    for (size_t i = 0; i < readings.size(); ++i) {
      const DriveAddress& a = readings[i].Address;
      if (a == test.Address) {
        tests.emplace_back(i, &test);
      }
    }
  }
  if (!tests.empty()) {
    Family passed(out, "veltr_drive_last_test_passed", "gauge",
                  "The result of the drive's last test of this name: 1 passed, 0 not.");
    for (const auto& [i, test] : tests)
      passed.Sample(drives[i] + "," + Label("test", test->Test), test->Passed ? "1" : "0");
    Family when(out, "veltr_drive_last_test_timestamp_seconds", "gauge",
                "When the drive's last test of this name ended, in seconds since the epoch.");
    for (const auto& [i, test] : tests) {
      if (test->FinishedSeconds.has_value())
        when.Sample(drives[i] + "," + Label("test", test->Test),
                    std::to_string(*test->FinishedSeconds));
    }
  }
  return out;
}

FileWriteOutcome WriteFileAtomically(const std::string& path, std::string_view text) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return {false, "it names no file"};
  const auto failed = [](int error) { return FileWriteOutcome{false, std::strerror(error)}; };

  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return failed(errno);
  std::random_device random;
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < kNameAttempts && fd < 0; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof(suffix), ".%08x%08x", random(), random());
    temporary = "." + name + suffix;
    fd = openat(dir, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                kFileMode);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    const int error = errno;
    close(dir);
    return failed(error);
  }
  int error = fchmod(fd, kFileMode) == 0 ? 0 : errno;
  if (error == 0) error = platform::WriteWhole(fd, text);
  if (error == 0 && fsync(fd) != 0) error = errno;
  const int closed = platform::CloseFile(fd);
  if (error == 0) error = closed;
  if (error == 0 && renameat(dir, temporary.c_str(), dir, name.c_str()) != 0) error = errno;
  if (error != 0) {
    unlinkat(dir, temporary.c_str(), 0);
    close(dir);
    return failed(error);
  }
  // The rename itself reaches the disk with the folder.
  (void)fsync(dir);
  close(dir);
  return {true, {}};
}

}  // namespace veltr
