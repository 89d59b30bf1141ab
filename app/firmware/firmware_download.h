// The firmware download: the images a firmware list file names are sent to
// the chosen drive, one WRITE BUFFER (download microcode) each, in list order;
// then the drive restarts and the procedure waits until it is ready again.
// The outcome shows in the page's two-row status list and, after a failure, in
// a message box.
//
// Before anything is sent, the list and every image of it are checked: a
// list that names no image, whose end comes before lines that follow it, or
// with a line too long, and one that names an image that cannot be opened,
// is empty, is larger than one WRITE BUFFER takes (it would otherwise go out
// cut short as if whole) or whose path is longer than the system takes,
// sends nothing, and the refusal names the line. Then the user confirms the
// download, naming the drive, the list file and the number of pieces. Once
// the first piece is sent, the download cannot be cancelled. After the
// restart the drive's firmware revision is read and shown beside the one it
// ran before; a drive that took every piece and still runs its old revision
// fails the download.
//
// FirmwareDownload is free of widgets: the page behind it is reached through
// DownloadDisplay, the progress bar through ProgressSink, time through the
// injected clock. The window keeps painting during the waits (the pump runs
// every kWaitSliceMilliseconds); while pieces are sent nothing is pumped.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/common/drive_record.h"
#include "app/common/message_pump.h"
#include "app/common/pumped_wait.h"
#include "app/common/run_state.h"
#include "app/common/string_source.h"
#include "app/common/user_prompts.h"
#include "app/firmware/firmware_files.h"
#include "app/scsi/scsi_transport.h"
#include "app/scsi/tape_commands.h"
#include "platform/clock.h"

