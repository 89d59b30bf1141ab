#include "app/firmware/firmware_download.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "app/firmware/firmware_files.h"
#include "app/scsi/drive_hold.h"
#include "qorscsi/scsi_status.h"
#include "resources/resource_ids.h"

namespace veltr {
namespace {

using namespace res;

// Whether the drive answered a TEST UNIT READY as ready: GOOD, or MEDIUM NOT
// PRESENT (ready, without a tape).
bool AnswersReady(const CommandOutcome& answer) {
  return answer.Succeeded() || answer.Category == OutcomeCategory::kNoMedium;
}

static_assert(kMaxImageLength == kTransferBufferSize);

}  // namespace

FirmwareDownload::FirmwareDownload(const FirmwareDownloadServices& services)
    : services_(services) {}

DownloadOutcome FirmwareDownload::DownloadFirmware(const std::string& listPath) {
  // The download holds its drive to the end of the restart; a drive another
  // process holds is not touched.
  const DriveHold hold(services_.Transport, services_.Drive);
  if (!hold.MayRun()) {
    (void)services_.Prompts.ShowMessage(
        hold.RefusalText(), services_.Strings.String(IDS_PROGRAM_TITLE), MB_OK | MB_ICONWARNING);
    return DownloadOutcome::kFailed;
  }
  DownloadDisplay& display = services_.Display;
  piecesSent_ = 0;
  display.ClearStatus();
  services_.Run.TestInProgress = kFirmwareDownloadRunning;
  display.RefreshFrame();
  services_.Progress.SetRange(0, kDownloadProgressEnd);
  display.SetBusy(true);
  display.Redraw();
  services_.Pump.PumpMessages();

  const FirmwareList list = ReadFirmwareList(listPath);
  if (!list.Opened) {
    ReportFailure(kStatusListRow, IDS_DNLD_OPEN_FAILED,
                  list.Refusal.empty() ? std::string() : listPath + " (" + list.Refusal + ")");
    Finish(true);
    return DownloadOutcome::kFailed;
  }
  display.SetStatusRow(kStatusListRow, services_.Strings.String(IDS_DNLD_STARTED));
  display.Redraw();

  if (!CheckImages(listPath, list.Entries)) {
    Finish(true);
    return DownloadOutcome::kFailed;
  }
  if (!ConfirmDownload(listPath, list.Entries.size())) {
    display.ClearStatus();
    display.SetStatusRow(kStatusListRow, services_.Strings.String(IDS_DNLD_CANCELLED));
    services_.Progress.SetPos(0);
    Finish(false);
    return DownloadOutcome::kCancelled;
  }
  if (!SendPieces(listPath, list.Entries)) {
    Finish(true);
    return DownloadOutcome::kFailed;
  }

  display.ShowFields();
  services_.Pump.PumpMessages();
  WaitPumping(kRestartWaitMilliseconds);
  services_.Progress.SetPos(piecesSent_);
  services_.Pump.PumpMessages();

  if (WaitForDriveReady() != Readiness::kReady) {
    ReportFailure(kStatusImageRow, IDS_DNLD_FAILED,
                  FillTextFields(services_.Strings.String(IDS_DNLD_NOT_READY),
                                 {DriveAnswer(lastReadiness_)}));
    Finish(true);
    return DownloadOutcome::kFailed;
  }
  services_.Run.TestInProgress = kNothingRunning;
  display.RefreshFrame();
  display.SetStatusRow(kStatusImageRow, services_.Strings.String(IDS_DNLD_COMPLETE));
  for (int i = 0; i < 2; ++i) {
    display.Redraw();
    services_.Pump.PumpMessages();
  }
  Finish(true);
  return DownloadOutcome::kCompleted;
}

bool FirmwareDownload::CheckImages(const std::string& listPath,
                                   const std::vector<std::string>& entries) {
  for (const std::string& entry : entries) {
    const std::optional<std::string> path = ComposeImagePath(listPath, entry);
    std::string reason;
    if (!path.has_value() || CheckFirmwareImage(*path, &reason) != ImageCheck::kFits) {
      ReportFailure(kStatusImageRow, IDS_DNLD_OPEN_FAILED,
                    reason.empty() ? entry : entry + " (" + reason + ")");
      return false;
    }
  }
  return true;
}

bool FirmwareDownload::ConfirmDownload(const std::string& listPath, size_t pieces) {
  const DriveRecord& drive = services_.Drive;
  const std::string text = FillTextFields(
      services_.Strings.String(IDS_DNLD_CONFIRM),
      {FieldText(drive.DriveVendor), FieldText(drive.DriveProduct), FieldText(drive.DriveRevision),
       std::to_string(drive.DrivePort), std::to_string(drive.DriveTarget),
       std::to_string(drive.DriveLun), listPath, std::to_string(pieces)});
  return services_.Prompts.ShowMessage(text, services_.Strings.String(IDS_PROGRAM_TITLE),
                                       MB_OKCANCEL | MB_ICONWARNING) == IDOK;
}

bool FirmwareDownload::SendPieces(const std::string& listPath,
                                  const std::vector<std::string>& entries) {
  std::vector<uint8_t>& buffer = services_.Transport.TransferBuffer;
  for (const std::string& entry : entries) {
    // Checked before the first piece; read again now, with the same checks,
    // in case the file changed since.
    const std::optional<std::string> path = ComposeImagePath(listPath, entry);
    std::fill(buffer.begin(), buffer.end(), 0);
    size_t length = 0;
    std::string reason;
    if (!path.has_value() ||
        ReadFirmwareImage(*path, buffer, length, &reason) != ImageCheck::kFits) {
      ReportFailure(kStatusImageRow, IDS_DNLD_OPEN_FAILED,
                    reason.empty() ? entry : entry + " (" + reason + ")");
      return false;
    }
    // A drive that holds a unit attention (a cartridge that became ready, a
    // reset) gives it to the next command instead of doing that command's
    // work: the piece was not taken and is sent again.
    CommandOutcome piece = services_.Commands.DownloadMicrocode(static_cast<uint32_t>(length));
    for (int again = 0; again < kUnitAttentionRetries && HeldUnitAttention(piece); ++again)
      piece = services_.Commands.DownloadMicrocode(static_cast<uint32_t>(length));
    services_.Progress.SetPos(piecesSent_);
    ++piecesSent_;
    if (!piece.Succeeded()) {
      ReportFailure(kStatusImageRow, IDS_DNLD_FAILED,
                    FillTextFields(services_.Strings.String(IDS_DNLD_PIECE_FAILED),
                                   {std::to_string(piecesSent_), std::to_string(entries.size()),
                                    *path, DriveAnswer(piece)}));
      return false;
    }
  }
  return true;
}

Readiness FirmwareDownload::WaitForDriveReady() {
  bool rescanLeft = true;
  int attempts = 0;
  while (true) {
    (void)services_.Commands.RunSelfTest();
    lastReadiness_ = services_.Commands.TestUnitReady();
    if (AnswersReady(lastReadiness_)) return Readiness::kReady;
    ++attempts;
    WaitPumping(kReadyPauseMilliseconds);
    if (attempts < kReadyAttempts) continue;
    if (!rescanLeft) return Readiness::kNotReady;
    (void)services_.Transport.RescanScsiPort(services_.Drive.DrivePort);
    rescanLeft = false;
    attempts = 0;
  }
}

void FirmwareDownload::ReportFailure(int row, int stringId, const std::string& name) {
  std::string text = services_.Strings.String(stringId);
  if (!name.empty()) text += ": " + name;
  services_.Display.SetStatusRow(row, text);
  // The message says what failed, as the status row does.
  (void)services_.Prompts.ShowMessage(
      text + "\n\n" + services_.Strings.String(IDS_DNLD_FAILED_MESSAGE),
      services_.Strings.String(IDS_PROGRAM_TITLE), MB_OK);
}

std::string FirmwareDownload::DriveAnswer(const CommandOutcome& outcome) const {
  const auto hex = [](std::optional<unsigned> value) {
    if (!value.has_value()) return std::string("?");
    char text[8];
    std::snprintf(text, sizeof text, "%02X", *value & 0xFFu);
    return std::string(text);
  };
  const auto field = [](std::optional<uint8_t> value) {
    return value.has_value() ? std::optional<unsigned>(*value) : std::nullopt;
  };
  if (outcome.Status == qorscsi::kStatusCheckCondition) {
    const SenseView sense = outcome.SenseFields();
    const std::optional<SenseKey> key = sense.Key();
    return FillTextFields(services_.Strings.String(IDS_DNLD_DRIVE_SENSE),
                          {key.has_value() ? std::to_string(static_cast<unsigned>(*key)) : "?",
                           hex(field(sense.Asc())), hex(field(sense.Ascq()))});
  }
  return FillTextFields(
      services_.Strings.String(IDS_DNLD_DRIVE_STATUS),
      {std::to_string(outcome.Status), hex(outcome.HostStatus), hex(outcome.RequestStatus)});
}

bool FirmwareDownload::HeldUnitAttention(const CommandOutcome& outcome) {
  if (outcome.Status != qorscsi::kStatusCheckCondition) return false;
  const std::optional<SenseKey> key = outcome.SenseFields().Key();
  return key.has_value() && *key == SenseKey::kUnitAttention;
}

void FirmwareDownload::Finish(bool runSelfTest) {
  DownloadDisplay& display = services_.Display;
  services_.Run.TestInProgress = kNothingRunning;
  display.RefreshFrame();
  if (runSelfTest) {
    (void)services_.Commands.RunSelfTest();
    services_.Progress.SetPos(kDownloadProgressEnd);
  }
  display.ShowFields();
  display.SetBusy(false);
  display.Redraw();
  services_.Pump.PumpMessages();
}

void FirmwareDownload::WaitPumping(uint32_t milliseconds) {
  for (uint32_t waited = 0; waited < milliseconds; waited += kWaitSliceMilliseconds) {
    services_.Clock.Sleep(std::min(kWaitSliceMilliseconds, milliseconds - waited));
    services_.Pump.PumpMessages();
  }
}

}  // namespace veltr
