// libqorscsi.so as a whole: its exports, binding it the way the program does,
// and processes that use it side by side, each with tables of its own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "app/scsi/scsi_transport.h"
#include "tests/support/scripted_prompts.h"

namespace {

using namespace veltr;
using veltr_test::ScriptedPrompts;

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
}

// The tables, and everything of a command in flight, live in the process's
// own memory: nothing is put where another process could write it.
TEST_F(LibraryTest, NothingIsPutInSharedMemory) {
  ASSERT_EQ(transport_.BindScsiLibrary(), 1);
  int type = -1;
  ASSERT_EQ(transport_.QueryDeviceType(0, 5, 0, &type), 1);
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);)
    EXPECT_EQ(line.find("/dev/shm/"), std::string::npos) << line;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    EXPECT_FALSE(target.starts_with("/dev/shm/")) << target;
  }
}

// Two processes on one emulated drive, one asking INQUIRY, the other
// unloading the tape, over and over: every INQUIRY answer is the drive's
// INQUIRY data, and the first process's drive keeps its tape.
TEST_F(LibraryTest, TwoProcessesOnOneDriveEachGetTheirOwnAnswers) {
  int status = -1;
  const std::string output =
      RunCommand("sh -c '" QORSCSI_COMMAND_LOOP " 0 5 0 unload 3000 & " QORSCSI_COMMAND_LOOP
                 " 0 5 0 inquiry 3000; r=$?; wait; exit $r' 2>&1",
                 &status);
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("own 3000 foreign 0 loaded yes"), std::string::npos) << output;
  EXPECT_NE(output.find("sent 3000"), std::string::npos) << output;
}

// A process that asks for other ports runs beside one that holds the library
// for its own.
TEST_F(LibraryTest, ProcessAskingForOtherPortsRunsBeside) {
  ASSERT_EQ(transport_.BindScsiLibrary(), 1);
  const std::string scenario =
      std::filesystem::temp_directory_path() / ("qorscsi-other-" + std::to_string(getpid()));
  {
    std::ofstream file(scenario);
    file << "[port 0]\ndriver = other\nname = host9\n\n[device 0:0:3:0]\nkind = disk\n";
  }
  int status = -1;
  const std::string output =
      RunCommand("QORSCSI_PORTS=sim:" + scenario + " " QORSCSI_LIST " 2>&1", &status);
  std::filesystem::remove(scenario);
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("\"other\""), std::string::npos) << output;
  EXPECT_EQ(output.find("Unable to load"), std::string::npos) << output;
  // This process still answers from its own ports.
  int type = -1;
  EXPECT_EQ(transport_.QueryDeviceType(0, 5, 0, &type), 1);
}

// A port list as long as the parser takes: four portals with ordinary
// target names.
TEST_F(LibraryTest, FourLongPortalsLoad) {
  std::string ports = "iscsi:";
  for (int i = 0; i < 4; ++i) {
    ports += (i == 0 ? "" : ",") + std::string("127.0.0.1:1/iqn.2026-01.com.example.storage:") +
             "tape-library-east-wing-rack-" + std::to_string(i) + ".drive-bay-upper-left";
  }
  ASSERT_GT(ports.size(), 325u);
  setenv("QORSCSI_PORTS", ports.c_str(), 1);
  ASSERT_EQ(transport_.BindScsiLibrary(), 1)
      << (prompts_.shown.empty() ? "" : prompts_.shown[0].text);
  int count = 0;
  ASSERT_EQ(transport_.GetAdapterInfo(0, &count, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(count, 4);
}

// Another user's process runs beside this one. Only root can start a
// process as another user.
TEST_F(LibraryTest, AnotherUsersProcessRunsBeside) {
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
}

TEST_F(LibraryTest, UnknownPortDriverMakesTheLoadFail) {
  setenv("QORSCSI_PORTS", "floppy", 1);
  EXPECT_EQ(transport_.BindScsiLibrary(), 0);
  ASSERT_EQ(prompts_.shown.size(), 1u);
  EXPECT_EQ(prompts_.shown[0].text,
            "Unable to load the SCSI pass-through library libqorscsi.so: Invalid argument "
            "(error 22)");
}

}  // namespace
