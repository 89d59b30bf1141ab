// The progress of the tape passes on a tape test page: a bar and a line with
// the amount written or read, the data rate and the time left of the pass
// under way, and once it has ended what it moved in how long. The figures
// live in the page object, so a window made again shows them as they were;
// the controls attached, if any, follow every change. Time comes from the
// program's clock.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QString>
#include <cstdint>

#include "app/diagnostics/pass_meter.h"
#include "platform/clock.h"

namespace veltr {

// The bar's range: thousandths of the pass.
inline constexpr int kPassBarEnd = 1000;
// The line of a pass under way changes at most this often.
inline constexpr uint64_t kPassFiguresMilliseconds = 250;

class PassProgressView final : public PassMeter {
 public:
  explicit PassProgressView(platform::Clock& clock) : clock_(clock) {}

  // Shows the progress on |bar| and |figures| from now on (null: on none).
  void Attach(QProgressBar* bar, QLabel* figures);
  // Empties the bar and the line: a run starts.
  void Clear();

  // PassMeter
  void PassStarted(PassDirection direction, int64_t plannedBytes) override;
  void BlockMoved(int64_t bytes) override;
  void PassEnded(bool measured) override;

 private:
  enum class Phase : uint8_t { kNone, kUnderWay, kDone, kStopped };
  // The line for the pass as it stands now.
  [[nodiscard]] QString Text() const;
  void Show();

  platform::Clock& clock_;
  QPointer<QProgressBar> bar_;
  QPointer<QLabel> figures_;
  Phase phase_ = Phase::kNone;
  PassDirection direction_ = PassDirection::kWrite;
  uint64_t planned_ = 0;
  uint64_t moved_ = 0;
  uint64_t startTick_ = 0;
  uint64_t textTick_ = 0;  // when the line was last made
  int position_ = 0;
  QString text_;
};

}  // namespace veltr
