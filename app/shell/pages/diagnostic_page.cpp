#include "app/shell/pages/diagnostic_page.h"

#include <QApplication>
#include <QCursor>
#include <QPushButton>

#include "app/shell/dialogs.h"
#include "app/shell/resource_library.h"
#include "app/shell/running_work.h"

namespace veltr {

TestPage::TestPage(ShellContext& context, const PageEntry& entry, int32_t ownCode, int buttonId,
                   int progressId)
    : PropertyPage(context, entry),
      services_{context.State.Transport,
                context.State.Commands,
                context.State.CurrentDrive,
                context.State.Run,
                context.State.Log,
                context.State.Prompts,
                strings_,
                *this,
                context.State.Clock,
                context.RawAccess,
                context.Watchdogs},
      ownCode_(ownCode),
      buttonId_(buttonId),
      progressId_(progressId) {}

bool TestPage::OnSetActive() {
  return TestPageMayActivate(context_.State.Run.TestInProgress, ownCode_);
}

void TestPage::AttachControls() {
  QWidget* window = Window();
  if (auto* button = FindControlAs<QPushButton>(window, buttonId_)) {
    button->setCursor(Qt::ArrowCursor);
    QObject::connect(
        button, &QPushButton::clicked, window,
        [this] {
          // While a run goes on the press is the Stop command, heard at the
          // run's next pump.
          if (Procedure().RunUnderWay()) {
            stopPressed_ = true;
            return;
          }
          stopPressed_ = false;
          // A run pumps the event loop: the window stays open until it ends.
          RunningWork work(context_);
          OnStartStop();
        },
        Qt::QueuedConnection);
  }
  progress_.Attach(FindControlAs<QProgressBar>(window, progressId_));
}

void TestPage::PumpMessages() {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  if (!stopPressed_ || QApplication::activeModalWidget() != nullptr) return;
  stopPressed_ = false;
  OnStartStop();
}

void TestPage::DrawSteps() {
  QWidget* window = Window();
  if (window == nullptr) return;
  const auto text = [](int stringId) {
    return stringId != 0 ? Resources().String(stringId) : QString();
  };
  for (const StepRow& row : Procedure().Steps.Rows) {
    if (row.LabelControl != 0) SetItemTextTo(window, row.LabelControl, text(row.LabelText));
    if (row.StatusControl != 0) SetItemTextTo(window, row.StatusControl, text(row.StatusText));
    if (QWidget* pass = FindControl(window, row.PassIcon)) pass->setVisible(row.Passed);
    if (QWidget* fail = FindControl(window, row.FailIcon))
      fail->setVisible(!row.Passed && row.Failed);
  }
}

void TestPage::ShowBusy(bool busy) {
  if (QWidget* window = Window()) window->setCursor(busy ? Qt::WaitCursor : Qt::ArrowCursor);
}

void TestPage::SetButtonText(int stringId) {
  SetItemText(Window(), buttonId_, stringId);
}

void TestPage::SetCloseEnabled(bool enabled) {
  context_.SetCloseEnabled(enabled);
}

void TestPage::RefreshNavigation() {
  context_.RefreshFrame();
}

void TestPage::ShowTroubleshooting() {
  TroubleshootDialog dialog(Window());
  context_.Dialogs.Run(dialog);
}

}  // namespace veltr
