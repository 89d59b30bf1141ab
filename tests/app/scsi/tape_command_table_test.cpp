// The command table on the wire: every routine of the tape command set runs
// over the whole request path to recording devices that answer GOOD with
// plausible data, and what reaches the devices (address, CDB bytes, transfer
// length, direction, time-out, and the parameter data sent) is compared with
// the table below, written out byte by byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/tape_command_bench.h"

namespace {

using namespace veltr_test;
using veltr::TapeCommands;
using Bytes = std::vector<uint8_t>;
using Dir = sim::DataDirection;

enum class At : uint8_t { kCurrent, kGiven };

// One command as the drive should see it.
struct Wire {
  At at = At::kCurrent;
  Bytes cdb;
  size_t length = 0;
  Dir direction = Dir::kNone;
  uint32_t timeout = 0;
  Bytes dataOut = {};  // compared when not empty
};

struct Row {
  std::string name;
  std::function<int(TapeBench&)> run;
  int result = 0;
  std::vector<Wire> wire;
  std::function<void(TapeBench&)> setup = nullptr;
};

std::vector<Wire> Repeat(size_t count, const Wire& wire) {
  return std::vector<Wire>(count, wire);
}

std::vector<Wire> Join(std::initializer_list<std::vector<Wire>> parts) {
  std::vector<Wire> all;
  for (const auto& part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Plausible answers.
const Bytes kCompressionModeData = [] {
  Bytes data(28, 0);
  data[0] = 27;     // mode data length
  data[1] = 0x55;   // medium type
  data[2] = 0x10;   // buffered mode
  data[3] = 8;      // block descriptor length
  data[4] = 0x25;   // density code
  data[12] = 0x8F;  // parameters savable, page 0Fh
  data[13] = 0x0E;
  data[14] = 0x40;  // compression capable, not enabled
  data[15] = 0x80;
  return data;
}();

// What MODE SELECT carries for it with compression enabled.
const Bytes kCompressionSelected = [] {
  Bytes data = kCompressionModeData;
  data[0] = 0;
  data[1] = 0;
  data[12] = 0x0F;
  data[14] = 0xC0;
  return data;
}();

Bytes Page(size_t size, std::initializer_list<std::pair<size_t, std::string>> texts,
           std::initializer_list<std::pair<size_t, uint8_t>> bytes) {
  Bytes page(size, 0);
  for (const auto& [at, text] : texts)
    std::copy(text.begin(), text.end(), page.begin() + at);
  for (const auto& [at, value] : bytes)
    page[at] = value;
  return page;
}

void ScriptPlausibleAnswers(DeviceScript& script) {
  script.On({0x1A, 0x00, 0x0F}, {Good(kCompressionModeData)});
  script.On({0x12, 0x00}, {Good(Page(128, {{8, "XR      DDS4-DRIVE      1.10"}}, {{0, 0x01}}))});
  script.On({0x12, 0x01, 0xC0}, {Good(Page(94, {{73, "= 0x00030007"}}, {{1, 0xC0}, {3, 90}}))});
  script.On({0x12, 0x01, 0xC1}, {Good(Page(25, {{5, "= 1.23.4X"}}, {{1, 0xC1}, {3, 21}}))});
  script.On({0x3C, 0x01, 0x01, 0x00, 0x01, 0x84}, {Good(Page(7, {{0, "1234567"}}, {}))});
  script.On({0x3C, 0x01, 0x01, 0x00, 0x01, 0xD1}, {Good(Page(10, {{0, "AB12345678"}}, {}))});
  script.On({0x1C}, {Good(Page(255, {}, {{4, 0x5A}, {8, 0x12}, {9, 0x34}}))});
  script.On({0x4D, 0x00, 0x70}, {Good({0x30, 0, 0, 8, 0x00, 0x0D, 0x00, 4, 0, 0, 0x01, 0x2C})});
}

std::vector<Row> GoldenRows() {
  const Wire tur{At::kCurrent, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 0, Dir::kOut, 10};
  const Wire selfTest{At::kCurrent, {0x1D, 0x04, 0x00, 0x00, 0x00, 0x00}, 0, Dir::kOut, 120};
  const Wire unload{At::kCurrent, {0x1B, 0x00, 0x00, 0x00, 0x00, 0x00}, 0, Dir::kIn, 108000};
  const Wire writeBuffer{At::kCurrent,
                         {0x3B, 0x02, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00},
                         65536,
                         Dir::kOut,
                         120};
  const Wire readBuffer{At::kCurrent,
                        {0x3C, 0x02, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00},
                        65536,
                        Dir::kIn,
                        120};
  auto logSense = [](uint8_t page, uint8_t lengthHigh, uint8_t lengthLow, size_t length,
                     uint32_t timeout) {
    return Wire{At::kCurrent,
                {0x4D, 0x00, page, 0x00, 0x00, 0x00, 0x00, lengthHigh, lengthLow, 0x00},
                length,
                Dir::kIn,
                timeout};
  };
  auto memoryRead = [](At at, uint8_t low, uint8_t high, uint32_t timeout, Bytes receive) {
    return std::vector<Wire>{{at,
                              {0x1D, 0x01, 0x00, 0x00, 0x08, 0x00},
                              8,
                              Dir::kOut,
                              timeout,
                              {0x41, 0xA1, 0x61, 0x02, low, high, 0x00, 0x00}},
                             {at, std::move(receive), 255, Dir::kIn, timeout}};
  };
  const Bytes wordsReceive = {0x1C, 0x00, 0x00, 0x00, 0xFF, 0x00};
  const Bytes counterReceive = {0x1C, 0x00, 0x00, 0xFF, 0x00, 0x00};
  auto status = [](TapeBench& b) { return static_cast<int>(b.transport.CommandStatus); };
  uint32_t size = 0;
  std::string text;
  int32_t value = 0;
  uint8_t byte = 0;

  return {
      {"TestUnitReady", [](TapeBench& b) { return b.commands.TestUnitReady().Status; }, 0, {tur}},
      {"Rewind",
       [](TapeBench& b) { return b.commands.Rewind().Status; },
       0,
       {{At::kCurrent, {0x01, 0x00, 0x00, 0x00, 0x00, 0x00}, 0, Dir::kOut, 45}}},
      {"RewindWithProfileTimeoutZero",
       [](TapeBench& b) { return b.commands.Rewind().Status; },
       0,
       {{At::kCurrent, {0x01, 0x00, 0x00, 0x00, 0x00, 0x00}, 0, Dir::kOut, 30}},
       [](TapeBench& b) { b.drive.CommandTimeout = 0; }},
      {"LocateToStart",
       [](TapeBench& b) { return b.commands.LocateToStart().Status; },
       0,
       {{At::kCurrent,
         {0x2B, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
         0,
         Dir::kOut,
         45}}},
      {"WriteFilemarks",
       [](TapeBench& b) { return b.commands.WriteFilemarks().Status; },
       0,
       {{At::kCurrent, {0x10, 0x00, 0x00, 0x00, 0x00, 0x00}, 0, Dir::kIn, 45}}},
      {"WriteData32768",
       [](TapeBench& b) { return b.commands.WriteData(32768).Status; },
       0,
       {{At::kCurrent, {0x0A, 0x00, 0x00, 0x80, 0x00, 0x00}, 32768, Dir::kOut, 45}}},
      {"ReadDataStrict65536",
       [](TapeBench& b) {
         return b.commands.ReadData(65536, veltr::BlockLengthCheck::kStrict).Status;
       },
       0,
       {{At::kCurrent, {0x08, 0x00, 0x01, 0x00, 0x00, 0x00}, 65536, Dir::kIn, 45}}},
      {"ReadDataAcceptShorter512",
       [](TapeBench& b) {
         return b.commands.ReadData(512, veltr::BlockLengthCheck::kAcceptShorter).Status;
       },
       0,
       {{At::kCurrent, {0x08, 0x00, 0x00, 0x02, 0x00, 0x00}, 512, Dir::kIn, 45}}},
      {"ModeSenseCurrentPage0F",
       [](TapeBench& b) {
         return b.commands.ModeSense(veltr::ModePageControl::kCurrent, 0x0F).Result;
       },
       1,
       {{At::kCurrent, {0x1A, 0x00, 0x0F, 0x00, 0xFF, 0x00}, 255, Dir::kIn, 30}}},
      {"ModeSenseChangeableAllPages",
       [](TapeBench& b) {
         return b.commands.ModeSense(veltr::ModePageControl::kChangeable, 0x3F).Result;
       },
       1,
       {{At::kCurrent, {0x1A, 0x00, 0x7F, 0x00, 0xFF, 0x00}, 255, Dir::kIn, 30}}},
      {"ModeSensePage0",
       [status](TapeBench& b) {
         b.commands.ModeSensePage0();
         return status(b);
       },
       0,
       {{At::kCurrent, {0x1A, 0x00, 0x00, 0x00, 0xFF, 0x00}, 255, Dir::kIn, 30}}},
      {"SetDataCompressionOn",
       [status](TapeBench& b) {
         b.commands.SetDataCompression(true);
         return status(b);
       },
       0,
       {{At::kCurrent, {0x1A, 0x00, 0x0F, 0x00, 0xFF, 0x00}, 255, Dir::kIn, 30},
        {At::kCurrent,
         {0x15, 0x10, 0x00, 0x00, 0x1C, 0x00},
         28,
         Dir::kOut,
         30,
         kCompressionSelected}}},
      {"UnloadTape",
       [](TapeBench& b) { return b.commands.UnloadTape().Status; },
       0,
       {tur, unload, unload}},
      {"RunSelfTest",
       [](TapeBench& b) { return b.commands.RunSelfTest(); },
       0,
       {tur, selfTest, tur}},
      {"WriteBufferExercise",
       [](TapeBench& b) {
         CountingPump pump;
         veltr::ProgressCounter progress;
         return b.commands.WriteBufferExercise(progress, pump);
       },
       0, Join({{selfTest}, Repeat(50, writeBuffer)})},
      {"ReadBufferExercise",
       [](TapeBench& b) {
         CountingPump pump;
         veltr::ProgressCounter progress;
         return b.commands.ReadBufferExercise(progress, pump);
       },
       0, Join({Repeat(50, readBuffer), {selfTest}})},
      {"ErrorCountersAfterWrite",
       [](TapeBench& b) {
         return b.commands.ReadErrorCounters(veltr::ErrorCounterPass::kAfterWrite).Status;
       },
       0,
       {logSense(0x74, 0x00, 0x64, 100, 30)}},
      {"ErrorCountersAfterRead",
       [](TapeBench& b) {
         return b.commands.ReadErrorCounters(veltr::ErrorCounterPass::kAfterRead).Status;
       },
       0,
       {logSense(0x75, 0x00, 0x64, 100, 30)}},
      {"ReadLogParameter13",
       [](TapeBench& b) {
         uint32_t counter = 0;
         return b.commands.ReadLogParameter13(counter);
       },
       0,
       {logSense(0x70, 0xFF, 0xFF, 65535, 120)}},
      {"ReadDriveWordsF780ToF782",
       [status](TapeBench& b) {
         b.commands.ReadDriveWords(0xF780, 0xF782);
         return status(b);
       },
       0,
       Join({memoryRead(At::kCurrent, 0x80, 0xF7, 120, wordsReceive),
             memoryRead(At::kCurrent, 0x82, 0xF7, 120, wordsReceive)})},
      {"ReadBuffer3",
       [status](TapeBench& b) {
         b.commands.ReadBuffer3();
         return status(b);
       },
       0,
       {{At::kCurrent,
         {0x3C, 0x02, 0x03, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00},
         2048,
         Dir::kIn,
         120}}},
      {"ReadVendorBuffer",
       [size](TapeBench& b) mutable { return b.commands.ReadVendorBuffer(size); },
       0,
       {{At::kCurrent,
         {0x3C, 0x01, 0x01, 0x00, 0x02, 0x90, 0x00, 0x00, 0x70, 0x00},
         112,
         Dir::kIn,
         120}}},
      {"ReadTapeAlertLog",
       [size](TapeBench& b) mutable { return b.commands.ReadTapeAlertLog(size); },
       0,
       {logSense(0x6E, 0x01, 0x40, 320, 120)}},
      {"ReadLogPage33",
       [size](TapeBench& b) mutable { return b.commands.ReadLogPage33(size); },
       0,
       {logSense(0x33, 0xFF, 0xFF, 65535, 120)}},
      {"ReadLogPage32",
       [size](TapeBench& b) mutable { return b.commands.ReadLogPage32(size); },
       0,
       {logSense(0x32, 0xFF, 0xFF, 65535, 120)}},
      {"ReadLogPage3B",
       [size](TapeBench& b) mutable { return b.commands.ReadLogPage3B(size); },
       0,
       {logSense(0x3B, 0xFF, 0xFF, 65535, 120)}},
      {"ReadLogPage3C",
       [size](TapeBench& b) mutable { return b.commands.ReadLogPage3C(size); },
       0,
       {logSense(0x3C, 0xFF, 0xFF, 65535, 120)}},
      {"ReadLogPage3A",
       [size](TapeBench& b) mutable { return b.commands.ReadLogPage3A(size); },
       0,
       {logSense(0x3A, 0x08, 0x00, 2048, 120)}},
      {"ReadCumulativeLogPage03h",
       [](TapeBench& b) { return b.commands.ReadCumulativeLogPage(0x03).Status; },
       0,
       {logSense(0x43, 0xFF, 0xFF, 65535, 30)}},
      {"ReadCumulativeLogPageKeepsSixBits",
       [](TapeBench& b) { return b.commands.ReadCumulativeLogPage(0xCC).Status; },
       0,
       {logSense(0x4C, 0xFF, 0xFF, 65535, 30)}},
      {"ReadUnitSerialPage",
       [](TapeBench& b) { return b.commands.ReadUnitSerialPage().Status; },
       0,
       {{At::kCurrent, {0x12, 0x01, 0x80, 0x00, 0xFF, 0x00}, 255, Dir::kIn, 10}}},
      {"EmptyLogSection",
       [size](TapeBench& b) mutable { return b.commands.EmptyLogSection(size); },
       0,
       {}},
      {"DownloadMicrocode300",
       [](TapeBench& b) { return b.commands.DownloadMicrocode(300).Status; },
       0,
       {{At::kCurrent,
         {0x3B, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0x2C, 0x00},
         300,
         Dir::kOut,
         60}}},
      {"DownloadMicrocode65536",
       [](TapeBench& b) { return b.commands.DownloadMicrocode(65536).Status; },
       0,
       {{At::kCurrent,
         {0x3B, 0x04, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00},
         65536,
         Dir::kOut,
         60}}},
      {"DownloadMicrocodeEmpty",
       [](TapeBench& b) { return b.commands.DownloadMicrocode(0).Status; },
       0,
       {{At::kCurrent,
         {0x3B, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
         0,
         Dir::kOut,
         60}}},
      {"ReadIdentity",
       [](TapeBench& b) { return b.commands.ReadIdentity(kGivenDrive); },
       0,
       {{At::kGiven, {0x12, 0x00, 0x00, 0x00, 0x80, 0x00}, 128, Dir::kIn, 10}}},
      {"ReadProductCode",
       [text](TapeBench& b) mutable {
         return static_cast<int>(b.commands.ReadProductCode(kGivenDrive, text));
       },
       1,
       {{At::kGiven, {0x12, 0x01, 0xC0, 0x00, 0x5E, 0x00}, 94, Dir::kIn, 10}}},
      {"ReadServoRevision",
       [text](TapeBench& b) mutable {
         return static_cast<int>(b.commands.ReadServoRevision(kGivenDrive, text));
       },
       1,
       {{At::kGiven, {0x12, 0x01, 0xC1, 0x00, 0x19, 0x00}, 25, Dir::kIn, 10}}},
      {"ReadSerialNumberAt184h",
       [text](TapeBench& b) mutable {
         return static_cast<int>(b.commands.ReadSerialNumber(kGivenDrive, text));
       },
       1,
       {{At::kGiven,
         {0x3C, 0x01, 0x01, 0x00, 0x01, 0x84, 0x00, 0x00, 0x07, 0x00},
         7,
         Dir::kIn,
         10}}},
      {"ReadSerialNumberAt1D1h",
       [text](TapeBench& b) mutable {
         return static_cast<int>(b.commands.ReadSerialNumber(kGivenDrive, text));
       },
       1,
       {{At::kGiven,
         {0x3C, 0x01, 0x01, 0x00, 0x01, 0xD1, 0x00, 0x00, 0x0A, 0x00},
         10,
         Dir::kIn,
         10}},
       [](TapeBench& b) { std::snprintf(b.drive.ProductCode, 11, "0x00030007"); }},
      {"ReadDiagnosticByteReceives00FF",
       [byte](TapeBench& b) mutable {
         return static_cast<int>(b.commands.ReadDiagnosticByte(kGivenDrive, byte));
       },
       1,
       {{At::kGiven,
         {0x1D, 0x01, 0x00, 0x00, 0x08, 0x00},
         8,
         Dir::kOut,
         10,
         {0x4B, 0xA1, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {At::kGiven, {0x1C, 0x00, 0x00, 0x00, 0xFF, 0x00}, 255, Dir::kIn, 10}}},
      {"ReadDriveCounterTwoBytesReceivesFF00",
       [value](TapeBench& b) mutable {
         return static_cast<int>(b.commands.ReadDriveCounter(
             kGivenDrive, veltr::CounterWidth::kTwoBytes, 0xF79B, value));
       },
       1, memoryRead(At::kGiven, 0x9B, 0xF7, 10, counterReceive)},
      {"ReadDriveCounterThreeBytes",
       [value](TapeBench& b) mutable {
         return static_cast<int>(b.commands.ReadDriveCounter(
             kGivenDrive, veltr::CounterWidth::kThreeBytes, 0xF780, value));
       },
       1,
       Join({memoryRead(At::kGiven, 0x80, 0xF7, 10, counterReceive),
             memoryRead(At::kGiven, 0x82, 0xF7, 10, counterReceive)})},
  };
}

const char* DirectionName(Dir direction) {
  switch (direction) {
    case Dir::kNone:
      return "none";
    case Dir::kIn:
      return "in";
    case Dir::kOut:
      return "out";
  }
  return "?";
}

TEST(TapeCommandTable, EveryRoutineSendsItsListedCommands) {
  for (const Row& row : GoldenRows()) {
    SCOPED_TRACE(row.name);
    TapeBench bench;
    ScriptPlausibleAnswers(bench.script);
    if (row.setup) row.setup(bench);
    EXPECT_EQ(row.run(bench), row.result);
    const std::vector<SeenCommand>& seen = bench.script.seen;
    ASSERT_EQ(seen.size(), row.wire.size());
    for (size_t i = 0; i < seen.size(); ++i) {
      SCOPED_TRACE("command " + std::to_string(i));
      const Wire& expected = row.wire[i];
      const sim::DeviceAddress where =
          expected.at == At::kCurrent ? kCurrentDriveAt : kGivenDriveAt;
      EXPECT_EQ(seen[i].Address, where);
      EXPECT_EQ(seen[i].Cdb, expected.cdb);
      EXPECT_EQ(seen[i].Length, expected.length);
      EXPECT_STREQ(DirectionName(seen[i].Direction), DirectionName(expected.direction));
      EXPECT_EQ(seen[i].Timeout, expected.timeout);
      if (!expected.dataOut.empty()) {
        EXPECT_EQ(seen[i].DataOut, expected.dataOut);
      }
    }
  }
}

// Given-address routines leave the current drive's block and result word
// alone; current-drive routines report through them.
TEST(TapeCommandTable, GivenAddressRoutinesKeepTheSharedResultWord) {
  TapeBench bench;
  ScriptPlausibleAnswers(bench.script);
  bench.script.On({0x00}, {DeviceAnswer{sim::kStatusBusy, {}, {}}, Good()});
  ASSERT_EQ(bench.commands.TestUnitReady().Status, sim::kStatusBusy);
  bench.transport.CommandBlock.Srb.SRB_Target = 0x42;
  std::string text;
  EXPECT_EQ(bench.commands.ReadIdentity(kGivenDrive), veltr::kIdentityRead);
  EXPECT_TRUE(bench.commands.ReadProductCode(kGivenDrive, text));
  EXPECT_EQ(bench.commands.LastOutcome().Status, 0);
  EXPECT_EQ(bench.transport.CommandStatus, sim::kStatusBusy);
  EXPECT_EQ(+bench.transport.CommandBlock.Srb.SRB_Target, 0x42);

  EXPECT_EQ(bench.commands.TestUnitReady().Status, 0);
  EXPECT_EQ(bench.transport.CommandStatus, 0);
  EXPECT_EQ(+bench.transport.CommandBlock.Srb.SRB_Target, kCurrentDriveAt.Target);
}

}  // namespace
