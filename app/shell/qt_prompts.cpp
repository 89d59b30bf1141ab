#include "app/shell/qt_prompts.h"

#include <QApplication>
#include <QMessageBox>

#include "app/common/string_source.h"
#include "app/shell/resource_library.h"
#include "resources/resource_ids.h"

namespace veltr {
namespace {

constexpr unsigned kButtonMask = 0x000F;
constexpr unsigned kIconMask = 0x00F0;

}  // namespace

int QtPrompts::ShowMessage(const std::string& text, const std::string& caption, unsigned style) {
  QMessageBox::StandardButtons buttons;
  switch (style & kButtonMask) {
    case MB_OK:
      buttons = QMessageBox::Ok;
      break;
    case MB_OKCANCEL:
      buttons = QMessageBox::Ok | QMessageBox::Cancel;
      break;
    case MB_YESNO:
      buttons = QMessageBox::Yes | QMessageBox::No;
      break;
    case MB_RETRYCANCEL:
      buttons = QMessageBox::Retry | QMessageBox::Cancel;
      break;
    default:
      // A box whose buttons are unknown is a fault of the caller: answering
      // OK for the user could start what they never agreed to.
      qWarning("message box style %#x has unknown buttons; not shown: %s", style, text.c_str());
      return kNoAnswer;
  }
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
  box.setStandardButtons(buttons);
  if (style & MB_SYSTEMMODAL) box.setWindowModality(Qt::ApplicationModal);
  switch (box.exec()) {
    case QMessageBox::Ok:
      return IDOK;
    case QMessageBox::Retry:
      return IDRETRY;
    case QMessageBox::Yes:
      return IDYES;
    case QMessageBox::No:
      return IDNO;
    default:
      // Cancel, and a box closed without a button (Escape, the close box).
      return (buttons & QMessageBox::Cancel) ? IDCANCEL : (buttons & QMessageBox::No) ? IDNO : IDOK;
  }
}

}  // namespace veltr

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace veltr {

QString HtmlViewOf(const QString& path, const QString& folder) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return path;
  const QByteArray head = file.peek(512).trimmed().toLower();
  if (!head.startsWith("<!doctype html") && !head.startsWith("<html")) return path;
  if (path.endsWith(QStringLiteral(".html"), Qt::CaseInsensitive)) return path;
  // Desktops choose the handler by the file's name: an HTML document kept
  // under another name is shown from a copy that says what it is.
  const QString copy = QDir(folder).filePath(QFileInfo(path).completeBaseName() + ".html");
  QFile::remove(copy);
  return QFile::copy(path, copy) ? copy : path;
}

bool SystemDesktopOpener::Open(const QString& target) {
  if (target.contains(QStringLiteral("://"))) return QDesktopServices::openUrl(QUrl(target));
  if (!QFileInfo::exists(target)) return false;
  const QString shown = copies_.isValid() ? HtmlViewOf(target, copies_.path()) : target;
  return QDesktopServices::openUrl(QUrl::fromLocalFile(shown));
}

bool ReportingDesktopOpener::Open(const QString& target) {
  if (opener_.Open(target)) return true;
  const std::string text = FillTextFields(Resources().String(res::IDS_CANNOT_OPEN).toStdString(),
                                          {target.toStdString()});
  prompts_.ShowMessage(text, std::string(), MB_OK | MB_ICONINFORMATION);
  return false;
}

}  // namespace veltr
