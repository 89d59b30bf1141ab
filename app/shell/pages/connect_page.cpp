#include "app/shell/pages/connect_page.h"

#include <QColor>
#include <QSizePolicy>

#include "app/shell/pages/page_support.h"
#include "app/shell/resource_library.h"
#include "resources/resource_ids.h"

namespace veltr {
namespace {

using namespace res;

constexpr ControlCaption kTexts[] = {
    {IDC_CONNECT_INTRO, IDS_CONNECT_INTRO}, {IDC_CONNECT_HINT, IDS_CONNECT_HINT},
    {IDC_CONNECT_START, IDS_CONNECT_START}, {IDC_CONNECT_PROGRESS_LABEL, IDS_TEST_PROGRESS},
    {IDC_CONNECT_WAIT, IDS_CONNECT_WAIT},
};
// Hidden until a run starts.
constexpr int kRunControls[] = {IDC_CONNECT_PROGRESS_LABEL, IDC_CONNECT_PROGRESS, IDC_CONNECT_WAIT};

}  // namespace

CTestConnect::CTestConnect(ShellContext& context, const PageEntry& entry)
    : TestPage(context, entry, kConnectionTestRunning, IDC_CONNECT_START, IDC_CONNECT_PROGRESS),
      test_(services_, *this) {}

void CTestConnect::OnInitDialog() {
  QWidget* window = Window();
  SetItemTexts(window, kTexts);
  // Controls that come and go keep their place in the layout.
  for (QWidget* control : window->findChildren<QWidget*>()) {
    QSizePolicy policy = control->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    control->setSizePolicy(policy);
  }
  for (int control : kRunControls) {
    if (QWidget* widget = FindControl(window, control)) widget->hide();
  }
  SetBold(window, IDC_CONNECT_WAIT);
  SetBold(window, IDC_CONNECT_VERDICT_LABEL);
  if (!test_.RunUnderWay()) {
    test_.Running = false;
    test_.Steps.Reset();
  }
  AttachControls();
  RedrawNow();
}

void CTestConnect::Paint() {
  QWidget* window = Window();
  if (window == nullptr) return;
  DrawSteps();
  SetTextColour(window, IDC_CONNECT_VERDICT_LABEL,
                ReadableOnWhite(test_.Steps.Rows[kConnectionVerdictRow].Colour));
  SetTextColour(
      window, IDC_CONNECT_VERDICT_STATUS,
      ReadableOnWhite(test_.ResultCode == kTestPassed ? kVerdictPassedColour : kFailedColour));
}

void CTestConnect::RedrawNow() {
  Paint();
  if (QWidget* window = Window()) window->repaint();
}

void CTestConnect::ShowRunControls(bool running) {
  QWidget* window = Window();
  if (!running) {
    if (QWidget* wait = FindControl(window, IDC_CONNECT_WAIT)) wait->hide();
    return;
  }
  for (int control : kRunControls) {
    if (QWidget* widget = FindControl(window, control)) widget->show();
  }
}

}  // namespace veltr
