/*
 * Real sleeping goes to the standard library, while virtual sleeping is a rendezvous over one
 * mutex and one condition variable. A worker files its wake-up time and blocks; the driving thread
 * steps now_ from one filed time to the next and waits at each for the workers. WorkerStarting has
 * to run before the thread exists, or the driver could move time on without it.
 */
#include "platform/clock.h"

#include <chrono>

namespace platform {

void SystemClock::Sleep(uint32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

uint64_t SystemClock::TickCount() {
  using namespace std::chrono;
  return static_cast<uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

VirtualClock::VirtualClock(uint64_t start) : driver_(std::this_thread::get_id()), now_(start) {}

void VirtualClock::Sleep(uint32_t milliseconds) {
  std::unique_lock lock(mutex_);
  if (std::this_thread::get_id() == driver_) {
    slept_ += milliseconds;
    AdvanceLocked(lock, milliseconds);
    return;
  }
  const uint64_t wake = now_ + milliseconds;
  // The iterator lets the worker erase its own entry later, even when another worker is due at the
  // same time.
  const auto entry = sleepers_.insert(wake);
  changed_.notify_all();
  changed_.wait(lock, [&] { return now_ >= wake; });
  sleepers_.erase(entry);
  changed_.notify_all();
}

uint64_t VirtualClock::TickCount() {
  std::lock_guard lock(mutex_);
  return now_;
}

void VirtualClock::WorkerStarting() {
  std::lock_guard lock(mutex_);
  ++workers_;
}

void VirtualClock::WorkerEnded() {
  std::lock_guard lock(mutex_);
  --workers_;
  changed_.notify_all();
}

void VirtualClock::Advance(uint64_t milliseconds) {
  std::unique_lock lock(mutex_);
  AdvanceLocked(lock, milliseconds);
}

uint64_t VirtualClock::SleptMilliseconds() const {
  std::lock_guard lock(mutex_);
  return slept_;
}

int VirtualClock::Workers() const {
  std::lock_guard lock(mutex_);
  return workers_;
}

void VirtualClock::WaitForWorkers() {
  std::unique_lock lock(mutex_);
  WaitForWorkersLocked(lock);
}

void VirtualClock::WaitForWorkersLocked(std::unique_lock<std::mutex>& lock) {
  // A worker is asleep when it has a wake-up time still ahead; one whose time
  // has come is awake until it erases its entry and sleeps again or ends.
  changed_.wait(lock, [&] {
    int asleep = 0;
    for (const uint64_t wake : sleepers_) {
      if (wake > now_) ++asleep;
    }
    // Holds at once when no worker is announced, so a single-threaded test does not block here.
    return asleep >= workers_;
  });
}

void VirtualClock::AdvanceLocked(std::unique_lock<std::mutex>& lock, uint64_t milliseconds) {
  const uint64_t target = now_ + milliseconds;
  for (;;) {
    WaitForWorkersLocked(lock);
    const auto next = sleepers_.begin();
    // From 0 with a target of 50 and workers due at 30 and 70, time stops at 30, then ends at 50
    // with the second still asleep.
    if (next == sleepers_.end() || *next > target) break;
    now_ = *next;
    changed_.notify_all();
  }
  now_ = target;
  changed_.notify_all();
  WaitForWorkersLocked(lock);
}

}  // namespace platform
