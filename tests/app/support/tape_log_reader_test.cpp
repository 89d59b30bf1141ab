// The tape log reader: every block known by its place, files cut off at every
// length, malformed blocks and random bytes named by block and offset, and
// the log pages and TapeAlert flags decoded without reading past a block.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <utility>

#include "app/support/log_page_decoder.h"
#include "app/support/tape_log_reader.h"
#include "tests/app/support/sample_tape_log.h"

namespace veltr_test {
namespace {

using veltr::ParseTapeLog;
using veltr::TapeLogParse;

TEST(TapeLogReader, ReadsEveryBlockOfAnExtendedFile) {
  const SampleTapeLog sample;
  const TapeLogParse parse = ParseTapeLog(sample.File());
  ASSERT_FALSE(parse.Problem.has_value()) << parse.Problem->Message;
  const veltr::TapeLogContents& contents = parse.Contents;
  EXPECT_EQ(contents.Text, sample.text);
  EXPECT_EQ(contents.MarkerOffset, sample.text.size());
  ASSERT_TRUE(contents.Drive.has_value());
  EXPECT_EQ(RecordBytes(*contents.Drive), RecordBytes(sample.drive));
  EXPECT_TRUE(contents.Extended);
  ASSERT_EQ(contents.Blocks.size(), 9u);
  for (size_t i = 0; i < contents.Blocks.size(); ++i) {
    EXPECT_EQ(static_cast<size_t>(contents.Blocks[i].Info->Block), i + 1);
    EXPECT_EQ(contents.Blocks[i].Offset, sample.blockEnds[i]);
    EXPECT_EQ(contents.Blocks[i].Data, sample.blocks[i]);
  }
}

TEST(TapeLogReader, AFileCutOffNamesTheBlockAndTheOffset) {
  const SampleTapeLog sample;
  const std::vector<size_t>& end = sample.blockEnds;  // [0]: the marker's end
  struct Case {
    const char* name;
    size_t length;
    int block;  // 0: no problem expected when the message is empty
    size_t offset;
    const char* message;
  };
  const Case kCases[] = {
      {"InTheText", 20, 0, 20, "no end-of-text marker line"},
      {"InTheMarker", end[0] - 10, 0, end[0] - 10, "no end-of-text marker line"},
      {"RightAfterTheMarker", end[0], 1, end[0], "right after the marker line"},
      {"InALengthField", end[0] + 2, 1, end[0], "inside its length field at offset"},
      {"InTheRecord", end[0] + 100, 1, end[0], "block 1 (drive record) at offset"},
      {"BeforeTheVendorBuffer", end[2], 3, end[2], "block 3 (vendor buffer) is missing"},
      {"AStandardLog", end[3], 0, 0, ""},
      {"BetweenThePages", end[4], 5, end[4], "all or none"},
      {"InTheTapeAlertPage", end[9] - 1, 9, end[8], "only 319 follow: the file is cut off"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const TapeLogParse parse = ParseTapeLog(sample.Cut(c.length));
    if (std::string(c.message).empty()) {
      EXPECT_FALSE(parse.Problem.has_value()) << parse.Problem->Message;
      EXPECT_FALSE(parse.Contents.Extended);
      continue;
    }
    ASSERT_TRUE(parse.Problem.has_value());
    EXPECT_EQ(parse.Problem->Block, c.block);
    EXPECT_EQ(parse.Problem->Offset, c.offset);
    EXPECT_NE(parse.Problem->Message.find(c.message), std::string::npos) << parse.Problem->Message;
    if (c.block != 0) {
      EXPECT_NE(parse.Problem->Message.find("offset " + std::to_string(c.offset)),
                std::string::npos)
          << parse.Problem->Message;
    }
  }
}

TEST(TapeLogReader, EveryLengthOfACutFileIsReadSafely) {
  const SampleTapeLog sample;
  const Bytes file = sample.File();
  // Where a file may end: after block 3 (the standard log) or whole.
  const size_t standardEnd = sample.blockEnds[3];
  for (size_t length = 0; length <= file.size(); ++length) {
    const TapeLogParse parse = ParseTapeLog(std::span(file).first(length));
    const bool sound = length == standardEnd || length == file.size();
    ASSERT_EQ(parse.Problem.has_value(), !sound) << length;
    if (!sound) {
      ASSERT_LE(parse.Problem->Offset, length);
    }
  }
}

// |file| with the 4-byte big-endian |value| at |offset|.
Bytes WithLength(Bytes file, size_t offset, uint32_t value) {
  file[offset] = static_cast<uint8_t>(value >> 24);
  file[offset + 1] = static_cast<uint8_t>(value >> 16);
  file[offset + 2] = static_cast<uint8_t>(value >> 8);
  file[offset + 3] = static_cast<uint8_t>(value);
  return file;
}

// |file| with the page length field of the page block at |offset| (its
// length field's offset) set to |value|.
Bytes WithPageLength(Bytes file, size_t offset, uint16_t value) {
  file[offset + 4 + 2] = static_cast<uint8_t>(value >> 8);
  file[offset + 4 + 3] = static_cast<uint8_t>(value);
  return file;
}

Bytes RandomBytes(size_t count, unsigned seed) {
  std::mt19937 generator(seed);
  Bytes bytes(count);
  for (uint8_t& byte : bytes)
    byte = static_cast<uint8_t>(generator());
  return bytes;
}

TEST(TapeLogReader, MalformedFilesAndRandomBytesAreNamed) {
  const SampleTapeLog sample;
  const std::vector<size_t>& end = sample.blockEnds;
  Bytes trailing = sample.File();
  trailing.insert(trailing.end(), {1, 2, 3});
  Bytes randomBlocks = TextSection("a line\n");
  const Bytes noise = RandomBytes(5000, 7);
  randomBlocks.insert(randomBlocks.end(), noise.begin(), noise.end());
  struct Case {
    const char* name;
    Bytes file;
    int block;
    size_t offset;
    const char* message;
  };
  const Case kCases[] = {
      {"RandomFile", RandomBytes(4096, 1), 0, 4096, "not a tape log file"},
      {"RandomBlocks", randomBlocks, 1, 7 + 51, "block 1 (drive record) at offset 58"},
      {"ShortControllerData", WithLength(sample.File(), end[1], 2047), 2, end[1],
       "this block is always 2048"},
      {"PageTooLong", WithLength(sample.File(), end[3], 70000), 4, end[3],
       "a log page holds at most 65535"},
      // A page block's length is the page length inside it.
      {"PageLengthDisagrees", WithPageLength(sample.File(), end[5], 0x0100), 6, end[5],
       "but the page inside says 256"},
      {"LengthPastTheEnd", WithLength(sample.File(), end[7], 60000), 8, end[7],
       "says 60000 bytes but only"},
      {"FixedLengthPastTheEnd", WithLength(sample.File(), end[8], 0xFFFFFFFF), 9, end[8],
       "says 4294967295 bytes; this block is always 320"},
      {"TrailingBytes", trailing, 0, end[9], "3 more bytes at offset"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const TapeLogParse parse = ParseTapeLog(c.file);
    ASSERT_TRUE(parse.Problem.has_value());
    EXPECT_EQ(parse.Problem->Block, c.block);
    EXPECT_EQ(parse.Problem->Offset, c.offset);
    EXPECT_NE(parse.Problem->Message.find(c.message), std::string::npos) << parse.Problem->Message;
  }
}

TEST(TapeLogReader, AFileThatCannotBeReadSaysWhy) {
  const TapeLogParse parse = veltr::ReadTapeLogFile("/nonexistent/tapelog.bin");
  ASSERT_TRUE(parse.Problem.has_value());
  EXPECT_EQ(parse.Problem->Message, "No such file or directory");
  EXPECT_FALSE(parse.Contents.MarkerOffset.has_value());
}

// ---- Log pages ----

TEST(LogPageDecoder, APageCutByItsBlockKeepsWhatItHolds) {
  // Page 33h as the file keeps it: the page-length field's count of bytes
  // from the header, so the last parameter lacks its last 4 value bytes.
  const Bytes page = LogPage(0x33, {{0x0000, 4}, {0x0001, 250}});
  const veltr::DecodedLogPage decoded = veltr::DecodeLogPage(Sized(page, page.size() - 4));
  ASSERT_TRUE(decoded.HeaderComplete);
  EXPECT_EQ(decoded.PageCode, 0x33);
  EXPECT_EQ(decoded.PageLength, 8 + 254);
  EXPECT_EQ(decoded.MissingBytes, 4u);
  ASSERT_EQ(decoded.Parameters.size(), 2u);
  EXPECT_TRUE(decoded.Parameters[0].Complete());
  EXPECT_EQ(veltr::ParameterNumber(decoded.Parameters[0]),
            (uint64_t{page[8]} << 24) | (page[9] << 16) | (page[10] << 8) | page[11]);
  EXPECT_FALSE(decoded.Parameters[1].Complete());
  EXPECT_EQ(decoded.Parameters[1].Value.size(), 246u);
  EXPECT_EQ(veltr::ParameterNumber(decoded.Parameters[1]), std::nullopt);
}

TEST(LogPageDecoder, ShortBlocksAndLengthsBeyondThemReadNothingOutside) {
  struct Case {
    const char* name;
    Bytes block;
    bool header;
    size_t parameters;
    size_t loose;
  };
  const Case kCases[] = {
      {"Empty", {}, false, 0, 0},
      {"ThreeBytes", {0x33, 0x00, 0x01}, false, 0, 3},
      {"HeaderOnly", {0x33, 0x00, 0xFF, 0xFF}, true, 0, 0},
      {"HalfAParameterHeader", {0x33, 0x00, 0x00, 0x02, 0x00, 0x01}, true, 0, 2},
      {"ValueLengthBeyondThePage",
       {0x33, 0x00, 0x00, 0x05, 0x00, 0x01, 0x00, 0xFF, 0x42},
       true,
       1,
       0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const veltr::DecodedLogPage page = veltr::DecodeLogPage(c.block);
    EXPECT_EQ(page.HeaderComplete, c.header);
    EXPECT_EQ(page.Parameters.size(), c.parameters);
    EXPECT_EQ(page.LooseBytes, c.loose);
  }
}

TEST(LogPageDecoder, TextsAndNumbers) {
  veltr::LogParameterEntry text{0x0001, 0x01, 8, 4, {'S', '4', '.', '2', '0', ' ', 0, 'x'}};
  EXPECT_EQ(veltr::ParameterText(text), "S4.20");
  EXPECT_EQ(veltr::ParameterNumber(text), std::nullopt);
  veltr::LogParameterEntry binary{0x0002, 0x60, 3, 4, {0x01, 0x02, 0x03}};
  EXPECT_EQ(veltr::ParameterText(binary), std::nullopt);
  EXPECT_EQ(veltr::ParameterNumber(binary), 0x010203u);
  veltr::LogParameterEntry wide{0x0003, 0x60, 9, 4, Bytes(9, 0x11)};
  EXPECT_EQ(veltr::ParameterNumber(wide), std::nullopt);
}

TEST(TapeAlertFlags, TheTableHoldsAllSixtyFourFlagsInWords) {
  const auto table = veltr::TapeAlertFlagTable();
  std::set<std::string> names;
  for (size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(table[i].Flag, i + 1);
    EXPECT_GT(std::strlen(table[i].Meaning), 20u);
    if (std::string(table[i].Name) != "Reserved") {
      EXPECT_TRUE(names.insert(table[i].Name).second);
    }
  }
  EXPECT_EQ(veltr::FindTapeAlertFlag(0x14)->Name, std::string("Clean now"));
  EXPECT_EQ(veltr::FindTapeAlertFlag(0), nullptr);
  EXPECT_EQ(veltr::FindTapeAlertFlag(65), nullptr);
}

TEST(TapeAlertFlags, SeveritiesAreTheStandardOnes) {
  using veltr::TapeAlertSeverity;
  const std::pair<uint8_t, TapeAlertSeverity> cases[] = {
      {0x01, TapeAlertSeverity::kWarning},     {0x04, TapeAlertSeverity::kCritical},
      {0x07, TapeAlertSeverity::kWarning},     {0x0B, TapeAlertSeverity::kInformation},
      {0x13, TapeAlertSeverity::kInformation}, {0x14, TapeAlertSeverity::kCritical},
      {0x15, TapeAlertSeverity::kWarning},     {0x16, TapeAlertSeverity::kCritical},
      {0x1E, TapeAlertSeverity::kCritical},    {0x20, TapeAlertSeverity::kWarning},
      {0x26, TapeAlertSeverity::kCritical},    {0x3A, TapeAlertSeverity::kWarning},
      {0x40, TapeAlertSeverity::kInformation}};
  for (const auto& [flag, severity] : cases) {
    SCOPED_TRACE(flag);
    EXPECT_EQ(veltr::FindTapeAlertFlag(flag)->Severity, severity);
  }
  EXPECT_STREQ(veltr::SeverityName(TapeAlertSeverity::kCritical), "critical");
}

TEST(TapeAlertFlags, ActiveFlagsAndFlagsTheFileDoesNotHold) {
  // The file keeps 320 bytes of the 324-byte page: flag 64 is cut off.
  Bytes page = Sized(TapeAlertPage({0x03, 0x14, 0x40}), 320);
  page[4 + 5 * 5 + 4] = 0x02;  // flag 6: a value byte whose flag bit is clear
  const veltr::TapeAlertReading reading = veltr::ReadTapeAlertFlags(veltr::DecodeLogPage(page));
  EXPECT_EQ(reading.Active, std::vector<uint8_t>({0x03, 0x14}));
  EXPECT_EQ(reading.NotInFile, std::vector<uint8_t>({0x40}));
}

}  // namespace
}  // namespace veltr_test
