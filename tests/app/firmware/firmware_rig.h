// The firmware download over the whole request path, for tests: an emulated
// XR DDS-4 drive at 0:0:5:0 behind a recorder, the command set on a drive
// record that names it, a folder of the test's own for list and image files,
// and a page, pump, string table and message boxes that record what the
// procedure asked of them.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/common/progress_counter.h"
#include "app/firmware/firmware_download.h"
#include "resources/resource_ids.h"
#include "sim/xr_firmware_image.h"
#include "tests/support/emulated_stack.h"
#include "tests/support/recording_device.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/scripted_prompts.h"

namespace veltr_test {

inline constexpr uint8_t kWriteBuffer = 0x3B;
inline constexpr uint8_t kSendDiagnostic = 0x1D;
inline constexpr uint8_t kTestUnitReady = 0x00;

// Texts that name their ids ("<508>"), but for the confirmation, whose
// fields the tests read.
class FirmwareStrings : public veltr::StringSource {
  static constexpr std::pair<int, const char*> kFieldsOf[] = {
      {veltr::res::IDS_DNLD_LIST_ENDS_EARLY, "%s"},
      {veltr::res::IDS_DNLD_LINE_TOO_LONG, "%s|%s"},
      {veltr::res::IDS_DNLD_IMAGE_EMPTY, "%s|%s"},
      {veltr::res::IDS_DNLD_IMAGE_TOO_LARGE, "%s|%s|%s"},
      {veltr::res::IDS_DNLD_PATH_TOO_LONG, "%s|%s"},
      {veltr::res::IDS_DNLD_IMAGE_NOT_OPENED, "%s|%s"},
      {veltr::res::IDS_DNLD_REVISIONS, "%s|%s"},
      {veltr::res::IDS_DNLD_REVISION_UNCHANGED, "%s"},
  };

 public:
  std::string String(int id) const override {
    if (id == veltr::res::IDS_DNLD_CONFIRM) return "confirm %s|%s|%s|%s|%s|%s|%s|%s";
    // The failure texts name their fields too.
    if (id == veltr::res::IDS_DNLD_PIECE_FAILED) return "<" + std::to_string(id) + ">%s|%s|%s|%s";
    if (id == veltr::res::IDS_DNLD_DRIVE_STATUS) return "<" + std::to_string(id) + ">%s|%s|%s";
    if (id == veltr::res::IDS_DNLD_DRIVE_SENSE) return "<" + std::to_string(id) + ">%s";
    if (id == veltr::res::IDS_DNLD_NOT_READY || id == veltr::res::IDS_DNLD_RESTARTING)
      return "<" + std::to_string(id) + ">%s";
    // The refusals of a list and the revisions.
    for (const auto& [format, fields] : kFieldsOf) {
      if (id == format) return "<" + std::to_string(id) + ">" + fields;
    }
    return "<" + std::to_string(id) + ">";
  }
};

// The page: records every request, with how far the drive's command record
// had come.
class RecordingDownloadDisplay : public veltr::DownloadDisplay {
 public:
  RecordingDownloadDisplay(const veltr::RunState& run, const DeviceRecorder& recorder)
      : run_(run), recorder_(recorder) {}

  std::vector<std::string> rows;
  bool busy = false;
  int busyChanges = 0;
  int redraws = 0;
  int fieldsShown = 0;
  struct Refresh {
    int32_t testInProgress;
    size_t commandsBefore;
  };
  std::vector<Refresh> refreshes;

  void ClearStatus() override { rows.clear(); }
  void SetStatusRow(int row, const std::string& text) override {
    if (rows.size() < static_cast<size_t>(row)) rows.resize(static_cast<size_t>(row));
    rows[static_cast<size_t>(row) - 1] = text;
  }
  void SetBusy(bool value) override {
    busy = value;
    ++busyChanges;
  }
  void ShowFields() override { ++fieldsShown; }
  void Redraw() override { ++redraws; }
  void RefreshFrame() override {
    refreshes.push_back({run_.TestInProgress, recorder_.events.size()});
  }

 private:
  const veltr::RunState& run_;
  const DeviceRecorder& recorder_;
};

// A pump that notes when it ran: the clock's time and how many commands the
// drive had seen.
class RecordingPump : public veltr::MessagePump {
 public:
  RecordingPump(platform::Clock& clock, const DeviceRecorder& recorder)
      : clock_(clock), recorder_(recorder) {}
  struct Pump {
    uint64_t tick;
    size_t commandsBefore;
  };
  std::vector<Pump> pumps;
  // Called at every pump, after it is noted.
  std::function<void()> onPump;
  void PumpMessages() override {
    pumps.push_back({clock_.TickCount(), recorder_.events.size()});
    if (onPump) onPump();
  }

