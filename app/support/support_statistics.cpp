/*
 * Fills the statistics table from a drive record, with all wording taken through the caller's
 * lookup. Columns 0, 1, 4 and 5 come from two tables that pair a label with a counter's place in
 * the record, while columns 2 and 3 are set one by one for the first three rows. Figures that are
 * not known become the "not available" text, so the page can show the cells as they are.
 */
#include "app/support/support_statistics.h"

#include <cstdio>

#include "app/drives/capture.h"
#include "resources/resource_ids.h"

namespace veltr {
namespace {

using namespace res;

constexpr StatisticsColumn kColumns[kStatisticsColumnCount] = {
    {100, true, IDS_STATS_COL_USAGE},  {100, false, 0},
    {110, false, IDS_STATS_COL_DRIVE}, {70, false, 0},
    {105, false, IDS_STATS_COL_TAPES}, {100, false, 0},
};

// The value columns' formats.
constexpr char kFirstValueFormat[] = " %d ";
constexpr char kLastValueFormat[] = " %d";

// The label and record offset of a number cell; offset 0 for none.
struct NumberCell {
  int Label;
  size_t Offset;
};
// The offsets are plain numbers, so they must be changed by hand when the layout of DriveRecord
// changes.
constexpr NumberCell kUsageColumn[kStatisticsRowCount] = {
    {IDS_STATS_POWER_HOURS, 1188}, {IDS_STATS_MOTION_HOURS, 1196}, {IDS_STATS_POWER_CYCLES, 1192},
    {IDS_STATS_LOADS, 1204},       {IDS_STATS_UNLOADS, 1200},      {IDS_STATS_DRIVE_ERRORS, 1216},
};
// The last two rows have no counter here; their label 0 makes SupportStatistics leave both cells
// empty.
constexpr NumberCell kTapesColumn[kStatisticsRowCount] = {
    {IDS_STATS_CLEANINGS, 160},
    {IDS_STATS_TAPES_LOADED, 164},
    {IDS_STATS_READ_RETRIES, 1212},
    {IDS_STATS_WRITE_RETRIES, 1208},
    {0, 0},
    {0, 0},
};
constexpr int kGenerationTexts[] = {IDS_DDS1, IDS_DDS2, IDS_DDS3, IDS_DDS4};

std::string Number(const DriveRecord& drive, size_t offset, const char* format,
                   const StringLookup& text) {
  const int32_t value = UsageCounter(drive, offset);
  if (value == kUnknownCounter) return text(IDS_NOT_AVAILABLE);
  // The longest result, " -2147483648 ", takes 13 characters and the final NUL, so it fits.
  char cell[24];
  std::snprintf(cell, sizeof(cell), format, value);
  return cell;
}

}  // namespace

std::span<const StatisticsColumn, kStatisticsColumnCount> StatisticsColumns() {
  return kColumns;
}

StatisticsTable SupportStatistics(const DriveRecord& drive, const StringLookup& text) {
  StatisticsTable table;  // every cell an empty string
  for (size_t row = 0; row < kStatisticsRowCount; ++row) {
    table[row][0] = text(kUsageColumn[row].Label);
    table[row][1] = Number(drive, kUsageColumn[row].Offset, kFirstValueFormat, text);
    if (kTapesColumn[row].Label != 0) {
      table[row][4] = text(kTapesColumn[row].Label);
      table[row][5] = Number(drive, kTapesColumn[row].Offset, kLastValueFormat, text);
    }
  }
  // TapeAlert: either of the record's TapeAlert section flags (99, 100).
  const bool tapeAlert = drive.LogSections[0] != 0 || drive.LogSections[1] != 0;
  table[0][2] = text(IDS_STATS_TAPEALERT);
  table[0][3] = text(tapeAlert ? IDS_YES : IDS_NO);
  table[1][2] = text(IDS_STATS_DRIVE_TYPE);
  const int16_t generation = drive.DdsGenerationCode;
  // Generation 3 picks entry 2, IDS_DDS3. Codes outside 1 to 4 must not reach the table, which has
  // no entry for them.
  table[1][3] = generation >= 1 && generation <= 4 ? text(kGenerationTexts[generation - 1])
                                                   : text(IDS_NOT_AVAILABLE);
  table[2][2] = text(IDS_STATS_FIRMWARE);
  table[2][3] = std::string(FieldText(drive.DriveRevision));
  return table;
}

}  // namespace veltr
