#include "app/drives/identity_view.h"

#include <cstdio>
#include <cstring>

#include "resources/resource_ids.h"

namespace veltr {
namespace {

using namespace res;

constexpr int kTapeTypes = 5;
constexpr int kFirstGeneration = 1;
constexpr int kLastGeneration = 4;
constexpr int32_t kCountUnknown = -1;
constexpr char kGenerationFormat[] = "DDS%d";
constexpr char kNumberFormat[] = "%d";
constexpr char kOwnTypeMark[] = " *";
constexpr char kScsiIdLine[] = "SCSI ID: ";
constexpr char kSerialLine[] = "Serial Number: ";
constexpr char kFirmwareLine[] = "Firmware Rev.: ";
constexpr char kFirmwareLineEnd[] = " ";
constexpr char kServoLine[] = "Servo Rev.: ";

// The controls and strings of one tape type's row.
struct RowLayout {
  int type;
  // Entry i belongs to entry i of captionStrings, in the order length, capacity, marking. The
  // summary relies on that order when it takes string 0 as the length.
  int captionControls[3];
  int captionStrings[3];
  int capacityString;  // the row text's first part
  // Tape types 5 to 2 carry the label of the generation one lower; type 1 shares IDS_DDS1 with
  // type 2.
  int labelString;     // the generation label
  int lineControl;
  int countControl;
};

// In the order the rows are filled: types 5, 4, 3, 2, 1.
constexpr RowLayout kRows[kTapeTypes] = {
    {5,
     {IDC_USAGE_T5_LENGTH, IDC_USAGE_T5_CAPACITY, IDC_USAGE_T5_MARKING},
     {IDS_USAGE_T5_LENGTH, IDS_USAGE_T5_CAPACITY, IDS_USAGE_T5_MARKING},
     IDS_USAGE_T5_CAPACITY,
     IDS_DDS4,
     IDC_USAGE_T5_TAPE,
     IDC_USAGE_T5_LOADS},
    {4,
     {IDC_USAGE_T4_LENGTH, IDC_USAGE_T4_CAPACITY, IDC_USAGE_T4_MARKING},
     {IDS_USAGE_T4_LENGTH, IDS_USAGE_T4_CAPACITY, IDS_USAGE_T4_MARKING},
     IDS_USAGE_T4_CAPACITY,
     IDS_DDS3,
     IDC_USAGE_T4_TAPE,
     IDC_USAGE_T4_LOADS},
    {3,
     {IDC_USAGE_T3_LENGTH, IDC_USAGE_T3_CAPACITY, IDC_USAGE_T3_MARKING},
     {IDS_USAGE_T3_LENGTH, IDS_USAGE_T3_CAPACITY, IDS_USAGE_T3_MARKING},
     IDS_USAGE_T3_CAPACITY,
     IDS_DDS2,
     IDC_USAGE_T3_TAPE,
     IDC_USAGE_T3_LOADS},
    {2,
     {IDC_USAGE_T2_LENGTH, IDC_USAGE_T2_CAPACITY, IDC_USAGE_T2_MARKING},
     {IDS_USAGE_T2_LENGTH, IDS_USAGE_T2_CAPACITY, IDS_USAGE_T12_MARKING},
     IDS_USAGE_T2_CAPACITY,
     IDS_DDS1,
     IDC_USAGE_T2_TAPE,
     IDC_USAGE_T2_LOADS},
    {1,
     {IDC_USAGE_T1_LENGTH, IDC_USAGE_T1_CAPACITY, IDC_USAGE_T1_MARKING},
     {IDS_USAGE_T1_LENGTH, IDS_USAGE_T1_CAPACITY, IDS_USAGE_T12_MARKING},
     IDS_USAGE_T1_CAPACITY,
     IDS_DDS1,
     IDC_USAGE_T1_TAPE,
     IDC_USAGE_T1_LOADS},
};

// The result points into the constant table and stays valid, but it is null for a type outside 1
// to 5, so callers have to test it.
const RowLayout* RowOf(int type) {
  for (const RowLayout& row : kRows) {
    if (row.type == type) return &row;
  }
  return nullptr;
}

std::string Number(int32_t value) {
  // The longest value, -2147483648, takes 11 characters and the terminator.
  char text[16];
  std::snprintf(text, sizeof(text), kNumberFormat, value);
  return text;
}

// UsageCounters entries: the cleaning cartridge's loads, the overall count
// (of every load, the cleaning cartridge's among them); 2 to 6 are tape types
// 1 to 5.
constexpr int kCleaningEntry = 0;
constexpr int kTotalEntry = 1;

// UsageCounters entry |entry|.
int32_t UsageCounter(const DriveRecord& drive, int entry) {
  return drive.UsageCounters1[entry];
}

}  // namespace

PixelRect FitPictureToRect(const PixelRect& rect, int pictureWidth, int pictureHeight) {
  if (pictureWidth <= 0 || pictureHeight <= 0) return rect;
  const int rectWidth = rect.Width();
  const int rectHeight = rect.Height();
  // The scale is held as a relative change, so -0.5 halves the picture. For a 200 x 200 picture in
  // a 100 x 50 rectangle this gives 100 x 100, which is too high; the height then gives -0.75 and
  // a result of 50 x 50.
  const double byWidth = static_cast<double>(rectWidth - pictureWidth) / pictureWidth;
  int width = pictureWidth + static_cast<int>(byWidth * pictureWidth);
  int height = pictureHeight + static_cast<int>(byWidth * pictureHeight);
  // The width is tested too, because the conversion to int drops the fraction: when shrinking, a
  // product just short of a whole number leaves the width one pixel too large.
  if (height > rectHeight || width > rectWidth) {
    const float byHeight = static_cast<float>(rectHeight - pictureHeight) / pictureHeight;
    width = pictureWidth + static_cast<int>(byHeight * pictureWidth);
    height = pictureHeight + static_cast<int>(byHeight * pictureHeight);
  }
  return {rect.Left, rect.Top, rect.Left + width, rect.Top + height};
}

std::array<PixelRect, kLampCount> LampRects(const PixelRect& panel, int lampWidth, int lampHeight) {
  std::array<PixelRect, kLampCount> lamps;
  const int top = panel.Top + 1;
  for (int bit = 0; bit < kLampCount; ++bit) {
    // With the panel's right edge at 100 and lamps 10 wide, bit 7 spans 89 to 99 and bit 0 spans
    // 19 to 29.
    const int right = panel.Right - 1 - lampWidth * (kLampCount - 1 - bit);
    lamps[static_cast<size_t>(bit)] = {right - lampWidth, top, right, top + lampHeight};
  }
  return lamps;
}

bool LampLit(uint8_t diagnosticByte, int bit) {
  // The bit must be 0 to 7; a value of 0x05 lights bits 0 and 2.
  return ((diagnosticByte >> bit) & 1) != 0;
}

IdentityTexts ReadIdentityTexts(const DriveRecord& drive) {
  IdentityTexts texts;
  if (drive.DdsGenerationCode >= kFirstGeneration && drive.DdsGenerationCode <= kLastGeneration) {
    char generation[16];
    std::snprintf(generation, sizeof(generation), kGenerationFormat, drive.DdsGenerationCode);
    texts.Generation = generation;
  }
  texts.Product = std::string(FieldText(drive.DriveProduct));
  texts.Firmware = std::string(FieldText(drive.DriveRevision));
  texts.ScsiId = Number(drive.DriveTarget);
  texts.Serial = std::string(FieldText(drive.SerialNumber));
  texts.Servo = std::string(FieldText(drive.ServoRevision));
  return texts;
}

std::vector<std::string> IdentityLogLines(const IdentityTexts& texts) {
  // Generation and product are not logged. The firmware line alone ends in a blank, which anything
  // comparing log text has to expect.
  return {kScsiIdLine + texts.ScsiId, kSerialLine + texts.Serial,
          kFirmwareLine + texts.Firmware + kFirmwareLineEnd, kServoLine + texts.Servo};
}

std::string UsageRowText(int type, const StringLookup& text) {
  const RowLayout* row = RowOf(type);
  if (row == nullptr) return {};
  return text(row->capacityString) + " " + text(IDS_USAGE_TAPE);
}

UsageView ComputeUsageView(const DriveRecord& drive, const StringLookup& text) {
  UsageView view;
  for (const RowLayout& layout : kRows) {
    if (drive.UsageLimits[layout.type - 1] == 0) continue;
    UsageRow row;
    row.Type = layout.type;
    for (size_t i = 0; i < row.Captions.size(); ++i)
      row.Captions[i] = {layout.captionControls[i], text(layout.captionStrings[i])};
    row.Line = {layout.lineControl,
                UsageRowText(layout.type, text) + " " + text(layout.labelString)};
    row.Marked = layout.type == drive.GenerationIndex;
    const int32_t count = UsageCounter(drive, layout.type + 1);
    row.Count = {layout.countControl, count == kCountUnknown
                                          ? text(IDS_NOT_AVAILABLE)
                                          : Number(count) + (row.Marked ? kOwnTypeMark : "")};
    view.Rows.push_back(row);
  }
  const auto countText = [&](int32_t count) {
    return count == kCountUnknown ? text(IDS_NOT_AVAILABLE) : Number(count);
  };
  view.CleaningLabel = {IDC_USAGE_CLEANING_TAPE, text(IDS_USAGE_CLEANING)};
  view.Cleaning = {IDC_USAGE_CLEANING_LOADS, countText(UsageCounter(drive, kCleaningEntry))};
  view.TotalLabel = {IDC_USAGE_TOTAL_LABEL, text(IDS_USAGE_TOTAL_LABEL)};
  view.Total = {IDC_USAGE_TOTAL, countText(UsageCounter(drive, kTotalEntry))};

  std::string summary = text(IDS_USAGE_SUMMARY_START);
  if (drive.DdsGenerationCode >= kFirstGeneration && drive.DdsGenerationCode <= kLastGeneration)
    summary += text(IDS_DDS1 + drive.DdsGenerationCode - kFirstGeneration) + " ";
  summary += text(IDS_USAGE_SUMMARY_MIDDLE) + " ";
  if (const RowLayout* own = RowOf(drive.GenerationIndex)) {
    const bool supported = drive.UsageLimits[own->type - 1] != 0;
    summary += (supported ? UsageRowText(own->type, text) : std::string()) + " " +
               text(own->captionStrings[0]) + " ";
  }
  summary += text(IDS_USAGE_SUMMARY_END);
  view.Summary = {IDC_USAGE_SUMMARY, summary};
  return view;
}

}  // namespace veltr
