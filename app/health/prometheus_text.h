// The drives' health in the Prometheus text exposition format, for the
// textfile collector of node_exporter (docs/fleet.md), and the file written
// atomically: the collector reads every *.prom file of its folder at each
// scrape, so it must never meet a file half written.
//
// Every metric of a drive carries the labels address (the library's
// ADAPTER:TARGET:LUN) and serial (vital product data page 80h); the metrics:
//
//   veltr_health_run_timestamp_seconds   when the file was made
//   veltr_health_drives                  drives checked
//   veltr_drive_info                     1, with vendor, product, revision
//   veltr_drive_health                   0 healthy, 1 warning, 2 critical, 3 unknown
//   veltr_drive_ready                    1 when TEST UNIT READY was GOOD
//   veltr_drive_tape_alert               each TapeAlert flag (flag, name, severity): 0 or 1
//   veltr_drive_tape_alert_active        flags set, by severity
//   veltr_drive_cleaning_required        0 no, 1 due, 2 now
//   veltr_drive_cleaning_running         1 while a cleaning cartridge runs
//   veltr_drive_*_total                  the error counters of pages 02h and 03h
//                                        (direction "write" or "read")
//   veltr_drive_last_test_passed         the last test's result (test), 1 or 0
//   veltr_drive_last_test_timestamp_seconds  when it ended
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/health/health_check.h"

namespace veltr {

// The last run of a test on a drive, as its report gave it.
struct LastTestResult {
  DriveAddress Address;
  std::string Test;  // "connection", "read-write", "read-check"
  bool Passed = false;
  std::optional<int64_t> FinishedSeconds;  // since the epoch
};

// The text of the file: the health of |readings| and the results of
// |lastTests| of the same drives (by address), made at |nowSeconds|.
[[nodiscard]] std::string PrometheusText(std::span<const HealthReading> readings,
                                         std::span<const LastTestResult> lastTests,
                                         int64_t nowSeconds);

// A label value or help text as the format escapes it: backslash, double
// quote (label values only) and line feed.
[[nodiscard]] std::string EscapeLabelValue(std::string_view value);

struct FileWriteOutcome {
  bool Written = false;
  std::string Reason;  // why not, in words
};

// Writes |text| to |path| as a whole or not at all: into a new file beside it
// (a name of its own that begins with "." and does not end in ".prom", made
// with O_EXCL, never through a link, mode 0644 so that the collector's user
// may read it), synced, then renamed over |path| (a link there is replaced,
// never followed). On failure |path| is as it was and the new file is gone.
[[nodiscard]] FileWriteOutcome WriteFileAtomically(const std::string& path, std::string_view text);

}  // namespace veltr
