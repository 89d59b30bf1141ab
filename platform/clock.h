// Time services: every sleep and wait of the system goes through a Clock, so
// that tests run long waits on a virtual clock in no time.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <thread>

namespace platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // Blocks the calling thread for |milliseconds|.
  virtual void Sleep(uint32_t milliseconds) = 0;
  // Milliseconds since an arbitrary fixed start; never goes backwards.
  virtual uint64_t TickCount() = 0;

  // A thread that waits on this clock besides the one that drives it (a
  // watchdog): the starting thread calls WorkerStarting before it starts the
  // worker, and the worker calls WorkerEnded as the last thing it does. The
  // real clock needs neither; a virtual clock uses them to let the worker
  // keep pace with virtual time.
  virtual void WorkerStarting() {}
  virtual void WorkerEnded() {}
};

// The real clock: the monotonic clock of the host.
class SystemClock final : public Clock {
 public:
  void Sleep(uint32_t milliseconds) override;
  uint64_t TickCount() override;
};

// Test double: time moves only when the driving thread (the one that made the
// clock) sleeps or calls Advance(). Worker threads announced with
// WorkerStarting wait in Sleep until virtual time reaches their wake-up time.
// Time moves from one wake-up to the next, and at each one the driving thread
// waits until every worker is asleep again or has ended, so a worker sees
// every moment it asked for, in order, exactly as if it ran beside the
// driving thread in real time, yet the test stays deterministic. A worker
// must not block on anything but this clock (a notice it shows in a test must
// return at once).
class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(uint64_t start = 0);

  void Sleep(uint32_t milliseconds) override;
  uint64_t TickCount() override;
  void WorkerStarting() override;
  void WorkerEnded() override;

  // Moves time forward by |milliseconds| (from the driving thread).
  void Advance(uint64_t milliseconds);
  // Total time the driving thread spent in Sleep() since construction.
  uint64_t SleptMilliseconds() const;
  // Workers started and not yet ended.
  int Workers() const;
  // Waits until every worker sleeps or has ended (from the driving thread).
  void WaitForWorkers();

 private:
  void AdvanceLocked(std::unique_lock<std::mutex>& lock, uint64_t milliseconds);
  void WaitForWorkersLocked(std::unique_lock<std::mutex>& lock);

  const std::thread::id driver_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t now_;
  uint64_t slept_ = 0;
  int workers_ = 0;
  // Wake-up times of the workers in Sleep.
  std::multiset<uint64_t> sleepers_;
};

}  // namespace platform
