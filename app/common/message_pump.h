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

// A progress control that advances by one step at a time.
class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  virtual void StepIt() = 0;
};

}  // namespace veltr
