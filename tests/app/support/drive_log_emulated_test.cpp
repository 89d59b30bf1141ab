// The drive log retrieval on the emulated XR drives after a real capture with
// the shipped profiles, read back with the reader: the same test log, record,
// controller data and log pages, and the fields decoded by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/support/drive_log.h"
#include "app/support/tape_log_reader.h"
#include "app/support/tape_log_report.h"
#include "tests/app/drives/discovery_rig.h"
#include "tests/app/support/tape_log_fixture.h"
#include "tests/support/emulated_stack.h"

namespace veltr_test {
namespace {

using veltr::DriveLogResult;

constexpr veltr::DriveAddress kDrive{0, 5, 0};

class EmulatedDriveLog : public ::testing::Test {
 protected:
  // Builds an XR drive with |keys| at 0:0:5:0, scans, and captures it with
  // the shipped profiles.
  void Capture(const std::string& keys) {
    stack_ = std::make_unique<EmulatedStack>(
        "[port 0]\ndriver = aic7xxx\n[device 0:0:5:0]\n"
        "kind = xr-dds\nloaded = work\n" +
        keys + "\n[cartridge work]\ncontent = 10 x 32K\n");
    rig_ = std::make_unique<DiscoveryRig>(stack_->transport, stack_->clock, stack_->prompts);
    rig_->UseShippedProfiles();
    rig_->scan.ScanBuses();
    ASSERT_TRUE(rig_->Select(kDrive, veltr::EntryFlags::kSupportedDrive));
    ASSERT_EQ(rig_->capture.CaptureDrive(), veltr::CaptureResult::kCaptured);
  }
  veltr::TapeLogParse SaveAndRead(bool extended) {
    const std::string path = (cwd_.Folder() / "tapelog.bin").string();
    const veltr::DriveLogOutcome outcome = veltr::RetrieveDriveLog(
        {rig_->commands, stack_->transport, rig_->drive}, rig_->log.LogPath(), path, extended);
    EXPECT_EQ(outcome.Result, DriveLogResult::kWritten);
    return veltr::ReadTapeLogFile(path);
  }

