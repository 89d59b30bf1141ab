// The tape command set's routines on scripted answers over the whole request
// path: how each reads what the drive returns, short, empty and malformed
// answers included, and how the waits, exercises and retries behave.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/adapter_status_override.h"
#include "tests/support/tape_command_bench.h"

namespace {

using namespace veltr_test;
using veltr::BlockLengthCheck;
using veltr::OutcomeCategory;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t kUnderrun = 0x12;  // data overrun or underrun
constexpr uint8_t kSelectionTimeout = 0x11;
constexpr uint8_t kStatusBusy = 0x08;
constexpr uint8_t kFill = 0xEE;

Bytes Pattern(size_t size, uint8_t seed = 1) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}

Bytes Text(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// A 255-byte RECEIVE DIAGNOSTIC RESULTS answer with |at|/|value| pairs.
Bytes DiagnosticAnswer(std::initializer_list<std::pair<size_t, uint8_t>> bytes) {
  Bytes answer(255, 0);
  for (const auto& [at, value] : bytes)
    answer[at] = value;
  return answer;
}

size_t CountAt(const DeviceScript& script, uint8_t opcode, const sim::DeviceAddress& address) {
  size_t count = 0;
  for (const SeenCommand& c : script.seen)
    count += c.Cdb[0] == opcode && c.Address == address;
  return count;
}

// ---- ReadData ----

TEST(ReadData, AcceptsOnlyALengthMismatchAndOnlyWhenNotStrict) {
  constexpr uint32_t kRequested = 65536;
  constexpr uint32_t kResidue = kRequested - 512;
  struct Case {
    const char* name;
    DeviceAnswer answer;
    BlockLengthCheck check;
    int32_t status;
    int32_t residue;  // as the sense reports it, accepted or not
    OutcomeCategory category;
  };
  const auto ili = [](uint8_t key, uint8_t flags, uint32_t info) {
    return CheckCondition(FixedSense(key, 0, 0, flags, info, true));
  };
  constexpr auto kResidueOfShortBlock = static_cast<int32_t>(kResidue);
  const Case kCases[] = {
      {"ShortBlock", ili(0x0, kIncorrectLength, kResidue), BlockLengthCheck::kAcceptShorter, 0,
       kResidueOfShortBlock, OutcomeCategory::kIncorrectLength},
      {"ShortBlockStrict", ili(0x0, kIncorrectLength, kResidue), BlockLengthCheck::kStrict, 2,
       kResidueOfShortBlock, OutcomeCategory::kIncorrectLength},
      {"LongerBlock", ili(0x0, kIncorrectLength, static_cast<uint32_t>(-512)),
       BlockLengthCheck::kAcceptShorter, 0, -512, OutcomeCategory::kIncorrectLength},
      {"RecoveredWithMismatch", ili(0x1, kIncorrectLength, kResidue),
       BlockLengthCheck::kAcceptShorter, 0, kResidueOfShortBlock,
       OutcomeCategory::kIncorrectLength},
      {"MediumErrorWithMismatch", ili(0x3, kIncorrectLength, kResidue),
       BlockLengthCheck::kAcceptShorter, 2, kResidueOfShortBlock, OutcomeCategory::kMediumError},
      {"FilemarkWithMismatch", ili(0x0, kFilemark | kIncorrectLength, kRequested),
       BlockLengthCheck::kAcceptShorter, 2, static_cast<int32_t>(kRequested),
       OutcomeCategory::kFilemark},
      {"BlankCheck", CheckCondition(FixedSense(0x8, 0x00, 0x05)), BlockLengthCheck::kAcceptShorter,
       2, 0, OutcomeCategory::kEndOfData},
      // CHECK CONDITION without sense: the sense area keeps its FFh fill.
      {"NoSenseReturned", CheckCondition({}), BlockLengthCheck::kAcceptShorter, 2, 0,
       OutcomeCategory::kOtherSense},
      {"WholeBlock", Good(), BlockLengthCheck::kAcceptShorter, 0, 0, OutcomeCategory::kGood},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TapeBench bench;
    DeviceAnswer answer = c.answer;
    answer.Data = Pattern(512);
    bench.script.On({0x08}, {answer});
    const veltr::CommandOutcome read = bench.commands.ReadData(kRequested, c.check);
    EXPECT_EQ(read.Status, c.status);
    EXPECT_EQ(bench.transport.CommandStatus, c.status);
    EXPECT_EQ(read.Residue, c.residue);
    EXPECT_EQ(read.Category, c.category);
    EXPECT_EQ(
        Bytes(bench.transport.TransferBuffer.begin(), bench.transport.TransferBuffer.begin() + 512),
        Pattern(512));
  }
}

TEST(ReadData, UsesTheCallersBufferAndNeverRunsPastABuffer) {
  TapeBench bench;
  bench.script.On({0x08}, {Good(Pattern(1024, 3))});
  Bytes block(1024, 0);
  EXPECT_EQ(bench.commands.ReadData(1024, BlockLengthCheck::kStrict, block).Status, 0);
  EXPECT_EQ(block, Pattern(1024, 3));
  EXPECT_EQ(bench.transport.TransferBuffer[0], 0);

  // Lengths beyond the buffer are not sent.
  EXPECT_EQ(bench.commands.ReadData(1025, BlockLengthCheck::kStrict, block).Category,
            OutcomeCategory::kNotSent);
  EXPECT_EQ(bench.commands.ReadData(65537, BlockLengthCheck::kStrict).Status, -1);
  EXPECT_EQ(bench.commands.WriteData(65537).Status, -1);
  EXPECT_EQ(bench.commands.DownloadMicrocode(65537).Status, -1);
  EXPECT_EQ(bench.transport.CommandStatus, -1);
  EXPECT_EQ(bench.script.seen.size(), 1u);
}

// ---- Time-outs ----

TEST(ProfileTimeout, ComesFromTheDriveRecord) {
  struct Case {
    int32_t profile;
    uint32_t seen;
  };
  const Case kCases[] = {{45, 45}, {0, 30}, {-1, 108000}, {-7, 30}, {600, 600}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.profile);
    TapeBench bench;
    bench.drive.CommandTimeout = c.profile;
    EXPECT_EQ(bench.commands.WriteFilemarks().Status, 0);
    ASSERT_EQ(bench.script.seen.size(), 1u);
    EXPECT_EQ(bench.script.seen[0].Timeout, c.seen);
  }
}

