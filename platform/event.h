// Completion events: an unnamed, auto-reset, initially non-signalled event
// whose handle fits a pointer-width request field. Another module signals it
// by handle; the owner waits on it.
#pragma once

#include <cstdint>

namespace platform {

class CompletionEvent {
 public:
  CompletionEvent() = default;
  ~CompletionEvent();  // Close()
  CompletionEvent(const CompletionEvent&) = delete;
  CompletionEvent& operator=(const CompletionEvent&) = delete;

  // Returns false when the system cannot make one.
  [[nodiscard]] bool Create();
  void Close();
  bool IsValid() const { return fd_ >= 0; }
  // The value that a signaller passes to SignalEvent().
  uintptr_t Handle() const { return static_cast<uintptr_t>(fd_); }
  // Waits without time-out until the event is signalled, then resets it.
  void Wait();

 private:
  int fd_ = -1;
};

// Signals the event with |handle|; false when the handle is not an event.
bool SignalEvent(uintptr_t handle);

}  // namespace platform
