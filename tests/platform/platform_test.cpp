// Platform services: loading libraries, completion events, text for a
// terminal.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/dynamic_library.h"
#include "platform/event.h"
#include "platform/terminal_text.h"

namespace {

TEST(DynamicLibrary, LoadsBindsAndCountsLoads) {
  platform::DynamicLibrary library;
  EXPECT_EQ(library.Load("libveltr-no-such-library.so"), ENOENT);
  EXPECT_FALSE(library.LastErrorText().empty());
  ASSERT_EQ(library.Load("libm.so.6"), 0);
  ASSERT_EQ(library.Load("libm.so.6"), 0);
  EXPECT_NE(library.Symbol("cos"), nullptr);
  EXPECT_EQ(library.Symbol("veltr_no_such_symbol"), nullptr);
  EXPECT_TRUE(library.Free());
  EXPECT_TRUE(library.Free());
  EXPECT_FALSE(library.Free());
  EXPECT_EQ(library.Symbol("cos"), nullptr);
}

TEST(DynamicLibrary, ProgramDirectoryEndsWithASeparator) {
  const std::string dir = platform::ProgramDirectory();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), '/');
  struct stat st {};
  EXPECT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST(CompletionEvent, SignalledFromAnotherThreadByHandle) {
  platform::CompletionEvent event;
  ASSERT_TRUE(event.Create());
  std::atomic<bool> signalled{false};
  std::thread signaller([&, handle = event.Handle()] {
    signalled = true;
    EXPECT_TRUE(platform::SignalEvent(handle));
  });
  event.Wait();
  EXPECT_TRUE(signalled);
  signaller.join();
}

}  // namespace

// A worker on the virtual clock sees every wake-up it asked for, in order and
// at the virtual time it asked for, while the driving thread moves time in
// one call; a worker that ends no longer holds time up.
TEST(VirtualClock, WorkerKeepsPaceWithTheDrivingThread) {
  platform::VirtualClock clock(1000);
  std::atomic<bool> keepRunning{true};
  std::vector<uint64_t> wakes;
  clock.WorkerStarting();
  std::thread worker([&] {
    while (keepRunning) {
      clock.Sleep(100);
      wakes.push_back(clock.TickCount());
    }
    clock.WorkerEnded();
  });
  clock.Advance(250);
  EXPECT_EQ(wakes, (std::vector<uint64_t>{1100, 1200}));
  clock.Sleep(750);  // the driving thread's own sleep moves time the same way
  EXPECT_EQ(wakes.size(), 10u);
  EXPECT_EQ(wakes.back(), 2000u);
  EXPECT_EQ(clock.SleptMilliseconds(), 750u);
  keepRunning = false;
  clock.Advance(100);
  worker.join();
  EXPECT_EQ(clock.Workers(), 0);
  EXPECT_EQ(wakes.size(), 11u);
  clock.Advance(1000);  // nothing waits for the ended worker
  EXPECT_EQ(clock.TickCount(), 3100u);
}

TEST(TerminalText, SpellsOutWhatATerminalWouldActOn) {
  struct Case {
    std::string Text;
    std::string Shown;
  };
  const Case cases[] = {
      {"XR      DDS3-DRIVE\tA1.2\n", "XR      DDS3-DRIVE\tA1.2\n"},
      {"DISK\x1b[2J", "DISK\\x1B[2J"},
      {"\x1b]0;title\x07", "\\x1B]0;title\\x07"},
      {std::string("a\0b\rc\x7f", 6), "a\\x00b\\x0Dc\\x7F"},
      // U+009B (CSI in one character) and U+0085 are controls; U+00A0 and an
      // accented letter are text.
      {"\xc2\x9b"
       "31m \xc2\x85 \xc2\xa0 caf\xc3\xa9",
       "\\xC2\\x9B31m \\xC2\\x85 \xc2\xa0 caf\xc3\xa9"},
      // A C2 at the end, and 8-bit bytes above the C1 controls, are no
      // control; a raw C1 byte is one to a terminal that reads 8-bit
      // characters (9Bh is CSI), but not inside a UTF-8 character.
      {"x\xc2", "x\xc2"},
      {"\x9b"
       "31m\xff",
       "\\x9B31m\xff"},
      {"caf\xe9 \x85", "caf\xe9 \\x85"},
      {"\xc3\x9b \xe2\x82\xac", "\xc3\x9b \xe2\x82\xac"},
      {"\xe2\x9b", "\xe2\\x9B"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform::TerminalText(c.Text), c.Shown) << c.Text;
}