// ---- SetDataCompression ----

// Mode data of the data compression page: header, 8-byte block descriptor,
// page 0Fh (parameters savable) of |pageLength|, compression byte |dce|.
Bytes CompressionModeData(uint8_t pageLength, uint8_t dce = 0x40) {
  Bytes data(14 + pageLength, 0);
  data[0] = static_cast<uint8_t>(data.size() - 1);
  data[1] = 0x55;
  data[2] = 0x10;
  data[3] = 8;
  data[4] = 0x25;
  data[12] = 0x8F;
  data[13] = pageLength;
  data[14] = dce;
  data[15] = 0x80;
  for (size_t i = 16; i < data.size(); ++i)
    data[i] = static_cast<uint8_t>(i);
  return data;
}

Bytes Selected(Bytes data, uint8_t dce) {
  data[0] = 0;
  data[1] = 0;
  data[12] = 0x0F;
  data[14] = dce;
  return data;
}

TEST(SetDataCompression, SelectsThePageItReadOrNothing) {
  struct Case {
    const char* name;
    DeviceAnswer modeSense;
    bool enable;
    std::optional<Bytes> selected;
  };
  const auto modify = [](Bytes data, size_t at, uint8_t value) {
    data[at] = value;
    return data;
  };
  const Case kCases[] = {
      {"Enable", Good(CompressionModeData(0x0E)), true, Selected(CompressionModeData(0x0E), 0xC0)},
      {"Disable", Good(CompressionModeData(0x0E, 0xC0)), false,
       Selected(CompressionModeData(0x0E, 0xC0), 0x40)},
      {"PageFillsModePageBuffer", Good(CompressionModeData(0x72)), true,
       Selected(CompressionModeData(0x72), 0xC0)},
      {"PageBeyondModePageBuffer", Good(CompressionModeData(0x73)), true, std::nullopt},
      {"ModeSenseFails", CheckCondition(FixedSense(0x5, 0x24, 0x00)), true, std::nullopt},
      {"NoBlockDescriptor", Good(modify(CompressionModeData(0x0E), 3, 0)), true, std::nullopt},
      {"OtherPage", Good(modify(CompressionModeData(0x0E), 12, 0x10)), true, std::nullopt},
      {"PageBeyondTheModeData", Good(modify(CompressionModeData(0x0E), 0, 20)), true, std::nullopt},
      {"EmptyAnswer", Good(), true, std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TapeBench bench;
    bench.script.On({0x1A}, {c.modeSense});
    bench.commands.SetDataCompression(c.enable);
    ASSERT_GE(bench.script.seen.size(), 1u);
    EXPECT_EQ(bench.script.seen[0].Cdb, (Bytes{0x1A, 0x00, 0x0F, 0x00, 0xFF, 0x00}));
    if (!c.selected.has_value()) {
      EXPECT_EQ(bench.script.seen.size(), 1u);
      continue;
    }
    ASSERT_EQ(bench.script.seen.size(), 2u);
    const SeenCommand& select = bench.script.seen[1];
    const uint8_t length = static_cast<uint8_t>(c.selected->size());
    EXPECT_EQ(select.Cdb, (Bytes{0x15, 0x10, 0x00, 0x00, length, 0x00}));
    EXPECT_EQ(select.DataOut, *c.selected);
  }
}

TEST(SetDataCompression, SendsTwentyEightBytesForPageLength0E) {
  TapeBench bench;
  bench.script.On({0x1A}, {Good(CompressionModeData(0x0E))});
  bench.commands.SetDataCompression(true);
  ASSERT_EQ(bench.script.seen.size(), 2u);
  const Bytes& sent = bench.script.seen[1].DataOut;
  ASSERT_EQ(sent.size(), 28u);
  EXPECT_EQ(sent[14] & 0x80, 0x80);
  EXPECT_EQ(sent[12] & 0x80, 0);
  EXPECT_EQ(sent[0], 0);
  EXPECT_EQ(sent[1], 0);
  EXPECT_EQ(sent[3], 8);
}

// ---- UnloadTape ----

TEST(UnloadTape, WaitsWhileTheDriveIsBecomingReady) {
  const DeviceAnswer becoming = CheckCondition(FixedSense(0x2, 0x04, 0x01));
  const DeviceAnswer noTape = CheckCondition(FixedSense(0x2, 0x3A, 0x00));
  Bytes cut = FixedSense(0x2, 0x04, 0x01);
  cut[7] = 5;  // the sense ends before the qualifier
  struct Case {
    const char* name;
    std::vector<DeviceAnswer> unloads;
    std::vector<DeviceAnswer> turs;  // the first answers the opening TEST UNIT READY
    uint64_t slept;
    size_t turCount;
    int32_t result;
  };
  const Case kCases[] = {
      {"BecomingReadyForever", {becoming, Good()}, {Good(), becoming}, 60000, 61, 0},
      {"ReadyAfterThreeSeconds",
       {becoming, Good()},
       {Good(), becoming, becoming, Good()},
       3000,
       4,
       0},
      {"OtherSense", {noTape}, {Good()}, 0, 1, 2},
      {"SenseWithoutQualifier", {CheckCondition(cut), Good()}, {Good()}, 0, 1, 0},
      {"UnloadsAtOnce", {Good()}, {Good()}, 0, 1, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TapeBench bench;
    bench.script.On({0x1B}, c.unloads);
    bench.script.On({0x00}, c.turs);
    EXPECT_EQ(bench.commands.UnloadTape().Status, c.result);
    EXPECT_EQ(bench.stack.clock.SleptMilliseconds(), c.slept);
    EXPECT_EQ(bench.script.Count({0x00}), c.turCount);
    EXPECT_EQ(bench.script.Count({0x1B}), 2u);
    EXPECT_EQ(bench.script.seen.back().Cdb[0], 0x1B);
    EXPECT_EQ(bench.script.seen[0].Cdb[0], 0x00);
  }
}

// ---- RunSelfTest and the buffer exercises ----

TEST(RunSelfTest, PassesOnlyWhenTheDiagnosticPasses) {
  struct Case {
    DeviceAnswer diagnostic;
    int result;
    size_t turs;
  };
  const Case kCases[] = {
      {Good(), veltr::kRoutinePassed, 2},
      {CheckCondition(FixedSense(0x4, 0x40, 0x80)), veltr::kRoutineFailed, 1},
  };
  for (const Case& c : kCases) {
    TapeBench bench;
    bench.script.On({0x1D, 0x04}, {c.diagnostic});
    EXPECT_EQ(bench.commands.RunSelfTest(), c.result);
    EXPECT_EQ(bench.script.Count({0x00}), c.turs);
  }
}

TEST(BufferExercise, StepsPumpsAndStopsAsTold) {
  enum class Which : uint8_t { kWrite, kRead };
  const DeviceAnswer fail = CheckCondition(FixedSense(0x4, 0x44, 0x00));
  struct Case {
    const char* name;
    Which which;
    int32_t kib;
    int abortAtPump;  // 0: never
    std::vector<DeviceAnswer> selfTest;
    std::vector<DeviceAnswer> buffer;
    int result;
    int steps;
    int pumps;
    size_t bufferCommands;
  };
  const Case kCases[] = {
      {"WriteNoBuffer", Which::kWrite, 0, 0, {}, {}, 0, 26, 26, 0},
      {"ReadNoBuffer", Which::kRead, 0, 0, {}, {}, 0, 26, 25, 0},
      {"WriteTwoPerPass", Which::kWrite, 128, 0, {}, {}, 0, 26, 76, 50},
      {"ReadTwoPerPass", Which::kRead, 128, 0, {}, {}, 0, 26, 75, 50},
      {"RoundedDown", Which::kWrite, 127, 0, {}, {}, 0, 26, 51, 25},
      {"NegativeSize", Which::kWrite, -64, 0, {}, {}, 0, 26, 26, 0},
      {"WriteAbortAtFifthPump", Which::kWrite, 128, 5, {}, {}, 6, 3, 7, 4},
      {"ReadAbortAtFirstPump", Which::kRead, 128, 1, {}, {}, 6, 1, 3, 2},
      {"AbortWithoutBuffer", Which::kWrite, 0, 3, {}, {}, 6, 3, 3, 0},
      {"WriteSelfTestFails", Which::kWrite, 128, 0, {fail}, {}, 1, 0, 0, 0},
      {"ThirdBufferCommandFails", Which::kWrite, 128, 0, {}, {Good(), Good(), fail}, 1, 2, 5, 3},
      {"ReadClosingSelfTestFails", Which::kRead, 128, 0, {fail}, {}, 1, 25, 75, 50},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TapeBench bench;
    bench.drive.ExerciseBufferKiB = c.kib;
    if (!c.selfTest.empty()) bench.script.On({0x1D, 0x04}, c.selfTest);
    const uint8_t opcode = c.which == Which::kWrite ? 0x3B : 0x3C;
    if (!c.buffer.empty()) bench.script.On({opcode}, c.buffer);
    CountingPump pump;
    pump.onPump = [&](int call) {
      if (call == c.abortAtPump) bench.runState.AbortRequested = 1;
    };
    veltr::ProgressCounter progress;
    const int result = c.which == Which::kWrite ? bench.commands.WriteBufferExercise(progress, pump)
                                                : bench.commands.ReadBufferExercise(progress, pump);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(progress.Steps(), c.steps);
    EXPECT_EQ(pump.calls, c.pumps);
    EXPECT_EQ(bench.script.Count({opcode}), c.bufferCommands);
    EXPECT_EQ(bench.script.Count({0x00}), 0u);  // no TEST UNIT READY in the exercises
  }
}

// ---- ReadLogParameter13 and the support readers ----

Bytes LogPage(uint8_t page, std::initializer_list<Bytes> parameters) {
  Bytes data = {page, 0, 0, 0};
  for (const Bytes& p : parameters)
    data.insert(data.end(), p.begin(), p.end());
  const size_t length = data.size() - 4;
  data[2] = static_cast<uint8_t>(length >> 8);
  data[3] = static_cast<uint8_t>(length);
  return data;
}

TEST(ReadLogParameter13, ReturnsTheTapeCounterOrWhyNot) {
  const Bytes counter = {0x00, 0x0D, 0x60, 0x04, 0x00, 0x01, 0x86, 0xA0};
  const Bytes other = {0x00, 0x00, 0x60, 0x02, 0x12, 0x34};
  Bytes pastThePage = LogPage(0x30, {other, counter});
  pastThePage[3] -= 1;  // the counter's last value byte lies past the page
  struct Case {
    const char* name;
    DeviceAnswer answer;
    uint8_t haStat;
    int result;
    uint32_t value;
  };
  const Case kCases[] = {
      {"AfterParameterZero", Good(LogPage(0x30, {other, counter})), 0, 0, 100000},
      {"Absent", Good(LogPage(0x30, {other})), 0, 4, 0xDEAD},
      {"EmptyAnswer", Good(), 0, 4, 0xDEAD},
      {"ParameterPastThePage", Good(pastThePage), 0, 4, 0xDEAD},
      {"CheckCondition", CheckCondition(FixedSense(0x5, 0x24, 0x00)), 0, 1, 0xDEAD},
      {"Underrun", Good(LogPage(0x30, {counter})), kUnderrun, 0, 100000},
      {"OtherAdapterError", Good(LogPage(0x30, {counter})), kSelectionTimeout, 1, 0xDEAD},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TapeBench bench;
    HostAdapterStatusOverride adapter(bench.stack, c.haStat);
    bench.script.On({0x4D, 0x00, 0x70}, {c.answer});
    uint32_t value = 0xDEAD;
    EXPECT_EQ(bench.commands.ReadLogParameter13(value), c.result);
    EXPECT_EQ(value, c.value);
  }
}

TEST(SupportReaders, SizeAndResultFollowTheReadersRule) {
  using Reader = int (veltr::TapeCommands::*)(uint32_t&);
  const Bytes page = LogPage(0x33, {Bytes(256, 0x77)});  // page length 0100h
  const DeviceAnswer refused = CheckCondition(FixedSense(0x5, 0x24, 0x00));
  struct Case {
    const char* name;
    Reader reader;
    DeviceAnswer answer;
    uint8_t haStat;
    int result;
    uint32_t size;
    size_t cleared;  // TransferBuffer bytes cleared before the read
  };
  using T = veltr::TapeCommands;
  const Case kCases[] = {
      {"VendorBuffer", &T::ReadVendorBuffer, Good(Pattern(112)), 0, 0, 112, 112},
      {"VendorBufferRefused", &T::ReadVendorBuffer, refused, 0, 1, 112, 112},
      {"VendorBufferUnderrun", &T::ReadVendorBuffer, Good(Pattern(40)), kUnderrun, 0, 112, 112},
      {"VendorBufferAdapterError", &T::ReadVendorBuffer, Good(), kSelectionTimeout, 1, 112, 112},
      {"TapeAlert", &T::ReadTapeAlertLog, Good(Pattern(320)), 0, 0, 320, 320},
      {"TapeAlertRefused", &T::ReadTapeAlertLog, refused, 0, 1, 320, 320},
      {"Page3A", &T::ReadLogPage3A, Good(Pattern(100)), 0, 0, 2048, 2048},
      {"Page3ARefused", &T::ReadLogPage3A, refused, 0, 1, 2048, 2048},
      {"Page33", &T::ReadLogPage33, Good(page), 0, 0, 0x100, 65535},
      {"Page33Refused", &T::ReadLogPage33, refused, 0, 1, 0xDEAD, 65535},
      {"Page33Underrun", &T::ReadLogPage33, Good(page), kUnderrun, 0, 0x100, 65535},
      {"Page33AdapterError", &T::ReadLogPage33, Good(page), kSelectionTimeout, 1, 0xDEAD, 65535},
      {"Page33Empty", &T::ReadLogPage33, Good(), 0, 0, 0, 65535},
      {"Page32", &T::ReadLogPage32, Good(page), 0, 0, 0x100, 65535},
      {"Page3B", &T::ReadLogPage3B, Good(page), 0, 0, 0x100, 65535},
      {"Page3C", &T::ReadLogPage3C, Good(page), 0, 0, 0x100, 65535},
      {"Page3CRefused", &T::ReadLogPage3C, refused, 0, 1, 0xDEAD, 65535},
      {"EmptySection", &T::EmptyLogSection, refused, 0, 0, 0, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TapeBench bench;
    HostAdapterStatusOverride adapter(bench.stack, c.haStat);
    bench.script.On({0x3C}, {c.answer});
    bench.script.On({0x4D}, {c.answer});
    std::fill(bench.transport.TransferBuffer.begin(), bench.transport.TransferBuffer.end(), kFill);
    uint32_t size = 0xDEAD;
    EXPECT_EQ((bench.commands.*c.reader)(size), c.result);
    EXPECT_EQ(size, c.size);
    const std::vector<uint8_t>& buffer = bench.transport.TransferBuffer;
    if (c.cleared > c.answer.Data.size()) {
      EXPECT_EQ(buffer[c.cleared - 1], 0);
    }
    EXPECT_EQ(buffer[c.cleared], kFill);
  }
}

TEST(Readers, ClearWhatTheyFillBeforeReading) {
  struct Case {
    const char* name;
    std::function<void(veltr::TapeCommands&)> read;
    size_t cleared;
  };
  const Case kCases[] = {
      {"ModeSense",
       [](veltr::TapeCommands& t) { (void)t.ModeSense(veltr::ModePageControl::kCurrent, 0); }, 255},
      {"ErrorCounters",
       [](veltr::TapeCommands& t) {
         (void)t.ReadErrorCounters(veltr::ErrorCounterPass::kAfterRead);
       },
       100},
      {"Buffer3", [](veltr::TapeCommands& t) { t.ReadBuffer3(); }, 2048},
      {"LogParameter13",
       [](veltr::TapeCommands& t) {
         uint32_t value = 0;
         (void)t.ReadLogParameter13(value);
       },
       65535},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TapeBench bench;
    bench.script.On({0x1A}, {Good({1, 2, 3, 4})});
    bench.script.On({0x4D}, {Good({1, 2, 3, 4})});
    bench.script.On({0x3C}, {Good({1, 2, 3, 4})});
    std::vector<uint8_t>& buffer = bench.transport.TransferBuffer;
    std::fill(buffer.begin(), buffer.end(), kFill);
    c.read(bench.commands);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 4), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(buffer[4], 0);
    EXPECT_EQ(buffer[c.cleared - 1], 0);
    EXPECT_EQ(buffer[c.cleared], kFill);
  }
}

// ---- The drive's memory ----

TEST(ReadDriveWords, SendsOnePairPerWordAndFillsTransferBuffer) {
  TapeBench bench;
  bench.script.On({0x1C}, {Good(DiagnosticAnswer({{8, 0xAA}, {9, 0xBB}})),
                           Good(DiagnosticAnswer({{8, 0xCC}, {9, 0xDD}}))});
  std::vector<uint8_t>& buffer = bench.transport.TransferBuffer;
  std::fill(buffer.begin(), buffer.end(), kFill);
  bench.commands.ReadDriveWords(0, 2);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 5), (Bytes{0xAA, 0xBB, 0xCC, 0xDD, kFill}));
  ASSERT_EQ(bench.script.seen.size(), 4u);
  EXPECT_EQ(bench.script.seen[0].DataOut, (Bytes{0x41, 0xA1, 0x61, 0x02, 0x00, 0x00, 0, 0}));
  EXPECT_EQ(bench.script.seen[2].DataOut, (Bytes{0x41, 0xA1, 0x61, 0x02, 0x02, 0x00, 0, 0}));
}

