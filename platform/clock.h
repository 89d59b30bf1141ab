// Time services: every sleep and wait of the system goes through a Clock, so
// that tests run long waits on a virtual clock in no time.
#pragma once

#include <cstdint>

namespace platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // Blocks the calling thread for |milliseconds|.
  virtual void Sleep(uint32_t milliseconds) = 0;
  // Milliseconds since an arbitrary fixed start; never goes backwards.
  virtual uint64_t TickCount() = 0;
};

// The real clock: the monotonic clock of the host.
class SystemClock final : public Clock {
 public:
  void Sleep(uint32_t milliseconds) override;
  uint64_t TickCount() override;
};

// Test double: time moves only when someone sleeps or calls Advance().
class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(uint64_t start = 0) : now_(start) {}
  void Sleep(uint32_t milliseconds) override {
    now_ += milliseconds;
    slept_ += milliseconds;
  }
  uint64_t TickCount() override { return now_; }
  void Advance(uint64_t milliseconds) { now_ += milliseconds; }
  // Total time spent in Sleep() since construction.
  uint64_t SleptMilliseconds() const { return slept_; }

 private:
  uint64_t now_;
  uint64_t slept_ = 0;
};

}  // namespace platform
