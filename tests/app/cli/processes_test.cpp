// veltr-cli as separate processes side by side, each loading the real
// libqorscsi.so on the emulator: several runs at once each reach a verdict
// of their own.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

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

  fs::path folder_;
};

// Four read/write tests started together, each in a folder of its own, on
// the built-in machine: each passes with the first tape, as it does alone.
TEST_F(ProcessesTest, FourReadWriteTestsSideBySideEachPassWithTheFirstTape) {
  ASSERT_EQ(Shell("for i in 1 2 3 4; do mkdir run$i; (cd run$i && " VELTR_CLI
                  " --simulate --json test read-write --yes > report.json 2> err.txt; "
                  "echo $? > exit.txt) & done; wait"),
            0);
  for (int i = 1; i <= 4; ++i) {
    SCOPED_TRACE("run " + std::to_string(i));
    const fs::path run = folder_ / ("run" + std::to_string(i));
    const std::string errors = ReadFile(run / "err.txt");
    EXPECT_EQ(ReadFile(run / "exit.txt"), "0\n") << errors;
    const nlohmann::json report =
        nlohmann::json::parse(ReadFile(run / "report.json"), nullptr, false);
    ASSERT_FALSE(report.is_discarded()) << errors;
    EXPECT_EQ(report["result"], "passed") << errors;
    EXPECT_EQ(report["verdict"]["text"], "Passed with the first tape") << errors;
    EXPECT_TRUE(fs::exists(run / "templog.txt"));
  }
}

}  // namespace
