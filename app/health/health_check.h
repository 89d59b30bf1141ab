// A drive's health as an administrator checks it on many machines, without
// moving the tape and with only the commands Linux lets a user with read and
// write access to the drive's sg node send without CAP_SYS_RAWIO: INQUIRY
// (the identity and the unit serial number page), TEST UNIT READY and LOG
// SENSE (the supported pages, the TapeAlert flags with their standard
// severities, the standard write and read error counter pages 02h and 03h,
// and the sequential-access device page 0Ch with its cleaning-required
// flag). From them one verdict: healthy, warning or critical, or unknown
// when the drive did not give its TapeAlert flags; in use when another
// program's test or download keeps the drive from this process (on Linux
// its exclusive hold leaves only INQUIRY), which is no fault of the drive.
//
// Reading the TapeAlert page with cumulative values clears the flags a drive
// sets for an event (a failed read, a write-protected tape) until the next
// one, as for any program that reads them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/scsi/command_outcome.h"
#include "app/scsi/scsi_transport.h"
#include "app/scsi/tape_commands.h"
#include "app/support/log_page_decoder.h"
#include "platform/clock.h"

namespace veltr {

// The verdict, worst last but for kUnknown and kInUse.
enum class HealthVerdict : uint8_t { kHealthy, kWarning, kCritical, kUnknown, kInUse };

// "healthy", "warning", "critical", "unknown", "in use".
[[nodiscard]] const char* VerdictName(HealthVerdict verdict);
// The worse of two verdicts, of drives side by side: critical, then unknown
// (a drive nobody could judge), then warning, then in use (a drive under
// another program's test), then healthy.
[[nodiscard]] HealthVerdict WorseVerdict(HealthVerdict a, HealthVerdict b);

// The drive's cleaning, worst last.
enum class CleaningState : uint8_t {
  kNotNeeded,
  kRunning,  // a cleaning cartridge is in the drive and runs
  kDue,      // TapeAlert clean periodic: the routine cleaning is due
  kNow,      // TapeAlert clean now, or page 0Ch's cleaning-required flag
};

// "not needed", "running", "due", "now".
[[nodiscard]] const char* CleaningName(CleaningState state);

// The parameters of the standard write and read error counter pages (02h,
// 03h), by their codes 0000h to 0006h.
inline constexpr size_t kErrorCounterParameters = 7;
enum class ErrorCounter : uint8_t {
  kCorrectedWithoutDelay = 0,
  kCorrectedWithDelay = 1,
  kRetries = 2,  // rewrites on page 02h, rereads on 03h
  kCorrected = 3,
  kCorrectionRuns = 4,
  kBytes = 5,
  kUncorrected = 6,
};

// The counters in the order of their codes.
inline constexpr std::array<ErrorCounter, kErrorCounterParameters> kErrorCounters{
    ErrorCounter::kCorrectedWithoutDelay,
    ErrorCounter::kCorrectedWithDelay,
    ErrorCounter::kRetries,
    ErrorCounter::kCorrected,
    ErrorCounter::kCorrectionRuns,
    ErrorCounter::kBytes,
    ErrorCounter::kUncorrected};

// A counter's name in the reports: "corrected_without_delay",
// "corrected_with_delay", "retries", "corrected", "correction_runs",
// "bytes", "uncorrected".
[[nodiscard]] const char* ErrorCounterKey(ErrorCounter counter);

// One error counter page as the drive gave it.
struct ErrorCounterPage {
  bool Read = false;  // the drive returned the page
  std::array<std::optional<uint64_t>, kErrorCounterParameters> Values{};

  [[nodiscard]] const std::optional<uint64_t>& operator[](ErrorCounter counter) const {
    return Values[static_cast<size_t>(counter)];
  }
};

// A command of the check that did not give what it asked for, in words.
struct HealthProblem {
  std::string Command;  // "LOG SENSE of page 2Eh (TapeAlert)"
  std::string Outcome;  // DescribeOutcome, or what was wrong with the data
};

struct HealthReading {
  DriveAddress Address;
  std::string Vendor;  // INQUIRY, blanks at the end left out
  std::string Product;
  std::string Revision;
  std::string Serial;        // vital product data page 80h; empty when the drive has none
  CommandOutcome Readiness;  // TEST UNIT READY
  // The log pages the drive lists (page 00h); empty when it gave no list, in
  // which case every page was asked for.
  std::vector<uint8_t> SupportedPages;
  bool TapeAlertRead = false;
  std::vector<uint8_t> ActiveFlags;      // TapeAlert flags that are set, in page order
  ErrorCounterPage WriteErrors;          // page 02h
  ErrorCounterPage ReadErrors;           // page 03h
  std::optional<bool> CleaningRequired;  // page 0Ch, parameter 0100h
  CleaningState Cleaning = CleaningState::kNotNeeded;
  HealthVerdict Verdict = HealthVerdict::kUnknown;
  // Who holds the drive when another program's run keeps it from this
  // process (Verdict kInUse; nothing but its identity was read).
  std::string HeldBy;
  std::vector<HealthProblem> Problems;

  // The worst severity of the active flags; nullopt when none is set.
  [[nodiscard]] std::optional<TapeAlertSeverity> WorstFlag() const;
};

// Reads the health of the drive at |address| over |transport| (bound to the
// library). Sends only TEST UNIT READY, INQUIRY and LOG SENSE.
[[nodiscard]] HealthReading ReadDriveHealth(ScsiTransport& transport, platform::Clock& clock,
                                            const DriveAddress& address);

// The parts of the reading that come from data, each given the bytes of its
// answer (exposed for the decoding's own tests and fuzzing).
[[nodiscard]] std::string UnitSerialNumber(std::span<const uint8_t> page);
[[nodiscard]] std::vector<uint8_t> SupportedLogPages(std::span<const uint8_t> page);
[[nodiscard]] ErrorCounterPage DecodeErrorCounters(std::span<const uint8_t> page);
[[nodiscard]] std::optional<bool> DecodeCleaningRequired(std::span<const uint8_t> page);
// The verdict and the cleaning state of |reading| from its other fields.
void JudgeHealth(HealthReading& reading);

}  // namespace veltr
