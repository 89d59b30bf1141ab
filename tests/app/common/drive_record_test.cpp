// The drive record as bytes: every field at its offset of the file formats
// (veltr.dat, config.bin, block 1 of the tape log), little-endian, and the
// bounded text helpers.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "app/common/drive_record.h"

namespace {

using veltr::DriveRecord;

std::array<uint8_t, sizeof(DriveRecord)> Bytes(const DriveRecord& record) {
  std::array<uint8_t, sizeof(DriveRecord)> bytes{};
  std::memcpy(bytes.data(), &record, sizeof(record));
  return bytes;
}

// Bytes at |offset| as expected.
::testing::AssertionResult BytesAt(const std::array<uint8_t, sizeof(DriveRecord)>& bytes,
                                   size_t offset, const std::vector<uint8_t>& expected) {
  for (size_t i = 0; i < expected.size(); ++i) {
    if (bytes[offset + i] != expected[i]) {
      return ::testing::AssertionFailure()
             << "byte " << offset + i << " is " << int{bytes[offset + i]} << ", not "
             << int{expected[i]};
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(DriveRecordLayout, EveryFieldAtItsOffset) {
  DriveRecord r{};
  r.UsageLimits[0] = 0x01020304;
  r.UsageLimits[4] = 0x0A0B0C0D;
  r.BlockWatchSeconds = 60;
  r.ErrorRateLimit[0] = 1.0F;   // 3F800000
  r.ErrorRateLimit[3] = -2.0F;  // C0000000
  r.GenerationIndex = 5;
  r.ExerciseBufferKiB = 2048;
  r.RequiredDataMB = 403;
  r.TestDataMB = 384;
  r.TestBlockSize = 32768;
  r.CommandTimeout = -1;
  r.DdsGenerationCode = -2;
  r.DiagnosticByte = 0x81;
  r.DriveValid = 1;
  r.HasSerialNumber = 2;
  r.CountersByDiagnostic = 3;
  r.CountersByBuffer = 4;
  r.LogSections[0] = 5;
  r.LogSections[9] = 6;
  veltr::SetFieldText(r.ProfileVendor, "XR");
  veltr::SetFieldText(r.ProfileProduct, "DDS4-DRIVE");
  veltr::SetFieldText(r.ProfileCode, "0x0004");
  r.DrivePort = 1;
  r.DriveTarget = 5;
  r.DriveLun = 7;
  r.UsageCounters1[0] = -1;
  r.UsageCounters1[6] = 0x123456;
  veltr::SetFieldText(r.DriveVendor, "XR      ");
  veltr::SetFieldText(r.DriveProduct, "DDS3X-DRIVE     ");
  veltr::SetFieldText(r.ProductCode, "0x00030007");
  veltr::SetFieldText(r.DriveRevision, "2.01");
  veltr::SetFieldText(r.ServoRevision, "S3.40");
  veltr::SetFieldText(r.SerialNumber, "SG83100457");
  r.HostDescription[0] = 'L';
  r.HostDescription[sizeof(r.HostDescription) - 1] = 'z';
  r.UsageCounters2[0] = 5208;
  r.UsageCounters2[7] = 4;
  r.ReadErrorRate = 0.5F;    // 3F000000
  r.WriteErrorRate = 0.25F;  // 3E800000
  r.MediumGeneration = 3;

  const auto b = Bytes(r);
  ASSERT_EQ(b.size(), 1232u);
  EXPECT_TRUE(BytesAt(b, 0, {0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(BytesAt(b, 8, {0x04, 0x03, 0x02, 0x01}));
  EXPECT_TRUE(BytesAt(b, 24, {0x0D, 0x0C, 0x0B, 0x0A}));
  EXPECT_TRUE(BytesAt(b, 28, {60, 0, 0, 0}));
  EXPECT_TRUE(BytesAt(b, 48, {0x00, 0x00, 0x80, 0x3F}));
  EXPECT_TRUE(BytesAt(b, 60, {0x00, 0x00, 0x00, 0xC0}));
  EXPECT_TRUE(BytesAt(b, 64, {5, 0, 0, 0}));
  EXPECT_TRUE(BytesAt(b, 72, {0x00, 0x08, 0, 0}));
  EXPECT_TRUE(BytesAt(b, 76, {0x93, 0x01, 0, 0}));
  EXPECT_TRUE(BytesAt(b, 80, {0x80, 0x01, 0, 0}));
  EXPECT_TRUE(BytesAt(b, 84, {0x00, 0x80, 0, 0}));
  EXPECT_TRUE(BytesAt(b, 88, {0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_TRUE(BytesAt(b, 92, {0xFE, 0xFF, 0x81, 1, 2, 3, 4, 5}));
  EXPECT_TRUE(BytesAt(b, 108, {6}));
  EXPECT_TRUE(BytesAt(b, 109, {'X', 'R', 0}));
  EXPECT_TRUE(BytesAt(b, 118, {'D', 'D', 'S', '4', '-', 'D', 'R', 'I', 'V', 'E', 0}));
  EXPECT_TRUE(BytesAt(b, 135, {'0', 'x', '0', '0', '0', '4', 0}));
  EXPECT_TRUE(BytesAt(b, 148, {1, 0, 0, 0, 5, 0, 0, 0, 7, 0, 0, 0}));
  EXPECT_TRUE(BytesAt(b, 160, {0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_TRUE(BytesAt(b, 184, {0x56, 0x34, 0x12, 0x00}));
  EXPECT_TRUE(BytesAt(b, 238, {'X', 'R', ' '}));
  EXPECT_TRUE(BytesAt(b, 246, {0}));
  EXPECT_TRUE(BytesAt(b, 247, {'D', 'D', 'S', '3', 'X'}));
  EXPECT_TRUE(BytesAt(b, 263, {0}));
  EXPECT_TRUE(BytesAt(b, 264, {'0', 'x', '0', '0', '0', '3', '0', '0', '0', '7', 0}));
  EXPECT_TRUE(BytesAt(b, 275, {'2', '.', '0', '1', 0}));
  EXPECT_TRUE(BytesAt(b, 284, {'S', '3', '.', '4', '0', 0}));
  EXPECT_TRUE(BytesAt(b, 292, {'S', 'G', '8', '3', '1', '0', '0', '4', '5', '7', 0}));
  EXPECT_TRUE(BytesAt(b, 303, {'L'}));
  EXPECT_TRUE(BytesAt(b, 1187, {'z'}));
  EXPECT_TRUE(BytesAt(b, 1188, {0x58, 0x14, 0, 0}));
  EXPECT_TRUE(BytesAt(b, 1216, {4, 0, 0, 0}));
  EXPECT_TRUE(BytesAt(b, 1220, {0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x80, 0x3E}));
  EXPECT_TRUE(BytesAt(b, 1228, {3, 0, 0, 0}));
}

TEST(DriveRecordText, FieldsAreCutAndReadWithinTheirWidth) {
  DriveRecord r{};
  // Longer than the field: cut to 10 characters and a NUL.
  veltr::SetFieldText(r.SerialNumber, "ABCDEFGHIJKLMNOP");
  EXPECT_EQ(veltr::FieldText(r.SerialNumber), "ABCDEFGHIJ");
  EXPECT_EQ(r.SerialNumber[10], '\0');
  // A shorter text clears what a longer one left.
  veltr::SetFieldText(r.SerialNumber, "N/A");
  EXPECT_EQ(veltr::FieldText(r.SerialNumber), "N/A");
  EXPECT_EQ(r.SerialNumber[4], '\0');
  // A full field without a NUL is read to its end, not into the next one.
  std::memcpy(r.ServoRevision, "No Servo", 8);
  EXPECT_EQ(veltr::FieldText(r.ServoRevision), "No Servo");
  EXPECT_EQ(veltr::FieldText(r.SerialNumber), "N/A");
  veltr::SetFieldText(r.DriveVendor, "");
  EXPECT_EQ(veltr::FieldText(r.DriveVendor), "");
}

}  // namespace
