// The watchdog on a virtual clock: its allowance rule, one notice per slow
// command and none for a fast one, an arming not held up by an open notice,
// the end of its thread, and the notice coming while the test thread is
// blocked in a slow drive command.
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "app/diagnostics/watchdog.h"
#include "platform/clock.h"
#include "tests/app/diagnostics/media_rig.h"

namespace veltr_test {
namespace {

using veltr::ArmWatchdog;
using veltr::DisarmWatchdog;
using veltr::StopWatchdog;
using veltr::WatchdogHandle;

// Records each notice with the time it came; the user takes |openFor|
// milliseconds (on the clock) to close it, or until CloseNotice with
// |untilClosed|.
class RecordingNotice final : public veltr::WatchdogNotice {
 public:
  explicit RecordingNotice(platform::Clock& clock, uint32_t openFor = 0, bool untilClosed = false)
      : clock_(clock), openFor_(openFor), untilClosed_(untilClosed) {}

  void ShowNotice(const std::string& caption, const std::string& text) override {
    {
      std::lock_guard lock(mutex_);
      shown_.push_back(clock_.TickCount());
      caption_ = caption;
      text_ = text;
    }
    if (openFor_ > 0) clock_.Sleep(openFor_);
    while (untilClosed_ && !closed_)
      clock_.Sleep(100);
  }
  void CloseNotice() override { closed_ = true; }

  std::vector<uint64_t> Shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
  }
  std::string Caption() const {
    std::lock_guard lock(mutex_);
    return caption_;
  }
  std::string Text() const {
    std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  platform::Clock& clock_;
  const uint32_t openFor_;
  const bool untilClosed_;
  std::atomic<bool> closed_{false};
  mutable std::mutex mutex_;
  std::vector<uint64_t> shown_;
  std::string caption_, text_;
};

struct WatchdogRig {
  explicit WatchdogRig(uint32_t openFor = 0, bool untilClosed = false)
      : notice(clock, openFor, untilClosed), service(clock, notice, strings) {}

