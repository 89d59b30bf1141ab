/*
 * Checks fixed-format sense records from both ends: small builders fill a FixedSense, the
 * encoder's bytes are compared with hand-written ones, and the decoder must give the same fields
 * back. The table-driven test takes its cases from kEncodeCases; the plain tests after it cover
 * the limits, such as short buffers, oversized additional bytes and input that is no fixed record.
 */
#include "sim/sense.h"

#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <vector>

namespace sim {
namespace {

struct EncodeCase {
  const char* name;
  FixedSense sense;
  std::vector<uint8_t> bytes;
};

// Names the case in test output.
void PrintTo(const EncodeCase& c, std::ostream* os) {
  *os << c.name;
}

FixedSense IllegalOpcode() {
  FixedSense sense;
  sense.Key = SenseKey::kIllegalRequest;
  sense.Code = asc::kInvalidCommandOperationCode;
  return sense;
}

// The pointer names byte 1, bit 0 of the command block and encodes as C8 00 01: 0x80 for valid,
// 0x40 for the command block, 0x08 for a given bit number, then the byte offset in two bytes.
FixedSense InvalidEvpd() {
  FixedSense sense;
  sense.Key = SenseKey::kIllegalRequest;
  sense.Code = asc::kInvalidFieldInCdb;
  sense.KeySpecific = FieldPointer(true, 1, 0);
  return sense;
}

// A short read over a filemark: residue 0x1234 in the information field.
FixedSense FilemarkWithResidue() {
  FixedSense sense;
  sense.Key = SenseKey::kNoSense;
  sense.Code = asc::kFilemarkDetected;
  sense.Filemark = true;
  sense.IncorrectLength = true;
  sense.InformationValid = true;
  sense.Information = 0x00001234;
  return sense;
}

// Sets the fields the other cases leave alone. End of medium adds 0x40 to key 0x0D, giving 0x4D,
// and the two additional bytes raise the length byte from 10 to 12.
FixedSense DeferredEndOfMedium() {
  FixedSense sense;
  sense.Deferred = true;
  sense.Key = SenseKey::kVolumeOverflow;
  sense.Code = asc::kEndOfPartitionOrMediumDetected;
  sense.EndOfMedium = true;
  sense.CommandSpecific = 0xA1B2C3D4;
  sense.FieldReplaceableUnit = 0x07;
  sense.Additional = {0xEE, 0xDD};
  return sense;
}

// Byte 7 counts what follows it, so a length of 10 makes an 18-byte record. In the filemark row
// 0xF0 is 0x70 plus the information-valid bit, and 0xA0 is filemark 0x80 plus incorrect length
// 0x20 over a zero key.
const EncodeCase kEncodeCases[] = {
    {"IllegalOpcode",
     IllegalOpcode(),
     {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x20, 0x00, 0, 0, 0, 0}},
    {"InvalidEvpd",
     InvalidEvpd(),
     {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x24, 0x00, 0, 0xC8, 0x00, 0x01}},
    {"FilemarkWithResidue",
     FilemarkWithResidue(),
     {0xF0, 0, 0xA0, 0, 0, 0x12, 0x34, 10, 0, 0, 0, 0, 0x00, 0x01, 0, 0, 0, 0}},
    {"DeferredEndOfMedium", DeferredEndOfMedium(), {0x71, 0,    0x4D, 0,    0,    0,    0,
                                                    12,   0xA1, 0xB2, 0xC3, 0xD4, 0x00, 0x02,
                                                    0x07, 0,    0,    0,    0xEE, 0xDD}},
};

class SimSenseEncode : public testing::TestWithParam<EncodeCase> {};

TEST_P(SimSenseEncode, WritesFixedFormatAndReadsItBack) {
  const EncodeCase& c = GetParam();
  std::array<uint8_t, 64> out{};
  // A nonzero fill proves that the zero bytes of a record are really written, and leaves a mark
  // behind its end for the overrun check.
  out.fill(0x5A);
  const size_t written = EncodeFixedSense(c.sense, out);
  ASSERT_EQ(written, c.bytes.size());
  EXPECT_EQ(FixedSenseLength(c.sense), c.bytes.size());
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + written), c.bytes);
  EXPECT_EQ(out[written], 0x5A) << "wrote past the record";

