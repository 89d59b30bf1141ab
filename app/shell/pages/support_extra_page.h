// The tape log page, CSupportExtra: the inputs of the drive log retrieval
// (the file's path with a Browse button, the standard and extended options)
// and its Save button, above a list of the chosen drive's usage and identity
// figures. The page can be shown only once a drive has been chosen.
#pragma once

#include <QString>

#include "app/shell/property_page.h"
#include "app/support/drive_log.h"

namespace veltr {

class CSupportExtra final : public PropertyPage {
 public:
  // The page object of its entry of the page registry.
  CSupportExtra(ShellContext& context, const PageEntry& entry);

  // Agrees only when a drive has been chosen and captured (DriveValid).
  bool OnSetActive() override;

  // The page's fields: the tape log path and the two options.
  const QString& TapeLogPath() const { return path_; }
  bool ExtendedOption() const { return extended_; }

 protected:
  // Arms the bus scan of the selection page, sets the captions, sets the
  // path to its start value the first time, shows the fields and fills the
  // statistics list from CurrentDrive.
  void OnInitDialog() override;

 private:
  // Command 1163: a save dialog started from the held path; a confirmed
  // choice becomes the path. Either way the fields are shown again.
  void OnBrowse();
  // Command 1164: writes the tape log file with the wait cursor, then tells
  // the user where it went or why it could not.
  void OnSave();

  // Reads the fields from the controls, and shows them in the controls.
  void ReadFields();
  void ShowFields();
  void FillStatistics(QWidget* form);
  // |elsewhere|: why the file went to the user's data folder, or empty.
  void ReportOutcome(const DriveLogOutcome& outcome, const QString& path,
                     const QString& elsewhere = QString());
  // The start value of the path: under the program's folder, or the user's
  // own data folder when the program's cannot be written.
  QString DefaultPath() const;

  QString path_;
  bool pathSet_ = false;
  bool extended_ = false;
};

}  // namespace veltr
