// The watchdog of the tape tests: a worker thread that tells the user when a
// block command takes long. While the user-interface thread is blocked inside
// a READ or WRITE, the watchdog, armed before the command with an allowance
// in seconds, shows a notice once 80 % of the allowance has passed and the
// command is still running. It never cancels or times out a command.
//
// The notice cannot be a window of the program: the program's windows belong
// to the blocked thread. It goes through a WatchdogNotice, which the program
// answers with a small notice program of its own (notice_program.h) and tests
// with a sink that returns at once.
//
// Time runs on the injected clock. The thread announces itself to the clock
// (WorkerStarting, WorkerEnded), so on a virtual clock it sees every tick it
// asks for, in step with the thread that drives the clock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/common/string_source.h"
#include "platform/clock.h"

namespace veltr {

// How the watchdog tells the user that a command takes long.
class WatchdogNotice {
 public:
  virtual ~WatchdogNotice() = default;
  // Shows the notice with |caption| and |text| above every other window and
  // returns once the user has closed it. Runs on the watchdog's thread.
  virtual void ShowNotice(const std::string& caption, const std::string& text) = 0;
  // Closes a notice that is open (from another thread); harmless when none is.
  virtual void CloseNotice() {}
};

// The watchdog's timing steps, on the clock.
inline constexpr uint32_t kWatchdogIdleMilliseconds = 100;
inline constexpr uint32_t kWatchdogSliceMilliseconds = 5;
inline constexpr uint32_t kWatchdogSlicesPerTick = 200;  // a tick is about a second
inline constexpr uint32_t kArmPollMilliseconds = 1;

// One watchdog: the four fields it shares with the test thread, each read and
// written atomically, and its watch loop.
class CTimer {
 public:
  // Loads the notice's caption (the program title) and text from |strings|.
  CTimer(platform::Clock& clock, WatchdogNotice& notice, const StringSource& strings);
  CTimer(const CTimer&) = delete;
  CTimer& operator=(const CTimer&) = delete;

  // The watch loop; returns when KeepRunning was found clear.
  void InitInstance();
  // The thread's exit code.
  [[nodiscard]] int ExitInstance() const { return 0; }
  // Whether the watch loop has returned.
  [[nodiscard]] bool Ended() const { return ended_.load(); }

  std::atomic<bool> KeepRunning{true};  // cleared to end the thread
  std::atomic<bool> Armed{false};       // a block command is being timed
  std::atomic<bool> Counting{false};    // the thread times the current arming
  // Seconds given with the last arming; the thread replaces it with the
  // seconds it waits: 80 % of it, rounded up to whole seconds.
  std::atomic<uint32_t> Allowance{0};
  // How many times the watchdog was armed: after a notice the thread waits
  // for the end of that arming only, so the next command is timed even when
  // it was armed while the notice was open.
  std::atomic<uint32_t> Armings{0};
  const std::string NoticeCaption;
  const std::string NoticeText;

 private:
  friend class WatchdogService;
  friend void ArmWatchdog(const std::shared_ptr<CTimer>& handle, uint32_t seconds);

  // Times one arming (|arming| receives its number); returns whether the
  // command was still running at the end of its allowance.
  bool TimeArming(uint32_t& arming);
  // Sleeps in idle steps until Armed is set; false when KeepRunning was found
  // clear.
  bool IdleUntilArmed();
  // Sleeps in idle steps while arming |arming| lasts; false when KeepRunning
  // was found clear.
  bool IdleWhileArmed(uint32_t arming);

  platform::Clock& clock_;
  WatchdogNotice& notice_;
  std::atomic<bool> ended_{false};
};

// The handle of a running watchdog (TestWatchdog of the test pages); empty
// before the first test. Arm, disarm and stop do nothing for an empty one.
using WatchdogHandle = std::shared_ptr<CTimer>;

// Waits, checking every millisecond, until the previous timing has ended
// (Armed and Counting clear), then stores |seconds| in Allowance, counts the
// arming and sets Armed, in that order.
void ArmWatchdog(const WatchdogHandle& handle, uint32_t seconds);
// Clears Armed: the block command has returned.
void DisarmWatchdog(const WatchdogHandle& handle);
// Clears KeepRunning: the thread ends within about 100 ms once it is idle or
// its notice has been closed. The caller drops the handle afterwards.
void StopWatchdog(const WatchdogHandle& handle);

// Starts watchdogs and owns their threads. A thread runs on after
// StopWatchdog until its loop returns (a notice may still be open); the
// service waits for ended threads when it starts the next watchdog, and on
// destruction ends every thread, closing an open notice, so no thread
// outlives the clock and the notice it uses.
class WatchdogService {
 public:
  // |clock|, |notice| and |strings| must outlive the service.
  WatchdogService(platform::Clock& clock, WatchdogNotice& notice, const StringSource& strings);
  ~WatchdogService();
  WatchdogService(const WatchdogService&) = delete;
  WatchdogService& operator=(const WatchdogService&) = delete;

  // Makes a CTimer and starts its thread at once.
  [[nodiscard]] WatchdogHandle StartWatchdog();
  // Threads started and not yet waited for.
  [[nodiscard]] size_t Threads() const;

 private:
  struct Running {
    WatchdogHandle Timer;
    std::thread Thread;
  };
  // Waits for the threads whose loop has returned.
  void JoinEnded();

  platform::Clock& clock_;
  WatchdogNotice& notice_;
  const StringSource& strings_;
  mutable std::mutex mutex_;
  std::vector<Running> running_;
};

}  // namespace veltr
