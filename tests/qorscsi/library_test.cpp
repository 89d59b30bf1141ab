// libqorscsi.so as a whole: its exports, binding it the way the program does,
// and its system-wide tables shared between processes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "app/scsi/scsi_transport.h"
#include "qorscsi/shared_tables.h"
#include "tests/support/scripted_prompts.h"

namespace {

using namespace veltr;
using veltr_test::ScriptedPrompts;

// The shared objects of this test process ("/" + name, for shm_open).
qorscsi::TablesNames OwnTables() {
  const char* name = std::getenv(qorscsi::kTestTablesVariable);
  qorscsi::TablesNames names = qorscsi::TablesNamesFor(geteuid(), name != nullptr ? name : "");
  names.Tables.insert(0, "/");
  names.Section.insert(0, "/");
  return names;
}

std::string RunCommand(const std::string& command, int* exitStatus = nullptr) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  std::array<char, 512> chunk;
  while (size_t n = fread(chunk.data(), 1, chunk.size(), pipe))
    output.append(chunk.data(), n);
  const int status = pclose(pipe);
  if (exitStatus != nullptr) *exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return output;
}

class LibraryTest : public ::testing::Test {
 protected:
  LibraryTest() : transport_(prompts_, version_) { setenv("QORSCSI_PORTS", "sim", 1); }
  ~LibraryTest() override { transport_.UnbindScsiLibrary(); }

  bool TablesExist() {
    int fd = shm_open(OwnTables().Tables.c_str(), O_RDONLY, 0);
    if (fd >= 0) close(fd);
    return fd >= 0;
  }

  ScriptedPrompts prompts_;
  platform::HostSystemVersion version_;
  ScsiTransport transport_;
};

TEST(LibraryExports, ExactlyTheThreeEntryPoints) {
  const std::string output =
      RunCommand("nm -D --defined-only " QORSCSI_LIBRARY " | awk '{print $3}'");
  std::set<std::string> symbols;
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    if (end > start) symbols.insert(output.substr(start, end - start));
    start = end + 1;
  }
  const std::set<std::string> expected = {"GetASPI32SupportInfo", "RescanPort",
                                          "SendASPI32Command"};
  EXPECT_EQ(symbols, expected);
}

