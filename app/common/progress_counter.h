// A progress control without a window: the range and position a progress bar
// would show. Procedures that run without a window (and tests) use it; the
// window's bar follows the same rules.
#pragma once

#include <algorithm>

#include "app/common/message_pump.h"

namespace veltr {

class ProgressCounter final : public ProgressSink {
 public:
  void SetRange(int lower, int upper) override {
    lower_ = lower;
    upper_ = std::max(lower, upper);
    position_ = std::clamp(position_, lower_, upper_);
  }
  void SetPos(int position) override { position_ = std::clamp(position, lower_, upper_); }
  void StepIt() override {
    ++steps_;
    position_ = std::min(position_ + 1, upper_);
  }

  int Lower() const { return lower_; }
  int Upper() const { return upper_; }
  int Position() const { return position_; }
  // StepIt calls since construction.
  int Steps() const { return steps_; }

 private:
  int lower_ = 0;  // a fresh bar's range is 0..100
  int upper_ = 100;
  int position_ = 0;
  int steps_ = 0;
};

}  // namespace veltr
