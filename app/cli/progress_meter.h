// Progress of the long steps on the command line: tape passes, buffer
// cycles and firmware downloads. On a terminal a bar redrawn in place with
// the share done, the amount moved, the data rate and the time left; on any
// other output a plain line at every tenth; with --json nothing. Time comes
// from the injected clock.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "app/diagnostics/progress_figures.h"
#include "platform/clock.h"

namespace veltr {

enum class ProgressStyle { kBar, kLines, kNone };

// One progress line: |label|, the share done, the amount moved (of
// |totalBytes| when known, i.e. not 0), the rate and the time left (once
// anything has moved and some time has passed). A bar of |barWidth|
// characters goes after the label when it is not 0.
[[nodiscard]] std::string ProgressText(const std::string& label, double fraction,
                                       uint64_t movedBytes, uint64_t totalBytes,
                                       uint64_t elapsedMilliseconds, int barWidth);

class ProgressMeter {
 public:
  ProgressMeter(std::FILE* out, ProgressStyle style, platform::Clock& clock)
      : out_(out), style_(style), clock_(clock) {}

  // A new progress of |label|: |totalBytes| to move (0: not known).
  void Start(const std::string& label, uint64_t totalBytes);
  // |fraction| (0 to 1) is done and |movedBytes| have moved since Start.
  void Show(double fraction, uint64_t movedBytes);
  // Ends the progress: the bar's line is finished with a newline.
  void Finish();
  // Takes the bar off its line before other output; the next Show draws it
  // again.
  void Clear();
  [[nodiscard]] bool Active() const { return active_; }

 private:
  void Draw(bool force);

  std::FILE* out_;
  ProgressStyle style_;
  platform::Clock& clock_;
  bool active_ = false;
  bool drawn_ = false;  // the bar is on the current line
  std::string label_;
  uint64_t total_ = 0;
  uint64_t startTick_ = 0;
  double fraction_ = 0;
  uint64_t moved_ = 0;
  int lastTenth_ = -1;
  uint64_t lastDrawTick_ = 0;
  std::string lastText_;
};

}  // namespace veltr
