// The files veltr-cli trusts: a profile table in the current folder decides
// verdicts, and a firmware list and its images decide what is sent to a
// drive, so another user's file, or one others may write, is not used.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "app/common/drive_record.h"
#include "tests/app/cli/cli_fixture.h"

namespace veltr_test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

constexpr uid_t kNobody = 65534;

// A DDS-1 drive whose head needs cleaning, with a recorded tape loaded and
// no cleaning cartridge at hand: its read check fails.
constexpr char kDirtyDrive[] = R"([port 0]
[device 0:0:5:0]
kind = xr-dds
model = DDS1
operator-delay = 1
head = dirty
loaded = t
[cartridge t]
media = DDS1
content = 2000 x 32768
)";

// The shipped profile table with every error-rate limit raised to 1e30, as
// a table that would pass any drive.
void WriteLenientTable(const fs::path& path) {
  std::ifstream in(VELTR_PROFILE_FILE, std::ios::binary);
  std::vector<veltr::DriveRecord> records;
  veltr::DriveRecord record{};
  while (in.read(reinterpret_cast<char*>(&record), sizeof(record))) {
    for (float& limit : record.ErrorRateLimit)
      limit = 1e30F;
    records.push_back(record);
  }
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(records.data()),
            static_cast<std::streamsize>(records.size() * sizeof(veltr::DriveRecord)));
}

class TrustedFilesTest : public CommandLineTest {
 protected:
  void SetUp() override {
    CommandLineTest::SetUp();
    if (geteuid() != 0) GTEST_FAIL() << "needs root, to give a file to another user";
  }
};

TEST_F(TrustedFilesTest, AnotherUsersProfileTableChangesNoVerdict) {
  WriteLenientTable("veltr.dat");
  fs::permissions("veltr.dat", fs::perms::owner_read | fs::perms::owner_write |
                                   fs::perms::group_read | fs::perms::others_read);
  // The user's own table decides: it passes the dirty drive.
  Machine(kDirtyDrive);
  EXPECT_EQ(RunJson({"--yes", "test", "read-check"}, veltr::kExitPassed)["verdict"]["result"],
            "passed");

  struct Case {
    const char* name;
    bool foreignOwner;
    fs::perms mode;
    const char* reason;
  };
  const Case cases[] = {
      {"another user's", true,
       fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
           fs::perms::others_read,
       "it belongs to another user"},
      {"one others may write", false, fs::perms::all, "other users can write it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(chown("veltr.dat", c.foreignOwner ? kNobody : 0, c.foreignOwner ? kNobody : 0), 0);
    fs::permissions("veltr.dat", c.mode);
    Machine(kDirtyDrive);
    const RunOutput run = Run({"--simulate", "--yes", "test", "read-check"});
    EXPECT_NE(run.ExitCode, veltr::kExitPassed) << run.Err;
    EXPECT_THAT(run.Err, HasSubstr("The drive profile table ./veltr.dat is not used: " +
                                   std::string(c.reason)));
    EXPECT_THAT(run.Err, HasSubstr(VELTR_PROFILE_FILE));
  }
}

TEST_F(TrustedFilesTest, AnotherUsersFirmwareIsNotSent) {
  constexpr char kFirmwareMachine[] =
      "[port 0]\n[device 0:0:5:0]\nkind = xr-dds\nmodel = DDS4\n"
      "restart-time = 0\n";
  const fs::path sample = fs::path(VELTR_SAMPLE_FIRMWARE).parent_path();
  fs::copy(sample, "firmware");
  const std::string list = "firmware/DDS4.xr";
  struct Case {
    const char* name;
    const char* file;  // the file given to another user
    int exitCode;
  };
  const Case cases[] = {
      {"the list", "firmware/DDS4.xr", veltr::kExitUsage},
      {"an image", "firmware/DDS4-2.bin", veltr::kExitFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(chown(c.file, kNobody, kNobody), 0);
    Machine(kFirmwareMachine);
    const nlohmann::json report = RunJson({"--yes", "--download", "firmware", list}, c.exitCode);
    EXPECT_EQ(report["firmware"]["pieces_sent"], 0);
    EXPECT_THAT(report.dump(), HasSubstr("it belongs to another user"));
    EXPECT_EQ(RunJson({"scan"}, veltr::kExitPassed)["devices"][0]["revision"], "1.10");
    ASSERT_EQ(chown(c.file, 0, 0), 0);
  }
  // Every file the user's own again: the download goes through.
  Machine(kFirmwareMachine);
  EXPECT_EQ(RunJson({"--yes", "--download", "firmware", list},
                    veltr::kExitPassed)["firmware"]["pieces_sent"],
            3);
}

}  // namespace
}  // namespace veltr_test
