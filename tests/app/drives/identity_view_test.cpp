// What the identity and usage pages draw and show, without windows: fitted
// pictures, the lamps of the front panel, the identity texts and log lines,
// and the usage rows with their total and summary.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/drives/identity_view.h"
#include "resources/resource_ids.h"

namespace {

using namespace veltr;
using namespace veltr::res;

TEST(FitPictureToRect, ScalesByWidthWhenItFitsElseByHeight) {
  struct Case {
    PixelRect rect;
    int width, height;
    PixelRect fitted;
  };
  const Case cases[] = {
      {{0, 0, 100, 100}, 200, 100, {0, 0, 100, 50}},         // by width
      {{0, 0, 100, 40}, 200, 100, {0, 0, 80, 40}},           // by height
      {{432, 20, 624, 140}, 240, 120, {432, 20, 624, 116}},  // the identity page's picture
      {{476, 16, 624, 90}, 240, 120, {476, 16, 624, 90}},    // the usage page's picture
      {{10, 20, 110, 120}, 50, 25, {10, 20, 110, 70}},       // grows
      {{5, 5, 35, 65}, 30, 60, {5, 5, 35, 65}},              // already its shape
      {{0, 0, 100, 100}, 0, 50, {0, 0, 100, 100}},           // no picture: unchanged
      {{0, 0, 100, 100}, 50, 0, {0, 0, 100, 100}},
  };
  for (const Case& c : cases) {
    const PixelRect fitted = FitPictureToRect(c.rect, c.width, c.height);
    EXPECT_EQ(fitted, c.fitted) << c.width << "x" << c.height << " into " << c.rect.Width() << "x"
                                << c.rect.Height() << ": " << fitted.Width() << "x"
                                << fitted.Height();
  }
}

TEST(LampRects, BitSevenEndsOnePixelLeftOfThePanelsEdgeBitZeroLeftmost) {
  const PixelRect panel{176, 292, 176 + 288, 292 + 64};
  const auto lamps = LampRects(panel, 14, 8);
  EXPECT_EQ(lamps[7], (PixelRect{449, 293, 463, 301}));
  EXPECT_EQ(lamps[6], (PixelRect{435, 293, 449, 301}));
  EXPECT_EQ(lamps[0], (PixelRect{351, 293, 365, 301}));
  for (int bit = 1; bit < kLampCount; ++bit) {
    EXPECT_EQ(lamps[static_cast<size_t>(bit)].Left, lamps[static_cast<size_t>(bit - 1)].Right);
  }
}

TEST(LampLit, OneLampPerBit) {
  std::vector<int> lit;
  for (int bit = 0; bit < kLampCount; ++bit) {
    if (LampLit(0x81, bit)) lit.push_back(bit);
  }
  EXPECT_EQ(lit, (std::vector<int>{0, 7}));
  for (int bit = 0; bit < kLampCount; ++bit) {
    EXPECT_FALSE(LampLit(0x00, bit));
    EXPECT_TRUE(LampLit(0xFF, bit));
    EXPECT_EQ(LampLit(0x24, bit), bit == 2 || bit == 5);
  }
}

DriveRecord Dds3Drive() {
  DriveRecord drive{};
  drive.DdsGenerationCode = 3;
  drive.GenerationIndex = 4;
  drive.DriveTarget = 5;
  std::strcpy(drive.DriveProduct, "DDS3-DRIVE");
  std::strcpy(drive.DriveRevision, "1.04");
  std::strcpy(drive.ServoRevision, "S3.02");
  std::strcpy(drive.SerialNumber, "308442B");
  // The model takes tape types 1 to 4.
  for (int type = 1; type <= 4; ++type)
    drive.UsageLimits[type - 1] = 1;
  drive.UsageCounters1[0] = 8;    // the cleaning cartridge
  drive.UsageCounters1[1] = 120;  // overall
  drive.UsageCounters1[2] = -1;   // type 1: not reported
  drive.UsageCounters1[3] = 7;
  drive.UsageCounters1[4] = 30;
  drive.UsageCounters1[5] = 12;  // type 4
  drive.UsageCounters1[6] = 99;  // type 5: not supported, not shown
  return drive;
}

TEST(ReadIdentityTexts, FromTheRecord) {
  const IdentityTexts texts = ReadIdentityTexts(Dds3Drive());
  EXPECT_EQ(texts, (IdentityTexts{"DDS3", "DDS3-DRIVE", "1.04", "5", "308442B", "S3.02"}));
  for (int16_t code : {0, 5, -1}) {
    DriveRecord drive = Dds3Drive();
    drive.DdsGenerationCode = code;
    EXPECT_EQ(ReadIdentityTexts(drive).Generation, "") << code;
  }
  for (int16_t code : {1, 2, 4}) {
    DriveRecord drive = Dds3Drive();
    drive.DdsGenerationCode = code;
    EXPECT_EQ(ReadIdentityTexts(drive).Generation, "DDS" + std::to_string(code));
  }
}

TEST(ReadIdentityTexts, AFieldWithoutItsZeroStopsAtItsEnd) {
  DriveRecord drive = Dds3Drive();
  std::memset(drive.DriveProduct, 'P', sizeof(drive.DriveProduct));
  std::memset(drive.SerialNumber, 'S', sizeof(drive.SerialNumber));
  const IdentityTexts texts = ReadIdentityTexts(drive);
  EXPECT_EQ(texts.Product, std::string(17, 'P'));
  EXPECT_EQ(texts.Serial, std::string(11, 'S'));
}

TEST(IdentityLogLines, FourLinesTheFirmwareLineEndsInABlank) {
  EXPECT_EQ(IdentityLogLines(ReadIdentityTexts(Dds3Drive())),
            (std::vector<std::string>{"SCSI ID: 5", "Serial Number: 308442B",
                                      "Firmware Rev.: 1.04 ", "Servo Rev.: S3.02"}));
}

// Strings as "[id]" so that every piece of a composed text shows.
std::string Tag(int id) {
  return "[" + std::to_string(id) + "]";
}

TEST(ComputeUsageView, RowsOfSupportedTypesTheOwnTypeMarked) {
  const UsageView view = ComputeUsageView(Dds3Drive(), Tag);
  ASSERT_EQ(view.Rows.size(), 4u);
  const int types[] = {4, 3, 2, 1};
  for (size_t i = 0; i < view.Rows.size(); ++i)
    EXPECT_EQ(view.Rows[i].Type, types[i]);

  const UsageRow& own = view.Rows[0];
  EXPECT_TRUE(own.Marked);
  EXPECT_EQ(own.Captions[0], (ControlText{IDC_USAGE_T4_LENGTH, "[418]"}));
  EXPECT_EQ(own.Captions[1], (ControlText{IDC_USAGE_T4_CAPACITY, "[423]"}));
  EXPECT_EQ(own.Captions[2], (ControlText{IDC_USAGE_T4_MARKING, "[428]"}));
  EXPECT_EQ(own.Line, (ControlText{IDC_USAGE_T4_TAPE, "[423] [402] [405]"}));
  EXPECT_EQ(own.Count, (ControlText{IDC_USAGE_T4_LOADS, "12 *"}));

  EXPECT_FALSE(view.Rows[1].Marked);
  EXPECT_EQ(view.Rows[1].Count, (ControlText{IDC_USAGE_T3_LOADS, "30"}));
  EXPECT_EQ(view.Rows[1].Line, (ControlText{IDC_USAGE_T3_TAPE, "[424] [402] [404]"}));
  EXPECT_EQ(view.Rows[2].Captions[2], (ControlText{IDC_USAGE_T2_MARKING, "[430]"}));
  EXPECT_EQ(view.Rows[2].Line, (ControlText{IDC_USAGE_T2_TAPE, "[425] [402] [403]"}));
  EXPECT_EQ(view.Rows[3].Captions[0], (ControlText{IDC_USAGE_T1_LENGTH, "[421]"}));
  EXPECT_EQ(view.Rows[3].Count, (ControlText{IDC_USAGE_T1_LOADS, "[371]"}));  // -1

  EXPECT_EQ(view.CleaningLabel, (ControlText{IDC_USAGE_CLEANING_TAPE, "[5600]"}));
  EXPECT_EQ(view.Cleaning, (ControlText{IDC_USAGE_CLEANING_LOADS, "8"}));
  EXPECT_EQ(view.TotalLabel, (ControlText{IDC_USAGE_TOTAL_LABEL, "[407]"}));
  EXPECT_EQ(view.Total, (ControlText{IDC_USAGE_TOTAL, "120"}));
  EXPECT_EQ(view.Summary,
            (ControlText{IDC_USAGE_SUMMARY, "[408][405] [409] [423] [402] [418] [410]"}));
}

TEST(ComputeUsageView, SummaryAndTotalAtTheEdges) {
  struct Case {
    const char* name;
    int16_t generation;
    int32_t index;
    int32_t total;
    const char* totalText;
    const char* summary;
  };
  const Case cases[] = {
      // The own type is not among the supported ones: its row text is empty.
      {"own type unsupported", 4, 5, 7, "7", "[408][406] [409]  [431] [410]"},
      {"unknown generation and type", 0, 0, -1, "[371]", "[408][409] [410]"},
      {"type 1", 1, 1, 0, "0", "[408][403] [409] [426] [402] [421] [410]"},
  };
  for (const Case& c : cases) {
    DriveRecord drive = Dds3Drive();
    drive.DdsGenerationCode = c.generation;
    drive.GenerationIndex = c.index;
    drive.UsageCounters1[1] = c.total;
    const UsageView view = ComputeUsageView(drive, Tag);
    EXPECT_EQ(view.Summary.Text, c.summary) << c.name;
    EXPECT_EQ(view.Total.Text, c.totalText) << c.name;
    for (const UsageRow& row : view.Rows)
      EXPECT_EQ(row.Marked, row.Type == c.index) << c.name;
  }
}

TEST(ComputeUsageView, NoSupportedTypesNoRows) {
  DriveRecord drive = Dds3Drive();
  std::memset(drive.UsageLimits, 0, sizeof(drive.UsageLimits));
  EXPECT_TRUE(ComputeUsageView(drive, Tag).Rows.empty());
  drive.UsageLimits[4] = 3;  // only type 5
  const UsageView view = ComputeUsageView(drive, Tag);
  ASSERT_EQ(view.Rows.size(), 1u);
  EXPECT_EQ(view.Rows[0].Type, 5);
  EXPECT_EQ(view.Rows[0].Count, (ControlText{IDC_USAGE_T5_LOADS, "99"}));
  EXPECT_EQ(view.Rows[0].Line.Text, "[432] [402] [406]");
}

}  // namespace