TEST(ReadDriveWords, FailedAnswersGiveZerosAndEmptyRangesSendNothing) {
  TapeBench bench;
  bench.script.On({0x1C}, {Good(DiagnosticAnswer({{8, 0xAA}, {9, 0xBB}})),
                           CheckCondition(FixedSense(0x5, 0x24, 0x00)),
                           Good(DiagnosticAnswer({{8, 0xCC}, {9, 0xDD}}))});
  std::vector<uint8_t>& buffer = bench.transport.TransferBuffer;
  std::fill(buffer.begin(), buffer.end(), kFill);
  bench.commands.ReadDriveWords(0xF780, 0xF785);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 7),
            (Bytes{0xAA, 0xBB, 0x00, 0x00, 0xCC, 0xDD, kFill}));

  const size_t sent = bench.script.seen.size();
  bench.commands.ReadDriveWords(0xF782, 0xF780);
  EXPECT_EQ(bench.script.seen.size(), sent);
}

TEST(ReadDriveWords, StopsWhenTransferBufferIsFull) {
  TapeBench bench;
  bench.script.On({0x1C}, {Good(DiagnosticAnswer({{8, 0x11}, {9, 0x22}}))});
  bench.commands.ReadDriveWords(0, 0xFFFFFFFF);
  EXPECT_EQ(bench.script.Count({0x1C}), veltr::kTransferBufferSize / 2);
  EXPECT_EQ(bench.transport.TransferBuffer.back(), 0x22);
}

