// Platform services: the lifetime of system-wide shared memory across
// processes, loading libraries, completion events, text for a terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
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
#include "platform/shared_memory.h"
#include "platform/terminal_text.h"

namespace {

using platform::SystemSharedMemory;

constexpr size_t kSectionSize = 64;
constexpr size_t kTablesSize = 35440;

class SharedMemoryTest : public ::testing::Test {
 protected:
  SharedMemoryTest() {
    static int counter = 0;
    const std::string base =
        "veltrtest-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
    section_ = base + "-section";
    tables_ = base + "-tables";
  }
  ~SharedMemoryTest() override {
    shm_unlink(("/" + section_).c_str());
    shm_unlink(("/" + tables_).c_str());
  }
  int Attach(SystemSharedMemory& memory, size_t tablesSize = kTablesSize,
             const SystemSharedMemory::Initialiser& init = {}) {
    return memory.Attach(section_, kSectionSize, tables_, tablesSize, init);
  }
  bool Exists(const std::string& name) {
    int fd = shm_open(("/" + name).c_str(), O_RDONLY, 0);
    if (fd >= 0) close(fd);
    return fd >= 0;
  }
  // Runs |body| in a child process and returns its exit status (or the
  // signal that ended it, negated).
  template <typename Body>
  int InChild(Body body) {
    pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }
  std::string section_, tables_;
};

TEST_F(SharedMemoryTest, FirstAttachCreatesAndInitialisesLaterOnesShare) {
  int initialised = 0;
  auto init = [&](uint8_t* section, uint8_t* tables) {
    ++initialised;
    section[0] = 0x5A;
    tables[kTablesSize - 1] = 0xA5;
    return 0;
  };
  SystemSharedMemory first;
  ASSERT_EQ(Attach(first, kTablesSize, init), 0);
  EXPECT_TRUE(first.Created());
  // Another process attaches: it sees the tables as they are and does not
  // initialise them again.
  const int child = InChild([&] {
    SystemSharedMemory second;
    if (Attach(second, kTablesSize, init) != 0) return 1;
    if (second.Created() || initialised != 1) return 2;
    if (second.Section()[0] != 0x5A || second.Tables()[kTablesSize - 1] != 0xA5) return 3;
    second.Tables()[0] = 0x77;  // visible to the first process
    return 0;
  });
  EXPECT_EQ(child, 0);
  EXPECT_EQ(first.Tables()[0], 0x77);
  EXPECT_EQ(initialised, 1);
}

TEST_F(SharedMemoryTest, LastHolderRemovesTheObjects) {
  auto first = std::make_unique<SystemSharedMemory>();
  auto second = std::make_unique<SystemSharedMemory>();
  ASSERT_EQ(Attach(*first), 0);
  ASSERT_EQ(Attach(*second), 0);
  EXPECT_FALSE(second->Created());
  first.reset();
  EXPECT_TRUE(Exists(tables_));
  second.reset();
  EXPECT_FALSE(Exists(tables_));
  EXPECT_FALSE(Exists(section_));
}

TEST_F(SharedMemoryTest, TablesOfACrashedProcessAreNotTrusted) {
  const int child = InChild([&] {
    SystemSharedMemory memory;
    if (Attach(memory) != 0) return 1;
    memory.Tables()[10] = 0x42;
    raise(SIGKILL);  // dies holding the tables
    return 2;
  });
  EXPECT_EQ(child, -SIGKILL);
  SystemSharedMemory next;
  ASSERT_EQ(Attach(next), 0);
  EXPECT_TRUE(next.Created());
  EXPECT_EQ(next.Tables()[10], 0);
}

TEST_F(SharedMemoryTest, WrongSizeWhileHeldIsRefused) {
  SystemSharedMemory first, second;
  ASSERT_EQ(Attach(first), 0);
  EXPECT_EQ(Attach(second, kTablesSize + 8), EINVAL);
  EXPECT_FALSE(second.IsAttached());
  EXPECT_TRUE(Exists(tables_));  // the first holder's tables are untouched
}

TEST_F(SharedMemoryTest, ForeignModeOrOwnerIsRefused) {
  int fd = shm_open(("/" + tables_).c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(fchmod(fd, 0644), 0);
  SystemSharedMemory memory;
  EXPECT_EQ(Attach(memory), EPERM);
  if (geteuid() == 0) {
    ASSERT_EQ(fchmod(fd, 0600), 0);
    ASSERT_EQ(fchown(fd, 65534, 65534), 0);
    EXPECT_EQ(Attach(memory), EACCES);
  }
  close(fd);
}

TEST_F(SharedMemoryTest, FailedInitialisationLeavesNothingBehind) {
  SystemSharedMemory memory;
  EXPECT_EQ(Attach(memory, kTablesSize, [](uint8_t*, uint8_t*) { return ENODEV; }), ENODEV);
  EXPECT_FALSE(memory.IsAttached());
  EXPECT_FALSE(Exists(tables_));
}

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
      // A C2 at the end, and bytes that are no UTF-8, are no control.
      {"x\xc2", "x\xc2"},
      {"\x9b\xff", "\x9b\xff"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform::TerminalText(c.Text), c.Shown) << c.Text;
}
