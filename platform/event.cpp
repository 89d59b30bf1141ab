/*
 * An eventfd counter serves as the event: signalling adds one, and waiting blocks until it is
 * above zero, then resets it, so several signals before a wait release it once.
 */
#include "platform/event.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

CompletionEvent::~CompletionEvent() {
  Close();
}

bool CompletionEvent::Create() {
  Close();
  fd_ = eventfd(0, EFD_CLOEXEC);
  return fd_ >= 0;
}

void CompletionEvent::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

void CompletionEvent::Wait() {
  if (fd_ < 0) return;
  uint64_t value = 0;
  while (read(fd_, &value, sizeof(value)) < 0 && errno == EINTR) {
  }
}

bool SignalEvent(uintptr_t handle) {
  uint64_t one = 1;
  return write(static_cast<int>(handle), &one, sizeof(one)) == sizeof(one);
}

}  // namespace platform
