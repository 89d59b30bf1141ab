// The emulated XR DDS drive's identity and service side: INQUIRY and its
// vital product data, serial numbers, usage counters in memory and in
// buffer 3, the diagnostic pages, buffers, firmware download and log pages;
// and hostile CDBs.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "sim/device_factory.h"
#include "sim/xr_firmware_image.h"
#include "tests/sim/sim_test_support.h"
#include "tests/sim/xr_drive_fixture.h"

namespace sim {
namespace {

using namespace sim_test;

// ---- Identity ----

// The text the program takes from a vital product data page: after the
// first "=" at or after |from|, two bytes on, at most |most| characters up
// to a NUL; nullopt when there is no "=".
std::optional<std::string> TextAfterEquals(const std::vector<uint8_t>& page, size_t from,
                                           size_t most) {
  // The scan ends at the first "=": the function returns from inside the loop, with an empty text
  // when a NUL or the end of the page comes straight away, so a later "=" is not looked at.
  for (size_t i = from; i < page.size(); ++i) {
    if (page[i] != '=') continue;
    std::string text;
    // The byte after "=" is skipped without being looked at. With "=" at byte 5 and |most| 7, the
    // text is taken from bytes 7 to 13.
    for (size_t j = i + 2; j < page.size() && text.size() < most && page[j] != 0; ++j)
      text.push_back(static_cast<char>(page[j]));
    return text;
  }
  return std::nullopt;
}

// The power-on unit attention is left pending here, unlike in most tests below, because INQUIRY
// has to answer without reporting it.
TEST(SimXrDriveIdentity, EveryModelAnswersInquiryAndItsVitalProductData) {
  for (const XrModel& model : XrModels()) {
    SCOPED_TRACE(std::string(model.Name));
    DriveFixture f("model = " + std::string(model.Name));
    const Outcome standard = f.In(Inquiry(0, 0, 128), 128);
    ASSERT_TRUE(standard.Good());
    ASSERT_GE(standard.Data.size(), 36u);
    // Byte 4 counts the bytes that follow it, so a 36-byte answer would hold 31 there. The
    // equality also shows that the 128 bytes asked for did not cut the answer short.
    EXPECT_EQ(standard.Data.size(), standard.Data[4] + size_t{5});
    EXPECT_EQ(standard.Data[0], 0x01) << "sequential access";
    EXPECT_EQ(standard.Data[1], 0x80) << "removable";
    // Sixteen spaces are added before the cut to 16, so a product name of any length fills its
    // field exactly: a 12-character name gets four spaces.
    EXPECT_EQ(InquiryNames(standard.Data.data()),
              "XR      " + (std::string(model.Product) + std::string(16, ' ')).substr(0, 16) +
                  std::string(model.Revision));
    const auto first36 = f.drive->StandardInquiry();
    EXPECT_TRUE(std::equal(first36.begin(), first36.end(), standard.Data.begin()));

    // Page C0 as the program asks for it: 94 bytes, "=" at or after byte 73.
    const Outcome c0 = f.In(Inquiry(1, 0xC0, 0x5E), 94);
    ASSERT_TRUE(c0.Good());
    EXPECT_EQ(c0.Data.size(), 94u);
    // Ten characters are just enough for a code such as "0x000300AB"; a longer one would be cut
    // and fail the comparison.
    EXPECT_EQ(TextAfterEquals(c0.Data, 73, 10), std::string(model.ProductCode));
    // Page C1: 25 bytes, "=" at or after byte 5.
    const Outcome c1 = f.In(Inquiry(1, 0xC1, 0x19), 25);
    ASSERT_TRUE(c1.Good());
    EXPECT_EQ(c1.Data.size(), 25u);
    EXPECT_EQ(TextAfterEquals(c1.Data, 5, 7), std::string(model.ServoRevision));
    // Page 80h carries the serial number; page 00h lists all four.
    const Outcome serial = f.In(Inquiry(1, 0x80, 255), 255);
    // The text starts after the 4-byte page header and runs to the end of the answer, so padding
    // after the serial number would fail too.
    EXPECT_EQ(std::string(serial.Data.begin() + 4, serial.Data.end()), model.Serial);
    const Outcome pages = f.In(Inquiry(1, 0x00, 255), 255);
    EXPECT_EQ(std::vector<uint8_t>(pages.Data.begin() + 4, pages.Data.end()),
              (std::vector<uint8_t>{0x00, 0x80, 0xC0, 0xC1}));
  }
}

TEST(SimXrDriveIdentity, ScenarioOverridesAndRefusedPages) {
  DriveFixture f(
      "model = DDS3\nproduct = DDS3-SPECIAL\nrevision = 9.99\nproduct-code = 0x000300AB\n"
      "servo = S9.9");
  EXPECT_EQ(InquiryNames(f.In(Inquiry(0, 0, 36), 36).Data.data()), "XR      DDS3-SPECIAL    9.99");
  EXPECT_EQ(TextAfterEquals(f.In(Inquiry(1, 0xC0, 94), 94).Data, 73, 10), "0x000300AB");
  EXPECT_EQ(TextAfterEquals(f.In(Inquiry(1, 0xC1, 25), 25).Data, 5, 7), "S9.9");
  // The smaller of the two limits decides: 10 bytes asked for with room for 64 gives 10, and 128
  // asked for with room for 20 gives 20. Neither case is an error.
  EXPECT_EQ(f.In(Inquiry(0, 0, 10), 64).Transferred, 10u) << "allocation length";
  EXPECT_EQ(f.In(Inquiry(0, 0, 128), 20).Transferred, 20u) << "host buffer";
  // The three refusals differ: a vital product data page that page 00h does not list, a page code
  // without the bit that asks for such a page, and a different flag bit set.
  for (const auto& [flags, page] : {std::pair<uint8_t, uint8_t>{1, 0x83}, {0, 0xC0}, {2, 0}}) {
    EXPECT_TRUE(
        f.In(Inquiry(flags, page, 255), 255).Is(SenseKey::kIllegalRequest, asc::kInvalidFieldInCdb))
        << int{flags} << "/" << int{page};
  }
}

TEST(SimXrDriveIdentity, FactoryMakesTheXrDriveForItsKind) {
  DeviceConfig config;
  config.Kind = DeviceKind::kXrDds;
  config.Product = "DDS2-DRIVE";
  platform::VirtualClock clock;
  const std::unique_ptr<ScsiDevice> device = MakeDevice(config, clock);
  // The pointer cast is asserted first because the reference cast below would throw on a device of
  // another type instead of failing the test cleanly.
  ASSERT_NE(dynamic_cast<XrDdsDrive*>(device.get()), nullptr);
  EXPECT_EQ(dynamic_cast<XrDdsDrive&>(*device).Model().Name, "DDS2") << "found by its product";
}

// ---- Serial numbers ----

TEST(SimXrDriveIdentity, SerialNumberSitsWhereTheModelKeepsIt) {
  struct Case {
    std::string keys;
    uint16_t offset;
    uint8_t length;
    std::string serial;
    uint16_t otherOffset;  // the other location reads as erased
  };
  // The location goes with the model, not with the text: DDS4 and DDS3 keep seven characters at
  // 184h, DDS3X keeps ten at 1D1h, and a serial number given in the scenario goes to the same
  // place as the default one.
  const Case kCases[] = {
      {"model = DDS4", 0x184, 7, "4102233", 0x1D1},
      {"model = DDS4\nserial = 123456A", 0x184, 7, "123456A", 0x1D1},
      {"model = DDS3", 0x184, 7, "308442B", 0x1D1},
      {"model = DDS3X", 0x1D1, 10, "SG83100457", 0x184},
      {"model = DDS3X\nserial = ZZ00000001", 0x1D1, 10, "ZZ00000001", 0x184},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.keys);
    DriveFixture f(c.keys);
    f.TakePowerOnAttention();
    const Outcome read = f.In(Buffer(op::kReadBuffer, 1, 1, c.offset, c.length), c.length);
    ASSERT_TRUE(read.Good()) << read.Text();
    EXPECT_EQ(std::string(read.Data.begin(), read.Data.end()), c.serial);
    // Reading the other location as well catches a drive that stores the serial number in both
    // places, which the first read alone would let through.
    const Outcome other = f.In(Buffer(op::kReadBuffer, 1, 1, c.otherOffset, 6), 6);
    EXPECT_EQ(other.Data, std::vector<uint8_t>(6, 0xFF));
  }
}

// ---- Usage counters ----

// Reads |bytes| (2 or 3) of drive memory at |address| the way the program
// does: SEND DIAGNOSTIC page 41h with the address little-endian, then
// RECEIVE DIAGNOSTIC RESULTS with the allocation bytes FF 00.
std::optional<uint32_t> MemoryCounter(DriveFixture& f, uint16_t address, int bytes) {
  uint32_t value = 0;
  // One exchange gives two bytes of memory, so a 3-byte counter takes a second one at |address| +
  // 2, of which just the first byte is used.
  for (int pair = 0; pair < (bytes == 3 ? 2 : 1); ++pair) {
    const auto at = static_cast<uint16_t>(address + 2 * pair);
    const std::vector<uint8_t> page{
        0x41, 0xA1, 0x61, 0x02, static_cast<uint8_t>(at), static_cast<uint8_t>(at >> 8), 0, 0};
    // The page sent here selects what the next RECEIVE DIAGNOSTIC RESULTS returns, so the two
    // commands must stay paired and in this order for each address.
    if (!f.Out(SendDiagnostic(0x01, 8), page).Good()) return std::nullopt;
    const Outcome result = f.In(ReceiveDiagnostic(0xFF, 0x00), 255);
    // The memory bytes sit at offsets 8 and 9 of the result, so anything under 10 bytes counts as
    // a failed read.
    if (!result.Good() || result.Data.size() < 10) return std::nullopt;
    // The address goes out little-endian, but the counter is put together high byte first: 01 02
    // from the first exchange and 03 from the second make 010203h.
    value = pair == 0 ? (uint32_t{result.Data[8]} << 8) | result.Data[9]
                      : (value << 8) | result.Data[8];
  }
  return value;
}

std::vector<uint32_t> BufferCounters(DriveFixture& f) {
  // The whole 2048-byte buffer is read at once, so all the counters come from one moment. The
  // check below is an EXPECT because gtest's fatal assertions cannot be used in a function that
  // returns a value.
  const Outcome buffer = f.In(Buffer(op::kReadBuffer, 2, 3, 0, 2048), 2048);
  EXPECT_TRUE(buffer.Good()) << buffer.Text();
  std::vector<uint32_t> counters;
  for (const UsageCounterPlace& place : kUsageCounterPlaces)
    counters.push_back(GetBe24(buffer.Data, place.BufferOffset));
  return counters;
}

std::vector<uint32_t> MemoryCounters(DriveFixture& f) {
  std::vector<uint32_t> counters;
  for (const UsageCounterPlace& place : kUsageCounterPlaces) {
    // The first place without a memory address ends the walk, so the table must keep such places
    // at its end. The callers rely on there being exactly one: they compare with the buffer's
    // counters less the last.
    if (place.MemoryBytes == 0) break;
    // A failed read becomes FFFFFFFFh, which no counter of two or three bytes can equal, so it
    // shows up as a mismatch in the caller's comparison.
    counters.push_back(MemoryCounter(f, place.MemoryAddress, place.MemoryBytes).value_or(~0u));
  }
  return counters;
}

TEST(SimXrDriveCounters, MemoryAndBufferThreeAgreeAndMove) {
  DriveFixture f(
      "queue = tape\noperator-delay = 1\n"
      "counters = 600, 2, 660, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0xFFFFFF",
      "[cartridge tape]\nmedia = DDS3\ncontent = 512\n");
  f.TakePowerOnAttention();
  // The values differ from one another, so two counters swapped in the table would be noticed, and
  // the last one fills all three of its bytes.
  const std::vector<uint32_t> given{600, 2, 660, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0xFFFFFF};
  EXPECT_EQ(BufferCounters(f), given);
  EXPECT_EQ(MemoryCounters(f), std::vector<uint32_t>(given.begin(), given.end() - 1));

  // Ten minutes with a DDS-3 tape loaded by the operator: power-on and motion
  // minutes, the loads and the loads of tape type 4 (counter 9) move.
  ASSERT_TRUE(f.WaitReady(1000));
  // Taken once the tape is ready, because the time spent waiting for the operator and the load
  // adds to the power-on minutes but not to the motion minutes.
  const uint64_t loadedAt = f.clock.TickCount();
  f.clock.Advance(10 * 60 * kSecond);
  const std::vector<uint32_t> after = BufferCounters(f);
  // Both expectations are whole minutes rounded down, power-on from tick 0 and motion from
  // |loadedAt|. If the tape were ready after 70 s, the clock would stand at 670 s: 11 minutes of
  // power-on and 10 of motion.
  const uint64_t sincePowerOn = f.clock.TickCount() / (60 * kSecond);
  const uint64_t motion = (f.clock.TickCount() - loadedAt) / (60 * kSecond);
  std::vector<uint32_t> expected = given;
  expected[0] += static_cast<uint32_t>(sincePowerOn);
  expected[2] += static_cast<uint32_t>(motion);
  // Index 8 is the counter for tape type 4 and index 10 the total of all loads, so one load moves
  // both. Comparing the whole vector also shows that no other counter moved.
  expected[8] += 1;
  expected[10] += 1;
  EXPECT_EQ(after, expected);
  // The clock is not advanced between the two readings, so the minute counters can be compared
  // exactly.
  EXPECT_EQ(MemoryCounters(f), std::vector<uint32_t>(after.begin(), after.end() - 1));
}

TEST(SimXrDriveCounters, DefaultCountersAreConsistentForEachModel) {
  for (const XrModel& model : XrModels()) {
    SCOPED_TRACE(std::string(model.Name));
    DriveFixture f("model = " + std::string(model.Name));
    f.TakePowerOnAttention();
    const std::vector<uint32_t> c = BufferCounters(f);
    // Whole hours are compared, not minutes: 659 motion minutes against 600 of power-on would pass
    // as 10 and 10, while 660 would fail as 11 against 10.
    EXPECT_LE(c[2] / 60, c[0] / 60) << "motion hours within power-on hours";
    // The counter for the newest tape type sits apart from the other four, at index 14, which is
    // also the one that cannot be read from memory.
    const uint32_t perType = c[5] + c[6] + c[7] + c[8] + c[14];
    EXPECT_EQ(c[10], perType + c[9]) << "loads: every tape type and the cleanings";
    const int types = InfoOf(model.NativeMedia).TapeType;
    if (types < 5) {
      EXPECT_EQ(c[14], 0u) << "no DDS-4 tapes in an older drive";
    }
    EXPECT_EQ(MemoryCounters(f), std::vector<uint32_t>(c.begin(), c.end() - 1));
  }
}

// ---- Diagnostic pages ----

TEST(SimXrDriveDiagnostics, PanelByteAndParameterChecks) {
  DriveFixture f("diagnostic-byte = 0x81");
  f.TakePowerOnAttention();
  const std::vector<uint8_t> panel{0x4B, 0xA1, 0, 0, 0, 0, 0, 0};
  ASSERT_TRUE(f.Out(SendDiagnostic(0x01, 8), panel).Good());
  const Outcome result = f.In(ReceiveDiagnostic(0x00, 0xFF), 255);
  ASSERT_TRUE(result.Good());
  ASSERT_GE(result.Data.size(), 5u);
  EXPECT_EQ(result.Data[4], 0x81);

  // |byte1| is the flag byte of the SEND DIAGNOSTIC CDB. |pointer| is the offset of the offending
  // byte in |page| and is compared just for the cases that expect 5/26/00.
  struct Case {
    const char* name;
    std::vector<uint8_t> page;
    uint8_t byte1;
    std::string expected;
    uint16_t pointer;
  };
  // Each wrong page differs from an accepted one in a single byte, and the pointer must name that
  // byte: the 7 in PanelWithData is at offset 4, the 1 in MemoryReadTail at offset 7. Too few
  // bytes give a length error instead, and the self-test flag together with parameters is an error
  // in the CDB.
  const Case kCases[] = {
      {"UnknownPage", {0x42, 0xA1, 0, 0, 0, 0, 0, 0}, 0x01, "5/26/00", 0},
      {"WrongSubpage", {0x4B, 0xA2, 0, 0, 0, 0, 0, 0}, 0x01, "5/26/00", 1},
      {"PanelWithData", {0x4B, 0xA1, 0, 0, 7, 0, 0, 0}, 0x01, "5/26/00", 4},
      {"MemoryReadFunction", {0x41, 0xA1, 0x61, 0x03, 0x80, 0xF7, 0, 0}, 0x01, "5/26/00", 3},
      {"MemoryReadTail", {0x41, 0xA1, 0x61, 0x02, 0x80, 0xF7, 0, 1}, 0x01, "5/26/00", 7},
      {"TooShort", {0x4B, 0xA1, 0, 0}, 0x01, "5/1A/00", 0},
      {"PageFormat", {0x4B, 0xA1, 0, 0, 0, 0, 0, 0}, 0x10, "GOOD", 0},
      {"SelfTestWithParameters", {0x4B, 0xA1, 0, 0, 0, 0, 0, 0}, 0x04, "5/24/00", 0},
  };
  // All the cases run on one drive, so a refused page must leave it able to judge the next one.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Outcome sent =
        f.Out(SendDiagnostic(c.byte1, static_cast<uint16_t>(c.page.size())), c.page);
    ASSERT_EQ(sent.Text(), c.expected);
    if (c.expected == "5/26/00") {
      // The first key-specific byte holds flags; the field pointer is the big-endian number in the
      // two bytes after it.
      EXPECT_EQ(GetBe16(sent.Sense->KeySpecific, 1), c.pointer);
    }
  }
  // The allocation length FF00h with a 255-byte buffer: never more than the
  // buffer, and the page stays what the last good SEND DIAGNOSTIC asked for.
  const Outcome large = f.In(ReceiveDiagnostic(0xFF, 0x00), 255);
  EXPECT_EQ(large.Data[0], 0x4B);
  EXPECT_EQ(large.Transferred, 8u);
  // The same flag byte was refused above with eight parameter bytes; with a parameter length of 0
  // it runs the self-test.
  EXPECT_TRUE(f.None(SendDiagnostic(0x04, 0)).Good()) << "the self-test passes";
}

