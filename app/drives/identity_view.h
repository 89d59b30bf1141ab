// What the identity and usage pages draw and show, computed from the current
// drive record without any window: the fitted picture rectangles, the front
// panel's eight lamps, the identity texts and log lines, and the usage rows
// with their total and summary line.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "app/common/drive_record.h"

namespace veltr {

// A rectangle in pixels; Right and Bottom lie just outside it.
struct PixelRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;

  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  bool operator==(const PixelRect&) const = default;
};

// Shrinks or grows |rect| to the shape of a picture of |pictureWidth| by
// |pictureHeight|, keeping its top-left corner: scaled by the width when the
// result fits, else by the height. A picture without width or height leaves
// the rectangle as it is.
PixelRect FitPictureToRect(const PixelRect& rect, int pictureWidth, int pictureHeight);

// The front panel's lamps, one per bit of DiagnosticByte.
inline constexpr int kLampCount = 8;

// Where the lamp of each bit (index = bit) sits on a front panel drawn at
// |panel|: one pixel below its top edge, bit 7's lamp ending one pixel left
// of its right edge, each lower bit one lamp width further left.
std::array<PixelRect, kLampCount> LampRects(const PixelRect& panel, int lampWidth, int lampHeight);

// Whether the lamp of |bit| is lit for |diagnosticByte|.
bool LampLit(uint8_t diagnosticByte, int bit);

// The identity page's six texts.
struct IdentityTexts {
  std::string Generation;  // "DDS1" to "DDS4"; empty for another code
  std::string Product;
  std::string Firmware;
  std::string ScsiId;
  std::string Serial;
  std::string Servo;

  bool operator==(const IdentityTexts&) const = default;
};

// The six texts from |drive|. Text fields are read up to their terminating
// zero or their end, whichever comes first.
IdentityTexts ReadIdentityTexts(const DriveRecord& drive);

// The identity lines of the test log: SCSI ID, serial number, firmware and
// servo revisions.
std::vector<std::string> IdentityLogLines(const IdentityTexts& texts);

// The text of a resource string by id.
using StringLookup = std::function<std::string(int stringId)>;

// A control of the usage page and the text it gets.
struct ControlText {
  int Control = 0;
  std::string Text;
  bool operator==(const ControlText&) const = default;
};

// One row of the usage page: a tape type the drive's model supports.
struct UsageRow {
  int Type = 0;  // 1 to 5
  std::array<ControlText, 3> Captions;
  ControlText Line;     // the row text, a blank and the generation label
  ControlText Count;    // the count, string 371 when unknown, " *" for the own type
  bool Marked = false;  // the drive's own tape type: drawn blue
};

struct UsageView {
  std::vector<UsageRow> Rows;  // types 5, 4, 3, 2, 1 with a non-zero limit
  // The cleaning cartridge's loads, which the total counts as well: the
  // loads shown add up to it.
  ControlText CleaningLabel;
  ControlText Cleaning;
  ControlText TotalLabel;
  ControlText Total;
  ControlText Summary;
};

// The usage page's rows, total and summary line for |drive|.
UsageView ComputeUsageView(const DriveRecord& drive, const StringLookup& text);

// The row text of tape type |type| (1 to 5): its capacity string, a blank
// and string 402; empty for another type.
std::string UsageRowText(int type, const StringLookup& text);

}  // namespace veltr
