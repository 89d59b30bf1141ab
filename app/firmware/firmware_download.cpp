#include "app/firmware/firmware_download.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "app/common/pumped_wait.h"
#include "app/firmware/firmware_files.h"
#include "app/scsi/drive_hold.h"
#include "app/scsi/sense_text.h"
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

// CheckFirmwareImage measures against kMaxImageLength, ReadFirmwareImage against the size of the
// buffer it is given. Were the two to differ, an image could pass the check and be refused halfway
// through the download.
static_assert(kMaxImageLength == kTransferBufferSize);

// |value| with its thousands grouped: "65,537".
std::string Grouped(uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string grouped;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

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
  revisionAfter_.reset();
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

  if (list.Problem != ListProblem::kNone) {
    ReportFailure(kStatusImageRow, IDS_DNLD_LIST_REFUSED, ListProblemText(list));
    Finish(true);
    return DownloadOutcome::kFailed;
  }
  if (!CheckImages(listPath, list)) {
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
  if (!SendPieces(listPath, list)) {
    Finish(true);
    return DownloadOutcome::kFailed;
  }

  display.ShowFields();
  // Every piece was taken: the drive restarts, and the page says for how
  // long it may be waited for while its bar moves on.
  display.SetStatusRow(kStatusImageRow,
                       FillTextFields(services_.Strings.String(IDS_DNLD_RESTARTING),
                                      {std::to_string(kRestartWaitAtMostMinutes)}));
  display.Redraw();
  services_.Pump.PumpMessages();
  restartStarted_ = services_.Clock.TickCount();
  WaitPumping(kRestartWaitMilliseconds);
  services_.Pump.PumpMessages();
  const Readiness readiness = WaitForDriveReady();
  restartStarted_.reset();

  if (readiness != Readiness::kReady) {
    ReportFailure(kStatusImageRow, IDS_DNLD_FAILED,
                  FillTextFields(services_.Strings.String(IDS_DNLD_NOT_READY),
                                 {DriveAnswer(lastReadiness_)}));
    Finish(true);
    return DownloadOutcome::kFailed;
  }
  // The revision the drive runs now, beside the one it ran before: a drive
  // that took every piece (the firmware was meant for it) and still runs the
  // old one did not take the new firmware.
  const std::string before = FieldString(services_.Drive.DriveRevision);
  revisionAfter_ = ReadRevision();
  const std::optional<std::string>& now = revisionAfter_;
  if (now.has_value() && *now == before) {
    ReportFailure(kStatusImageRow, IDS_DNLD_FAILED,
                  FillTextFields(services_.Strings.String(IDS_DNLD_REVISION_UNCHANGED), {before}));
    Finish(true);
    return DownloadOutcome::kFailed;
  }
  services_.Run.TestInProgress = kNothingRunning;
  display.RefreshFrame();
  display.SetStatusRow(
      kStatusImageRow,
      services_.Strings.String(IDS_DNLD_COMPLETE) + ": " +
          FillTextFields(services_.Strings.String(IDS_DNLD_REVISIONS),
                         {before, now.value_or(services_.Strings.String(IDS_NOT_AVAILABLE))}));
  for (int i = 0; i < 2; ++i) {
    display.Redraw();
    services_.Pump.PumpMessages();
  }
  Finish(true);
  return DownloadOutcome::kCompleted;
}

std::string FirmwareDownload::ListProblemText(const FirmwareList& list) const {
  const StringSource& strings = services_.Strings;
  const std::string line = std::to_string(list.ProblemLine);
  switch (list.Problem) {
    case ListProblem::kNoImage:
      return strings.String(IDS_DNLD_NO_IMAGE);
    case ListProblem::kEndsEarly:
      return FillTextFields(strings.String(IDS_DNLD_LIST_ENDS_EARLY), {line});
    case ListProblem::kLineTooLong:
      return FillTextFields(strings.String(IDS_DNLD_LINE_TOO_LONG),
                            {line, std::to_string(kMaxListEntryLength)});
    case ListProblem::kNone:
      break;
  }
  return {};
}

std::string FirmwareDownload::ImageProblemText(const std::string& listPath,
                                               const std::string& entry, int line, ImageCheck check,
                                               uint64_t size, const std::string& reason) const {
  const StringSource& strings = services_.Strings;
  const std::string number = std::to_string(line);
  if (!ComposeImagePath(listPath, entry).has_value()) {
    const size_t slash = listPath.rfind('/');
    const size_t length = (slash == std::string::npos ? 0 : slash + 1) + entry.size();
    return FillTextFields(strings.String(IDS_DNLD_PATH_TOO_LONG), {number, Grouped(length)});
  }
  switch (check) {
    case ImageCheck::kEmpty:
      return FillTextFields(strings.String(IDS_DNLD_IMAGE_EMPTY), {number, entry});
    case ImageCheck::kTooLarge:
      return FillTextFields(strings.String(IDS_DNLD_IMAGE_TOO_LARGE),
                            {number, entry, Grouped(size)});
    case ImageCheck::kCannotOpen:
    case ImageCheck::kFits:
      break;
  }
  const std::string text =
      FillTextFields(strings.String(IDS_DNLD_IMAGE_NOT_OPENED), {number, entry});
  return reason.empty() ? text : text + " (" + reason + ")";
}

bool FirmwareDownload::CheckImages(const std::string& listPath, const FirmwareList& list) {
  for (size_t i = 0; i < list.Entries.size(); ++i) {
    const std::string& entry = list.Entries[i];
    const std::optional<std::string> path = ComposeImagePath(listPath, entry);
    std::string reason;
    uint64_t size = 0;
    const ImageCheck check =
        path.has_value() ? CheckFirmwareImage(*path, &reason, &size) : ImageCheck::kCannotOpen;
    if (check != ImageCheck::kFits) {
      ReportFailure(kStatusImageRow, IDS_DNLD_LIST_REFUSED,
                    ImageProblemText(listPath, entry, list.Lines[i], check, size, reason));
      return false;
    }
  }
  return true;
}

std::optional<std::string> FirmwareDownload::ReadRevision() {
  TapeCommands& commands = services_.Commands;
  // Only the drive's own answer counts, never the identity stored before.
  if (commands.ReadIdentity(AddressOf(services_.Drive)) != kIdentityRead) return std::nullopt;
  return FieldString(commands.InquiryRevision);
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

bool FirmwareDownload::SendPieces(const std::string& listPath, const FirmwareList& list) {
  const std::vector<std::string>& entries = list.Entries;
  std::vector<uint8_t>& buffer = services_.Transport.TransferBuffer;
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string& entry = entries[i];
    // Checked before the first piece; read again now, with the same checks,
    // in case the file changed since.
    const std::optional<std::string> path = ComposeImagePath(listPath, entry);
    std::fill(buffer.begin(), buffer.end(), 0);
    size_t length = 0;
    std::string reason;
    const ImageCheck check = path.has_value() ? ReadFirmwareImage(*path, buffer, length, &reason)
                                              : ImageCheck::kCannotOpen;
    if (check != ImageCheck::kFits) {
      ReportFailure(
          kStatusImageRow, IDS_DNLD_FAILED,
          ImageProblemText(listPath, entry, list.Lines[i], check, buffer.size() + 1, reason));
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
  if (outcome.Status == qorscsi::kStatusCheckCondition) {
    // The sense in words, with its codes.
    return FillTextFields(services_.Strings.String(IDS_DNLD_DRIVE_SENSE),
                          {SenseSummary(DescribeSense(outcome.Sense))});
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
  (void)veltr::WaitPumping(services_.Clock, services_.Pump, milliseconds, [this] {
    ShowRestartProgress();
    return true;
  });
}

void FirmwareDownload::ShowRestartProgress() {
  if (!restartStarted_.has_value()) return;
  // From the pieces sent to one step short of the end over the longest the
  // restart may be waited for; the closing self test fills the bar.
  const uint64_t elapsed = std::min<uint64_t>(services_.Clock.TickCount() - *restartStarted_,
                                              kRestartWaitAtMostMilliseconds);
  const int from = std::min(piecesSent_, kDownloadProgressEnd - 1);
  const auto span = static_cast<uint64_t>(kDownloadProgressEnd - 1 - from);
  services_.Progress.SetPos(from +
                            static_cast<int>(span * elapsed / kRestartWaitAtMostMilliseconds));
}

}  // namespace veltr