  InTemporaryFolder cwd_;
  std::unique_ptr<EmulatedStack> stack_;
  std::unique_ptr<DiscoveryRig> rig_;
};

constexpr char kCounters[] =
    "counters = 312480, 1204, 98310, 2140, 37, 12, 140, 610, 1480, 73, 2315, 9, 51200, 4, 5\n";
const std::vector<uint32_t> kRawCounters = {312480, 1204, 98310, 2140, 37,    12, 140, 610,
                                            1480,   73,   2315,  9,    51200, 4,  5};

std::vector<uint32_t> ControllerCounters(const nlohmann::ordered_json& report) {
  std::vector<uint32_t> values;
  for (const auto& counter : report["controller_data"]["usage_counters"])
    values.push_back(counter["value"].get<uint32_t>());
  return values;
}

const nlohmann::ordered_json* PageOfBlock(const nlohmann::ordered_json& report, int block) {
  for (const auto& page : report["log_pages"]) {
    if (page["block"] == block) return &page;
  }
  return nullptr;
}

TEST_F(EmulatedDriveLog, ACapturedDds4DriveReadsBackFieldForField) {
  Capture(std::string("model = DDS4\nhead = dirty\n") + kCounters);
  const veltr::TapeLogParse parse = SaveAndRead(true);
  ASSERT_FALSE(parse.Problem.has_value()) << parse.Problem->Message;
  const veltr::TapeLogContents& contents = parse.Contents;
  const Bytes log = ReadBytes(rig_->log.LogPath());
  EXPECT_EQ(contents.Text, std::string(log.begin(), log.end()));
  EXPECT_NE(contents.Text.find("Starting Test"), std::string::npos);
  ASSERT_TRUE(contents.Drive.has_value());
  EXPECT_EQ(RecordBytes(*contents.Drive), RecordBytes(rig_->drive));
  EXPECT_TRUE(contents.Extended);
  EXPECT_EQ(contents.Blocks.size(), 9u);

  // The controller data is buffer 3 as the drive gives it.
  rig_->commands.ReadBuffer3();
  const std::vector<uint8_t>& buffer = stack_->transport.TransferBuffer;
  const veltr::TapeLogBlockData* controller =
      veltr::FindBlock(contents, veltr::TapeLogBlock::kControllerData);
  ASSERT_NE(controller, nullptr);
  EXPECT_EQ(controller->Data, Bytes(buffer.begin(), buffer.begin() + 2048));

  const nlohmann::ordered_json report = veltr::TapeLogReport(parse);
  const auto& drive = report["drive"];
  EXPECT_EQ(drive["identity"]["product"], "DDS4-DRIVE");
  EXPECT_EQ(drive["identity"]["serial_number"],
            std::string(veltr::FieldText(rig_->drive.SerialNumber)));
  EXPECT_EQ(drive["identity"]["revision"], "1.10");
  EXPECT_EQ(drive["counters"]["power_on_hours"], 5208);
  EXPECT_EQ(drive["counters"]["drive_errors"], 4);
  EXPECT_EQ(drive["flags"]["log_sections"],
            nlohmann::ordered_json({99, 101, 104, 105, 106, 107, 108}));
  EXPECT_EQ(report["controller_data"]["source"], "buffer 3");
  EXPECT_EQ(ControllerCounters(report), kRawCounters);

  // The dirty head shows in the TapeAlert flags, by name.
  std::vector<std::string> active;
  for (const auto& flag : report["tape_alert"]["active"])
    active.push_back(flag["name"]);
  EXPECT_EQ(active, std::vector<std::string>({"Clean now", "Clean periodic"}));
  // 320 bytes hold flags 1 to 63 of the page's 64.
  EXPECT_EQ(report["tape_alert"]["not_in_file"], nlohmann::ordered_json({64}));
  // The firmware page's texts.
  const nlohmann::ordered_json* firmware = PageOfBlock(report, 8);
  ASSERT_NE(firmware, nullptr);
  EXPECT_EQ((*firmware)["parameters"][0]["text"], "1.10");
  EXPECT_EQ((*firmware)["parameters"][1]["text"], "0x00040001");
}

TEST_F(EmulatedDriveLog, AnOlderModelsControllerDataIsItsMemory) {
  Capture(std::string("model = DDS2\n") + kCounters);
  const veltr::TapeLogParse parse = SaveAndRead(false);
  ASSERT_FALSE(parse.Problem.has_value()) << parse.Problem->Message;
  ASSERT_EQ(parse.Contents.Blocks.size(), 3u);  // no TapeAlert on DDS-2; standard log
  const veltr::TapeLogBlockData* controller =
      veltr::FindBlock(parse.Contents, veltr::TapeLogBlock::kControllerData);
  ASSERT_NE(controller, nullptr);
  EXPECT_TRUE(std::all_of(controller->Data.begin() + 512, controller->Data.end(),
                          [](uint8_t b) { return b == 0; }));
  const nlohmann::ordered_json report = veltr::TapeLogReport(parse);
  EXPECT_EQ(report["controller_data"]["source"], "drive memory F780h-F97Fh");
  // Counter 15 is not in the drive's memory log.
  EXPECT_EQ(ControllerCounters(report),
            std::vector<uint32_t>(kRawCounters.begin(), kRawCounters.end() - 1));
  EXPECT_FALSE(report.contains("log_pages"));
}

TEST_F(EmulatedDriveLog, AFailedPageReadOfTheDriveLeavesAnEmptyBlock) {
  // The drive refuses the first LOG SENSE after the capture: page 33h.
  Capture(
      "model = DDS4\n\n[fault refuse]\ndevice = 0:0:5:0\ncommand = log-sense\n"
      "sense = 5/24/00\n");
  const veltr::TapeLogParse parse = SaveAndRead(true);
  ASSERT_FALSE(parse.Problem.has_value()) << parse.Problem->Message;
  EXPECT_EQ(parse.Contents.Blocks.size(), 9u);
  const veltr::TapeLogBlockData* page33 =
      veltr::FindBlock(parse.Contents, veltr::TapeLogBlock::kTapeLogPage);
  ASSERT_NE(page33, nullptr);
  EXPECT_TRUE(page33->Data.empty());
  const veltr::TapeLogBlockData* page32 =
      veltr::FindBlock(parse.Contents, veltr::TapeLogBlock::kErrorHistoryPage);
  ASSERT_NE(page32, nullptr);
  EXPECT_EQ(page32->Data.size(), 64u);  // eight 4-byte counters: the page-length field
}

}  // namespace
}  // namespace veltr_test
