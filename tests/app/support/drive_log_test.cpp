// The drive log retrieval: the tape log file byte for byte on scripted
// drive answers (both options, the controller memory read, an underrun, failed
// reads, an empty test log, a second save, a file that cannot be made).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/support/drive_log.h"
#include "app/support/tape_log_reader.h"
#include "tests/app/support/tape_log_fixture.h"
#include "tests/support/adapter_status_override.h"
#include "tests/support/tape_command_bench.h"

namespace veltr_test {
namespace {

using veltr::DriveLogResult;

constexpr uint8_t kUnderrun = 0x12;

// The test log as the capture and the pages write it, with one CR LF line
// end, a lone CR and no line end at the end.
constexpr char kTestLog[] =
    "Ambrovix Version 1.0 Starting Test 03-Feb-2026 04:05:06\r\n"
    "Inquiry data: XR DDS4-DRIVE 1.10\n\rSerial\n"
    "last line";
constexpr char kTestLogAsStored[] =
    "Ambrovix Version 1.0 Starting Test 03-Feb-2026 04:05:06\n"
    "Inquiry data: XR DDS4-DRIVE 1.10\n\rSerial\n"
    "last line";

class ScriptedDriveLog : public ::testing::Test {
 protected:
  ScriptedDriveLog() {
    veltr::DriveRecord& drive = bench.drive;
    drive.DriveValid = 1;
    drive.CountersByBuffer = 1;
    drive.DdsGenerationCode = 4;
    veltr::SetFieldText(drive.DriveVendor, "XR");
    veltr::SetFieldText(drive.SerialNumber, "xxx4102233");
    drive.UsageCounters2[0] = 5208;
    SetSections({99, 101, 104, 105, 106, 107, 108});
    WriteBytes(testLog, std::string_view(kTestLog));

    bench.script.On({0x3C, 0x02, 0x03}, {Good(buffer3)});
    bench.script.On({0x3C, 0x01, 0x01, 0x00, 0x02, 0x90}, {Good(vendor)});
    bench.script.On({0x4D, 0x00, 0x33}, {Good(page33)});
    bench.script.On({0x4D, 0x00, 0x3A}, {Good(page3A)});
    bench.script.On({0x4D, 0x00, 0x32}, {Good(page32)});
    bench.script.On({0x4D, 0x00, 0x3B}, {Good(page3B)});
    bench.script.On({0x4D, 0x00, 0x3C}, {Good(page3C)});
    bench.script.On({0x4D, 0x00, 0x6E}, {Good(tapeAlert)});
  }

  // Sets exactly the LogSections bytes at the record offsets |offsets|.
  void SetSections(std::initializer_list<int> offsets) {
    std::fill(std::begin(bench.drive.LogSections), std::end(bench.drive.LogSections), 0);
    for (int offset : offsets)
      bench.drive.LogSections[offset - 99] = 1;
  }

  veltr::DriveLogOutcome Save(bool extended) {
    return veltr::RetrieveDriveLog({bench.commands, bench.transport, bench.drive}, testLog, tapeLog,
                                   extended);
  }

  // The file for the drive answers above, every section set.
  Bytes Expected(bool extended, std::string_view text = kTestLogAsStored) const {
    Bytes file = TextSection(text);
    AppendBlock(file, RecordBytes(bench.drive));
    AppendBlock(file, buffer3);
    AppendBlock(file, vendor);
    if (extended) {
      AppendBlock(file, PageBlock(page33));
      AppendBlock(file, Sized(page3A, 2048));
      AppendBlock(file, PageBlock(page32));
      AppendBlock(file, PageBlock(page3B));
      AppendBlock(file, PageBlock(page3C));
      AppendBlock(file, Sized(tapeAlert, 320));
    }
    return file;
  }

