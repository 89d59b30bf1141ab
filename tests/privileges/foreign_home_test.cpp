// A program run with a HOME that belongs to someone else (as sudo -E leaves
// root one of a user's) leaves nothing of its own there. Shown with the user
// nobody and a home of root's that everyone may write: the program's own
// home is nobody's (/nonexistent), where it can write nothing, so it says
// that its files could not be written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "tests/privileges/run_as_nobody.h"

namespace veltr_test {
namespace {

TEST(ForeignHome, NothingOfTheProgramsLandsInAnotherUsersHome) {
  if (geteuid() != 0) GTEST_FAIL() << "needs root: to run as nobody";
  std::string name = (fs::temp_directory_path() / "veltr-foreign-home-XXXXXX").string();
  ASSERT_NE(mkdtemp(name.data()), nullptr);
  const fs::path folder = name;
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  const fs::path home = folder / "home";
  const fs::path programs = folder / "program";
  fs::create_directories(home);
  fs::create_directories(programs);
  fs::permissions(home, fs::perms::all);
  for (const char* file : {"veltr-cli", "libqorscsi.so", "RESDLL.rcc", "veltr.dat"})
    fs::copy_file(fs::path(VELTR_PROGRAM_FOLDER) / file, programs / file);

  // Run from the home folder, as a desktop menu starts a program.
  const Ended run = RunAsNobody(programs / "veltr-cli", {"--simulate", "test", "connection"},
                                {{"PATH", "/usr/bin:/bin"},
                                 {"HOME", home.string()},
                                 {"QORSCSI_TEST_TABLES", "home" + std::to_string(getpid())}},
                                home);
  ASSERT_EQ(run.Failure, "");
  std::vector<std::string> left;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(home)) {
    struct stat status {};
    if (lstat(entry.path().c_str(), &status) == 0 && status.st_uid == kNobody)
      left.push_back(entry.path().string());
  }
  EXPECT_TRUE(left.empty()) << "left in the other user's home: " << left.front();
  EXPECT_EQ(run.Status, 1) << run.Err;
  EXPECT_NE(run.Err.find("/nonexistent/.local/share/veltr/templog.txt could not be written"),
            std::string::npos)
      << run.Err;
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

}  // namespace
}  // namespace veltr_test
