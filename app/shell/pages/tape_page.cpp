#include "app/shell/pages/tape_page.h"

#include <QColor>
#include <QLabel>
#include <QProgressBar>
#include <QSizePolicy>

#include "app/shell/pages/page_support.h"

namespace veltr {

TapeTestPage::TapeTestPage(ShellContext& context, const PageEntry& entry,
                           const TapeTestPageControls& controls)
    : TestPage(context, entry, controls.RunningCode, controls.StartButton, 0),
      controls_(controls),
      passes_(context.State.Clock) {
  // The passes report to the page.
  services_.Passes = &passes_;
}

QString TapeTestPage::TapeCounterShown() const {
  const auto* counter = FindControlAs<QLabel>(Window(), controls_.Counter);
  return counter != nullptr ? counter->text() : QString();
}

void TapeTestPage::OnInitDialog() {
  QWidget* window = Window();
  SetItemTexts(window, controls_.Texts);
  // The run controls keep their place in the layout while hidden: the step
  // table stays where it is when a run starts.
  for (int control : controls_.RunControls) {
    if (QWidget* widget = FindControl(window, control)) {
      QSizePolicy policy = widget->sizePolicy();
      policy.setRetainSizeWhenHidden(true);
      widget->setSizePolicy(policy);
      widget->hide();
    }
  }
  SetBold(window, controls_.Verdict);
  passes_.Attach(FindControlAs<QProgressBar>(window, controls_.PassBar),
                 FindControlAs<QLabel>(window, controls_.PassFigures));
  if (!Test().RunUnderWay()) {
    Test().Running = false;
    Test().Steps.Reset();
  }
  AttachControls();
  RedrawNow();
}

void TapeTestPage::Paint() {
  QWidget* window = Window();
  if (window == nullptr) return;
  DrawSteps();
  for (const StepRow& row : Test().Steps.Rows) {
    SetTextColour(window, row.StatusControl, ReadableOnWhite(row.Colour));
  }
}

void TapeTestPage::RedrawNow() {
  Paint();
  if (QWidget* window = Window()) window->repaint();
}

void TapeTestPage::ShowRunControls(bool running) {
  // Once shown, the counter, the last pass's figures and their labels stay
  // for the verdict.
  if (!running) return;
  passes_.Clear();
  for (int control : controls_.RunControls) {
    if (QWidget* widget = FindControl(Window(), control)) widget->show();
  }
}

void TapeTestPage::ShowTapeCounter(const std::string& text) {
  SetItemTextIfChanged(Window(), controls_.Counter, QString::fromStdString(text));
}

}  // namespace veltr
