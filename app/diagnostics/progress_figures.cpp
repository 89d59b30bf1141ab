#include "app/diagnostics/progress_figures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

namespace veltr {
namespace {

constexpr double kKiB = 1024.0;
constexpr double kMB = 1e6;
constexpr uint64_t kSecond = 1000;
constexpr uint64_t kMinute = 60;
constexpr uint64_t kHour = 3600;

std::string Printf(const char* format, double value, const char* unit) {
  char text[48];
  std::snprintf(text, sizeof(text), format, value, unit);
  return text;
}

}  // namespace

std::string FormatBytes(uint64_t bytes) {
  static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
  if (bytes < 1024) return std::to_string(bytes) + " B";
  double value = static_cast<double>(bytes);
  size_t unit = 0;
  value /= kKiB;
  while (value >= kKiB && unit + 1 < std::size(kUnits)) {
    value /= kKiB;
    ++unit;
  }
  return Printf(value < 10 ? "%.2f %s" : "%.1f %s", value, kUnits[unit]);
}

std::string FormatRate(double bytesPerSecond) {
  return Printf("%.2f %s", bytesPerSecond / kMB, "MB/s");
}

std::string FormatDuration(uint64_t milliseconds) {
  const uint64_t seconds = (milliseconds + kSecond / 2) / kSecond;
  char text[32];
  if (seconds >= kHour) {
    std::snprintf(text, sizeof(text), "%llu:%02llu:%02llu",
                  static_cast<unsigned long long>(seconds / kHour),
                  static_cast<unsigned long long>(seconds / kMinute % kMinute),
                  static_cast<unsigned long long>(seconds % kMinute));
  } else {
    std::snprintf(text, sizeof(text), "%llu:%02llu",
                  static_cast<unsigned long long>(seconds / kMinute),
                  static_cast<unsigned long long>(seconds % kMinute));
  }
  return text;
}

ProgressFigures MeasureProgress(double fraction, uint64_t movedBytes,
                                uint64_t elapsedMilliseconds) {
  ProgressFigures figures;
  figures.Fraction = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
  if (elapsedMilliseconds == 0) return figures;
  const auto elapsed = static_cast<double>(elapsedMilliseconds);
  if (movedBytes > 0) figures.BytesPerSecond = static_cast<double>(movedBytes) * kSecond / elapsed;
  if (figures.Fraction > 0 && figures.Fraction < 1) {
    figures.MillisecondsLeft =
        static_cast<uint64_t>(elapsed * (1 - figures.Fraction) / figures.Fraction);
  }
  return figures;
}

}  // namespace veltr
