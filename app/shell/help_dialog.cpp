#include "app/shell/help_dialog.h"

#include <QPalette>
#include <QPushButton>

#include "app/shell/resource_library.h"
#include "resources/resource_ids.h"

namespace veltr {
namespace {

using namespace res;

constexpr ControlCaption kCaptions[] = {
    {IDC_HELP_TITLE, IDS_HELP_TITLE},       {IDC_HELP_LINK_INTRO, IDS_HELP_LINK_INTRO},
    {IDC_HELP_QUESTION, IDS_HELP_QUESTION}, {IDC_HELP_LINK, IDS_HELP_URL},
    {IDC_HELP_TROUBLESHOOTER, IDS_YES},     {IDC_HELP_CLOSE, IDS_NO},
};

}  // namespace

QString TroubleshooterPath(const QString& programDirectory) {
  QString path = programDirectory;
  if (!path.isEmpty() && !path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
  return path + QLatin1String(kTroubleshooterFolder) + QLatin1Char('/') +
         QLatin1String(kTroubleshooterFileName);
}

QString HelpFilePath(const QString& programDirectory) {
  // No separator is added, so the folder must already end in one.
  return programDirectory + QLatin1String(kHelpFileName);
}

CHelpDlg::CHelpDlg(DesktopOpener& desktop, const QString& programDirectory, QWidget* parent)
    : ResourceDialog(IDD_HELP, parent), desktop_(desktop), programDirectory_(programDirectory) {
  SetItemTexts(this, kCaptions);
  // Every control is drawn on the dialog's white brush.
  for (QWidget* widget : findChildren<QWidget*>()) {
    QPalette palette = widget->palette();
    // Both roles are needed: plain widgets paint their ground with Window, text fields and lists
    // with Base.
    palette.setBrush(QPalette::Window, whiteBrush_);
    palette.setBrush(QPalette::Base, whiteBrush_);
    widget->setPalette(palette);
  }
  // findChildren() does not return the dialog itself, so its own palette is set separately.
  QPalette own = palette();
  own.setBrush(QPalette::Window, whiteBrush_);
  setPalette(own);
  // Child widgets without a cursor of their own inherit this one; the link sets its own below.
  setCursor(Qt::ArrowCursor);
  if (auto* link = FindControlAs<QPushButton>(this, IDC_HELP_LINK)) {
    link->setCursor(Resources().Cursor(IDCUR_LINK));
    connect(link, &QPushButton::clicked, this, &CHelpDlg::OnLink);
  }
  if (auto* troubleshooter = FindControlAs<QPushButton>(this, IDC_HELP_TROUBLESHOOTER))
    connect(troubleshooter, &QPushButton::clicked, this, &CHelpDlg::OnTroubleshooter);
  if (auto* close = FindControlAs<QPushButton>(this, IDC_HELP_CLOSE))
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

void CHelpDlg::OnLink() {
  (void)desktop_.Open(Resources().String(IDS_HELP_URL));
}

void CHelpDlg::OnTroubleshooter() {
  (void)desktop_.Open(TroubleshooterPath(programDirectory_));
  // The dialog closes as accepted whatever the opener returned.
  accept();
}

}  // namespace veltr
