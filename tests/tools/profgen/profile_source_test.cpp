// The readable profile table and its compiler: a row becomes a record with
// every field in place; a bad row is refused with its line and the reason.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/profgen/profile_source.h"

namespace {

using veltr::DriveRecord;

constexpr char kRow[] =
    "XR DDS3X-DRIVE 0x00030007 3 1,2,3,4,0 60 1e-3,2e-3,3e-3,4e-3 2048 202 192 32768 300 yes "
    "buffer 99,101,104-106 # a comment\n";

TEST(ProfileSource, RowBecomesRecord) {
  std::vector<DriveRecord> records;
  std::string error;
  ASSERT_TRUE(
      profgen::CompileProfiles(std::string("# heading\n\n") + kRow, "t.txt", &records, &error))
      << error;
  ASSERT_EQ(records.size(), 1u);
  const DriveRecord& r = records[0];
  EXPECT_EQ(veltr::FieldText(r.ProfileVendor), "XR");
  EXPECT_EQ(veltr::FieldText(r.ProfileProduct), "DDS3X-DRIVE");
  EXPECT_EQ(veltr::FieldText(r.ProfileCode), "0x00030007");
  EXPECT_EQ(r.DdsGenerationCode, 3);
  EXPECT_EQ(std::vector<uint32_t>(std::begin(r.UsageLimits), std::end(r.UsageLimits)),
            (std::vector<uint32_t>{1, 2, 3, 4, 0}));
  EXPECT_EQ(r.BlockWatchSeconds, 60u);
  EXPECT_FLOAT_EQ(r.ErrorRateLimit[0], 1e-3F);
  EXPECT_FLOAT_EQ(r.ErrorRateLimit[3], 4e-3F);
  EXPECT_EQ(r.ExerciseBufferKiB, 2048);
  EXPECT_EQ(r.RequiredDataMB, 202);
  EXPECT_EQ(r.TestDataMB, 192);
  EXPECT_EQ(r.TestBlockSize, 32768);
  EXPECT_EQ(r.CommandTimeout, 300);
  EXPECT_EQ(r.HasSerialNumber, 1);
  EXPECT_EQ(r.CountersByDiagnostic, 0);
  EXPECT_EQ(r.CountersByBuffer, 1);
  EXPECT_EQ(std::vector<uint8_t>(std::begin(r.LogSections), std::end(r.LogSections)),
            (std::vector<uint8_t>{1, 0, 1, 0, 0, 1, 1, 1, 0, 0}));
  EXPECT_EQ(r.DriveValid, 0);
}

TEST(ProfileSource, EmptyKeysAndNoFlags) {
  std::vector<DriveRecord> records;
  std::string error;
  ASSERT_TRUE(
      profgen::CompileProfiles("XR - - 1 0,0,0,0,0 0 1e-3,1e-3,1e-3,1e-3 0 2 1 1 -1 no none -\r\n",
                               "t.txt", &records, &error))
      << error;
  const DriveRecord& r = records.at(0);
  EXPECT_EQ(veltr::FieldText(r.ProfileProduct), "");
  EXPECT_EQ(veltr::FieldText(r.ProfileCode), "");
  EXPECT_EQ(r.CommandTimeout, -1);
  EXPECT_EQ(r.HasSerialNumber + r.CountersByBuffer + r.CountersByDiagnostic, 0);
}

// Replaces column |column| (from 1) of kRow with |value|.
std::string RowWith(int column, const std::string& value) {
  std::string row = kRow;
  row = row.substr(0, row.find('#'));
  std::vector<std::string> columns;
  for (size_t at = 0; at < row.size();) {
    const size_t end = row.find(' ', at);
    if (end != at) columns.push_back(row.substr(at, end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  columns[static_cast<size_t>(column - 1)] = value;
  std::string text;
  for (const std::string& c : columns)
    text += c + " ";
  return text + "\n";
}

TEST(ProfileSource, BadRowsAreRefusedWithTheirLineAndReason) {
  struct Case {
    std::string text;
    std::string message;  // expected part of the error
  };
  const Case cases[] = {
      {"XR DDS4 0x0004 4\n", "t.txt:1: 15 columns expected, 4 given"},
      {RowWith(1, "XRXRXRXRX"), "vendor: 'XRXRXRXRX' is longer than 8 characters"},
      {RowWith(3, "0x000300071"), "longer than 10"},
      {RowWith(4, "5"), "gen: 5 is outside 1..4"},
      {RowWith(4, "three"), "gen: 'three' is not a whole number"},
      {RowWith(5, "1,2,3,4"), "usage: 5 values expected, 4 given"},
      {RowWith(5, "1,2,3,4,-1"), "usage: -1 is outside"},
      {RowWith(7, "1e-3,2e-3,3e-3,inf"), "not a rate"},
      {RowWith(7, "1e-3,2e-3,3e-3,0"), "not a rate"},
      {RowWith(8, "100"), "exercise: 100 is not a multiple of 64"},
      {RowWith(9, "201"), "required: 201 MB is less than the 192 MiB"},
      {RowWith(10, "2048"), "test: 2048 is outside 1..2047"},
      {RowWith(11, "65537"), "block: 65537 is outside"},
      {RowWith(12, "-2"), "timeout: -2 is outside"},
      {RowWith(13, "maybe"), "serial: yes or no"},
      {RowWith(14, "both"), "counters: diagnostic, buffer or none"},
      {RowWith(15, "98"), "log: 98 is outside 99..108"},
      {RowWith(15, "105-101"), "runs backwards"},
      {RowWith(15, "99,,101"), "log: '' is not a whole number"},
      // A row after one whose keys are prefixes of its own can never match.
      {RowWith(3, "0x0003") + kRow, "t.txt:2: this row is never used: the row on line 1"},
      {"# nothing but comments\n", "t.txt: no drive profile"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<DriveRecord> records(1);
    std::string error;
    EXPECT_FALSE(profgen::CompileProfiles(c.text, "t.txt", &records, &error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_TRUE(records.empty());
  }
  // The same rows the other way round are fine: the specific one first.
  std::vector<DriveRecord> records;
  std::string error;
  EXPECT_TRUE(profgen::CompileProfiles(kRow + RowWith(3, "0x0003"), "t.txt", &records, &error))
      << error;
  EXPECT_EQ(records.size(), 2u);
}

}  // namespace
