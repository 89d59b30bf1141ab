// The drive profile table: loading veltr.dat (whole records only, a missing
// file gives an empty table), the prefix keys with the first match winning,
// and the table the build ships.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "app/drives/drive_profiles.h"
#include "app/scsi/tape_decoders.h"
#include "tests/app/drives/discovery_rig.h"

namespace {

using veltr::DriveProfiles;
using veltr::DriveRecord;

DriveRecord Profile(const char* vendor, const char* product, const char* code, int16_t gen) {
  DriveRecord r{};
  veltr::SetFieldText(r.ProfileVendor, vendor);
  veltr::SetFieldText(r.ProfileProduct, product);
  veltr::SetFieldText(r.ProfileCode, code);
  r.DdsGenerationCode = gen;
  return r;
}

void WriteFile(const std::string& path, const std::vector<DriveRecord>& records,
               size_t extraBytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  for (const DriveRecord& r : records)
    file.write(reinterpret_cast<const char*>(&r), sizeof(r));
  file << std::string(extraBytes, 'x');
}

TEST(DriveProfilesLoad, WholeRecordsOnly) {
  veltr_test::InTemporaryFolder folder;
  struct Case {
    size_t records, extra, loaded, ignored;
  };
  const Case cases[] = {
      {2, 0, 2, 0},                      // 2464 bytes
      {2, 36, 2, 36},                    // 2500 bytes: the partial record is ignored
      {0, 1231, 0, 1231}, {0, 0, 0, 0},  // an empty file
      {13, 0, 13, 0},                    // more than the first room for 12
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.records * sizeof(DriveRecord) + c.extra);
    std::vector<DriveRecord> records;
    for (size_t i = 0; i < c.records; ++i)
      records.push_back(Profile("XR", "P", std::to_string(i).c_str(), 1));
    if (!records.empty()) records.front().DriveValid = 1;  // a profile is never a chosen drive
    WriteFile("veltr.dat", records, c.extra);
    DriveProfiles table;  // ./veltr.dat
    const veltr::ProfileLoadResult result = table.LoadProfiles();
    EXPECT_TRUE(result.Opened);
    EXPECT_EQ(result.Loaded, c.loaded);
    EXPECT_EQ(result.IgnoredBytes, c.ignored);
    ASSERT_EQ(table.Records().size(), c.loaded);
    for (size_t i = 0; i < c.loaded; ++i) {
      EXPECT_EQ(veltr::FieldText(table.Records()[i].ProfileCode), std::to_string(i));
      EXPECT_EQ(table.Records()[i].DriveValid, 0);
    }
  }
}

TEST(DriveProfilesLoad, RefusesATestAmountThatOverflowsTheBlockCount) {
  veltr_test::InTemporaryFolder folder;
  const int32_t amounts[] = {-1, 0, 2047, 2048, INT32_MAX};
  std::vector<DriveRecord> records;
  for (int32_t amount : amounts) {
    records.push_back(Profile("XR", "P", std::to_string(amount).c_str(), 1));
    records.back().TestDataMB = amount;
  }
  WriteFile("veltr.dat", records, 0);
  DriveProfiles table;
  const veltr::ProfileLoadResult result = table.LoadProfiles();
  EXPECT_EQ(result.Loaded, 2u);
  EXPECT_EQ(result.Refused, 3u);
  ASSERT_EQ(table.Records().size(), 2u);
  EXPECT_EQ(table.Records()[0].TestDataMB, 0);
  EXPECT_EQ(table.Records()[1].TestDataMB, 2047);
}

TEST(DriveProfilesLoad, MissingFileGivesAnEmptyTable) {
  veltr_test::InTemporaryFolder folder;
  DriveProfiles table;
  const veltr::ProfileLoadResult result = table.LoadProfiles();
  EXPECT_FALSE(result.Opened);
  EXPECT_EQ(result.Loaded, 0u);
  DriveRecord destination = Profile("keep", "me", "", 3);
  EXPECT_FALSE(table.FindDriveProfile("XR      ", "DDS4-DRIVE      ", "0x00040001", destination));
  EXPECT_EQ(veltr::FieldText(destination.ProfileVendor), "keep");
}