  const auto decoded = DecodeFixedSense(std::span<const uint8_t>(out.data(), written));
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->Key, c.sense.Key);
  EXPECT_EQ(decoded->Code, c.sense.Code);
  EXPECT_EQ(decoded->Deferred, c.sense.Deferred);
  EXPECT_EQ(decoded->Filemark, c.sense.Filemark);
  EXPECT_EQ(decoded->EndOfMedium, c.sense.EndOfMedium);
  EXPECT_EQ(decoded->IncorrectLength, c.sense.IncorrectLength);
  EXPECT_EQ(decoded->InformationValid, c.sense.InformationValid);
  EXPECT_EQ(decoded->Information, c.sense.Information);
  EXPECT_EQ(decoded->CommandSpecific, c.sense.CommandSpecific);
  EXPECT_EQ(decoded->FieldReplaceableUnit, c.sense.FieldReplaceableUnit);
  EXPECT_EQ(decoded->KeySpecific, c.sense.KeySpecific);
  EXPECT_EQ(decoded->Additional, c.sense.Additional);
}

INSTANTIATE_TEST_SUITE_P(Cases, SimSenseEncode, testing::ValuesIn(kEncodeCases),
                         [](const auto& row) { return row.param.name; });

TEST(SimSense, EncodeStopsAtTheEndOfTheBuffer) {
  std::array<uint8_t, 8> small{};
  // The count returned is what was written, not the 18 bytes the whole record needs.
  EXPECT_EQ(EncodeFixedSense(IllegalOpcode(), small), small.size());
  EXPECT_EQ(small[0], 0x70);
  EXPECT_EQ(small[2], 0x05);
  EXPECT_EQ(EncodeFixedSense(IllegalOpcode(), std::span<uint8_t>()), 0u);
}

TEST(SimSense, AdditionalBytesAreCutToTheLargestAdditionalLength) {
  FixedSense sense = IllegalOpcode();
  // The length byte holds at most 255. Ten of those cover the fixed fields, so 245 of the 400
  // bytes fit; the 300-byte buffer exceeds the resulting 263 and is not the limit.
  sense.Additional.assign(400, 0x11);
  EXPECT_EQ(FixedSenseLength(sense), 8u + 255u);
  std::array<uint8_t, 300> out{};
  EXPECT_EQ(EncodeFixedSense(sense, out), 8u + 255u);
  EXPECT_EQ(out[7], 255);
}

TEST(SimSense, DecodeRefusesWhatIsNotFixedSense) {
  // Long enough for a fixed record, so the refusal has to come from response code 0x72.
  const std::array<uint8_t, 18> descriptor{0x72, 0x05, 0x24, 0x00};
  EXPECT_FALSE(DecodeFixedSense(descriptor).has_value());
  // One byte short of the second code byte, which sits at index 13.
  const std::array<uint8_t, 13> tooShort{0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x24};
  EXPECT_FALSE(DecodeFixedSense(tooShort).has_value());
  // An additional length beyond the data reads only the data.
  const std::array<uint8_t, 14> truncated{0x70, 0, 0x05, 0, 0, 0, 0, 200, 0, 0, 0, 0, 0x24, 0x01};
  const auto decoded = DecodeFixedSense(truncated);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->Code, (AdditionalSense{0x24, 0x01}));
  EXPECT_EQ(decoded->KeySpecific, (std::array<uint8_t, 3>{}));
}

TEST(SimSense, FieldPointerSetsValidCommandAndBitBits) {
  EXPECT_EQ(FieldPointer(true, 2), (std::array<uint8_t, 3>{0xC0, 0x00, 0x02}));
  EXPECT_EQ(FieldPointer(false, 0x0123, 5), (std::array<uint8_t, 3>{0x8D, 0x01, 0x23}));
}

TEST(SimSense, SetCheckConditionFillsStatusAndSense) {
  CommandResult result;
  result.Transferred = 7;
  SetCheckCondition(result, SenseKey::kNotReady, asc::kMediumNotPresent);
  EXPECT_EQ(result.Status, kStatusCheckCondition);
  ASSERT_EQ(result.SenseLength, kFixedSenseLength);
  EXPECT_EQ(result.Sense[2], 0x02);
  EXPECT_EQ(result.Sense[12], 0x3A);
  EXPECT_EQ(result.Sense[13], 0x00);
  EXPECT_EQ(result.Transferred, 7u) << "the data already moved stays counted";
}

}  // namespace
}  // namespace sim
