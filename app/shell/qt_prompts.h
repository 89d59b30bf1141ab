// Message boxes and modal dialogs on screen. Procedures and windows reach them
// through UserPrompts and DialogRunner, which tests replace.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QTemporaryDir>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/common/user_prompts.h"

namespace veltr {

// Runs modal dialogs. The program's runner calls QDialog::exec(); a test's
// runner looks at the dialog and closes it.
class DialogRunner {
 public:
  virtual ~DialogRunner() = default;
  // Shows |dialog| modally and returns its result (QDialog::Accepted, ...).
  virtual int Run(QDialog& dialog) = 0;
};

class ExecDialogRunner final : public DialogRunner {
 public:
  int Run(QDialog& dialog) override { return dialog.exec(); }
};

// Message boxes with the program's look: white background, black text. A
// box takes only input meant for it: a press, a key or a close request
// that comes before it has been in front of the user for a double-click
// interval is not taken (the second click of a double click meant for the
// box before, which came up in the same place; a key typed on), and a click
// while another window has the focus only brings it forward.
class QtPrompts final : public UserPrompts {
 public:
  // |owner| returns the window that owns the boxes (may return null);
  // |beforeShowing| runs before each box comes up (the program closes the
  // watchdog's notice then: the command it was about has ended, and it
  // would cover the box).
  explicit QtPrompts(std::function<QWidget*()> owner = {}, std::function<void()> beforeShowing = {})
      : owner_(std::move(owner)), beforeShowing_(std::move(beforeShowing)) {}
  int ShowMessage(const std::string& text, const std::string& caption, unsigned style) override;

 private:
  std::function<QWidget*()> owner_;
  std::function<void()> beforeShowing_;
};

}  // namespace veltr

namespace veltr {

// Opens documents and addresses with the desktop's default handler.
class DesktopOpener {
 public:
  virtual ~DesktopOpener() = default;
  // Returns false when nothing could open |target| (a file path or address).
  virtual bool Open(const QString& target) = 0;
  // Called when a target Open handed on turns out, a moment later, to have
  // found nothing to open it (the desktop's handler said so).
  std::function<void(const QString& target)> OnNotOpened;
};

// Opens with the desktop's handler; a local file that does not exist is not
// handed on (false). Where the desktop's opener xdg-open is on the path, it
// runs apart from the program (the program neither waits for it nor ends
// it), and when it ends within kNotOpenedWithinMilliseconds saying that
// nothing could open the target (no mail program for an e-mail address, no
// program for a document's type), OnNotOpened hears of it.
class SystemDesktopOpener final : public DesktopOpener {
 public:
  SystemDesktopOpener();
  ~SystemDesktopOpener() override;
  bool Open(const QString& target) override;
  // The openers whose end is still listened for.
  [[nodiscard]] int Listening() const { return listening_; }

 private:
  // Runs |opener| on |target| apart from the program and listens for its
  // end; false when it could not be started.
  bool Launch(const QString& opener, const QString& target);

  int listening_ = 0;

  QTemporaryDir copies_;               // HTML documents kept under other names are shown from here
  std::unique_ptr<QObject> launches_;  // the openers listened to
};

// How long after the start an opener's failure still counts as the
// target's: later its end is that of the program it ran.
inline constexpr int kNotOpenedWithinMilliseconds = 10'000;

// Opens through another opener and, when it fails (at once or a moment
// later), tells the user which file or address could not be opened, so that
// it can be opened by hand.
class ReportingDesktopOpener final : public DesktopOpener {
 public:
  ReportingDesktopOpener(DesktopOpener& opener, UserPrompts& prompts);
  bool Open(const QString& target) override;

 private:
  void Report(const QString& target);

  DesktopOpener& opener_;
  UserPrompts& prompts_;
};

// The file to show for the document at |path|: the document itself, or, for
// an HTML document whose name does not end in ".html", a copy in |folder|
// that does.
QString HtmlViewOf(const QString& path, const QString& folder);

}  // namespace veltr
