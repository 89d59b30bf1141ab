// The test log file: recreated at each start, one line per append, and the
// sense entry's format.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/drives/templog.h"

namespace {

std::string Contents(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

class TestLogTest : public ::testing::Test {
 protected:
  std::filesystem::path dir_ =
      std::filesystem::temp_directory_path() / ("veltr-log-" + std::to_string(::getpid()));
  void SetUp() override { std::filesystem::create_directories(dir_); }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(const char* name) { return (dir_ / name).string(); }
};

TEST_F(TestLogTest, EachStartRecreatesTheFileAndLinesAreAppended) {
  veltr::TestLog log;
  log.AppendLogLine("dropped: no log yet");
  EXPECT_TRUE(log.LogPath().empty());
  ASSERT_TRUE(log.StartLogAt(Path("templog.txt")));
  log.AppendLogLine("first capture");
  ASSERT_TRUE(log.StartLogAt(Path("templog.txt")));
  log.AppendLogLine("Ambrovix Version 1.0 Starting Test");
  log.AppendLogLine("ends in a newline\n");
  log.AppendLogLine("");
  EXPECT_EQ(Contents(Path("templog.txt")),
            "Ambrovix Version 1.0 Starting Test\nends in a newline\n\n\n");
}

// Each line reaches the file when it is appended: a program killed right
// after (no handler runs, nothing buffered in it is written) leaves them all.
TEST_F(TestLogTest, LinesAppendedBeforeTheProgramDiesAreInTheFile) {
  veltr::TestLog log;
  ASSERT_TRUE(log.StartLogAt(Path("templog.txt")));
  log.AppendLogLine("before");
  EXPECT_EXIT(
      {
        log.AppendLogLine("Write pass failed");
        log.LogSenseData({0x70, 0x00, 0x03});
        std::raise(SIGKILL);
      },
      testing::KilledBySignal(SIGKILL), "");
  EXPECT_EQ(Contents(Path("templog.txt")),
            "before\nWrite pass failed\nSense Data (hex):\n"
            "70 00 03 00 00 00 00 00 00 00 00 00 00 00 00 00 \n\n");
}

TEST_F(TestLogTest, LineThatCannotBeWrittenIsDropped) {
  veltr::TestLog log;
  EXPECT_FALSE(log.StartLogAt(Path("no-such-folder/templog.txt")));
  log.AppendLogLine("lost");  // nothing to check but that nothing breaks
  EXPECT_FALSE(std::filesystem::exists(Path("no-such-folder")));
}

TEST_F(TestLogTest, SenseEntry) {
  std::array<uint8_t, 128> sense{};
  EXPECT_EQ(veltr::FormatSenseEntry(sense), "No Sense Data Available\n");
  for (size_t i = 0; i < sense.size(); ++i)
    sense[i] = static_cast<uint8_t>(0xF0 + i);
  sense[0] = 0x70;
  EXPECT_EQ(veltr::FormatSenseEntry(sense),
            "Sense Data (hex):\n70 F1 F2 F3 F4 F5 F6 F7 F8 F9 FA FB FC FD FE FF \n");

  veltr::TestLog log;
  ASSERT_TRUE(log.StartLogAt(Path("templog.txt")));
  log.LogSenseData(sense);
  EXPECT_EQ(Contents(Path("templog.txt")),
            "Sense Data (hex):\n70 F1 F2 F3 F4 F5 F6 F7 F8 F9 FA FB FC FD FE FF \n\n");
}

}  // namespace