  // The operation codes (and for LOG SENSE the page byte) of what was sent.
  std::vector<std::pair<uint8_t, uint8_t>> Sent() const {
    std::vector<std::pair<uint8_t, uint8_t>> sent;
    for (const SeenCommand& c : bench.script.seen)
      sent.emplace_back(c.Cdb[0], c.Cdb.size() > 2 ? c.Cdb[c.Cdb[0] == 0x4D ? 2 : 1] : 0);
    return sent;
  }

  TapeBench bench;
  ScratchFolder folder;
  std::string testLog = folder.File("templog.txt");
  std::string tapeLog = folder.File("tapelog.bin");
  // Answers: buffer 3, the vendor buffer, and pages with page-length fields
  // of 0100h (33h), 1Ch (3Ah), 40h (32h), 30h (3Bh), 1Ah (3Ch) and 140h (2Eh).
  const Bytes buffer3 = Pattern(2048, 3);
  const Bytes vendor = Pattern(112, 5);
  const Bytes page33 = LogPage(0x33, {{0x0000, 252}});
  const Bytes page3A = LogPage(0x3A, {{0x0000, 8}, {0x0001, 8}, {0x0002, 8}});
  const Bytes page32 =
      LogPage(0x32, {{0, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 4}, {5, 4}, {6, 4}, {7, 4}});
  const Bytes page3B = LogPage(0x3B, {{0, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 4}, {5, 4}});
  const Bytes page3C = LogPage(0x3C, {{0, 4}, {1, 10}, {2, 4}}, 0x01);
  const Bytes tapeAlert = TapeAlertPage({0x14, 0x15});
};

using Sent = std::vector<std::pair<uint8_t, uint8_t>>;
// TEST UNIT READY, SEND DIAGNOSTIC with the self-test bit, TEST UNIT READY.
const Sent kSelfTest = {{0x00, 0x00}, {0x1D, 0x04}, {0x00, 0x00}};

Sent Then(Sent first, const Sent& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

TEST_F(ScriptedDriveLog, StandardFileByteForByte) {
  const veltr::DriveLogOutcome outcome = Save(false);
  EXPECT_EQ(outcome.Result, DriveLogResult::kWritten);
  const Bytes file = ReadBytes(tapeLog);
  EXPECT_EQ(file, Expected(false));
  EXPECT_EQ(outcome.Bytes, file.size());

  // The length prefixes where support tools look for them.
  const size_t first = std::strlen(kTestLogAsStored) + veltr::kTapeLogMarker.size();
  ASSERT_GE(file.size(), first + 4 + 1232 + 4 + 2048 + 4);
  EXPECT_EQ(Bytes(file.begin() + first, file.begin() + first + 4), Bytes({0x00, 0x00, 0x04, 0xD0}));
  const size_t second = first + 4 + 1232;
  EXPECT_EQ(Bytes(file.begin() + second, file.begin() + second + 4),
            Bytes({0x00, 0x00, 0x08, 0x00}));
  const size_t third = second + 4 + 2048;
  EXPECT_EQ(Bytes(file.begin() + third, file.begin() + third + 4), Bytes({0x00, 0x00, 0x00, 0x70}));
  EXPECT_EQ(file.size(), third + 4 + 112);

  EXPECT_EQ(Sent(), Then({{0x3C, 0x02}, {0x3C, 0x01}}, kSelfTest));
}

TEST_F(ScriptedDriveLog, ExtendedFileByteForByte) {
  EXPECT_EQ(Save(true).Result, DriveLogResult::kWritten);
  const Bytes file = ReadBytes(tapeLog);
  EXPECT_EQ(file, Expected(true));
  // The TapeAlert block closes the file: 320 bytes.
  ASSERT_GE(file.size(), 324u);
  EXPECT_EQ(Bytes(file.end() - 324, file.end() - 320), Bytes({0x00, 0x00, 0x01, 0x40}));
  // Page 33h with a page-length field of 0100h: 256 bytes from its header on.
  const size_t page =
      std::strlen(kTestLogAsStored) + veltr::kTapeLogMarker.size() + 4 + 1232 + 4 + 2048 + 4 + 112;
  EXPECT_EQ(Bytes(file.begin() + page, file.begin() + page + 4), Bytes({0x00, 0x00, 0x01, 0x00}));

  EXPECT_EQ(Sent(), Then({{0x3C, 0x02},
                          {0x3C, 0x01},
                          {0x4D, 0x33},
                          {0x4D, 0x3A},
                          {0x4D, 0x32},
                          {0x4D, 0x3B},
                          {0x4D, 0x3C},
                          {0x4D, 0x6E}},
                         kSelfTest));
}

TEST_F(ScriptedDriveLog, TheRecordsSectionFlagsChooseTheBlocks) {
  struct Case {
    const char* name;
    std::initializer_list<int> sections;
    bool extended;
    std::vector<int> blocks;
  };
  const Case kCases[] = {
      {"NoSections", {}, true, {1, 2}},
      {"VendorBufferOnly", {101}, false, {1, 2, 3}},
      {"StandardLeavesThePagesOut", {99, 101, 104, 105, 106, 107, 108}, false, {1, 2, 3}},
      {"SecondTapeAlertFlag", {100}, true, {1, 2, 9}},
      {"FlagsOfNoBlock", {102, 103}, true, {1, 2}},
      {"SomePages", {104, 106, 108}, true, {1, 2, 4, 6, 8}},
      {"Everything", {99, 101, 104, 105, 106, 107, 108}, true, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SetSections(c.sections);
    bench.script.seen.clear();
    ASSERT_EQ(Save(c.extended).Result, DriveLogResult::kWritten);
    const veltr::TapeLogParse parse = veltr::ParseTapeLog(ReadBytes(tapeLog));
    ASSERT_FALSE(parse.Problem.has_value()) << parse.Problem->Message;
    std::vector<int> blocks;
    for (const veltr::TapeLogBlockData& block : parse.Contents.Blocks)
      blocks.push_back(static_cast<int>(block.Info->Block));
    EXPECT_EQ(blocks, c.blocks);
    // One read per block from the drive (block 1 is the record), then the
    // self test's three commands.
    EXPECT_EQ(bench.script.seen.size(), c.blocks.size() - 1 + 3);
  }
}

TEST_F(ScriptedDriveLog, WithoutCountersByBufferTheControllerMemoryIsRead) {
  bench.drive.CountersByBuffer = 0;
  SetSections({});
  // Word k of the memory: k and its complement.
  std::vector<DeviceAnswer> words;
  for (int k = 0; k < 256; ++k) {
    Bytes answer(255, 0);
    answer[8] = static_cast<uint8_t>(k);
    answer[9] = static_cast<uint8_t>(~k);
    words.push_back(Good(answer));
  }
  bench.script.On({0x1C}, words);
  ASSERT_EQ(Save(false).Result, DriveLogResult::kWritten);

  Bytes memory;
  for (int k = 0; k < 256; ++k)
    memory.insert(memory.end(), {static_cast<uint8_t>(k), static_cast<uint8_t>(~k)});
  Bytes expected = TextSection(kTestLogAsStored);
  AppendBlock(expected, RecordBytes(bench.drive));
  AppendBlock(expected, Sized(memory, 2048));  // 512 bytes of memory, 1536 zeros
  EXPECT_EQ(ReadBytes(tapeLog), expected);

  // 256 SEND DIAGNOSTIC and 256 RECEIVE DIAGNOSTIC RESULTS, alternating, for
  // F780h, F782h, ... F97Eh (the address least significant byte first).
  EXPECT_EQ(bench.script.Count({0x1D, 0x01, 0x00, 0x00, 0x08}), 256u);
  EXPECT_EQ(bench.script.Count({0x1C}), 256u);
  const SeenCommand& firstSend = bench.script.seen.front();
  EXPECT_EQ(firstSend.DataOut, Bytes({0x41, 0xA1, 0x61, 0x02, 0x80, 0xF7, 0x00, 0x00}));
  EXPECT_EQ(firstSend.Timeout, 120u);
  const SeenCommand& lastSend = bench.script.seen[510];
  EXPECT_EQ(lastSend.DataOut, Bytes({0x41, 0xA1, 0x61, 0x02, 0x7E, 0xF9, 0x00, 0x00}));
  EXPECT_EQ(bench.script.seen[511].Cdb[0], 0x1C);
}

TEST_F(ScriptedDriveLog, AnUnderrunCountsAsARead) {
  // Every command ends with the host adapter reporting a data underrun; the
  // pages are shorter than the 65535 bytes asked for.
  HostAdapterStatusOverride adapter(bench.stack, kUnderrun);
  EXPECT_EQ(Save(true).Result, DriveLogResult::kWritten);
  EXPECT_EQ(ReadBytes(tapeLog), Expected(true));
}

TEST_F(ScriptedDriveLog, FailedReadsKeepTheBlocksInTheirOrder) {
  const DeviceAnswer refused = CheckCondition(FixedSense(0x5, 0x24, 0x00));
  bench.script.On({0x3C, 0x01, 0x01, 0x00, 0x02, 0x90}, {refused});
  bench.script.On({0x4D, 0x00, 0x33}, {refused});
  bench.script.On({0x4D, 0x00, 0x3A}, {refused});
  bench.script.On({0x4D, 0x00, 0x3C}, {refused});
  EXPECT_EQ(Save(true).Result, DriveLogResult::kWritten);

  Bytes expected = TextSection(kTestLogAsStored);
  AppendBlock(expected, RecordBytes(bench.drive));
  AppendBlock(expected, buffer3);
  AppendBlock(expected, Bytes(112, 0));  // a fixed-length block: zeros
  AppendBlock(expected, Bytes());        // a page-length block: length 0
  AppendBlock(expected, Bytes(2048, 0));
  AppendBlock(expected, PageBlock(page32));
  AppendBlock(expected, PageBlock(page3B));
  AppendBlock(expected, Bytes());
  AppendBlock(expected, Sized(tapeAlert, 320));
  EXPECT_EQ(ReadBytes(tapeLog), expected);
  EXPECT_EQ(bench.script.Count({0x1D, 0x04}), 1u);  // the self test still runs

  const veltr::TapeLogParse parse = veltr::ParseTapeLog(expected);
  EXPECT_FALSE(parse.Problem.has_value());
  EXPECT_TRUE(parse.Contents.Extended);
}

// A drive that answers none of the reads: the file is still written whole
// (every block in its place), and the save says the drive gave nothing
// rather than that it was saved.
TEST_F(ScriptedDriveLog, WhenTheDriveGivesNothingTheFileIsWholeAndSaysSo) {
  const DeviceAnswer refused = CheckCondition(FixedSense(0x4, 0x44, 0x00));
  for (const bool byBuffer : {true, false}) {
    SCOPED_TRACE(byBuffer ? "controller data by buffer" : "controller data from memory");
    bench.drive.CountersByBuffer = byBuffer ? 1 : 0;
    bench.drive.CountersByDiagnostic = byBuffer ? 0 : 1;
    for (const std::vector<uint8_t>& read :
         std::vector<std::vector<uint8_t>>{{0x3C, 0x02, 0x03},
                                           {0x3C, 0x01, 0x01, 0x00, 0x02, 0x90},
                                           {0x1C},
                                           {0x4D, 0x00, 0x33},
                                           {0x4D, 0x00, 0x3A},
                                           {0x4D, 0x00, 0x32},
                                           {0x4D, 0x00, 0x3B},
                                           {0x4D, 0x00, 0x3C},
                                           {0x4D, 0x00, 0x6E}}) {
      bench.script.On(read, {refused});
    }
    const veltr::DriveLogOutcome outcome = Save(true);
    EXPECT_EQ(outcome.Result, DriveLogResult::kDriveGaveNothing);
    const veltr::TapeLogParse parse = veltr::ReadTapeLogFile(tapeLog);
    ASSERT_FALSE(parse.Problem.has_value()) << parse.Problem->Message;
    EXPECT_EQ(parse.Contents.Text, kTestLogAsStored);
    EXPECT_EQ(parse.Contents.Blocks.size(), 9u);
    EXPECT_EQ(outcome.Bytes, std::filesystem::file_size(tapeLog));
  }
  // One page the drive gives is something.
  bench.script.On({0x4D, 0x00, 0x3B}, {Good(page3B)});
  EXPECT_EQ(Save(true).Result, DriveLogResult::kWritten);
}

TEST_F(ScriptedDriveLog, AnEmptyTestLogGivesAFileThatStartsWithTheMarker) {
  WriteBytes(testLog, std::string_view());
  EXPECT_EQ(Save(false).Result, DriveLogResult::kWritten);
  const Bytes file = ReadBytes(tapeLog);
  EXPECT_EQ(file, Expected(false, ""));
  ASSERT_GE(file.size(), veltr::kTapeLogMarker.size());
  EXPECT_EQ(std::string(file.begin(), file.begin() + 51), veltr::kTapeLogMarker);
}

TEST_F(ScriptedDriveLog, ASecondSaveRewritesTheFile) {
  ASSERT_EQ(Save(true).Result, DriveLogResult::kWritten);
  ASSERT_EQ(Save(false).Result, DriveLogResult::kWritten);
  EXPECT_EQ(ReadBytes(tapeLog), Expected(false));
}

TEST_F(ScriptedDriveLog, WhatCannotBeWrittenSendsNothing) {
  std::filesystem::create_directories(folder.Path() / "logs");
  struct Case {
    const char* name;
    std::string testLog;
    std::string tapeLog;
    DriveLogResult result;
    int error;
    bool fileLeft;  // an empty tape log file remains
  };
  const Case kCases[] = {
      {"NoSuchFolder", testLog, folder.File("logfile/tapelog.bin"), DriveLogResult::kNotCreated,
       ENOENT, false},
      {"AFileInPlaceOfTheFolder", testLog, folder.File("templog.txt/tapelog.bin"),
       DriveLogResult::kNotCreated, ENOTDIR, false},
      {"AFolderInPlaceOfTheFile", testLog, folder.File("logs"), DriveLogResult::kNotCreated, EISDIR,
       false},
      {"NoTestLog", folder.File("missing.txt"), folder.File("empty.bin"),
       DriveLogResult::kNoTestLog, ENOENT, true},
      {"NoDriveChosenYet", "", folder.File("none.bin"), DriveLogResult::kNoTestLog, ENOENT, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    bench.script.seen.clear();
    const veltr::DriveLogOutcome outcome = veltr::RetrieveDriveLog(
        {bench.commands, bench.transport, bench.drive}, c.testLog, c.tapeLog, true);
    EXPECT_EQ(outcome.Result, c.result);
    EXPECT_EQ(outcome.Error, c.error) << std::strerror(outcome.Error);
    EXPECT_TRUE(bench.script.seen.empty());
    EXPECT_EQ(std::filesystem::is_regular_file(c.tapeLog), c.fileLeft);
    if (c.fileLeft) {
      EXPECT_EQ(std::filesystem::file_size(c.tapeLog), 0u);
    }
  }
}

TEST(DefaultTapeLogPath, TheProgramsFolderWhenItsLogFolderCanBeWritten) {
  ScratchFolder program;
  const std::string directory = program.Path().string() + "/";
  EXPECT_EQ(veltr::DefaultTapeLogPath(directory, "/home/user/.local/share/veltr"),
            "/home/user/.local/share/veltr/logfile/tapelog.bin");
  std::filesystem::create_directories(program.Path() / "logfile");
  EXPECT_EQ(veltr::DefaultTapeLogPath(directory, "/home/user/.local/share/veltr/"),
            directory + "logfile/tapelog.bin");
}

}  // namespace
}  // namespace veltr_test
