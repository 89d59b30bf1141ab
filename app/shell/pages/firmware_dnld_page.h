// The firmware download page, CFirmwareDnld: the user picks a firmware list
// file with Browse and starts the download (FirmwareDownload) with Download;
// the page shows its two status rows, a progress bar of 0 to 26 and, while
// the download runs, the wait cursor. It keeps its file path, list path,
// status rows and progress as long as the page object lives, so a window made
// again shows them as they were.
#pragma once

#include <QString>
#include <QStringList>

#include "app/firmware/firmware_download.h"
#include "app/shell/pages/progress_bar_sink.h"
#include "app/shell/property_page.h"

namespace veltr {

class CFirmwareDnld final : public PropertyPage, private DownloadDisplay {
 public:
  // The page object of its entry of the page registry.
  CFirmwareDnld(ShellContext& context, const PageEntry& entry);

  // Agrees to show while nothing runs or a firmware download runs.
  bool OnSetActive() override;

  // Command 1132: the open-file dialog for a firmware list file (run through
  // the context's DialogRunner). A confirmed choice becomes the file path;
  // either way the list path is then set from the file path.
  void OnBrowse();
  // Command 1133: runs the download on the list path and CurrentDrive.
  // Ignored (kCancelled) while a download runs, and until a firmware list
  // file has been chosen (the button is grey until then).
  DownloadOutcome OnDownload();

  const QString& FilePath() const { return filePath_; }
  const QString& ListPath() const { return listPath_; }
  const QStringList& StatusRows() const { return statusRows_; }
  bool Busy() const { return busy_; }
  const ProgressCounter& Progress() const { return progress_.State(); }

 protected:
  // Sets the texts, connects the buttons and shows the page's fields.
  void OnInitDialog() override;

 private:
  // DownloadDisplay.
  void ClearStatus() override;
  void SetStatusRow(int row, const std::string& text) override;
  void SetBusy(bool busy) override;
  void ShowFields() override;
  void Redraw() override;
  void RefreshFrame() override;

  QWidget* Form() const;
  // Writes the download's outcome to the test log; after a completed one,
  // first puts the revision the drive reported after its restart
  // (|revision|) into CurrentDrive.
  void LogOutcome(DownloadOutcome outcome, int pieces, const std::optional<std::string>& revision);
  // Whether the list path names a file (one was chosen with Browse).
  [[nodiscard]] bool ListChosen() const;
  // Puts the status rows into the status list.
  void ShowStatusRows();

  QString filePath_;
  QString listPath_;
  QStringList statusRows_;
  bool busy_ = false;
  ProgressBarSink progress_;
};

}  // namespace veltr
