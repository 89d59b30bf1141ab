// A progress control on a page: the range and position live in the page
// object, so a page whose window is made again shows them as they were; the
// bar attached, if any, follows every change.
#pragma once

#include <QPointer>
#include <QProgressBar>

#include "app/common/progress_counter.h"

namespace veltr {

class ProgressBarSink final : public ProgressSink {
 public:
  // Shows the progress on |bar| from now on (null: on no bar).
  void Attach(QProgressBar* bar) {
    bar_ = bar;
    Show();
  }
  void SetRange(int lower, int upper) override {
    counter_.SetRange(lower, upper);
    Show();
  }
  void SetPos(int position) override {
    counter_.SetPos(position);
    Show();
  }
  void StepIt() override {
    counter_.StepIt();
    Show();
  }
  const ProgressCounter& State() const { return counter_; }

 private:
  void Show() {
    if (bar_ == nullptr) return;
    bar_->setRange(counter_.Lower(), counter_.Upper());
    bar_->setValue(counter_.Position());
  }

  ProgressCounter counter_;
  QPointer<QProgressBar> bar_;
};

}  // namespace veltr