  platform::VirtualClock clock;
  IdStrings strings;
  RecordingNotice notice;
  veltr::WatchdogService service;
};

TEST(Watchdog, WaitsEightyPercentOfTheAllowanceRoundedUp) {
  struct Case {
    uint32_t allowance, wait;
  };
  const Case cases[] = {{30, 24}, {9, 8}, {5, 4}, {4, 4}, {1, 1}, {0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.allowance);
    WatchdogRig rig;
    const WatchdogHandle watchdog = rig.service.StartWatchdog();
    rig.clock.WaitForWorkers();  // the thread idles until 100 ms
    ArmWatchdog(watchdog, c.allowance);
    // The idle thread sees the arming at its next 100 ms step.
    const uint64_t due = 100 + uint64_t{c.wait} * 1000;
    rig.clock.Advance(due - 1);
    EXPECT_EQ(watchdog->Allowance, c.wait);
    EXPECT_TRUE(rig.notice.Shown().empty());
    rig.clock.Advance(1);
    EXPECT_EQ(rig.notice.Shown(), std::vector<uint64_t>{due});
    EXPECT_EQ(rig.notice.Caption(), "<57344>");
    EXPECT_EQ(rig.notice.Text(), "<506>");
    DisarmWatchdog(watchdog);
    StopWatchdog(watchdog);
  }
}

TEST(Watchdog, AFastCommandGivesNoNoticeAndASlowOneExactlyOne) {
  WatchdogRig rig;
  const WatchdogHandle watchdog = rig.service.StartWatchdog();
  for (int block = 0; block < 3; ++block) {
    ArmWatchdog(watchdog, 30);
    rig.clock.Advance(20'000);
    DisarmWatchdog(watchdog);
  }
  rig.clock.Advance(60'000);
  EXPECT_TRUE(rig.notice.Shown().empty());

  const uint64_t armed = rig.clock.TickCount();
  ArmWatchdog(watchdog, 30);
  rig.clock.Advance(60'000);  // a command of a minute
  EXPECT_EQ(rig.notice.Shown().size(), 1u);
  EXPECT_LE(rig.notice.Shown()[0] - armed, 24'100u);
  EXPECT_GE(rig.notice.Shown()[0] - armed, 24'000u);
  DisarmWatchdog(watchdog);
  ArmWatchdog(watchdog, 30);  // the next command is timed afresh
  rig.clock.Advance(30'000);
  EXPECT_EQ(rig.notice.Shown().size(), 2u);
  DisarmWatchdog(watchdog);
  StopWatchdog(watchdog);
}

TEST(Watchdog, AnOpenNoticeDoesNotHoldUpTheNextArming) {
  WatchdogRig rig(/*openFor=*/20'000);
  const WatchdogHandle watchdog = rig.service.StartWatchdog();
  ArmWatchdog(watchdog, 1);
  rig.clock.Advance(5'000);  // the notice came at 1.1 s and stays open
  ASSERT_EQ(rig.notice.Shown().size(), 1u);
  DisarmWatchdog(watchdog);
  const uint64_t before = rig.clock.TickCount();
  ArmWatchdog(watchdog, 1);
  EXPECT_EQ(rig.clock.TickCount(), before) << "the arming did not wait for the box";
  EXPECT_TRUE(watchdog->Armed);
  rig.clock.Advance(1'000);
  DisarmWatchdog(watchdog);
  rig.clock.Advance(60'000);
  EXPECT_EQ(rig.notice.Shown().size(), 1u) << "no second notice for the first command";
  StopWatchdog(watchdog);
}

TEST(Watchdog, StopEndsAnIdleThreadWithinAStepAndAnEmptyHandleDoesNothing) {
  WatchdogRig rig;
  WatchdogHandle watchdog = rig.service.StartWatchdog();
  EXPECT_EQ(rig.clock.Workers(), 1);
  StopWatchdog(watchdog);
  rig.clock.Advance(100);
  EXPECT_TRUE(watchdog->Ended());
  EXPECT_EQ(rig.clock.Workers(), 0);
  watchdog.reset();
  (void)rig.service.StartWatchdog();
  EXPECT_EQ(rig.service.Threads(), 1u) << "the ended thread was waited for";

  const WatchdogHandle none;
  ArmWatchdog(none, 1);
  DisarmWatchdog(none);
  StopWatchdog(none);
  EXPECT_EQ(rig.clock.TickCount(), 100u);
}

TEST(Watchdog, ServiceEndsEveryThreadEvenWithANoticeOpen) {
  auto rig = std::make_unique<WatchdogRig>(0, /*untilClosed=*/true);
  const WatchdogHandle watchdog = rig->service.StartWatchdog();
  ArmWatchdog(watchdog, 0);
  rig->clock.Advance(1'000);
  ASSERT_EQ(rig->notice.Shown().size(), 1u);
  rig.reset();  // closes the notice and waits for the thread
  EXPECT_TRUE(watchdog->Ended());
}

TEST(Watchdog, ThePassesNoticeABlockCommandThatTakesLong) {
  // The third WRITE of each pass takes 45 s, then 55 s; the allowance of 60 s
  // gives the notice at 48 s.
  for (const auto& [delay, notices] : {std::pair{45, 0u}, std::pair{55, 1u}}) {
    SCOPED_TRACE(delay);
    EmulatedDriveRig rig("loaded = tape",
                         "[cartridge tape]\ntype = blank\n"
                         "[fault slow]\ndevice = 0:0:5:0\ncommand = write\n"
                         "after = 2\ndelay = " +
                             std::to_string(delay) + "\n");
    RecordingNotice notice(rig.stack.clock);
    {
      veltr::WatchdogService service(rig.stack.clock, notice, rig.procedure.strings);
      rig.watchdog = service.StartWatchdog();
      EXPECT_EQ(rig.media.WritePass(), veltr::MediaResult::Done);
      StopWatchdog(rig.watchdog);
      rig.watchdog.reset();
    }
    EXPECT_EQ(notice.Shown().size(), notices);
  }
}

}  // namespace
}  // namespace veltr_test