 private:
  platform::Clock& clock_;
  const DeviceRecorder& recorder_;
};

class FirmwareRig : public ::testing::Test {
 protected:
  // An XR DDS-4 drive at 0:0:5:0 with |deviceKeys| (no cartridge unless
  // they load one); |sections| follow it.
  void Build(const std::string& deviceKeys = "", const std::string& sections = "") {
    stack = std::make_unique<EmulatedStack>(
        "[port 0]\ndriver = aic7xxx\n[device 0:0:5:0]\n"
        "kind = xr-dds\nmodel = DDS4\n" +
            deviceKeys + "\n" + sections,
        recorder.Factory());
    drive.DrivePort = 0;
    drive.DriveTarget = 5;
    drive.DriveLun = 0;
    veltr::SetFieldText(drive.DriveVendor, "XR");
    veltr::SetFieldText(drive.DriveProduct, "DDS4-DRIVE");
    veltr::SetFieldText(drive.DriveRevision, "1.10");
    commands = std::make_unique<veltr::TapeCommands>(stack->transport, drive, stack->clock, run);
    pump = std::make_unique<RecordingPump>(stack->clock, recorder);
    display = std::make_unique<RecordingDownloadDisplay>(run, recorder);
    download = std::make_unique<veltr::FirmwareDownload>(
        veltr::FirmwareDownloadServices{stack->transport, *commands, drive, run, stack->clock,
                                        *pump, prompts, strings, progress, *display});
    // The drive was chosen before: its power-on unit attention is taken.
    (void)commands->TestUnitReady();
    recorder.events.clear();
  }

  // Writes |bytes| to |name| in the test's folder; returns its path.
  std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = folder + "/" + name;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  std::string WriteText(const std::string& name, const std::string& text) {
    return WriteFile(name, std::vector<uint8_t>(text.begin(), text.end()));
  }
  // Writes the pieces of an image for the emulated DDS-4 drive bringing
  // |revision|, as fw-1.bin, fw-2.bin, ...; returns the list's text.
  std::string WriteImage(const std::string& revision, size_t pieces) {
    sim::FirmwareImageRequest request;
    request.ProductCode = "0x00040001";
    request.Generation = 4;
    request.Revision = revision;
    request.PayloadBytes = 50000 * pieces;
    request.Pieces = pieces;
    std::string list;
    const std::vector<std::vector<uint8_t>> image = sim::BuildFirmwareImage(request);
    for (size_t i = 0; i < image.size(); ++i) {
      const std::string name = "fw-" + std::to_string(i + 1) + ".bin";
      WriteFile(name, image[i]);
      list += name + "\n";
    }
    return list;
  }

  veltr::DownloadOutcome Run(const std::string& listPath) {
    return download->DownloadFirmware(listPath);
  }

  // The commands of the record with operation code |opcode|.
  std::vector<RecordedEvent> Commands(uint8_t opcode) const {
    std::vector<RecordedEvent> found;
    for (const RecordedEvent& event : recorder.events) {
      if (!event.Rescan && !event.Cdb.empty() && event.Cdb[0] == opcode) found.push_back(event);
    }
    return found;
  }
  std::string Text(int id) const { return strings.String(id); }
  // The status row of a download that completed, with the revisions.
  std::string Completed(const std::string& before, const std::string& now) const {
    return Text(veltr::res::IDS_DNLD_COMPLETE) + ": <" +
           std::to_string(veltr::res::IDS_DNLD_REVISIONS) + ">" + before + "|" + now;
  }
  // The revision the drive reports now.
  std::string DriveRevision() {
    if (commands->ReadIdentity({0, 5, 0}) != veltr::kIdentityRead) return "(no answer)";
    return commands->InquiryRevision.data();
  }

  // The closing steps of every outcome: TestInProgress back to 0 with the
  // navigation refreshed, then a self test of the drive (unless |selfTest| is
  // false), the progress bar full, the page idle.
  void ExpectClosingSteps(bool selfTest = true) {
    EXPECT_EQ(run.TestInProgress, veltr::kNothingRunning);
    ASSERT_GE(display->refreshes.size(), 2u);
    EXPECT_EQ(display->refreshes.front().testInProgress, veltr::kFirmwareDownloadRunning);
    EXPECT_EQ(display->refreshes.back().testInProgress, veltr::kNothingRunning);
    EXPECT_FALSE(display->busy);
    const size_t after = display->refreshes.back().commandsBefore;
    if (!selfTest) {
      EXPECT_EQ(recorder.events.size(), after) << "no command after the last refresh";
      return;
    }
    EXPECT_EQ(progress.Position(), veltr::kDownloadProgressEnd);
    ASSERT_GE(recorder.events.size(), after + 2);
    EXPECT_EQ(recorder.events[after].Cdb[0], kTestUnitReady);
    EXPECT_EQ(recorder.events[after + 1].Cdb[0], kSendDiagnostic);
    EXPECT_EQ(recorder.events[after + 1].Cdb[1] & 0x04, 0x04) << "the self-test bit";
  }

  ScratchFolder scratch{"veltr-firmware"};
  std::string folder = scratch.Path().string();
  DeviceRecorder recorder;
  std::unique_ptr<EmulatedStack> stack;
  veltr::DriveRecord drive{};
  veltr::RunState run;
  std::unique_ptr<veltr::TapeCommands> commands;
  ScriptedPrompts prompts;
  FirmwareStrings strings;
  veltr::ProgressCounter progress;
  std::unique_ptr<RecordingPump> pump;
  std::unique_ptr<RecordingDownloadDisplay> display;
  std::unique_ptr<veltr::FirmwareDownload> download;
};

}  // namespace veltr_test
