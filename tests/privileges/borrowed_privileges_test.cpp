// The programs with a file capability, started by the user nobody with the
// Qt and loader variables naming foreign code (see CMakeLists.txt).
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;
constexpr int kForeignCodeRan = 97;  // foreign_code.cpp's exit status
constexpr auto kRunLimit = std::chrono::seconds(30);
constexpr char kRefusal[] = "does not run with a file capability, set-user-ID or set-group-ID";

using Variables = std::map<std::string, std::string>;

std::string ReadFile(const fs::path& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// How a run ended.
struct Ended {
  int Status = -1;  // exit status, 128 + a signal, -1 not started
  std::string Err;
  std::string Failure;  // why the run itself failed
};

// Runs |program| with |arguments| as the user nobody in |folder|, with
// exactly |variables| as its environment.
Ended RunAsNobody(const fs::path& program, const std::vector<std::string>& arguments,
                  const Variables& variables, const fs::path& folder) {
  Ended ended;
  const fs::path errPath = folder / "stderr.txt";
  fs::remove(errPath);
  std::vector<std::string> argvText = {program.string()};
  argvText.insert(argvText.end(), arguments.begin(), arguments.end());
  std::vector<std::string> envText;
  for (const auto& [name, value] : variables)
    envText.push_back(name + "=" + value);
  std::vector<char*> argv, envp;
  for (std::string& text : argvText)
    argv.push_back(text.data());
  argv.push_back(nullptr);
  for (std::string& text : envText)
    envp.push_back(text.data());
  envp.push_back(nullptr);

  const pid_t child = fork();
  if (child < 0) {
    ended.Failure = "fork failed";
    return ended;
  }
  if (child == 0) {
    // Only async-signal-safe calls between fork and exec.
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (err < 0 || null < 0 || dup2(null, STDIN_FILENO) < 0 || dup2(null, STDOUT_FILENO) < 0 ||
        dup2(err, STDERR_FILENO) < 0 || setgroups(0, nullptr) != 0 || setgid(kNoGroup) != 0 ||
        setuid(kNobody) != 0 || chdir(folder.c_str()) != 0) {
      _exit(126);
    }
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      ended.Failure = program.filename().string() + " did not end within 30 s";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ended.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  ended.Err = ReadFile(errPath);
  return ended;
}

// Runs a program of the system by its path, as root; its exit status.
int RunTool(const std::string& path, const std::vector<std::string>& arguments) {
  std::vector<std::string> text = {path};
  text.insert(text.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : text)
    argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string SetcapProgram() {
  for (const char* path : {"/usr/sbin/setcap", "/sbin/setcap"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return {};
}

// Whether this process may not gain privileges on exec (then a file
// capability would be ignored and the test would prove nothing).
bool NoNewPrivileges() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("NoNewPrivs:")) return line.find('1') != std::string::npos;
  }
  return false;
}

// One program and one way of making it load foreign code.
struct Case {
  const char* Name;
  const char* Program;
  std::vector<std::string> Arguments;
  Variables Foreign;  // the variables of this way (@: a path below the test's folder)
  int RefusalStatus;  // the exit status of the refusal
};

void PrintTo(const Case& tried, std::ostream* out) {
  *out << tried.Program << " (" << tried.Name << ")";
}

class BorrowedPrivilegesTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_FAIL() << "needs root: to set a file capability and to run as nobody";
    if (NoNewPrivileges())
      GTEST_FAIL() << "this process runs with no_new_privs: a file "
                      "capability would not be granted";
    setcap_ = SetcapProgram();
    if (setcap_.empty()) GTEST_FAIL() << "setcap (libcap2-bin) is not installed";
    std::string name = (fs::temp_directory_path() / "veltr-privileges-XXXXXX").string();
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    folder_ = name;
    fs::permissions(folder_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    for (const char* part : {"plain", "capable", "foreign/lib", "foreign/qt/platforms", "marks"})
      fs::create_directories(folder_ / part);
    const fs::path programs = VELTR_PROGRAM_FOLDER;
    for (const char* file : {"veltr", "veltr-cli", "qorscsi-list", "RESDLL.rcc"}) {
      fs::copy_file(programs / file, folder_ / "plain" / file);
      fs::copy_file(programs / file, folder_ / "capable" / file);
    }
    for (const char* program : {"veltr", "veltr-cli", "qorscsi-list"}) {
      ASSERT_EQ(RunTool(setcap_, {"cap_sys_rawio+ep", (folder_ / "capable" / program).string()}), 0)
          << "setcap failed on " << program;
    }
    fs::copy_file(VELTR_FOREIGN_LIBRARY, folder_ / "foreign/libforeign.so");
    fs::copy_file(VELTR_FOREIGN_LIBRARY, folder_ / "foreign/lib/libqorscsi.so");
    fs::copy_file(VELTR_FOREIGN_PLATFORM, folder_ / "foreign/qt/platforms/libforeign.so");
    ASSERT_EQ(chown(Marks().c_str(), kNobody, kNoGroup), 0);
  }
  void TearDown() override {
    std::error_code ignored;
    if (!folder_.empty()) fs::remove_all(folder_, ignored);
  }

  fs::path Marks() const { return folder_ / "marks"; }
  // The variables of |foreign| with their paths below this test's folder.
  Variables Environment(const Variables& foreign) const {
    Variables variables = {{"PATH", "/usr/bin:/bin"},
                           {"HOME", "/nonexistent"},
                           {"VELTR_FOREIGN_MARKS", Marks().string()},
                           {"QORSCSI_TEST_TABLES", "privileges" + std::to_string(getpid())}};
    for (const auto& [name, value] : foreign) {
      variables[name] = value.starts_with("@") ? (folder_ / value.substr(1)).string() : value;
    }
    return variables;
  }
  // What the foreign code recorded, one text per run that loaded it.
  std::vector<std::string> TakeMarks() const {
    std::vector<std::string> marks;
    for (const fs::directory_entry& entry : fs::directory_iterator(Marks())) {
      marks.push_back(ReadFile(entry.path()));
      fs::remove(entry.path());
    }
    return marks;
  }

  std::string setcap_;
  fs::path folder_;
};

// Every way of loading foreign code, at once.
const Variables kEveryWay = {
    {"LD_PRELOAD", "@foreign/libforeign.so"},
    {"LD_LIBRARY_PATH", "@foreign/lib"},
    {"QT_QPA_PLATFORM", "foreign"},
    {"QT_QPA_PLATFORM_PLUGIN_PATH", "@foreign/qt/platforms"},
    {"QT_PLUGIN_PATH", "@foreign/qt"},
};

TEST_P(BorrowedPrivilegesTest, NoForeignCodeRunsWithTheCapability) {
  const Case& tried = GetParam();
  // Without the capability the variables do load the foreign code: the
  // test can see it run.
  const Ended plain = RunAsNobody(folder_ / "plain" / tried.Program, tried.Arguments,
                                  Environment(tried.Foreign), folder_);
  ASSERT_EQ(plain.Failure, "");
  EXPECT_EQ(plain.Status, kForeignCodeRan) << plain.Err;
  const std::vector<std::string> loaded = TakeMarks();
  ASSERT_EQ(loaded.size(), 1U) << "the foreign code did not run in the program without the "
                                  "capability: this test would see nothing";
  EXPECT_NE(loaded[0].find("CapEff:\t0000000000000000"), std::string::npos) << loaded[0];

  // With the capability and every variable set, the program refuses at once.
  Variables every = kEveryWay;
  for (const auto& [name, value] : tried.Foreign)
    every[name] = value;
  const Ended capable = RunAsNobody(folder_ / "capable" / tried.Program, tried.Arguments,
                                    Environment(every), folder_);
  ASSERT_EQ(capable.Failure, "");
  EXPECT_EQ(capable.Status, tried.RefusalStatus) << capable.Err;
  EXPECT_NE(capable.Err.find(kRefusal), std::string::npos) << capable.Err;
  EXPECT_NE(capable.Err.find("pkexec " + std::string(tried.Program)), std::string::npos)
      << capable.Err;
  const std::vector<std::string> foreign = TakeMarks();
  EXPECT_TRUE(foreign.empty()) << "foreign code ran in the capable program:\n"
                               << (foreign.empty() ? "" : foreign[0]);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, BorrowedPrivilegesTest,
    ::testing::Values(
        Case{"WindowPlatformPluginPath",
             "veltr",
             {},
             {{"QT_QPA_PLATFORM", "foreign"},
              {"QT_QPA_PLATFORM_PLUGIN_PATH", "@foreign/qt/platforms"}},
             1},
        Case{"WindowPluginPath",
             "veltr",
             {},
             {{"QT_QPA_PLATFORM", "foreign"}, {"QT_PLUGIN_PATH", "@foreign/qt"}},
             1},
        Case{"WindowPreload", "veltr", {}, {{"LD_PRELOAD", "@foreign/libforeign.so"}}, 1},
        Case{"CommandLineLibraryPath",
             "veltr-cli",
             {"--simulate", "scan"},
             {{"LD_LIBRARY_PATH", "@foreign/lib"}},
             3},
        Case{"CommandLinePreload",
             "veltr-cli",
             {"--simulate", "scan"},
             {{"LD_PRELOAD", "@foreign/libforeign.so"}},
             3},
        Case{"ListLibraryPath",
             "qorscsi-list",
             {"--simulate"},
             {{"LD_LIBRARY_PATH", "@foreign/lib"}},
             1}),
    [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.Name); });

}  // namespace
