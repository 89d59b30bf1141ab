/*
 * Turns the state of a long step into text and decides when that text reaches the output. Start
 * sets the label, total and start tick, Show stores the newest figures, and Draw prints them under
 * the rules of the chosen style. A skipped redraw loses nothing, because for a bar Finish composes
 * the line once more from the stored values. Show and Finish do nothing unless a Start came first.
 */
#include "app/cli/progress_meter.h"

#include <algorithm>
#include <cmath>

namespace veltr {
namespace {

constexpr int kBarWidth = 24;
constexpr uint64_t kRedrawMilliseconds = 100;
constexpr double kKiB = 1024.0;
constexpr double kMB = 1e6;
constexpr uint64_t kSecond = 1000;
constexpr uint64_t kMinute = 60;
constexpr uint64_t kHour = 3600;
constexpr int kTenths = 10;
constexpr int kPercent = 100;

std::string Printf(const char* format, double value, const char* unit) {
  char text[48];
  std::snprintf(text, sizeof(text), format, value, unit);
  return text;
}

}  // namespace

// Divides by 1024 until the value is under 1024 or the last unit, TiB, is reached: 1536 gives
// "1.50 KiB" and 10485760 gives "10.0 MiB".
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
  // Rounds to the nearest second: 59500 ms becomes 60 s and prints as "1:00".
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

std::string ProgressText(const std::string& label, double fraction, uint64_t movedBytes,
                         uint64_t totalBytes, uint64_t elapsedMilliseconds, int barWidth) {
  // A NaN would pass through clamp, and casting it to int below is undefined, so a non-finite
  // share counts as 0.
  fraction = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
  std::string text = label;
  if (barWidth > 0) {
    // Rounded down, so the bar is full only at 1: 0.99 of 24 cells fills 23.
    const int filled = static_cast<int>(fraction * barWidth);
    text += " [" + std::string(static_cast<size_t>(filled), '#') +
            std::string(static_cast<size_t>(barWidth - filled), '.') + "]";
  }
  text += " " + std::to_string(static_cast<int>(fraction * kPercent)) + "%";
  if (movedBytes > 0 || totalBytes > 0) {
    text += "  " + FormatBytes(movedBytes);
    if (totalBytes > 0) text += " of " + FormatBytes(totalBytes);
  }
  if (elapsedMilliseconds > 0 && movedBytes > 0) {
    text += "  " + FormatRate(static_cast<double>(movedBytes) * kSecond /
                              static_cast<double>(elapsedMilliseconds));
  }
  // At 0 the division is impossible and at 1 nothing is left. With 30 s spent on 0.25, 30 * 0.75 /
  // 0.25 = 90 s, shown as "1:30 left".
  if (elapsedMilliseconds > 0 && fraction > 0 && fraction < 1) {
    const double left = static_cast<double>(elapsedMilliseconds) * (1 - fraction) / fraction;
    text += "  " + FormatDuration(static_cast<uint64_t>(left)) + " left";
  }
  return text;
}

void ProgressMeter::Start(const std::string& label, uint64_t totalBytes) {
  // An unfinished bar gets its newline here; otherwise the new one would be drawn over it.
  if (active_) Finish();
  active_ = true;
  label_ = label;
  total_ = totalBytes;
  startTick_ = clock_.TickCount();
  fraction_ = 0;
  moved_ = 0;
  // No tenth equals -1, so the first Draw prints the 0% line.
  lastTenth_ = -1;
  lastText_.clear();
  Draw(true);
}

void ProgressMeter::Show(double fraction, uint64_t movedBytes) {
  if (!active_) return;
  fraction_ = fraction;
  moved_ = movedBytes;
  Draw(false);
}

void ProgressMeter::Draw(bool force) {
  const uint64_t now = clock_.TickCount();
  const uint64_t elapsed = now - startTick_;
  switch (style_) {
    case ProgressStyle::kNone:
      return;
    case ProgressStyle::kLines: {
      const int tenth = static_cast<int>(std::clamp(fraction_, 0.0, 1.0) * kTenths);
      if (tenth == lastTenth_) return;
      lastTenth_ = tenth;
      std::fprintf(out_, "%s\n",
                   ProgressText(label_, fraction_, moved_, total_, elapsed, 0).c_str());
      std::fflush(out_);
      return;
    }
    case ProgressStyle::kBar: {
      // A forced or cleared bar skips the wait; otherwise redraws come at least 100 ms apart.
      if (!force && drawn_ && now - lastDrawTick_ < kRedrawMilliseconds) return;
      const std::string text = ProgressText(label_, fraction_, moved_, total_, elapsed, kBarWidth);
      if (drawn_ && text == lastText_) return;
      lastText_ = text;
      lastDrawTick_ = now;
      // Goes back to column one and erases the line, so a shorter text leaves no tail of a longer
      // one.
      std::fprintf(out_, "\r\033[K%s", text.c_str());
      std::fflush(out_);
      drawn_ = true;
      return;
    }
  }
}

void ProgressMeter::Clear() {
  if (style_ != ProgressStyle::kBar || !drawn_) return;
  std::fprintf(out_, "\r\033[K");
  std::fflush(out_);
  drawn_ = false;
}

void ProgressMeter::Finish() {
  if (!active_) return;
  if (style_ == ProgressStyle::kBar) {
    const std::string text =
        ProgressText(label_, fraction_, moved_, total_, clock_.TickCount() - startTick_, kBarWidth);
    std::fprintf(out_, "\r\033[K%s\n", text.c_str());
    std::fflush(out_);
    drawn_ = false;
  }
  active_ = false;
}

}  // namespace veltr
