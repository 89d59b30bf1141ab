// Keeping the window alive between commands: long operations call
// PumpMessages, which dispatches at most 10 pending window messages. Handlers
// that run inside it (a page's Stop control) may change shared flags, so
// callers re-read them after each call. Tests script it.
#pragma once

namespace veltr {

class MessagePump {
 public:
  virtual ~MessagePump() = default;
  virtual void PumpMessages() = 0;
};

// A progress control: a range, a position in it, and a step of 1.
class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  // Sets the range to |lower|..|upper| (the position is kept inside it).
  virtual void SetRange(int lower, int upper) = 0;
  // Moves to |position| (kept inside the range).
  virtual void SetPos(int position) = 0;
  // Advances the position by one step.
  virtual void StepIt() = 0;
};

}  // namespace veltr
