#include "app/cli/progress_meter.h"

#include <algorithm>

namespace veltr {
namespace {

constexpr int kBarWidth = 24;
constexpr uint64_t kRedrawMilliseconds = 100;
constexpr int kTenths = 10;
constexpr int kPercent = 100;

}  // namespace

std::string ProgressText(const std::string& label, double fraction, uint64_t movedBytes,
                         uint64_t totalBytes, uint64_t elapsedMilliseconds, int barWidth) {
  const ProgressFigures figures = MeasureProgress(fraction, movedBytes, elapsedMilliseconds);
  fraction = figures.Fraction;
  std::string text = label;
  if (barWidth > 0) {
    const int filled = static_cast<int>(fraction * barWidth);
    text += " [" + std::string(static_cast<size_t>(filled), '#') +
            std::string(static_cast<size_t>(barWidth - filled), '.') + "]";
  }
  text += " " + std::to_string(static_cast<int>(fraction * kPercent)) + "%";
  if (movedBytes > 0 || totalBytes > 0) {
    text += "  " + FormatBytes(movedBytes);
    if (totalBytes > 0) text += " of " + FormatBytes(totalBytes);
  }
  if (figures.BytesPerSecond.has_value()) text += "  " + FormatRate(*figures.BytesPerSecond);
  if (figures.MillisecondsLeft.has_value())
    text += "  " + FormatDuration(*figures.MillisecondsLeft) + " left";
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
