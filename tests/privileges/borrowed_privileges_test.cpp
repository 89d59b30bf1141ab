// The programs with a file capability, started by the user nobody with the
// Qt and loader variables naming foreign code (see CMakeLists.txt).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "tests/privileges/run_as_nobody.h"

namespace veltr_test {
namespace {

constexpr int kForeignCodeRan = 97;  // foreign_code.cpp's exit status
constexpr char kRefusal[] = "does not run with a file capability, set-user-ID or set-group-ID";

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
}  // namespace veltr_test
