// The small dialogs of the shell: the start-up notice, the About box, the
// troubleshooting lists and the help dialog. Each is built from its layout in
// the resource library.
#pragma once

#include <QDialog>
#include <QString>

#include "app/shell/shell_context.h"

namespace veltr {

// A modal dialog on a layout of the resource library.
class ResourceDialog : public QDialog {
  Q_OBJECT

 public:
  ResourceDialog(int dialogId, QWidget* parent);
  bool HasLayout() const { return hasLayout_; }

 private:
  bool hasLayout_ = false;
};

// The start-up notice. ShowSplash starts at 1 in every new dialog; OK stores
// the check box in the "Options"/"splash" setting, Cancel stores nothing.
class CSplashDlg : public ResourceDialog {
  Q_OBJECT

 public:
  CSplashDlg(const QString& settingsOrganisation, const QString& settingsApplication,
             QWidget* parent = nullptr);
  int ShowSplash = 1;

  void accept() override;

 private:
  QString organisation_, application_;
};

// The About box with the program title and the first four characters of its
// version.
class CAboutDlg : public ResourceDialog {
  Q_OBJECT

 public:
  CAboutDlg(const QString& programVersion, QWidget* parent = nullptr);
};

// The line of the About box: "%s %3.4s" of the title and the version.
QString AboutLine(const QString& title, const QString& version);

// Possible causes and remedies, in two fixed lists.
class TroubleshootDialog : public ResourceDialog {
  Q_OBJECT

 public:
  explicit TroubleshootDialog(QWidget* parent = nullptr);
  // The caption's string id; 0 for the default.
  void SetCaption(int stringId) { CaptionId = stringId; }
  int CaptionId = 0;

  void showEvent(QShowEvent* event) override;
};

}  // namespace veltr