TEST(DriveProfilesFind, KeysArePrefixesAndTheFirstMatchWins) {
  const DriveProfiles table(std::vector<DriveRecord>{
      Profile("XR", "DDS3X-DRIVE", "0x00030007", 1),  // 0
      Profile("XR", "DDS3", "0x0003", 2),             // 1
      Profile("XR", "DDS3", "", 3),                   // 2: any code
      Profile("", "", "0x0004", 4),                   // 3: any vendor and product
      Profile("xr", "DDS2", "", 5),                   // 4: case matters
  });
  struct Case {
    const char *vendor, *product, *code;
    int16_t found;  // DdsGenerationCode of the record found; 0 for none
  };
  const Case cases[] = {
      {"XR      ", "DDS3X-DRIVE     ", "0x00030007", 1},
      {"XR      ", "DDS3X-DRIVE     ", "0x00030001", 2},  // first row's code differs
      {"XR      ", "DDS3-DRIVE      ", "0x00030001", 2},
      {"XR      ", "DDS3-DRIVE      ", "", 3},  // code unreadable: rows with a code miss
      {"XR      ", "DDS3-DRIVE      ", "0x0005", 3},
      {"OTHER   ", "ANY", "0x00040001", 4},
      {"X", "DDS3-DRIVE", "0x00030001", 0},               // shorter than the key
      {"XR      ", "DDS2-DRIVE      ", "0x00020002", 0},  // "xr" is not "XR"
      {"xr      ", "DDS2-DRIVE      ", "0x00020002", 5},
      {"", "", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.vendor) + "|" + c.product + "|" + c.code);
    DriveRecord destination{};
    destination.DdsGenerationCode = -7;
    EXPECT_EQ(table.FindDriveProfile(c.vendor, c.product, c.code, destination), c.found != 0);
    EXPECT_EQ(destination.DdsGenerationCode, c.found != 0 ? c.found : -7);
  }
}

TEST(DriveProfilesFind, KeyWithoutItsNulIsReadWithinItsField) {
  DriveRecord r{};
  std::memset(r.ProfileVendor, 'A', sizeof(r.ProfileVendor));  // 9 letters, no NUL
  r.DdsGenerationCode = 1;
  const DriveProfiles table(std::vector<DriveRecord>{r});
  DriveRecord destination{};
  EXPECT_FALSE(table.FindDriveProfile("AAAAAAAA", "", "", destination));
  EXPECT_TRUE(table.FindDriveProfile("AAAAAAAAA", "", "", destination));
}

// ---- the table the build ships -------------------------------------------

class ShippedProfiles : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(table_.LoadProfiles().Loaded, 9u); }
  DriveProfiles table_{std::string(VELTR_PROFILE_FILE)};
};

