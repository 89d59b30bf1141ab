// veltr-cli as separate processes side by side, each loading the real
// libqorscsi.so on the emulator: several runs at once each reach a verdict
// of their own, and a drive held by one process for a run (a test, a
// download) is refused to the others' runs, naming the holder, while they
// may still read it.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// A folder of the test's own, removed at its end.
class ProcessesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("veltr-cli-processes-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Runs |script| with sh in the test's folder; returns its exit status.
  int Shell(const std::string& script) {
    const std::string command = "cd '" + folder_.string() + "' && " + script;
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Runs veltr-cli with |arguments| in the test's folder, its report (with
  // --json) on standard output; returns the exit code and the report.
  int Cli(const std::string& arguments, nlohmann::json* report = nullptr,
          std::string* errors = nullptr) {
    const int code = Shell(VELTR_CLI " " + arguments + " > out.txt 2> err.txt");
    if (report != nullptr)
      *report = nlohmann::json::parse(ReadFile(folder_ / "out.txt"), nullptr, false);
    if (errors != nullptr) *errors = ReadFile(folder_ / "err.txt");
    return code;
  }

  // Waits up to 20 s for |ready|.
  template <typename Ready>
  static bool WaitFor(Ready ready) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!ready()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  // Starts veltr-cli with |arguments| in the test's folder, its output to
  // |output| there.
  void StartCli(platform::ChildProcess& process, const std::string& arguments,
                const std::string& output) {
    ASSERT_EQ(
        process.Start("/bin/sh", {"-c", "cd '" + folder_.string() + "' && exec " VELTR_CLI " " +
                                            arguments + " " + output}),
        0);
  }

  // The holders of the drives held now by veltr-cli runs, as their lock
  // files name them ("process N (veltr-cli)").
  static std::vector<std::string> CliHolders() {
    std::vector<std::string> holders;
    std::error_code error;
    const fs::path holds = fs::path(std::getenv("XDG_RUNTIME_DIR")) / "qorscsi";
    for (const auto& entry : fs::directory_iterator(holds, error)) {
      const std::string text = ReadFile(entry.path());
      if (text.find("(veltr-cli)") != std::string::npos)
        holders.push_back(text.substr(0, text.find('\n')));
    }
    return holders;
  }

  fs::path folder_;
};

// A process of its own that holds the built-in machine's drive 0:0:5:0 as a
// run does, until it is ended.
class Holder {
 public:
  explicit Holder(const fs::path& folder) : status_(folder / "holder.txt") {
    ::setenv("QORSCSI_PORTS", "sim", 1);
    EXPECT_EQ(process_.Start("/bin/sh", {"-c", "exec " QORSCSI_COMMAND_LOOP " 0 5 0 hold '" +
                                                   status_.string() + "'"}),
              0);
  }
  ~Holder() { End(SIGTERM); }

  // The holder's process id once it holds the drive; 0 when it does not.
  pid_t Pid() {
    std::string status;
    for (int i = 0; i < 4000 && (status = ReadFile(status_)).empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!status.starts_with("held ")) {
      ADD_FAILURE() << "the holder: " << status;
      return 0;
    }
    return static_cast<pid_t>(std::stol(status.substr(5)));
  }
  // Ends it with |signal|.
  void End(int signal) {
    if (ended_) return;
    ended_ = true;
    if (const pid_t pid = Pid(); pid > 0) ::kill(pid, signal);
    (void)process_.Wait();
  }

 private:
  fs::path status_;
  platform::ChildProcess process_;
  bool ended_ = false;
};

// A machine with four XR DDS-4 drives at targets 1 to 4, each with a
// written tape loaded, as the default scenario's drive has; |more| is added
// (faults).
void WriteFourDrives(const fs::path& path, const std::string& more = "") {
  std::ofstream scenario(path);
  scenario << more;
  scenario << "[port 0]\n";
  for (int target = 1; target <= 4; ++target) {
    scenario << "[device 0:0:" << target << ":0]\nkind = xr-dds\nmodel = DDS4\nloaded = tape"
             << target << "\n[cartridge tape" << target
             << "]\ntype = data\nmedia = DDS4\ncontent = 16384 x 32768, filemark\n";
  }
}

// Four read/write tests started together, each on its own drive and in a
// folder of its own: each passes with the first tape, as it does alone.
// A port of the loopback address nothing listens on.
int ClosedPort() {
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (probe < 0 || ::bind(probe, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ADD_FAILURE() << "no port of the loopback address could be had";
  }
  ::close(probe);
  return ntohs(address.sin_port);
}

// What the library says on the error stream (it cannot start, a target of
// the network does not answer) is in the report's messages too, in the
// order it came.
TEST_F(ProcessesTest, TheLibrarysOwnWordsAreMessagesOfTheReport) {
  nlohmann::json report;
  std::string errors;
  EXPECT_EQ(Cli("--ports floppy --json scan", &report, &errors), 3) << errors;
  ASSERT_TRUE(report["messages"].is_array()) << report.dump(2);
  EXPECT_THAT(report["messages"][0].get<std::string>(),
              ::testing::HasSubstr("QORSCSI_PORTS='floppy' is not a port driver"));
  EXPECT_NE(errors.find("qorscsi: QORSCSI_PORTS='floppy'"), std::string::npos) << errors;

  const std::string portal = "127.0.0.1:" + std::to_string(ClosedPort());
  EXPECT_EQ(Cli("--ports iscsi:" + portal + " --json scan", &report, &errors), 0) << errors;
  EXPECT_THAT(report["messages"].dump(),
              ::testing::HasSubstr("iscsi " + portal + ": cannot discover its targets"));
}

TEST_F(ProcessesTest, FourReadWriteTestsSideBySideEachPassWithTheFirstTape) {
  WriteFourDrives(folder_ / "four.ini");
  ASSERT_EQ(
      Shell("for i in 1 2 3 4; do mkdir run$i; (cd run$i && " VELTR_CLI
            " --simulate=../four.ini --drive 0:$i:0 --json test read-write --yes --overwrite-tape "
            "> report.json 2> err.txt; echo $? > exit.txt) & done; wait"),
      0);
  for (int i = 1; i <= 4; ++i) {
    SCOPED_TRACE("run " + std::to_string(i));
    const fs::path run = folder_ / ("run" + std::to_string(i));
    const std::string errors = ReadFile(run / "err.txt");
    EXPECT_EQ(ReadFile(run / "exit.txt"), "0\n") << errors;
    const nlohmann::json report =
        nlohmann::json::parse(ReadFile(run / "report.json"), nullptr, false);
    ASSERT_TRUE(report.is_object()) << errors;
    EXPECT_EQ(report.value("result", ""), "passed") << errors;
    EXPECT_EQ(report["verdict"].value("text", ""), "Passed with the first tape") << errors;
    EXPECT_EQ(report["drive"]["address"]["target"], i);
    EXPECT_TRUE(fs::exists(run / "templog.txt"));
  }
}

// While another process holds the drive, a test and a download are refused
// at once, naming the holder; reading the drive's identity goes on. Once the
// holder is gone (killed: nothing is left behind), the test runs.
TEST_F(ProcessesTest, RunsAreRefusedBesideAHolderWhoIsNamedAndReadingGoesOn) {
  Holder holder(folder_);
  const pid_t pid = holder.Pid();
  ASSERT_GT(pid, 0);
  const std::string named = "in use by process " + std::to_string(pid) + " (qorscsi_command";
  for (const std::string command :
       {"test connection --yes", "test read-write --yes --overwrite-tape",
        "firmware " VELTR_SAMPLE_FIRMWARE " --yes --download"}) {
    SCOPED_TRACE(command);
    nlohmann::json report;
    std::string errors;
    EXPECT_EQ(Cli("--simulate --json " + command, &report, &errors), 3);
    EXPECT_EQ(report["result"], "in use");
    EXPECT_NE(errors.find(named), std::string::npos) << errors;
    EXPECT_FALSE(report.contains("steps")) << "nothing ran";
  }
  nlohmann::json identity;
  std::string errors;
  EXPECT_EQ(Cli("--simulate --json identify", &identity, &errors), 0) << errors;
  EXPECT_EQ(identity["identity"]["generation"], "DDS4");

  holder.End(SIGKILL);
  nlohmann::json report;
  EXPECT_EQ(Cli("--simulate --json test connection --yes", &report, &errors), 0) << errors;
  EXPECT_EQ(report["result"], "passed");
}

// A test against a test: while a read/write test waits for a tape, a read
// check on the same drive is refused, naming the first run.
TEST_F(ProcessesTest, ASecondTestIsRefusedWhileTheFirstRunsAndNamesIt) {
  {
    std::ofstream scenario(folder_ / "empty.ini");
    scenario << "[port 0]\n[device 0:0:5:0]\nkind = xr-dds\nmodel = DDS4\n";
  }
  platform::ChildProcess first;
  StartCli(first, "--simulate=empty.ini test read-write --yes --overwrite-tape",
           "> first.txt 2>&1");
  std::vector<std::string> holders;
  ASSERT_TRUE(WaitFor([&] { return !(holders = CliHolders()).empty(); }))
      << ReadFile(folder_ / "first.txt");
  const std::string holder = holders[0];
  nlohmann::json report;
  std::string errors;
  EXPECT_EQ(Cli("--simulate=empty.ini --json test read-check --yes", &report, &errors), 3);
  EXPECT_EQ(report["result"], "in use");
  EXPECT_NE(errors.find("in use by " + holder), std::string::npos) << errors;
  first.Terminate();
  EXPECT_EQ(first.Wait(), 4) << ReadFile(folder_ / "first.txt");
}

// --drive all: the four drives' read/write tests side by side, each in a
// run of its own with its own test log, in one report.
TEST_F(ProcessesTest, AllDrivesRunSideBySideInOneReport) {
  WriteFourDrives(folder_ / "four.ini");
  nlohmann::json report;
  std::string errors;
  ASSERT_EQ(Cli("--simulate=four.ini --drive all --json test read-write --yes --overwrite-tape",
                &report, &errors),
            0)
      << errors;
  EXPECT_EQ(report["result"], "passed");
  EXPECT_EQ(report["command"], "test read-write");
  ASSERT_EQ(report["drives"].size(), 4u) << report.dump(1);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const nlohmann::json& drive = report["drives"][i];
    EXPECT_EQ(drive["drive"]["address"]["target"], i + 1);
    EXPECT_EQ(drive["verdict"]["text"], "Passed with the first tape");
    EXPECT_EQ(drive["exit_code"], 0);
    const std::string log = "./drive-0-" + std::to_string(i + 1) + "-0/templog.txt";
    EXPECT_EQ(drive["test_log_file"], log);
    EXPECT_TRUE(fs::exists(folder_ / log));
    EXPECT_FALSE(drive["test_log"].empty());
  }
  EXPECT_FALSE(fs::exists(folder_ / "templog.txt")) << "each drive's log is its own";
}

// The exit code is the worst of the drives'; the text shows each drive's
// lines behind its address, and a table of the runs at the end.
TEST_F(ProcessesTest, TheExitCodeIsTheWorstOfTheDrivesAndEachLineNamesItsDrive) {
  WriteFourDrives(folder_ / "four.ini",
                  "[fault buffer]\ndevice = 0:0:3:0\ncommand = write-buffer\nafter = 3\n"
                  "sense = b/47/00\n");
  std::string errors;
  EXPECT_EQ(Cli("--simulate=four.ini --drive 0:1:0 --drive=0:3:0 test connection --yes", nullptr,
                &errors),
            1)
      << errors;
  const std::string out = ReadFile(folder_ / "out.txt");
  EXPECT_NE(out.find("[0:1:0] Connection test passed"), std::string::npos) << out;
  EXPECT_NE(out.find("[0:3:0] Connection test failed"), std::string::npos) << out;
  EXPECT_EQ(out.find("[0:2:0]"), std::string::npos) << "only the drives asked for";
  EXPECT_NE(out.find("0:1:0        passed                 0  ./drive-0-1-0/templog.txt"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("0:3:0        failed                 1  ./drive-0-3-0/templog.txt"),
            std::string::npos)
      << out;
  EXPECT_NE(errors.find("[0:3:0] Possible causes:"), std::string::npos) << errors;
}

// A SIGTERM (or Ctrl-C) to the run of several drives stops each drive's run
// as a confirmed Stop does; the report says so for each.
TEST_F(ProcessesTest, AStopReachesTheRunOfEveryDrive) {
  {
    std::ofstream scenario(folder_ / "empty.ini");
    scenario << "[port 0]\n[device 0:0:1:0]\nkind = xr-dds\nmodel = DDS4\n"
             << "[device 0:0:2:0]\nkind = xr-dds\nmodel = DDS4\n";
  }
  platform::ChildProcess runs;
  StartCli(runs, "--simulate=empty.ini --drive all --json test read-write --yes --overwrite-tape",
           "> report.json 2> err.txt");
  // Both drives are held by their runs once they have started.
  ASSERT_TRUE(WaitFor([] { return CliHolders().size() == 2; })) << ReadFile(folder_ / "err.txt");
  runs.Terminate();
  EXPECT_EQ(runs.Wait(), 4);
  const nlohmann::json report =
      nlohmann::json::parse(ReadFile(folder_ / "report.json"), nullptr, false);
  ASSERT_TRUE(report.is_object()) << ReadFile(folder_ / "err.txt");
  EXPECT_EQ(report["exit_code"], 4);
  ASSERT_EQ(report["drives"].size(), 2u);
  for (const nlohmann::json& drive : report["drives"])
    EXPECT_EQ(drive["verdict"]["result"], "aborted");
}

}  // namespace
