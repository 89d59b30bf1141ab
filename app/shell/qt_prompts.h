// Message boxes and modal dialogs on screen. Procedures and windows reach them
// through UserPrompts and DialogRunner, which tests replace.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QTemporaryDir>
#include <QWidget>
#include <functional>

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
};

// Opens with the desktop's handler; a local file that does not exist is not
// handed on (false).
class SystemDesktopOpener final : public DesktopOpener {
 public:
  bool Open(const QString& target) override;

 private:
  QTemporaryDir copies_;  // HTML documents kept under other names are shown from here
};

// Opens through another opener and, when it fails, tells the user which file
// or address could not be opened, so that it can be opened by hand.
class ReportingDesktopOpener final : public DesktopOpener {
 public:
  ReportingDesktopOpener(DesktopOpener& opener, UserPrompts& prompts)
      : opener_(opener), prompts_(prompts) {}
  bool Open(const QString& target) override;

 private:
  DesktopOpener& opener_;
  UserPrompts& prompts_;
};

// The file to show for the document at |path|: the document itself, or, for
// an HTML document whose name does not end in ".html", a copy in |folder|
// that does.
QString HtmlViewOf(const QString& path, const QString& folder);

}  // namespace veltr