TEST_F(LibraryTest, BindsAndRunsCommandsOnTheEmulatedBuses) {
  ASSERT_EQ(transport_.BindScsiLibrary(), 1)
      << (prompts_.shown.empty() ? "" : prompts_.shown[0].text);
  EXPECT_TRUE(prompts_.shown.empty());
  int count = 0;
  ASSERT_EQ(transport_.GetAdapterInfo(0, &count, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_GE(count, 1);
  EXPECT_TRUE(TablesExist());
  // Some device of the default scenario answers INQUIRY.
  int found = 0;
  for (int port = 0; port < count; ++port) {
    for (int target = 0; target < 16; ++target) {
      int type = -1;
      if (transport_.QueryDeviceType(static_cast<uint8_t>(port), static_cast<uint8_t>(target), 0,
                                     &type) == 1) {
        ++found;
      }
    }
  }
  EXPECT_GT(found, 0);
  transport_.UnbindScsiLibrary();
  EXPECT_FALSE(TablesExist());  // the last holder let go
}

TEST_F(LibraryTest, SecondProcessAttachesWithoutEnumeratingAgain) {
  ASSERT_EQ(transport_.BindScsiLibrary(), 1);
  // Mark the first adapter's driver name in the shared tables: a process that
  // enumerated again would overwrite it.
  int fd = shm_open(OwnTables().Tables.c_str(), O_RDWR, 0);
  ASSERT_GE(fd, 0);
  void* base =
      mmap(nullptr, sizeof(qorscsi::SharedTables), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  ASSERT_NE(base, MAP_FAILED);
  auto* tables = static_cast<qorscsi::SharedTables*>(base);
  std::strcpy(tables->Adapters[0].DriverName, "MARKED");

  int status = -1;
  const std::string output = RunCommand(QORSCSI_LIST " --simulate 2>&1", &status);
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("port 0: manager \"MARKED\""), std::string::npos) << output;
  // It reached devices through handles of its own.
  EXPECT_NE(output.find("target"), std::string::npos) << output;
  EXPECT_EQ(output.find("Unable to load"), std::string::npos) << output;

  // Its exit left the tables to this process, whose commands still run.
  int count = 0;
  EXPECT_EQ(transport_.GetAdapterInfo(0, &count, nullptr, nullptr, nullptr, nullptr), 1);
  munmap(base, sizeof(qorscsi::SharedTables));
}

TEST_F(LibraryTest, ProcessAskingForOtherPortsIsRefused) {
  ASSERT_EQ(transport_.BindScsiLibrary(), 1);
  int status = -1;
  const std::string output = RunCommand("QORSCSI_PORTS=linux " QORSCSI_LIST " 2>&1", &status);
  EXPECT_NE(status, 0);
  EXPECT_NE(output.find("Unable to load QORSCSI.DLL Error code 16"), std::string::npos) << output;
  EXPECT_NE(output.find("'sim'"), std::string::npos) << output;
  // It names the process that made the tables.
  EXPECT_NE(output.find("process " + std::to_string(getpid())), std::string::npos) << output;
}

TEST_F(LibraryTest, UntrustedTablesMakeTheLoadFail) {
  const std::string name = OwnTables().Tables;
  int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(fchmod(fd, 0666), 0);
  EXPECT_EQ(transport_.BindScsiLibrary(), 0);
  ASSERT_EQ(prompts_.shown.size(), 1u);
  EXPECT_EQ(prompts_.shown[0].text, "Unable to load QORSCSI.DLL Error code 1");
  EXPECT_FALSE(transport_.IsBound());
  // The refusal says whose the tables are, how they are set and what to do.
  const std::string output = RunCommand(QORSCSI_LIST " --simulate 2>&1");
  EXPECT_NE(output.find("/dev/shm" + name + " belongs to"), std::string::npos) << output;
  EXPECT_NE(output.find("(uid " + std::to_string(geteuid()) + ") with mode 0666"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("must remove them"), std::string::npos) << output;
  close(fd);
  shm_unlink(name.c_str());
  shm_unlink(OwnTables().Section.c_str());
}

// Tables of a test's own have a plain name: nothing that reaches into a
// path or another name is taken.
TEST_F(LibraryTest, TestTablesNameMustBePlain) {
  const char* previous = std::getenv(qorscsi::kTestTablesVariable);
  const std::string own = previous != nullptr ? previous : "";
  for (const std::string& bad :
       std::vector<std::string>{"../x", "a/b", "x y", "t.1", std::string(33, 'a')}) {
    SCOPED_TRACE(bad);
    setenv(qorscsi::kTestTablesVariable, bad.c_str(), 1);
    prompts_.shown.clear();
    EXPECT_EQ(transport_.BindScsiLibrary(), 0);
    ASSERT_EQ(prompts_.shown.size(), 1u);
    EXPECT_EQ(prompts_.shown[0].text, "Unable to load QORSCSI.DLL Error code 22");
  }
  setenv(qorscsi::kTestTablesVariable, own.c_str(), 1);
  EXPECT_FALSE(TablesExist());
  EXPECT_EQ(transport_.BindScsiLibrary(), 1);
}

// Each user has tables of their own: while this process holds its tables,
// another user's process makes its own instead of being refused. Only root
// can start a process as another user.
TEST_F(LibraryTest, AnotherUserHasTablesOfTheirOwn) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
  ASSERT_EQ(transport_.BindScsiLibrary(), 1);
  constexpr uid_t kNobody = 65534;
  int pipes[2];
  ASSERT_EQ(pipe(pipes), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(pipes[1], STDOUT_FILENO);
    dup2(pipes[1], STDERR_FILENO);
    if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(126);
    execl(QORSCSI_LIST, QORSCSI_LIST, "--simulate", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipes[1]);
  std::string output;
  std::array<char, 512> chunk;
  for (ssize_t n; (n = read(pipes[0], chunk.data(), chunk.size())) > 0;)
    output.append(chunk.data(), static_cast<size_t>(n));
  close(pipes[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 127) GTEST_SKIP() << "the other user may not run " QORSCSI_LIST;
  EXPECT_EQ(WEXITSTATUS(status), 0) << output;
  EXPECT_EQ(output.find("Unable to load"), std::string::npos) << output;
  EXPECT_NE(output.find("target"), std::string::npos) << output;
  EXPECT_TRUE(TablesExist());  // this process's tables are untouched
}

TEST_F(LibraryTest, UnknownPortDriverMakesTheLoadFail) {
  setenv("QORSCSI_PORTS", "floppy", 1);
  EXPECT_EQ(transport_.BindScsiLibrary(), 0);
  ASSERT_EQ(prompts_.shown.size(), 1u);
  EXPECT_EQ(prompts_.shown[0].text, "Unable to load QORSCSI.DLL Error code 22");
  EXPECT_FALSE(TablesExist());
}

}  // namespace
