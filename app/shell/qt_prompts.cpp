#include "app/shell/qt_prompts.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QSet>
#include <QStyleHints>

#include "app/common/string_source.h"
#include "app/shell/resource_library.h"
#include "resources/resource_ids.h"

namespace veltr {
namespace {

constexpr unsigned kButtonMask = 0x000F;
constexpr unsigned kIconMask = 0x00F0;

// Keeps a question from being answered by input that was not meant for it.
// A box comes up where the one before it was, or where the watchdog's
// notice was (all are centred over the window), often while the user's
// hand is still on the way: the second click of a double click meant for
// the box before, a click repeated because the window seemed busy, a Return
// held or pressed twice to close the notice. So a press, a key or a close
// request that comes before the box has been in front of the user for a
// double-click interval is not taken, and neither is the release or the
// key of a press that was not; a click on the box while another window has
// the focus only brings it forward.
class AnswerGuard final : public QObject {
 public:
  explicit AnswerGuard(QWidget& box) : box_(box) {
    since_.start();
    QCoreApplication::instance()->installEventFilter(this);
  }
  ~AnswerGuard() override { QCoreApplication::instance()->removeEventFilter(this); }
  AnswerGuard(const AnswerGuard&) = delete;
  AnswerGuard& operator=(const AnswerGuard&) = delete;

  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr || widget->window() != &box_) return false;
    switch (event->type()) {
      case QEvent::Show:
      case QEvent::WindowActivate:
        if (widget == &box_) since_.restart();
        return false;
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
        if (Ready()) return false;
        swallowedButtons_ |= static_cast<QMouseEvent*>(event)->button();
        if (!box_.isActiveWindow()) box_.activateWindow();
        return true;
      case QEvent::MouseButtonRelease: {
        const Qt::MouseButton button = static_cast<QMouseEvent*>(event)->button();
        if (!(swallowedButtons_ & button)) return false;
        swallowedButtons_ &= ~Qt::MouseButtons(button);
        return true;
      }
      case QEvent::ShortcutOverride:
      case QEvent::KeyPress:
        if (Ready()) return false;
        swallowedKeys_.insert(static_cast<QKeyEvent*>(event)->key());
        return true;
      case QEvent::KeyRelease:
        return swallowedKeys_.remove(static_cast<QKeyEvent*>(event)->key()) || !Ready();
      case QEvent::Close:
        // The window manager's close box, clicked too early.
        if (widget != &box_ || !event->spontaneous() || Ready()) return false;
        event->ignore();
        return true;
      default:
        return false;
    }
  }

 private:
  // Whether the box has been in front, with the focus, for long enough.
  bool Ready() const {
    return box_.isActiveWindow() &&
           since_.elapsed() >= QGuiApplication::styleHints()->mouseDoubleClickInterval();
  }

  QWidget& box_;
  QElapsedTimer since_;  // since the box was shown or last came in front
  Qt::MouseButtons swallowedButtons_;
  QSet<int> swallowedKeys_;
};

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
  if (beforeShowing_) beforeShowing_();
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
  const AnswerGuard guard(box);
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