TEST(ReadDriveCounter, ReadsTwoOrThreeBytesOrReportsMinusOne) {
  const DeviceAnswer refused = CheckCondition(FixedSense(0x5, 0x24, 0x00));
  const DeviceAnswer first = Good(DiagnosticAnswer({{8, 0x01}, {9, 0x02}}));
  const DeviceAnswer second = Good(DiagnosticAnswer({{8, 0x03}, {9, 0xFF}}));
  struct Case {
    const char* name;
    veltr::CounterWidth width;
    std::vector<DeviceAnswer> sends, receives;
    bool ok;
    int32_t value;
    int32_t status;
    size_t commands;
  };
  const Case kCases[] = {
      {"TwoBytes", veltr::CounterWidth::kTwoBytes, {}, {first}, true, 0x0102, 0, 2},
      {"ThreeBytes", veltr::CounterWidth::kThreeBytes, {}, {first, second}, true, 0x010203, 0, 4},
      {"FirstSendFails", veltr::CounterWidth::kTwoBytes, {refused}, {first}, false, -1, 2, 1},
      {"SecondSendFails",
       veltr::CounterWidth::kThreeBytes,
       {Good(), refused},
       {first},
       false,
       -1,
       2,
       3},
      {"ReceiveFails", veltr::CounterWidth::kTwoBytes, {}, {refused}, false, -1, 2, 2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TapeBench bench;
    if (!c.sends.empty()) bench.script.On({0x1D}, c.sends);
    bench.script.On({0x1C}, c.receives);
    int32_t value = 7;
    EXPECT_EQ(bench.commands.ReadDriveCounter(kGivenDrive, c.width, 0xF780, value), c.ok);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(bench.commands.LastOutcome().Status, c.status);
    EXPECT_EQ(bench.script.seen.size(), c.commands);
  }
}

TEST(ReadDiagnosticByte, TakesByteFourOfTheAnswer) {
  const DeviceAnswer refused = CheckCondition(FixedSense(0x5, 0x24, 0x00));
  struct Case {
    const char* name;
    DeviceAnswer send, receive;
    bool ok;
    uint8_t byte;
    int32_t status;
    size_t commands;
  };
  const Case kCases[] = {
      {"Read", Good(), Good(DiagnosticAnswer({{4, 0x5A}})), true, 0x5A, 0, 2},
      {"ShortAnswer", Good(), Good({1, 2, 3}), true, 0x00, 0, 2},
      {"SendFails", refused, Good(DiagnosticAnswer({{4, 0x5A}})), false, 0x77, 2, 1},
      {"ReceiveFails", Good(), refused, false, 0x77, 2, 2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TapeBench bench;
    bench.script.On({0x1D}, {c.send});
    bench.script.On({0x1C}, {c.receive});
    uint8_t byte = 0x77;
    EXPECT_EQ(bench.commands.ReadDiagnosticByte(kGivenDrive, byte), c.ok);
    EXPECT_EQ(byte, c.byte);
    EXPECT_EQ(bench.commands.LastOutcome().Status, c.status);
    EXPECT_EQ(bench.script.seen.size(), c.commands);
  }
}

// ---- Identity ----

std::string Str(const char* text) {
  return text;
}

TEST(ReadIdentity, FromTheDriveFromStoredDataOrNotAtAll) {
  struct Case {
    const char* name;
    veltr::DriveAddress address;
    DeviceAnswer answer;
    int result;
    std::string vendor, product, revision;
  };
  Bytes inquiry(128, 0);
  const std::string names = "XR      DDS4-DRIVE      1.10";
  std::copy(names.begin(), names.end(), inquiry.begin() + 8);
  Bytes shortInquiry(inquiry.begin(), inquiry.begin() + 20);
  const Case kCases[] = {
      {"FromTheDrive", kGivenDrive, Good(inquiry), 0, "XR      ", "DDS4-DRIVE      ", "1.10"},
      {"ShortAnswer", kGivenDrive, Good(shortInquiry), 0, "XR      ", "DDS4", ""},
      {"Unreachable", kUnreachableDrive, Good(inquiry), 32, "XR", "DDS3-DRIVE", "1.04"},
      {"NoDevice", kNoDrive, Good(inquiry), -1, "old", "old", "old"},
      {"Refused", kGivenDrive, CheckCondition(FixedSense(0x5, 0x24, 0x00)), -1, "old", "old",
       "old"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The stored INQUIRY data differs from the live answer.
    TapeBench bench([](DeviceScript& script) {
      static constexpr char kStored[] =
          "XR\0\0\0\0\0\0DDS3-DRIVE\0\0\0\0\0\0"
          "1.04";
      script.inquiry = {};
      script.inquiry[0] = 0x01;
      std::copy(kStored, kStored + sizeof(kStored) - 1, script.inquiry.begin() + 8);
    });
    bench.script.On({0x12}, {c.answer});
    std::snprintf(bench.commands.InquiryVendor.data(), veltr::kInquiryVendorSize, "old");
    std::snprintf(bench.commands.InquiryProduct.data(), veltr::kInquiryProductSize, "old");
    std::snprintf(bench.commands.InquiryRevision.data(), veltr::kInquiryRevisionSize, "old");
    EXPECT_EQ(bench.commands.ReadIdentity(c.address), c.result);
    EXPECT_EQ(Str(bench.commands.InquiryVendor.data()), c.vendor);
    EXPECT_EQ(Str(bench.commands.InquiryProduct.data()), c.product);
    EXPECT_EQ(Str(bench.commands.InquiryRevision.data()), c.revision);
    EXPECT_EQ(bench.commands.InquiryVendor.back(), '\0');
    EXPECT_EQ(bench.commands.InquiryProduct.back(), '\0');
    EXPECT_EQ(bench.commands.InquiryRevision.back(), '\0');
  }
}

TEST(VendorPageText, ProductCodeAndServoRevision) {
  Bytes c0(94, 0);
  c0[1] = 0xC0;
  c0[3] = 90;
  const std::string code = "CODE= 0x00030007";
  std::copy(code.begin(), code.end(), c0.begin() + 70);
  Bytes c1(25, 0);
  c1[1] = 0xC1;
  c1[3] = 21;
  const std::string servo = "SRV= A1.2";
  std::copy(servo.begin(), servo.end(), c1.begin() + 6);
  Bytes noEquals = c1;
  noEquals[9] = ' ';
  enum class Page : uint8_t { kProductCode, kServo };
  struct Case {
    const char* name;
    Page page;
    veltr::DriveAddress address;
    DeviceAnswer answer;
    bool ok;
    std::string text;
    int32_t status;
  };
  const Case kCases[] = {
      {"ProductCode", Page::kProductCode, kGivenDrive, Good(c0), true, "0x00030007", 0},
      {"ServoRevision", Page::kServo, kGivenDrive, Good(c1), true, "A1.2", 0},
      {"ServoPageAsked, ProductPageAnswered", Page::kServo, kGivenDrive, Good(c0), false, "", 0},
      {"NoEquals", Page::kServo, kGivenDrive, Good(noEquals), false, "", 0},
      {"EmptyAnswer", Page::kProductCode, kGivenDrive, Good(), false, "", 0},
      {"Refused", Page::kProductCode, kGivenDrive, CheckCondition(FixedSense(0x5, 0x24, 0x00)),
       false, "", 2},
      {"NoDevice", Page::kServo, kNoDrive, Good(c1), false, "", -1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TapeBench bench;
    bench.script.On({0x12}, {c.answer});
    std::string text = "stale";
    const bool ok = c.page == Page::kProductCode
                        ? bench.commands.ReadProductCode(c.address, text)
                        : bench.commands.ReadServoRevision(c.address, text);
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(bench.commands.LastOutcome().Status, c.status);
  }
}

TEST(ReadSerialNumber, BuildsTheSerialAndRetriesOnceAfterCheckCondition) {
  const DeviceAnswer attention = CheckCondition(FixedSense(0x6, 0x29, 0x00));
  struct Case {
    const char* name;
    const char* productCode;
    std::vector<DeviceAnswer> answers;
    bool ok;
    std::string serial;  // "keep": untouched
    int32_t status;
    size_t turs;
    size_t reads;
  };
  const Case kCases[] = {
      {"AllDigits", "", {Good(Text("1234567"))}, true, "xxx1234567", 0, 0, 1},
      {"LetterAtByte6", "", {Good(Text("123456A"))}, true, "xxxx123456", 0, 0, 1},
      {"NothingStored", "", {Good({'1', '2', '3', 0xFF, '5', '6', '7'})}, false, "keep", 0, 0, 1},
      {"ShortAnswer", "", {Good(Text("12"))}, true, "xxxx12", 0, 0, 1},
      {"RetriedAfterCheckCondition",
       "",
       {attention, Good(Text("7654321"))},
       true,
       "xxx7654321",
       0,
       1,
       2},
      {"CheckConditionTwice", "", {attention}, false, "keep", 2, 1, 2},
      {"Busy", "", {DeviceAnswer{kStatusBusy, {}, {}}}, false, "keep", kStatusBusy, 0, 1},
      {"LongLocation", "0x00030007", {Good(Text("AB12345678"))}, true, "AB12345678", 0, 0, 1},
      {"LongLocationKeepsFF",
       "0x00030007",
       {Good({0xFF, 'B', '1', '2', '3', '4', '5', '6', '7', '8'})},
       true,
       std::string("\xFF"
                   "B12345678"),
       0,
       0,
       1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TapeBench bench;
    std::snprintf(bench.drive.ProductCode, sizeof(bench.drive.ProductCode), "%s", c.productCode);
    bench.script.On({0x3C}, c.answers);
    std::string serial = "keep";
    EXPECT_EQ(bench.commands.ReadSerialNumber(kGivenDrive, serial), c.ok);
    EXPECT_EQ(serial, c.serial);
    EXPECT_EQ(bench.commands.LastOutcome().Status, c.status);
    EXPECT_EQ(CountAt(bench.script, 0x00, kGivenDriveAt), c.turs);
    EXPECT_EQ(CountAt(bench.script, 0x3C, kGivenDriveAt), c.reads);
    EXPECT_EQ(bench.script.seen.size(), c.turs + c.reads);  // nothing to the current drive
  }
}

}  // namespace