namespace veltr {

// The progress bar runs 0 to 26 whatever the number of pieces.
inline constexpr int kDownloadProgressEnd = 26;
// After the last piece the drive gets a minute to restart.
inline constexpr uint32_t kRestartWaitMilliseconds = 60'000;
// Then it is tried kReadyAttempts times, its bus is rescanned once, and it is
// tried kReadyAttempts times more, with a pause after each failed attempt.
inline constexpr int kReadyAttempts = 10;
inline constexpr uint32_t kReadyPauseMilliseconds = 2'000;
// The longest the drive is waited for after the last piece (the commands'
// own time aside), in whole minutes as the page tells it.
inline constexpr uint32_t kRestartWaitAtMostMilliseconds =
    kRestartWaitMilliseconds + 2 * kReadyAttempts * kReadyPauseMilliseconds;
inline constexpr uint32_t kRestartWaitAtMostMinutes =
    (kRestartWaitAtMostMilliseconds + 59'999) / 60'000;
// A piece that meets a unit attention the drive held is sent again, at most
// this many times.
inline constexpr int kUnitAttentionRetries = 3;
// The waits pump the window this often.
inline constexpr uint32_t kWaitSliceMilliseconds = kPumpSliceMilliseconds;
// The status list's rows.
inline constexpr int kStatusListRow = 1;   // the list file
inline constexpr int kStatusImageRow = 2;  // the images and the outcome

// What the download page shows; the page implements it.
class DownloadDisplay {
 public:
  virtual ~DownloadDisplay() = default;
  // Empties the status list.
  virtual void ClearStatus() = 0;
  // Shows |text| in row |row| (kStatusListRow or kStatusImageRow).
  virtual void SetStatusRow(int row, const std::string& text) = 0;
  // Sets or clears the busy flag: the wait cursor over the page, the page's
  // buttons unavailable.
  virtual void SetBusy(bool busy) = 0;
  // Writes the page's fields to its controls.
  virtual void ShowFields() = 0;
  // Redraws the page now.
  virtual void Redraw() = 0;
  // Re-runs the main frame's initial update, so that its navigation follows
  // TestInProgress (and the window refuses to close while it is not 0).
  virtual void RefreshFrame() = 0;
};

enum class DownloadOutcome : uint8_t {
  kCompleted,  // every piece was taken and the drive is ready again
  kFailed,     // shown in the status list and a message box
  kCancelled,  // the user declined; nothing was sent
};

enum class Readiness : uint8_t { kReady, kNotReady };

// What the download works with; everything must outlive the procedure.
struct FirmwareDownloadServices {
  ScsiTransport& Transport;  // TransferBuffer, RescanScsiPort
  TapeCommands& Commands;    // on Drive
  const DriveRecord& Drive;  // CurrentDrive: the drive's address and identity
  RunState& Run;             // TestInProgress
  platform::Clock& Clock;
  MessagePump& Pump;
  UserPrompts& Prompts;
  const StringSource& Strings;
  ProgressSink& Progress;
  DownloadDisplay& Display;
};

class FirmwareDownload {
 public:
  explicit FirmwareDownload(const FirmwareDownloadServices& services);

  // Downloads the images of the list file at |listPath| to the drive of
  // CurrentDrive. TestInProgress is kFirmwareDownloadRunning throughout and 0
  // again in every outcome, after which the drive runs its self test once
  // more (unless the user cancelled) and the progress bar is full. The
  // download holds its drive throughout (DriveHold): a drive another process
  // holds is refused at once with kFailed, the user told who holds it and
  // nothing sent.
  [[nodiscard]] DownloadOutcome DownloadFirmware(const std::string& listPath);

  // The readiness wait after the last piece: attempts of a self test and a
  // TEST UNIT READY until the drive answers GOOD, or CHECK CONDITION with
  // MEDIUM NOT PRESENT (3Ah/00h: ready, without a tape); kReadyAttempts
  // attempts, one rescan of the drive's bus, kReadyAttempts more.
  [[nodiscard]] Readiness WaitForDriveReady();

  // Pieces sent by the last download (taken or refused).
  [[nodiscard]] int PiecesSent() const { return piecesSent_; }
  // The revision the drive reported after the last download's restart;
  // nullopt when none was read.
  [[nodiscard]] const std::optional<std::string>& RevisionAfter() const { return revisionAfter_; }

 private:
  // Checks every image of |list| before anything is sent: each must be a
  // file of 1 to 65,536 bytes whose path the system takes. On a problem
  // shows it, naming the line, and returns false.
  bool CheckImages(const std::string& listPath, const FirmwareList& list);
  // Asks the user to confirm sending |pieces| pieces of |listPath|.
  bool ConfirmDownload(const std::string& listPath, size_t pieces);
  // Sends the images; on a failure shows it and returns false.
  bool SendPieces(const std::string& listPath, const FirmwareList& list);
  // What is wrong with the content of |list|, in words.
  [[nodiscard]] std::string ListProblemText(const FirmwareList& list) const;
  // What is wrong with image |entry| of line |line| (|check| of a file of
  // |size| bytes, |reason| why it was not trusted), in words.
  [[nodiscard]] std::string ImageProblemText(const std::string& listPath, const std::string& entry,
                                             int line, ImageCheck check, uint64_t size,
                                             const std::string& reason) const;
  // The firmware revision the drive's INQUIRY gives now; nullopt when it
  // cannot be read.
  [[nodiscard]] std::optional<std::string> ReadRevision();
  // Status row |row| = string |stringId|, then the failure message.
  void ReportFailure(int row, int stringId, const std::string& name = {});
  // What the drive answered to a command that failed, in words.
  [[nodiscard]] std::string DriveAnswer(const CommandOutcome& outcome) const;
  // Whether |outcome| is a unit attention the drive held for the next
  // command (which it then did not carry out).
  [[nodiscard]] static bool HeldUnitAttention(const CommandOutcome& outcome);
  // The closing steps of every outcome.
  void Finish(bool runSelfTest);
  // Waits |milliseconds| on the clock, pumping the window meanwhile; during
  // the restart the progress bar moves on.
  void WaitPumping(uint32_t milliseconds);
  // The bar's position for the time the restart has been waited for.
  void ShowRestartProgress();

  FirmwareDownloadServices services_;
  CommandOutcome lastReadiness_;  // the last TEST UNIT READY of the readiness wait
  int piecesSent_ = 0;
  std::optional<uint64_t> restartStarted_;  // the clock's time after the last piece
  std::optional<std::string> revisionAfter_;
};

}  // namespace veltr
