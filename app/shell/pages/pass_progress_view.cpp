#include "app/shell/pages/pass_progress_view.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app/common/string_source.h"
#include "app/diagnostics/progress_figures.h"
#include "app/shell/resource_library.h"
#include "resources/resource_ids.h"

namespace veltr {
namespace {

using namespace res;

// String |id| with its fields filled by |values|.
QString Filled(int id, const std::vector<std::string>& values) {
  const std::vector<std::string_view> fields(values.begin(), values.end());
  return QString::fromStdString(FillTextFields(Resources().String(id).toStdString(), fields));
}

}  // namespace

void PassProgressView::Attach(QProgressBar* bar, QLabel* figures) {
  bar_ = bar;
  figures_ = figures;
  if (bar_ != nullptr) bar_->setRange(0, kPassBarEnd);
  Show();
}

void PassProgressView::Clear() {
  phase_ = Phase::kNone;
  planned_ = moved_ = 0;
  position_ = 0;
  text_.clear();
  Show();
}

void PassProgressView::PassStarted(PassDirection direction, int64_t plannedBytes) {
  phase_ = Phase::kUnderWay;
  direction_ = direction;
  planned_ = static_cast<uint64_t>(std::max<int64_t>(plannedBytes, 0));
  moved_ = 0;
  position_ = 0;
  startTick_ = textTick_ = clock_.TickCount();
  text_ = Text();
  Show();
}

void PassProgressView::BlockMoved(int64_t bytes) {
  if (phase_ != Phase::kUnderWay) return;
  moved_ += static_cast<uint64_t>(std::max<int64_t>(bytes, 0));
  position_ = planned_ > 0 ? static_cast<int>(std::min(moved_, planned_) * kPassBarEnd / planned_)
                           : kPassBarEnd;
  // The line changes no faster than it can be read.
  const uint64_t now = clock_.TickCount();
  if (now - textTick_ >= kPassFiguresMilliseconds || moved_ >= planned_) {
    textTick_ = now;
    text_ = Text();
  }
  Show();
}

void PassProgressView::PassEnded(bool measured) {
  if (phase_ != Phase::kUnderWay) return;
  phase_ = measured ? Phase::kDone : Phase::kStopped;
  if (measured) position_ = kPassBarEnd;
  text_ = Text();
  Show();
}

QString PassProgressView::Text() const {
  const bool write = direction_ == PassDirection::kWrite;
  const uint64_t elapsed = clock_.TickCount() - startTick_;
  const double fraction =
      planned_ > 0 ? static_cast<double>(moved_) / static_cast<double>(planned_) : 1.0;
  const ProgressFigures figures = MeasureProgress(fraction, moved_, elapsed);
  const QString rate = figures.BytesPerSecond.has_value()
                           ? u' ' + Filled(IDS_PASS_RATE, {FormatRate(*figures.BytesPerSecond)})
                           : QString();
  switch (phase_) {
    case Phase::kNone:
      return {};
    case Phase::kUnderWay: {
      QString text = Filled(write ? IDS_PASS_WRITING : IDS_PASS_READING,
                            {FormatBytes(moved_), FormatBytes(planned_)}) +
                     rate;
      if (figures.MillisecondsLeft.has_value())
        text += QStringLiteral(", ") +
                Filled(IDS_PASS_TIME_LEFT, {FormatDuration(*figures.MillisecondsLeft)});
      return text;
    }
    case Phase::kDone:
      return Filled(write ? IDS_PASS_WRITTEN : IDS_PASS_READ,
                    {FormatBytes(moved_), FormatDuration(elapsed)}) +
             rate;
    case Phase::kStopped:
      return Filled(write ? IDS_PASS_WRITE_STOPPED : IDS_PASS_READ_STOPPED,
                    {FormatBytes(moved_), FormatBytes(planned_)});
  }
  return {};
}

void PassProgressView::Show() {
  if (bar_ != nullptr && bar_->value() != position_) bar_->setValue(position_);
  if (figures_ != nullptr && figures_->text() != text_) figures_->setText(text_);
}

}  // namespace veltr
