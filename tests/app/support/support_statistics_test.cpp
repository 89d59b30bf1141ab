// The tape log page's statistics list, cell by cell, from the drive record.
#include <gtest/gtest.h>

#include <string>

#include "app/drives/capture.h"
#include "app/support/support_statistics.h"
#include "resources/resource_ids.h"

namespace veltr_test {
namespace {

using namespace veltr::res;

// Texts that name their ids, "<id>".
std::string Named(int id) {
  return "<" + std::to_string(id) + ">";
}

TEST(SupportStatistics, EveryCellFromItsPlaceInTheRecord) {
  veltr::DriveRecord drive{};
  const size_t kOffsets[] = {1188, 1196, 1192, 1204, 1200, 1216, 160, 164, 1212, 1208};
  for (size_t i = 0; i < std::size(kOffsets); ++i)
    veltr::SetUsageCounter(drive, kOffsets[i], static_cast<int32_t>(10 + i));
  drive.DdsGenerationCode = 3;
  drive.LogSections[1] = 1;  // byte 100: TapeAlert
  veltr::SetFieldText(drive.DriveRevision, "1.05");
  const veltr::StatisticsTable table = veltr::SupportStatistics(drive, Named);
  const veltr::StatisticsTable expected = {{
      {Named(IDS_STATS_POWER_HOURS), " 10 ", Named(IDS_STATS_TAPEALERT), Named(IDS_YES),
       Named(IDS_STATS_CLEANINGS), " 16"},
      {Named(IDS_STATS_MOTION_HOURS), " 11 ", Named(IDS_STATS_DRIVE_TYPE), Named(IDS_DDS3),
       Named(IDS_STATS_TAPES_LOADED), " 17"},
      {Named(IDS_STATS_POWER_CYCLES), " 12 ", Named(IDS_STATS_FIRMWARE), "1.05",
       Named(IDS_STATS_READ_RETRIES), " 18"},
      {Named(IDS_STATS_LOADS), " 13 ", "", "", Named(IDS_STATS_WRITE_RETRIES), " 19"},
      {Named(IDS_STATS_UNLOADS), " 14 ", "", "", "", ""},
      {Named(IDS_STATS_DRIVE_ERRORS), " 15 ", "", "", "", ""},
  }};
  EXPECT_EQ(table, expected);
}

TEST(SupportStatistics, UnknownZeroAndOtherGenerations) {
  struct Case {
    int32_t counter;
    int16_t generation;
    uint8_t tapeAlert99;
    std::string first, last, generationText, tapeAlert;
  };
  const Case kCases[] = {
      {-1, 1, 0, Named(IDS_NOT_AVAILABLE), Named(IDS_NOT_AVAILABLE), Named(IDS_DDS1),
       Named(IDS_NO)},
      {0, 4, 1, " 0 ", " 0", Named(IDS_DDS4), Named(IDS_YES)},
      {-2, 0, 0, " -2 ", " -2", Named(IDS_NOT_AVAILABLE), Named(IDS_NO)},
      {123456, 5, 0, " 123456 ", " 123456", Named(IDS_NOT_AVAILABLE), Named(IDS_NO)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.counter);
    veltr::DriveRecord drive{};
    veltr::SetUsageCounter(drive, 1188, c.counter);
    veltr::SetUsageCounter(drive, 160, c.counter);
    drive.DdsGenerationCode = c.generation;
    drive.LogSections[0] = c.tapeAlert99;
    const veltr::StatisticsTable table = veltr::SupportStatistics(drive, Named);
    EXPECT_EQ(table[0][1], c.first);
    EXPECT_EQ(table[0][5], c.last);
    EXPECT_EQ(table[1][3], c.generationText);
    EXPECT_EQ(table[0][3], c.tapeAlert);
  }
}

}  // namespace
}  // namespace veltr_test
