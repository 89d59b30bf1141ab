// The answers the health check reads, as a drive gives them: the supported
// log pages (00h), the write and read error counters (02h, 03h), the
// sequential-access device page (0Ch), the unit serial number page (80h),
// and the verdict made of them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "app/health/health_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> page(data, size);
  veltr::HealthReading reading;
  reading.TapeAlertRead = true;
  reading.SupportedPages = veltr::SupportedLogPages(page);
  if (reading.SupportedPages.size() > size) __builtin_trap();
  reading.WriteErrors = veltr::DecodeErrorCounters(page);
  reading.CleaningRequired = veltr::DecodeCleaningRequired(page);
  reading.Serial = veltr::UnitSerialNumber(page);
  if (reading.Serial.size() > size) __builtin_trap();
  // The page's bytes as TapeAlert flags, numbers and all.
  for (const uint8_t flag : page.first(std::min<size_t>(size, 64)))
    reading.ActiveFlags.push_back(flag);
  veltr::JudgeHealth(reading);
  if (reading.Verdict == veltr::HealthVerdict::kHealthy && reading.WorstFlag().has_value() &&
      *reading.WorstFlag() != veltr::TapeAlertSeverity::kInformation) {
    __builtin_trap();
  }
  return 0;
}
