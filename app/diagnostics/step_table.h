// The step table of a test page: a fixed number of rows, each naming a step
// with a label, a state text, a pass or fail mark and a text colour. The
// procedures change the rows; the page draws them (labels and state texts
// from the string table, the marks as the pass and fail pictures). Row
// layouts of each page say which controls a row uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace veltr {

// An RGB colour.
struct Rgb {
  uint8_t Red = 0;
  uint8_t Green = 0;
  uint8_t Blue = 0;
  friend constexpr bool operator==(const Rgb&, const Rgb&) = default;
};

inline constexpr Rgb kPassedColour{0, 255, 0};
inline constexpr Rgb kFailedColour{255, 0, 0};
inline constexpr Rgb kVerdictPassedColour{0, 0, 255};
inline constexpr Rgb kResetColour{0, 0, 0};

// The controls of one row; 0 for a control the row does not have.
struct StepControls {
  int LabelControl = 0;
  int StatusControl = 0;
  int PassIcon = 0;
  int FailIcon = 0;
};

// One row of the table.
struct StepRow {
  int LabelControl = 0;  // static text naming the step
  int LabelText = 0;     // string id shown in LabelControl; 0 = none
  int StatusControl = 0;
  int StatusText = 0;  // string id shown in StatusControl; 0 = none
  bool Passed = false;
  int PassIcon = 0;  // picture shown while Passed
  bool Failed = false;
  int FailIcon = 0;  // picture shown while Failed
  Rgb Colour = kResetColour;
};

class StepTable {
 public:
  // A table with one row per entry of |layout|, every row reset.
  explicit StepTable(std::span<const StepControls> layout);

  // Every row: black, no label or state text, neither mark; no step
  // scrolled off.
  void Reset();
  // Row |row| green with the pass mark (the fail mark cleared); a row the
  // table does not have is left alone, here and in MarkFailed.
  void MarkPassed(size_t row);
  // Row |row| red with the fail mark (the pass mark cleared).
  void MarkFailed(size_t row);
  // Scrolls rows |first| to |last| up by one: each of rows |first| to
  // |last| - 1 takes the texts, marks and colour of the row below it; row
  // |last| keeps its own. The controls stay where they are. A labelled row
  // |first| goes to ScrolledOff.
  void ScrollUp(size_t first, size_t last);
  // Row |row| black and without marks; its texts stay.
  void ClearMarks(size_t row);

  std::vector<StepRow> Rows;
  // The steps scrolled off the table since the last Reset, oldest first:
  // with the rows, every step of the run in order.
  std::vector<StepRow> ScrolledOff;
};

}  // namespace veltr