// ---- Buffers ----

TEST(SimXrDriveBuffers, ExerciseBufferKeepsWhatWasWritten) {
  DriveFixture f("");
  f.TakePowerOnAttention();
  std::vector<uint8_t> data(65536);
  // Since 7 is odd, the pattern goes through all 256 byte values before it repeats, so data
  // shifted by fewer than 256 bytes would not compare equal.
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<uint8_t>(i * 7 + 3);
  // The program's exercise: offset 1, 65536 bytes, both ways.
  ASSERT_TRUE(f.Out(Buffer(op::kWriteBuffer, 2, 0, 1, 65536), data).Good());
  const Outcome read = f.In(Buffer(op::kReadBuffer, 2, 0, 1, 65536), 65536);
  ASSERT_TRUE(read.Good());
  EXPECT_EQ(read.Data, data);
  const Outcome descriptor = f.In(Buffer(op::kReadBuffer, 3, 0, 0, 4), 4);
  // Bytes 1 to 3 of the descriptor give the buffer's capacity. The exercise starts at offset 1 and
  // so needs 1 + 65536 = 65537 bytes.
  EXPECT_GE(GetBe24(descriptor.Data, 1), 65537u);

  struct Case {
    const char* name;
    Cdb10 cdb;
    size_t dataOut;  // bytes sent; 0: a data-in command
    std::string expected;
  };
  // Several cases sit on a limit: 2049 is one byte more than the counter buffer, and two bytes at
  // 1FFFFh end one past 20000h. The vendor read at 290h passes with 112 bytes, ending at 300h, but
  // not with 200h bytes, ending at 490h. A CDB that promises 100 bytes when 10 are sent is a
  // parameter list error, not a CDB error.
  const Case kCases[] = {
      {"VendorOffsetPastTheEnd", Buffer(op::kReadBuffer, 1, 1, 0x400, 1), 0, "5/24/00"},
      {"VendorLengthPastTheEnd", Buffer(op::kReadBuffer, 1, 1, 0x290, 0x200), 0, "5/24/00"},
      {"VendorOfBufferZero", Buffer(op::kReadBuffer, 1, 0, 0, 4), 0, "5/24/00"},
      {"CounterBufferPastTheEnd", Buffer(op::kReadBuffer, 2, 3, 0, 2049), 0, "5/24/00"},
      {"UnknownBuffer", Buffer(op::kReadBuffer, 2, 7, 0, 4), 0, "5/24/00"},
      {"UnknownMode", Buffer(op::kReadBuffer, 0x0A, 0, 0, 4), 0, "5/24/00"},
      {"WriteCounterBuffer", Buffer(op::kWriteBuffer, 2, 3, 0, 4), 4, "5/24/00"},
      {"WritePastTheEnd", Buffer(op::kWriteBuffer, 2, 0, 0x1FFFF, 2), 2, "5/24/00"},
      {"WriteMoreThanSent", Buffer(op::kWriteBuffer, 2, 0, 0, 100), 10, "5/1A/00"},
      {"VendorData", Buffer(op::kReadBuffer, 1, 1, 0x290, 112), 0, "GOOD"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The 4096-byte host buffer is larger than any of the reads asks for, so a refusal comes from
    // the drive's own limits and not from lack of room.
    const Outcome outcome =
        c.dataOut > 0 ? f.Out(c.cdb, std::vector<uint8_t>(c.dataOut)) : f.In(c.cdb, 4096);
    EXPECT_EQ(outcome.Text(), c.expected);
  }
  const Outcome vendor = f.In(Buffer(op::kReadBuffer, 1, 1, 0x290, 112), 4096);
  EXPECT_EQ(vendor.Transferred, 112u);
  EXPECT_EQ(std::string(vendor.Data.begin(), vendor.Data.begin() + 10), "DDS4-DRIVE");
}

// ---- Firmware ----

FirmwareImageRequest ImageFor(const XrModel& model, const std::string& revision, size_t pieces) {
  FirmwareImageRequest request;
  request.ProductCode = std::string(model.ProductCode);
  request.Generation = model.Generation;
  request.Revision = revision;
  // With 40000 payload bytes for each piece, an image of several pieces stays within the 65536
  // bytes that one download command may carry.
  request.PayloadBytes = 40000 * pieces;
  request.Pieces = pieces;
  return request;
}

Outcome Download(DriveFixture& f, const std::vector<uint8_t>& piece) {
  // Every piece goes to offset 0 of buffer 1 in mode 4. Its place in the image comes from the
  // index field inside the piece, so the order of the calls matters.
  return f.Out(Buffer(op::kWriteBuffer, 4, 1, 0, static_cast<uint32_t>(piece.size())), piece);
}

std::string Revision(DriveFixture& f) {
  const Outcome inquiry = f.In(Inquiry(0, 0, 36), 36);
  // The revision is the last four of the 36 standard INQUIRY bytes. INQUIRY answers during a
  // restart too, so this can be called at any point of a download.
  return std::string(inquiry.Data.begin() + 32, inquiry.Data.begin() + 36);
}

TEST(SimXrDriveFirmware, AcceptedImageRestartsTheDriveWithItsRevision) {
  DriveFixture f("model = DDS4\nloaded = tape", "[cartridge tape]\ncontent = 512\n");
  f.TakePowerOnAttention();
  const XrModel& model = f.drive->Model();
  const auto pieces = BuildFirmwareImage(ImageFor(model, "2.00", 3));
  ASSERT_EQ(pieces.size(), 3u);
  for (const auto& piece : pieces) {
    ASSERT_LE(piece.size(), 65536u);
    ASSERT_TRUE(Download(f, piece).Good());
  }
  // Restarting: not ready, INQUIRY still answers with the old revision.
  const uint64_t restart = model.RestartMilliseconds;
  EXPECT_EQ(f.None(TestUnitReady()).Text(), "2/04/01");
  EXPECT_EQ(Revision(f), "1.10");
  // One millisecond short of the restart time the drive must still be busy, and the single
  // millisecond added next must end it. This pins the moment exactly and relies on the commands
  // themselves taking no time.
  f.clock.Advance(restart - 1);
  EXPECT_EQ(f.None(TestUnitReady()).Text(), "2/04/01");
  f.clock.Advance(1);
  EXPECT_EQ(Revision(f), "2.00");
  EXPECT_EQ(f.drive->StandardInquiry()[32], '2');
  // Then a power-on, and the tape loads again.
  EXPECT_EQ(f.None(TestUnitReady()).Text(), "6/29/00");
  EXPECT_EQ(f.None(TestUnitReady()).Text(), "2/04/01");
  f.clock.Advance(model.LoadMilliseconds);
  EXPECT_EQ(f.None(TestUnitReady()).Text(), "6/28/00");
  EXPECT_EQ(f.None(TestUnitReady()).Text(), "GOOD");
  // Byte 8 is the first byte of the first parameter's value, after four bytes of page header and
  // four of parameter header.
  EXPECT_EQ(f.In(LogSense(0x3C, 0, 255), 255).Data[8], '2') << "page 3Ch: the revision";
}

// The restart keys: how long the restart takes and what ends it.
TEST(SimXrDriveFirmware, RestartKeysSetItsTimeAndWhatEndsIt) {
  struct Case {
    const char* restart;
    bool endsInTime;        // at restart-time, without a rescan
    bool endsAfterARescan;  // a rescan made halfway
  };
  // A rescan alone does not end an "after-rescan" restart: made at 1 s, it still leaves the drive
  // busy until the 2 s are over. With "never", neither the time nor the rescan helps.
  for (const Case& c : {Case{"normal", true, true}, Case{"after-rescan", false, true},
                        Case{"never", false, false}}) {
    SCOPED_TRACE(c.restart);
    for (const bool rescan : {false, true}) {
      // A new drive for each combination, since a finished restart or an earlier rescan would
      // carry over into the next one.
      DriveFixture f("model = DDS4\nrestart-time = 2\nrestart = " + std::string(c.restart));
      f.TakePowerOnAttention();
      for (const auto& piece : BuildFirmwareImage(ImageFor(f.drive->Model(), "2.00", 2)))
        ASSERT_TRUE(Download(f, piece).Good());
      f.clock.Advance(kSecond);
      if (rescan) f.drive->BusRescanned();
      EXPECT_EQ(f.None(TestUnitReady()).Text(), "2/04/01") << "not before its time";
      f.clock.Advance(kSecond);
      const bool ends = rescan ? c.endsAfterARescan : c.endsInTime;
      EXPECT_EQ(f.None(TestUnitReady()).Text(), ends ? "6/29/00" : "2/04/01") << rescan;
      EXPECT_EQ(Revision(f), ends ? "2.00" : "1.10");
    }
  }
}

TEST(SimXrDriveFirmware, RefusedPiecesChangeNothing) {
  const XrModel& dds4 = *FindXrModel("DDS4");
  const XrModel& dds3 = *FindXrModel("DDS3");
  const auto good = BuildFirmwareImage(ImageFor(dds4, "2.00", 2));
  const auto otherModel = BuildFirmwareImage(ImageFor(dds3, "2.00", 2));
  FirmwareImageRequest wrongGenerationRequest = ImageFor(dds4, "2.00", 2);
  wrongGenerationRequest.Generation = 3;
  const auto wrongGeneration = BuildFirmwareImage(wrongGenerationRequest);
  const auto threePieces = BuildFirmwareImage(ImageFor(dds4, "2.00", 3));
  const auto otherRevision = BuildFirmwareImage(ImageFor(dds4, "2.01", 2));
  // One changed bit is enough. The pointer has to name the checksum field, not the byte that was
  // altered.
  std::vector<uint8_t> badChecksum = good[0];
  badChecksum[100] ^= 0x01;
  std::vector<uint8_t> badMagic = good[0];
  badMagic[0] = 'Y';

  struct Case {
    const char* name;
    std::vector<std::vector<uint8_t>> pieces;  // sent in order; the last one is refused
    uint16_t pointer;
  };
  // The midway cases send a second piece that is good in itself and has the index due next, but
  // belongs to an image with another count or revision. In Repeated, the third piece carries the
  // second one's index again.
  const Case kCases[] = {
      {"OtherModel", {otherModel[0]}, firmware_field::kProductCode},
      {"OtherGeneration", {wrongGeneration[0]}, firmware_field::kGeneration},
      {"OutOfOrder", {good[1]}, firmware_field::kIndex},
      {"Repeated", {threePieces[0], threePieces[1], threePieces[1]}, firmware_field::kIndex},
      {"BadChecksum", {badChecksum}, firmware_field::kChecksum},
      {"BadMagic", {badMagic}, firmware_field::kMagic},
      {"Truncated",
       {std::vector<uint8_t>(good[0].begin(), good[0].end() - 1)},
       firmware_field::kPayloadLength},
      {"OtherCountMidway", {threePieces[0], good[1]}, firmware_field::kCount},
      {"OtherRevisionMidway", {good[0], otherRevision[1]}, firmware_field::kRevision},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    DriveFixture f("model = DDS4");
    f.TakePowerOnAttention();
    // Just the last outcome is kept; the pieces before it serve to bring the drive to the state in
    // which the last one is wrong.
    Outcome last;
    for (const auto& piece : c.pieces)
      last = Download(f, piece);
    ASSERT_EQ(last.Text(), "5/26/00");
    // Of the two bits tested, the upper one says that the field pointer is valid; the lower one,
    // being clear, says that it points into the data sent and not into the CDB.
    EXPECT_EQ(last.Sense->KeySpecific[0] & 0xC0, 0x80) << "a pointer into the parameter list";
    EXPECT_EQ(GetBe16(last.Sense->KeySpecific, 1), c.pointer);
    // Nothing restarts; a complete good image after the refusal still works.
    f.clock.Advance(600 * kSecond);
    // Had a restart begun, ten minutes would have been enough to finish it and this would report
    // the power-on, 6/29/00. No medium, 2/3A/00, is the plain state of a drive without a tape.
    EXPECT_EQ(f.None(TestUnitReady()).Text(), "2/3A/00");
    EXPECT_EQ(Revision(f), "1.10");
    // The first piece is accepted although some cases had already sent one or two pieces, so a
    // refusal must also drop the unfinished download.
    ASSERT_TRUE(Download(f, good[0]).Good());
    ASSERT_TRUE(Download(f, good[1]).Good());
    EXPECT_EQ(f.None(TestUnitReady()).Text(), "2/04/01") << "restarting";
  }
  // The CDB itself: buffer, offset and length.
  DriveFixture f("");
  f.TakePowerOnAttention();
  // One field is wrong at a time: buffer 0, then offset 1, then a length one above 65536. A length
  // of 0 transfers nothing and is no error.
  EXPECT_EQ(f.Out(Buffer(op::kWriteBuffer, 4, 0, 0, 64), good[0]).Text(), "5/24/00");
  EXPECT_EQ(f.Out(Buffer(op::kWriteBuffer, 4, 1, 1, 64), good[0]).Text(), "5/24/00");
  EXPECT_EQ(f.Out(Buffer(op::kWriteBuffer, 4, 1, 0, 65537), good[0]).Text(), "5/24/00");
  EXPECT_EQ(f.Out(Buffer(op::kWriteBuffer, 4, 1, 0, 0), {}).Text(), "GOOD");
}

// ---- Log pages ----

TEST(SimXrDriveLogs, EveryPageHonoursItsLengthAndTheAllocation) {
  DriveFixture f("loaded = tape", "[cartridge tape]\ncontent = 512\nloads = 41\n");
  f.TakePowerOnAttention();
  const Outcome supported = f.In(LogSense(0x00, 1, 255), 255);
  ASSERT_TRUE(supported.Good());
  const std::vector<uint8_t> pages(supported.Data.begin() + 4, supported.Data.end());
  EXPECT_EQ(pages, (std::vector<uint8_t>{0x00, 0x02, 0x03, 0x0C, 0x2E, 0x30, 0x32, 0x33, 0x34, 0x35,
                                         0x3A, 0x3B, 0x3C}));
  for (const uint8_t page : pages) {
    for (const uint8_t control : {uint8_t{0}, uint8_t{1}}) {
      SCOPED_TRACE("page " + std::to_string(page) + " control " + std::to_string(control));
      const Outcome whole = f.In(LogSense(page, control, 0xFFFF), 65535);
      ASSERT_TRUE(whole.Good()) << whole.Text();
      ASSERT_GE(whole.Data.size(), 4u);
      EXPECT_EQ(whole.Data[0], page);
      EXPECT_EQ(whole.Data.size(), GetBe16(whole.Data, 2) + size_t{4}) << "exact page length";
      const Outcome cut = f.In(LogSense(page, control, 7), 65535);
      EXPECT_EQ(cut.Transferred, std::min<size_t>(7, whole.Data.size()));
      EXPECT_EQ(f.In(LogSense(page, control, 0xFFFF), 6).Transferred,
                std::min<size_t>(6, whole.Data.size()))
          << "never more than the host's buffer";
    }
  }
  const Outcome alerts = f.In(LogSense(0x2E, 1, 0x140), 320);
  EXPECT_EQ(GetBe16(alerts.Data, 2), 0x140);
  EXPECT_EQ(alerts.Transferred, 320u);
  EXPECT_TRUE(
      f.In(LogSense(0x31, 1, 255), 255).Is(SenseKey::kIllegalRequest, asc::kInvalidFieldInCdb));
}

// Returns the value of parameter |code| of the log page in |data|, walking
// the parameters as the program does; nullopt when there is none.
std::optional<uint32_t> LogParameter(const std::vector<uint8_t>& data, uint16_t code) {
  // The smaller of the bytes received and the length the page claims is the limit, so neither a
  // cut page nor an overlong claim leads to reading outside |data|.
  const size_t end = std::min(data.size(), GetBe16(data, 2) + size_t{4});
  for (size_t at = 4; at + 4 <= end;) {
    const size_t length = data[at + 3];
    // A parameter is a two-byte code, a flag byte, a length byte and then its value. One whose
    // value would run past |end| is not returned, and the step below then ends the loop.
    if (GetBe16(data, at) == code && at + 4 + length <= end) {
      uint32_t value = 0;
      // At most four bytes are taken, high byte first: 00 00 00 29 gives 41. Of a longer value,
      // the first four count.
      for (size_t i = 0; i < length && i < 4; ++i)
        value = (value << 8) | data[at + 4 + i];
      return value;
    }
    // The step is at least 4 even for an empty value, so the walk cannot stand still.
    at += 4 + length;
  }
  return std::nullopt;
}

TEST(SimXrDriveLogs, TapeCounterIsThereOnlyWithATape) {
  DriveFixture f("loaded = tape", "[cartridge tape]\ncontent = 512\nloads = 41\n");
  f.TakePowerOnAttention();
  // A tape that is in the drive from the start keeps the scenario's 41 loads; the load command
  // further down is what makes it 42.
  EXPECT_EQ(LogParameter(f.In(LogSense(0x30, 1, 0xFFFF), 65535).Data, 0x000D), 41u);
  ASSERT_TRUE(f.None(LoadUnload(0)).Good());
  EXPECT_EQ(LogParameter(f.In(LogSense(0x30, 1, 0xFFFF), 65535).Data, 0x000D), std::nullopt);
  ASSERT_TRUE(f.None(LoadUnload(1)).Good());
  EXPECT_EQ(LogParameter(f.In(LogSense(0x30, 1, 0xFFFF), 65535).Data, 0x000D), 42u)
      << "the tape counts its loads";
  // A parameter pointer skips the parameters below it.
  const Outcome from = f.In(LogSense(0x30, 1, 0xFFFF, 0x0004), 65535);
  // Bytes 4 and 5 are the code of the first parameter returned, which must be the one the pointer
  // asked for.
  EXPECT_EQ(GetBe16(from.Data, 4), 0x0004);
}

// The 8-byte value of parameter |code| of the log page in |data|.
uint64_t WideParameter(const std::vector<uint8_t>& data, uint16_t code) {
  for (size_t at = 4; at + 4 <= data.size(); at += 4 + data[at + 3]) {
    if (GetBe16(data, at) != code) continue;
    uint64_t value = 0;
    for (size_t i = 0; i < data[at + 3] && at + 4 + i < data.size(); ++i)
      value = (value << 8) | data[at + 4 + i];
    return value;
  }
  ADD_FAILURE() << "no parameter " << code;
  return 0;
}

TEST(SimXrDriveLogs, StandardErrorCountersCountSincePowerOnUntilLogSelect) {
  DriveFixture f("loaded = tape\nqueue = other\noperator-delay = 0",
                 "[cartridge tape]\ncontent = 3 x 512\nbad-block = 2\n"
                 "[cartridge other]\ncontent = 512\n");
  f.TakePowerOnAttention();
  ASSERT_TRUE(f.In(Read(512), 512).Good());
  ASSERT_TRUE(f.In(Read(512), 512).Good());
  EXPECT_TRUE(f.In(Read(512), 512).Is(SenseKey::kMediumError, asc::kUnrecoveredReadError));
  const Outcome read = f.In(LogSense(0x03, 1, 0xFFFF), 65535);
  ASSERT_TRUE(read.Good());
  EXPECT_EQ(WideParameter(read.Data, 0x0005), 1024u) << "bytes read";
  EXPECT_EQ(WideParameter(read.Data, 0x0006), 1u) << "the bad block, uncorrected";
  EXPECT_EQ(WideParameter(f.In(LogSense(0x02, 1, 0xFFFF), 65535).Data, 0x0005), 0u);
  // A new tape clears the drive's own pages 34h/35h, not the standard ones.
  ASSERT_TRUE(f.None(LoadUnload(0)).Good());
  ASSERT_TRUE(f.WaitReady());
  EXPECT_EQ(WideParameter(f.In(LogSense(0x03, 1, 0xFFFF), 65535).Data, 0x0006), 1u);
  ASSERT_TRUE(f.None(LogSelect(0x02)).Good());
  EXPECT_EQ(WideParameter(f.In(LogSense(0x03, 1, 0xFFFF), 65535).Data, 0x0006), 0u);
}

TEST(SimXrDriveLogs, HeadConditionSetsTheCleaningFlags) {
  // head: TapeAlert clean now (14h), clean periodic (15h), page 0Ch's
  // cleaning-required parameter (0100h).
  struct Case {
    const char* Head;
    uint8_t CleanNow, CleanPeriodic;
    uint64_t CleaningRequired;
  };
  for (const Case& c : {Case{"clean", 0, 0, 0}, Case{"due", 0, 1, 0}, Case{"dirty", 1, 1, 1}}) {
    SCOPED_TRACE(c.Head);
    DriveFixture f(std::string("head = ") + c.Head);
    f.TakePowerOnAttention();
    const Outcome alerts = f.In(LogSense(0x2E, 1, 320), 320);
    ASSERT_TRUE(alerts.Good());
    EXPECT_EQ(alerts.Data[4 + 5 * (0x14 - 1) + 4], c.CleanNow);
    EXPECT_EQ(alerts.Data[4 + 5 * (0x15 - 1) + 4], c.CleanPeriodic);
    EXPECT_EQ(WideParameter(f.In(LogSense(0x0C, 1, 0xFFFF), 65535).Data, 0x0100),
              c.CleaningRequired);
  }
}

// ---- Hostile commands ----

TEST(SimXrDriveHostile, RandomCdbsNeverCrashOrOverrun) {
  // The seed is fixed and the standard defines this generator's output, so a failing round number
  // can be run again.
  std::mt19937 random(20240611);
  const std::vector<uint8_t> opcodes{0x00, 0x01, 0x03, 0x05, 0x08, 0x0A, 0x10, 0x11,
                                     0x12, 0x15, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x2B,
                                     0x34, 0x3B, 0x3C, 0x4C, 0x4D, 0xFF};
  DriveFixture f("loaded = tape\nqueue = clean\ncycle = yes\noperator-delay = 0",
                 "[cartridge tape]\ncontent = 100 x 512, filemark, 3 x 70000\n"
                 "[cartridge clean]\ntype = cleaning\n");
  int good = 0;
  for (int round = 0; round < 5000; ++round) {
    // One to twelve bytes, whatever the opcode chosen below, so many CDBs are shorter or longer
    // than their command needs.
    std::vector<uint8_t> cdb(1 + random() % 12);
    for (uint8_t& byte : cdb)
      byte = static_cast<uint8_t>(random());
    cdb[0] = opcodes[random() % opcodes.size()];
    // About a third of the rounds have no data at all. The direction is drawn separately, so it
    // often does not fit the command. The largest size is 69999, one byte short of the scenario's
    // 70000-byte blocks.
    const size_t size = random() % 3 == 0 ? 0 : random() % 70000;
    Outcome outcome;
    switch (random() % 3) {
      case 0:
        outcome = f.In(cdb, size);
        EXPECT_TRUE(outcome.BufferIntact) << "round " << round;
        break;
      case 1:
        outcome = f.Out(cdb, std::vector<uint8_t>(size, static_cast<uint8_t>(round)));
        break;
      default:
        outcome = f.None(cdb);
        break;
    }
    ASSERT_TRUE(outcome.Status == kStatusGood || outcome.Status == kStatusCheckCondition ||
                outcome.Status == kStatusBusy)
        << "round " << round;
    if (outcome.Good()) ++good;
    // Up to five seconds pass between commands, so they also meet the drive while tapes are being
    // loaded or changed.
    f.clock.Advance(random() % 5000);
  }
  // Without a floor, a drive that refused every command would pass the checks above.
  EXPECT_GT(good, 100) << "some random commands make sense";
}

}  // namespace
}  // namespace sim
