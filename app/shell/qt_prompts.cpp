#include "app/shell/qt_prompts.h"

#include <QApplication>
#include <QMessageBox>

#include "app/shell/resource_ids.h"
#include "app/shell/resource_library.h"

namespace veltr {
namespace {

constexpr unsigned kButtonMask = 0x000F;
constexpr unsigned kIconMask = 0x00F0;

}  // namespace

int QtPrompts::ShowMessage(const std::string& text, const std::string& caption, unsigned style) {
  QWidget* owner = owner_ ? owner_() : nullptr;
  QMessageBox box(owner);
  box.setText(QString::fromStdString(text));
  // An empty caption takes the program's title.
  box.setWindowTitle(caption.empty() ? Resources().String(res::IDS_PROGRAM_TITLE)
                                     : QString::fromStdString(caption));
  switch (style & kIconMask) {
    case MB_ICONERROR:
      box.setIcon(QMessageBox::Critical);
      break;
    case MB_ICONQUESTION:
      box.setIcon(QMessageBox::Question);
      break;
    case MB_ICONWARNING:
      box.setIcon(QMessageBox::Warning);
      break;
    case MB_ICONINFORMATION:
      box.setIcon(QMessageBox::Information);
      break;
    default:
      box.setIcon(QMessageBox::NoIcon);
      break;
  }
  switch (style & kButtonMask) {
    case MB_OKCANCEL:
      box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
      break;
    case MB_YESNO:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      break;
    default:
      box.setStandardButtons(QMessageBox::Ok);
      break;
  }
  if (style & MB_SYSTEMMODAL) box.setWindowModality(Qt::ApplicationModal);
  switch (box.exec()) {
    case QMessageBox::Cancel:
      return IDCANCEL;
    case QMessageBox::Yes:
      return IDYES;
    case QMessageBox::No:
      return IDNO;
    default:
      return IDOK;
  }
}

}  // namespace veltr

#include <QDesktopServices>
#include <QUrl>

namespace veltr {

bool SystemDesktopOpener::Open(const QString& target) {
  const QUrl url =
      target.contains(QStringLiteral("://")) ? QUrl(target) : QUrl::fromLocalFile(target);
  return QDesktopServices::openUrl(url);
}

}  // namespace veltr
