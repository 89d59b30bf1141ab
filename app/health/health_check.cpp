#include "app/health/health_check.h"

#include <algorithm>
#include <cstdio>

#include "app/common/drive_record.h"
#include "app/common/run_state.h"
#include "app/scsi/byte_order.h"
#include "app/scsi/drive_hold.h"
#include "app/scsi/sense_text.h"
#include "app/scsi/tape_decoders.h"
#include "platform/trim.h"
#include "qorscsi/srb.h"

namespace veltr {
namespace {

constexpr uint8_t kSupportedPagesPage = 0x00;
constexpr uint8_t kWriteErrorCounterPage = 0x02;
constexpr uint8_t kReadErrorCounterPage = 0x03;
constexpr uint8_t kSequentialAccessPage = 0x0C;
constexpr uint16_t kCleaningRequiredParameter = 0x0100;
constexpr uint8_t kCleanNowFlag = 0x14;
constexpr uint8_t kCleanPeriodicFlag = 0x15;

constexpr size_t kPageLengthByte = 2;
constexpr uint8_t kPageCodeMask = 0x3F;

// Vital product data page 80h: page code in byte 1, length in byte 3, the
// serial number from byte 4.
constexpr uint8_t kUnitSerialPage = 0x80;
constexpr size_t kVpdPageCodeByte = 1;
constexpr size_t kVpdLengthByte = 3;
constexpr char kFirstPrintable = 0x20;
constexpr char kLastPrintable = 0x7E;

std::string PageName(uint8_t page) {
  char text[64];
  const char* what = page == kTapeAlertPageCode       ? " (TapeAlert)"
                     : page == kWriteErrorCounterPage ? " (write error counters)"
                     : page == kReadErrorCounterPage  ? " (read error counters)"
                     : page == kSequentialAccessPage  ? " (sequential-access device)"
                     : page == kSupportedPagesPage    ? " (supported pages)"
                                                      : "";
  std::snprintf(text, sizeof(text), "LOG SENSE of page %02Xh%s", page, what);
  return text;
}

// The log page in |buffer|, as long as its header says, within the buffer.
std::span<const uint8_t> LogPageIn(std::span<const uint8_t> buffer) {
  if (buffer.size() < kLogPageHeaderLength) return buffer;
  const size_t length = kLogPageHeaderLength + GetBigEndian(buffer, kPageLengthByte, 2);
  return buffer.first(std::min(length, buffer.size()));
}

}  // namespace

const char* VerdictName(HealthVerdict verdict) {
  switch (verdict) {
    case HealthVerdict::kHealthy:
      return "healthy";
    case HealthVerdict::kWarning:
      return "warning";
    case HealthVerdict::kCritical:
      return "critical";
    case HealthVerdict::kUnknown:
      return "unknown";
    case HealthVerdict::kInUse:
      return "in use";
  }
  return "unknown";
}

HealthVerdict WorseVerdict(HealthVerdict a, HealthVerdict b) {
  const auto rank = [](HealthVerdict verdict) {
    switch (verdict) {
      case HealthVerdict::kHealthy:
        return 0;
      case HealthVerdict::kInUse:
        return 1;
      case HealthVerdict::kWarning:
        return 2;
      case HealthVerdict::kUnknown:
        return 3;
      case HealthVerdict::kCritical:
        return 4;
    }
    return 3;
  };
  return rank(b) > rank(a) ? b : a;
}

const char* CleaningName(CleaningState state) {
  switch (state) {
    case CleaningState::kNotNeeded:
      return "not needed";
    case CleaningState::kRunning:
      return "running";
    case CleaningState::kDue:
      return "due";
    case CleaningState::kNow:
      return "now";
  }
  return "not needed";
}

const char* ErrorCounterKey(ErrorCounter counter) {
  switch (counter) {
    case ErrorCounter::kCorrectedWithoutDelay:
      return "corrected_without_delay";
    case ErrorCounter::kCorrectedWithDelay:
      return "corrected_with_delay";
    case ErrorCounter::kRetries:
      return "retries";
    case ErrorCounter::kCorrected:
      return "corrected";
    case ErrorCounter::kCorrectionRuns:
      return "correction_runs";
    case ErrorCounter::kBytes:
      return "bytes";
    case ErrorCounter::kUncorrected:
      return "uncorrected";
  }
  return "";
}

std::optional<TapeAlertSeverity> HealthReading::WorstFlag() const {
  std::optional<TapeAlertSeverity> worst;
  for (const uint8_t flag : ActiveFlags) {
    const TapeAlertFlagInfo* info = FindTapeAlertFlag(flag);
    if (info == nullptr) continue;
    if (!worst.has_value() || info->Severity > *worst) worst = info->Severity;
  }
  return worst;
}

std::string UnitSerialNumber(std::span<const uint8_t> page) {
  if (page.size() < kVpdHeaderLength || page[kVpdPageCodeByte] != kUnitSerialPage) return {};
  const size_t end = std::min(page.size(), kVpdHeaderLength + page[kVpdLengthByte]);
  std::string serial;
  for (size_t i = kVpdHeaderLength; i < end; ++i) {
    const char c = static_cast<char>(page[i]);
    if (c == '\0') break;
    serial += c >= kFirstPrintable && c <= kLastPrintable ? c : '.';
  }
  return std::string(platform::TrimWhiteSpace(serial));
}

std::vector<uint8_t> SupportedLogPages(std::span<const uint8_t> page) {
  const std::span<const uint8_t> held = LogPageIn(page);
  if (held.size() < kLogPageHeaderLength || (held[0] & kPageCodeMask) != kSupportedPagesPage) return {};
  std::vector<uint8_t> pages;
  for (const uint8_t code : held.subspan(kLogPageHeaderLength))
    pages.push_back(code & kPageCodeMask);
  return pages;
}

ErrorCounterPage DecodeErrorCounters(std::span<const uint8_t> page) {
  ErrorCounterPage counters;
  const DecodedLogPage decoded = DecodeLogPage(LogPageIn(page));
  if (!decoded.HeaderComplete) return counters;
  counters.Read = true;
  for (const LogParameterEntry& parameter : decoded.Parameters) {
    if (parameter.Code >= kErrorCounterParameters) continue;
    std::optional<uint64_t>& value = counters.Values[parameter.Code];
    if (!value.has_value()) value = ParameterNumber(parameter);
  }
  return counters;
}

std::optional<bool> DecodeCleaningRequired(std::span<const uint8_t> page) {
  const DecodedLogPage decoded = DecodeLogPage(LogPageIn(page));
  for (const LogParameterEntry& parameter : decoded.Parameters) {
    if (parameter.Code != kCleaningRequiredParameter) continue;
    const std::optional<uint64_t> value = ParameterNumber(parameter);
    if (value.has_value()) return *value != 0;
  }
  return std::nullopt;
}

void JudgeHealth(HealthReading& reading) {
  const auto active = [&reading](uint8_t flag) {
    return std::find(reading.ActiveFlags.begin(), reading.ActiveFlags.end(), flag) !=
           reading.ActiveFlags.end();
  };
  const bool required = reading.CleaningRequired.value_or(false);
  if (reading.Readiness.Category == OutcomeCategory::kCleaningCartridge) {
    reading.Cleaning = CleaningState::kRunning;
  } else if (active(kCleanNowFlag) || required) {
    reading.Cleaning = CleaningState::kNow;
  } else if (active(kCleanPeriodicFlag)) {
    reading.Cleaning = CleaningState::kDue;
  } else {
    reading.Cleaning = CleaningState::kNotNeeded;
  }

  const std::optional<TapeAlertSeverity> worst = reading.WorstFlag();
  if (reading.Readiness.Category == OutcomeCategory::kHardwareError ||
      worst == TapeAlertSeverity::kCritical) {
    reading.Verdict = HealthVerdict::kCritical;
  } else if (!reading.TapeAlertRead) {
    reading.Verdict = HealthVerdict::kUnknown;
  } else if (worst == TapeAlertSeverity::kWarning || required) {
    reading.Verdict = HealthVerdict::kWarning;
  } else {
    reading.Verdict = HealthVerdict::kHealthy;
  }
}

HealthReading ReadDriveHealth(ScsiTransport& transport, platform::Clock& clock,
                              const DriveAddress& address) {
  HealthReading reading;
  reading.Address = address;
  DriveRecord drive{};
  drive.DrivePort = address.Port;
  drive.DriveTarget = address.Target;
  drive.DriveLun = address.Lun;
  RunState run;
  TapeCommands commands(transport, drive, clock, run);
  const std::span<const uint8_t> buffer(transport.TransferBuffer);
  const auto problem = [&reading](std::string command, std::string outcome) {
    reading.Problems.push_back({std::move(command), std::move(outcome)});
  };

  const int identity = commands.ReadIdentity(address);
  if (identity == kIdentityRead || identity == kIdentityStored) {
    reading.Vendor = FieldString(commands.InquiryVendor);
    reading.Product = FieldString(commands.InquiryProduct);
    reading.Revision = FieldString(commands.InquiryRevision);
  } else {
    problem("INQUIRY", DescribeOutcome(commands.LastOutcome()));
  }
  // A drive without the serial number page has no serial to show.
  if (commands.ReadUnitSerialPage().Delivered()) {
    reading.Serial = UnitSerialNumber(buffer.first(command::kUnitSerialPageLength));
  }

  // A unit attention (a power-on, a new tape) is reported once, to the first
  // command that is not INQUIRY: the drive's state is in the answer after it.
  reading.Readiness = commands.TestUnitReady();
  if (reading.Readiness.SenseFields().Key() == SenseKey::kUnitAttention) {
    reading.Readiness = commands.TestUnitReady();
  }
  // Another program's run holds the drive: nothing more answers until it
  // ends, and the drive is in use, not of unknown health.
  if (reading.Readiness.RequestStatus == qorscsi::SS_DEVICE_HELD) {
    reading.HeldBy =
        HolderOfRefusal(transport, address.Port, address.Target, address.Lun, reading.Readiness);
    reading.Verdict = HealthVerdict::kInUse;
    return reading;
  }
  switch (reading.Readiness.Category) {
    case OutcomeCategory::kHardwareError:
    case OutcomeCategory::kOtherStatus:
    case OutcomeCategory::kUnreachable:
    case OutcomeCategory::kRefused:
    case OutcomeCategory::kTransport:
      problem("TEST UNIT READY", DescribeOutcome(reading.Readiness));
      break;
    default:
      break;
  }

  const CommandOutcome list = commands.ReadCumulativeLogPage(kSupportedPagesPage);
  if (list.Delivered()) reading.SupportedPages = SupportedLogPages(buffer);
  const auto listed = [&reading](uint8_t page) {
    return reading.SupportedPages.empty() ||
           std::find(reading.SupportedPages.begin(), reading.SupportedPages.end(), page) !=
               reading.SupportedPages.end();
  };

  if (!listed(kTapeAlertPageCode)) {
    problem(PageName(kTapeAlertPageCode), "the drive does not list the page");
  } else {
    uint32_t size = 0;
    if (commands.ReadTapeAlertLog(size) == kRoutinePassed) {
      const DecodedLogPage page =
          DecodeLogPage(buffer.first(std::min<size_t>(size, buffer.size())));
      if (page.HeaderComplete && page.PageCode == kTapeAlertPageCode) {
        reading.TapeAlertRead = true;
        reading.ActiveFlags = ReadTapeAlertFlags(page).Active;
      } else {
        problem(PageName(kTapeAlertPageCode), "the drive returned another page");
      }
    } else {
      problem(PageName(kTapeAlertPageCode), DescribeOutcome(commands.LastOutcome()));
    }
  }

  // The other pages are there or not; one the drive lists but does not give
  // is a problem.
  const auto readPage = [&](uint8_t code) -> std::optional<std::span<const uint8_t>> {
    if (!listed(code)) return std::nullopt;
    const CommandOutcome outcome = commands.ReadCumulativeLogPage(code);
    if (outcome.Delivered() && (buffer[0] & kPageCodeMask) == code) return LogPageIn(buffer);
    if (!reading.SupportedPages.empty()) {
      problem(PageName(code),
              outcome.Delivered() ? "the drive returned another page" : DescribeOutcome(outcome));
    }
    return std::nullopt;
  };
  if (const auto page = readPage(kWriteErrorCounterPage)) {
    reading.WriteErrors = DecodeErrorCounters(*page);
  }
  if (const auto page = readPage(kReadErrorCounterPage)) {
    reading.ReadErrors = DecodeErrorCounters(*page);
  }
  if (const auto page = readPage(kSequentialAccessPage)) {
    reading.CleaningRequired = DecodeCleaningRequired(*page);
  }
  JudgeHealth(reading);
  return reading;
}

}  // namespace veltr
