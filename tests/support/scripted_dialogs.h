// DialogRunner and DesktopOpener for tests: every modal dialog is shown
// without blocking, looked at by the test's callback, then closed as the
// script says; every document opened is recorded.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>

#include "app/shell/qt_prompts.h"

namespace veltr_test {

class ScriptedDialogs : public veltr::DialogRunner {
 public:
  struct Step {
    int result = QDialog::Accepted;
    // Runs while the dialog is shown, before it is closed.
    std::function<void(QDialog&)> inspect;
  };

  std::deque<Step> script;  // one step per dialog; Accepted once it runs out
  QStringList shown;        // class names of the dialogs run, in order
  QStringList titles;       // their captions

  int Run(QDialog& dialog) override {
    shown.append(QString::fromLatin1(dialog.metaObject()->className()));
    dialog.show();
    QApplication::processEvents();
    titles.append(dialog.windowTitle());
    Step step;
    if (!script.empty()) {
      step = script.front();
      script.pop_front();
    }
    if (step.inspect) step.inspect(dialog);
    if (step.result == QDialog::Accepted) {
      dialog.accept();
    } else {
      dialog.reject();
    }
    return dialog.result();
  }
};

class RecordingDesktop : public veltr::DesktopOpener {
 public:
  QStringList opened;
  bool handled = true;  // false: no handler opens anything
  bool Open(const QString& target) override {
    opened.append(target);
    return handled;
  }
};

}  // namespace veltr_test
