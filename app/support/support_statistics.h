// The statistics list of the tape log page: six rows of the chosen drive's
// usage and identity figures from the current drive record, labels in
// columns 0, 2 and 4 and the values beside them. Plain C++: the page only
// shows the cells.
#pragma once

#include <array>
#include <span>
#include <string>

#include "app/common/drive_record.h"
#include "app/drives/identity_view.h"

namespace veltr {

inline constexpr size_t kStatisticsColumnCount = 6;
inline constexpr size_t kStatisticsRowCount = 6;

struct StatisticsColumn {
  int Width;  // pixels at the dialog font
  bool AlignRight;
  int Caption;  // string id; 0 for an empty caption
};

// The six columns in order.
[[nodiscard]] std::span<const StatisticsColumn, kStatisticsColumnCount> StatisticsColumns();

using StatisticsRow = std::array<std::string, kStatisticsColumnCount>;
using StatisticsTable = std::array<StatisticsRow, kStatisticsRowCount>;

// The cells of the six rows for |drive|, texts from |text|. Numbers in column
// 1 read " %d ", in column 5 " %d"; a number of -1 (not known) reads as
// string 371. Cells a row does not use are empty.
[[nodiscard]] StatisticsTable SupportStatistics(const DriveRecord& drive, const StringLookup& text);

}  // namespace veltr
