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
            "70 00 03 00 00 00 00 00 00 00 00 00 00 00 00 00 \nSense: MEDIUM ERROR\n\n");
}

TEST_F(TestLogTest, LineThatCannotBeWrittenIsDropped) {
  veltr::TestLog log;
  EXPECT_FALSE(log.StartLogAt(Path("no-such-folder/templog.txt")));
  log.AppendLogLine("lost");  // nothing to check but that nothing breaks
  EXPECT_FALSE(std::filesystem::exists(Path("no-such-folder")));
}

// The entry keeps the 16 bytes of its first lines and adds the sense in
// words; sense with more than that (descriptors, a field pointer) adds all
// its bytes. Bytes that are no sense of a known format are still shown.
TEST_F(TestLogTest, SenseEntry) {
  std::array<uint8_t, 128> sense{};
  EXPECT_EQ(veltr::FormatSenseEntry(sense), "No Sense Data Available\n");
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string entry;
  };
  const Case kCases[] = {
      {"FixedWithAFieldPointer",
       {0x70, 0, 0x05, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x24, 0x00, 0, 0xC0, 0x00, 0x02},
       "Sense Data (hex):\n70 00 05 00 00 00 00 0A 00 00 00 00 24 00 00 C0 \n"
       "Sense: ILLEGAL REQUEST, ASC/ASCQ 24h/00h: Invalid field in cdb\n"
       "Sense bytes: 70 00 05 00 00 00 00 0A 00 00 00 00 24 00 00 C0 00 02\n"},
      {"Descriptor",
       {0x72, 0x03, 0x11, 0x00, 0, 0, 0,    16,   0x00, 0x0A, 0x80, 0,
        0,    0,    0,    0,    0, 0, 0x12, 0x34, 0x04, 0x02, 0,    0x20},
       "Sense Data (hex):\n72 03 11 00 00 00 00 10 00 0A 80 00 00 00 00 00 \n"
       "Sense: MEDIUM ERROR, ASC/ASCQ 11h/00h: Unrecovered read error; incorrect length; "
       "information 1234h; descriptor format\n"
       "Sense bytes: 72 03 11 00 00 00 00 10 00 0A 80 00 00 00 00 00 00 00 12 34 04 02 00 20\n"},
      {"UnknownFormat",
       {0x7F, 0x01, 0x02},
       "Sense Data (hex):\n7F 01 02 00 00 00 00 00 00 00 00 00 00 00 00 00 \n"
       "Sense: sense data of an unknown format: 7F 01 02 00 00 00 00 00 00 00 00 00 00 00 00 00 "
       "00 00\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    sense.fill(0);
    std::copy(c.bytes.begin(), c.bytes.end(), sense.begin());
    EXPECT_EQ(veltr::FormatSenseEntry(sense), c.entry);
  }

  veltr::TestLog log;
  ASSERT_TRUE(log.StartLogAt(Path("templog.txt")));
  log.LogSenseData(sense);
  log.LogSenseData({});
  EXPECT_EQ(Contents(Path("templog.txt")), kCases[2].entry + "\nNo Sense Data Available\n\n");
  ASSERT_EQ(log.SenseEntries().size(), 1u) << "an entry without sense keeps nothing";
  EXPECT_FALSE(log.SenseEntries()[0].Present);
  ASSERT_TRUE(log.StartLogAt(Path("templog.txt")));
  EXPECT_TRUE(log.SenseEntries().empty()) << "a new log starts without";
}

}  // namespace