// Every model of the emulator is supported with its generation's values.
TEST_F(ShippedProfiles, CoverEveryEmulatedModel) {
  struct Case {
    const char *product, *code;
    int16_t generation;
    int32_t testMB;
    bool byBuffer;
    uint32_t typesSupported;  // tape types 1..n have a usage limit
  };
  const Case cases[] = {
      {"DDS1-DRIVE      ", "0x00010003", 1, 48, false, 2},
      {"DDS2-DRIVE      ", "0x00020002", 2, 96, false, 3},
      {"DDS3-DRIVE      ", "0x00030001", 3, 192, true, 4},
      {"DDS3X-DRIVE     ", "0x00030007", 3, 192, true, 4},
      {"DDS4-DRIVE      ", "0x00040001", 4, 384, true, 5},
      // Another XR model is supported by its generation's row.
      {"DDS4-LVD        ", "0x00040009", 4, 384, true, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.product);
    DriveRecord r{};
    ASSERT_TRUE(table_.FindDriveProfile("XR      ", c.product, c.code, r));
    EXPECT_EQ(r.DdsGenerationCode, c.generation);
    EXPECT_EQ(r.TestDataMB, c.testMB);
    EXPECT_EQ(r.CountersByBuffer != 0, c.byBuffer);
    EXPECT_EQ(r.CountersByDiagnostic != 0, !c.byBuffer);
    EXPECT_NE(r.HasSerialNumber, 0);
    for (uint32_t type = 1; type <= 5; ++type) {
      EXPECT_EQ(r.UsageLimits[type - 1] != 0, type <= c.typesSupported) << type;
    }
  }
  DriveRecord other{};
  EXPECT_FALSE(table_.FindDriveProfile("TAPEWRX ", "DAT-24          ", "", other));
  EXPECT_FALSE(table_.FindDriveProfile("XR      ", "DDS4-DRIVE      ", "0x00050001", other));
}

// Values a drive of each generation can meet, and that the tests can use.
TEST_F(ShippedProfiles, ValuesFitTheDrivesAndTheTests) {
  // Native rate of the slowest drives of each generation, bytes per second.
  const double slowestRate[] = {0, 0.18e6, 0.5e6, 1.1e6, 2.4e6};
  for (const DriveRecord& r : table_.Records()) {
    SCOPED_TRACE(std::string(veltr::FieldText(r.ProfileProduct)) + " " +
                 std::string(veltr::FieldText(r.ProfileCode)));
    ASSERT_GE(r.DdsGenerationCode, 1);
    ASSERT_LE(r.DdsGenerationCode, 4);
    EXPECT_EQ(veltr::FieldText(r.ProfileVendor), "XR");
    // A pass takes at most ten minutes at the slowest rate, and is at least
    // 256 groups of 128 KiB for the error rate.
    const double passBytes = r.TestDataMB * 1048576.0;
    EXPECT_LE(passBytes / slowestRate[r.DdsGenerationCode], 600.0);
    EXPECT_GE(passBytes / (128 * 1024), 256.0);
    EXPECT_LT(r.TestDataMB, 2048);
    EXPECT_GE(r.RequiredDataMB, std::ceil(passBytes / 1e6));
    EXPECT_GT(r.TestBlockSize, 0);
    EXPECT_LE(r.TestBlockSize, 65536);
    EXPECT_EQ(r.ExerciseBufferKiB % 64, 0);
    EXPECT_GE(r.ExerciseBufferKiB, 64);
    // Rewind and search of a full tape take up to 90 s.
    EXPECT_GE(r.CommandTimeout, 180);
    EXPECT_GT(r.BlockWatchSeconds, 10u);
    EXPECT_LT(r.BlockWatchSeconds, static_cast<uint32_t>(r.CommandTimeout));
    for (float limit : r.ErrorRateLimit) {
      // Between a healthy drive (2e-4) and a worn tape (1e-2).
      EXPECT_GE(limit, 1e-3F);
      EXPECT_LE(limit, 5e-3F);
    }
    // Nothing of a chosen drive comes from the file.
    EXPECT_EQ(r.DriveValid, 0);
    EXPECT_EQ(r.DrivePort, 0);
    EXPECT_EQ(veltr::FieldText(r.DriveVendor), "");
    EXPECT_EQ(veltr::FieldText(r.SerialNumber), "");
  }
}

// The product code 0x00030007 keeps its serial number at the long location.
TEST_F(ShippedProfiles, ModelWithTheLongSerialNumber) {
  DriveRecord r{};
  ASSERT_TRUE(table_.FindDriveProfile("XR      ", "DDS3X-DRIVE     ", "0x00030007", r));
  EXPECT_EQ(veltr::FieldText(r.ProfileCode), veltr::kLongSerialProductCode);
  EXPECT_NE(r.HasSerialNumber, 0);
}

}  // namespace
