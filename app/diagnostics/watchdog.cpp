#include "app/diagnostics/watchdog.h"

#include <algorithm>

#include "resources/resource_ids.h"

namespace veltr {

CTimer::CTimer(platform::Clock& clock, WatchdogNotice& notice, const StringSource& strings)
    : NoticeCaption(strings.String(res::IDS_PROGRAM_TITLE)),
      NoticeText(strings.String(res::IDS_WATCHDOG_NOTICE)),
      clock_(clock),
      notice_(notice) {}

void CTimer::InitInstance() {
  for (;;) {
    Counting = false;
    if (!IdleUntilArmed()) break;
    uint32_t arming = 0;
    if (!TimeArming(arming)) continue;  // the command ended in time
    // Still running: tell the user, then wait for this command to end
    // without timing it again.
    notice_.ShowNotice(NoticeCaption, NoticeText);
    if (!IdleWhileArmed(arming)) break;
  }
  ended_ = true;
}

bool CTimer::IdleUntilArmed() {
  while (!Armed) {
    if (!KeepRunning) return false;
    clock_.Sleep(kWatchdogIdleMilliseconds);
  }
  return true;
}

bool CTimer::IdleWhileArmed(uint32_t arming) {
  while (Armed && Armings == arming) {
    if (!KeepRunning) return false;
    clock_.Sleep(kWatchdogIdleMilliseconds);
  }
  return true;
}

bool CTimer::TimeArming(uint32_t& arming) {
  arming = Armings;  // ArmWatchdog counts the arming before it sets Armed
  const uint32_t given = Allowance;
  const uint32_t wait = given - given / 5;
  Allowance = wait;
  Counting = true;
  for (uint32_t ticks = 0; ticks < wait && Armed;) {
    for (uint32_t slice = 0; slice < kWatchdogSlicesPerTick && Armed; ++slice) {
      clock_.Sleep(kWatchdogSliceMilliseconds);
    }
    ++ticks;
  }
  // Armed is read while Counting is still set: ArmWatchdog does not arm the
  // next command before Counting clears, so what is read here is this
  // arming's state, never the next one's.
  const bool stillRunning = Armed;
  Counting = false;
  return stillRunning;
}

void ArmWatchdog(const WatchdogHandle& handle, uint32_t seconds) {
  if (!handle) return;
  while (handle->Armed || handle->Counting) {
    handle->clock_.Sleep(kArmPollMilliseconds);
  }
  handle->Allowance = seconds;
  ++handle->Armings;
  handle->Armed = true;
}

void DisarmWatchdog(const WatchdogHandle& handle) {
  if (handle) handle->Armed = false;
}

void StopWatchdog(const WatchdogHandle& handle) {
  if (handle) handle->KeepRunning = false;
}

WatchdogService::WatchdogService(platform::Clock& clock, WatchdogNotice& notice,
                                 const StringSource& strings)
    : clock_(clock), notice_(notice), strings_(strings) {}

WatchdogService::~WatchdogService() {
  std::lock_guard lock(mutex_);
  for (Running& running : running_) {
    running.Timer->KeepRunning = false;
    running.Timer->Armed = false;
  }
  // A thread ends at its next step on the clock, or once its notice is
  // closed. Sleeping here moves a virtual clock on, so its threads wake.
  while (!std::all_of(running_.begin(), running_.end(),
                      [](const Running& running) { return running.Timer->Ended(); })) {
    notice_.CloseNotice();
    clock_.Sleep(kWatchdogIdleMilliseconds);
  }
  for (Running& running : running_)
    running.Thread.join();
}

WatchdogHandle WatchdogService::StartWatchdog() {
  JoinEnded();
  auto timer = std::make_shared<CTimer>(clock_, notice_, strings_);
  clock_.WorkerStarting();
  std::thread thread([timer, &clock = clock_] {
    timer->InitInstance();
    clock.WorkerEnded();
  });
  std::lock_guard lock(mutex_);
  running_.push_back(Running{timer, std::move(thread)});
  return timer;
}

size_t WatchdogService::Threads() const {
  std::lock_guard lock(mutex_);
  return running_.size();
}

void WatchdogService::JoinEnded() {
  std::lock_guard lock(mutex_);
  std::erase_if(running_, [](Running& running) {
    if (!running.Timer->Ended()) return false;
    running.Thread.join();
    return true;
  });
}

}  // namespace veltr
