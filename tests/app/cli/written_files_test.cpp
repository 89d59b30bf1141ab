// The files veltr-cli writes, in surroundings that work against it: a
// current folder other users can write, with links planted to the user's
// own files; a full disk; a support log named after the test log it saves;
// a command that only reads.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "tests/app/cli/cli_fixture.h"
#include "tests/support/environment_value.h"
#include "tests/support/full_folder.h"

namespace veltr_test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kMachine[] = R"([port 0]
[device 0:0:5:0]
kind = xr-dds
model = DDS4
)";
constexpr char kPrecious[] = "the user's own file\n";

std::string Contents(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Every entry of |folder|, by name.
std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class WrittenFilesTest : public CommandLineTest {
 protected:
  void SetUp() override {
    CommandLineTest::SetUp();
    here_ = fs::current_path();
    // The user's data folder, where files go that cannot go where asked.
    dataHome_.emplace("XDG_DATA_HOME", (here_ / "data-home").string());
    fs::create_directories(here_ / "mine");
    fs::permissions(here_ / "mine", fs::perms::owner_all);
    Machine(kMachine);
  }
  void TearDown() override {
    fs::current_path(here_);
    dataHome_.reset();
    CommandLineTest::TearDown();
  }

  // A file of the user's own, mode 0600, that nothing should change.
  fs::path Precious(const std::string& name) {
    const fs::path path = here_ / "mine" / name;
    std::ofstream(path) << kPrecious;
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    return path;
  }
  // A folder that every user may write, sticky as /tmp is.
  fs::path SharedFolder() {
    const fs::path path = here_ / "shared";
    fs::create_directories(path);
    EXPECT_EQ(chmod(path.c_str(), 01777), 0);
    return path;
  }
  fs::path DataFolder() const { return here_ / "data-home" / "veltr"; }

  fs::path here_;
  std::optional<EnvironmentValue> dataHome_;
};

// Another user has planted links in a shared folder, named after the files
// the program writes there, to two files of the user's.
TEST_F(WrittenFilesTest, LinksPlantedInASharedFolderChangeNothingOfTheUsers) {
  const fs::path shared = SharedFolder();
  const fs::path log = Precious("notes.txt");
  const fs::path record = Precious("record.bin");
  const fs::path support = Precious("report.bin");
  fs::create_symlink(log, shared / "templog.txt");
  fs::create_symlink(record, shared / "config.bin");
  fs::create_symlink(support, shared / "tapelog.bin");
  fs::current_path(shared);

  const RunOutput test = Run({"--simulate", "test", "connection"});
  EXPECT_EQ(test.ExitCode, veltr::kExitPassed) << test.Err;
  EXPECT_THAT(Contents(DataFolder() / "templog.txt"), HasSubstr("Connection Test Passed"));
  const RunOutput saved = Run({"--simulate", "support-log", "tapelog.bin"});
  EXPECT_EQ(saved.ExitCode, veltr::kExitPassed) << saved.Err;

  EXPECT_EQ(Contents(log), kPrecious);
  EXPECT_EQ(Contents(record), kPrecious);
  EXPECT_EQ(Contents(support), kPrecious);
  // The files went to the user's data folder, and the user was told why.
  EXPECT_EQ(fs::file_size(DataFolder() / "config.bin"), sizeof(veltr::DriveRecord));
  EXPECT_THAT(Contents(DataFolder() / "tapelog.bin"), HasSubstr("END TEXT"));
  EXPECT_THAT(test.Err, HasSubstr("other users can write it"));
  EXPECT_THAT(test.Out, HasSubstr("test log: " + (DataFolder() / "templog.txt").string()));
  EXPECT_THAT(saved.Err, HasSubstr("other users can write it"));
  EXPECT_THAT(saved.Out, HasSubstr((DataFolder() / "tapelog.bin").string()));
}

// A link planted where the program writes, in a folder of the user's own:
// refused, and said.
TEST_F(WrittenFilesTest, ALinkInPlaceOfAFileIsNotFollowed) {
  const fs::path record = Precious("record.bin");
  fs::create_symlink(record, "config.bin");
  const RunOutput run = Run({"--simulate", "test", "connection"});
  EXPECT_EQ(Contents(record), kPrecious);
  EXPECT_EQ(run.ExitCode, veltr::kExitFailed) << run.Err;
  EXPECT_THAT(run.Err,
              HasSubstr("config.bin could not be written completely: it is a symbolic link"));
}

// With the disk full, the files are empty: the run says so and fails, and
// names no saved test log.
TEST_F(WrittenFilesTest, AFullDiskIsReportedNeverAsSaved) {
  FullFolder full(here_ / "full");
  if (!full.Error().empty()) GTEST_FAIL() << full.Error();
  fs::current_path(full.Path());
  const RunOutput run = Run({"--simulate", "test", "connection"});
  fs::current_path(here_);
  EXPECT_EQ(run.ExitCode, veltr::kExitFailed) << run.Err;
  EXPECT_THAT(run.Err, HasSubstr("./templog.txt could not be written completely: No space left "
                                 "on device"));
  EXPECT_THAT(run.Err, HasSubstr("./config.bin could not be written completely: No space left "
                                 "on device"));
  EXPECT_THAT(run.Out, Not(HasSubstr("test log: ./templog.txt\n")));

  const nlohmann::json report = [&] {
    fs::current_path(full.Path());
    nlohmann::json json = RunJson({"support-log", "tapelog.bin"}, veltr::kExitFailed);
    fs::current_path(here_);
    return json;
  }();
  EXPECT_EQ(report["result"], "failed");
}

// Saving the support log over the test log it is made from would empty the
// test log first.
TEST_F(WrittenFilesTest, TheSupportLogIsNeverItsOwnTestLog) {
  const RunOutput run = Run({"--simulate", "support-log", "templog.txt"});
  EXPECT_EQ(run.ExitCode, veltr::kExitUsage) << run.Err;
  EXPECT_THAT(run.Err, HasSubstr("templog.txt"));
  EXPECT_THAT(run.Err, HasSubstr("the program reads that file"));
  EXPECT_EQ(Contents("templog.txt").rfind("veltr-cli Version", 0), 0u);
  // Another name of the same file is the same file.
  fs::create_directory("again");
  const RunOutput other = Run({"--simulate", "support-log", "again/../templog.txt"});
  EXPECT_EQ(other.ExitCode, veltr::kExitUsage) << other.Err;
  EXPECT_EQ(Contents("templog.txt").rfind("veltr-cli Version", 0), 0u);
}

// scan and identify only read: they leave the current folder, and the
// user's data folder, as they were.
TEST_F(WrittenFilesTest, CommandsThatOnlyReadWriteNothing) {
  const std::vector<std::string> before = Entries(here_);
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--simulate", "scan"},
        std::vector<std::string>{"--simulate", "identify"},
        std::vector<std::string>{"--simulate", "--json", "identify"}}) {
    SCOPED_TRACE(arguments.back());
    const RunOutput run = Run(arguments);
    EXPECT_EQ(run.ExitCode, veltr::kExitPassed) << run.Err;
    EXPECT_EQ(Entries(here_), before);
  }
  // The report still carries the session's log.
  const nlohmann::json report = RunJson({"identify"}, veltr::kExitPassed);
  EXPECT_THAT(report["test_log"].dump(), HasSubstr("veltr-cli Version"));
}

}  // namespace
}  // namespace veltr_test
