// The connection test page through the real stack (the program on the
// emulated drives, offscreen): a passed run, a drive that does not answer, a
// Stop confirmed or declined during the buffer write, and a layout that keeps
// its texts whole at a larger font.
#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <functional>

#include "app/shell/pages/connect_page.h"
#include "app/shell/resource_library.h"
#include "resources/resource_ids.h"
#include "tests/app/shell/identity_fixture.h"

namespace veltr_test {
namespace {

using namespace veltr;
using namespace veltr::res;

constexpr int kConnectSlot = 3;
constexpr int kReadWriteTab = 1;
const QColor kBlue(0, 0, 255);
// The red of a failed step as drawn on white (readable: 4.5:1 or more).
const QColor kRed(204, 0, 0);

class ConnectionPageTest : public IdentityGroupTest {
 protected:
  void SetUp() override {
    host = TestComputer();
    StartOn(&host, &clock);
    ChooseDefaultDrive();
    app->State().CurrentDrive.ExerciseBufferKiB = 128;  // two commands per cycle
    app->MainFrame()->OnCommand(ID_VIEW_TESTS);
    ASSERT_EQ(View().CurrentGroup(), PageGroup::kTests);
    QApplication::processEvents();
  }

  CTestConnect& Page() { return static_cast<CTestConnect&>(View().Page(kConnectSlot)); }
  QWidget* PageWindow() { return Window(kConnectSlot); }
  QWidget* Control(int id) { return FindControl(PageWindow(), id); }
  QString Text(int id) {
    QWidget* control = Control(id);
    if (auto* label = qobject_cast<QLabel*>(control)) return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(control)) return button->text();
    return QStringLiteral("(missing)");
  }
  bool Shown(int id) { return Control(id) != nullptr && Control(id)->isVisibleTo(PageWindow()); }
  QColor Colour(int id) { return Control(id)->palette().color(QPalette::WindowText); }
  QProgressBar* Bar() { return FindControlAs<QProgressBar>(PageWindow(), IDC_CONNECT_PROGRESS); }

  // Presses Start/Stop as a user does and lets the run go on to its end;
  // |whileRunning| is called from the event loop at each of the run's pumps.
  void PressStartAndRun(const std::function<void()>& whileRunning = {}) {
    QTimer watcher;
    if (whileRunning) {
      QObject::connect(&watcher, &QTimer::timeout, whileRunning);
      watcher.start(0);
    }
    FindControlAs<QPushButton>(PageWindow(), IDC_CONNECT_START)->click();
    QApplication::processEvents();  // the press runs the test
    watcher.stop();
    ASSERT_FALSE(Page().Procedure().RunUnderWay());
  }

  // A watcher that presses Stop once, when the buffer write has begun.
  std::function<void()> StopOnceTheBufferWriteBegins(bool* pressed) {
    return [this, pressed] {
      if (*pressed || Text(IDC_CONNECT_ROW1_LABEL) != Resources().String(IDS_CONNECT_STEP_WRITE)) {
        return;
      }
      *pressed = true;
      FindControlAs<QPushButton>(PageWindow(), IDC_CONNECT_START)->click();
    };
  }

  platform::VirtualClock clock;
  platform::FakeHostFacts host;
};

// The same with the program started at a larger font.
class LargeFontConnectionPageTest : public ConnectionPageTest {
 protected:
  void SetUp() override {
    QFont large = normal_;
    large.setPointSizeF(normal_.pointSizeF() * 1.6);
    QApplication::setFont(large);
    ConnectionPageTest::SetUp();
  }
  void TearDown() override { QApplication::setFont(normal_); }

 private:
  const QFont normal_ = QApplication::font();
};

TEST_F(ConnectionPageTest, APassShowsEveryRowPassedTheFullBarAndABlueVerdict) {
  // Before a run: the texts of the page, no verdict, no "please wait".
  EXPECT_EQ(Text(IDC_CONNECT_INTRO), Resources().String(IDS_CONNECT_INTRO));
  EXPECT_EQ(Text(IDC_CONNECT_START), Resources().String(IDS_CONNECT_START));
  EXPECT_EQ(FindControlAs<QPushButton>(PageWindow(), IDC_CONNECT_START)->shortcut(),
            QKeySequence(QStringLiteral("Alt+S")));
  EXPECT_EQ(Text(IDC_CONNECT_VERDICT_LABEL), QString());
  EXPECT_EQ(Text(IDC_CONNECT_VERDICT_STATUS), QString());
  for (int hidden : {IDC_CONNECT_WAIT, IDC_CONNECT_PROGRESS_LABEL, IDC_CONNECT_PROGRESS,
                     IDC_CONNECT_ROW0_PASS, IDC_CONNECT_VERDICT_FAIL}) {
    EXPECT_FALSE(Shown(hidden)) << hidden;
  }

  // While it runs: navigation and Close grey, the other test pages refuse,
  // the hourglass over the page but not over its button.
  bool sampled = false;
  PressStartAndRun([&] {
    if (sampled || app->State().Run.TestInProgress != kConnectionTestRunning) return;
    sampled = true;
    CMainFrame* frame = app->MainFrame();
    EXPECT_FALSE(frame->Action(ID_VIEW_IDENTITY)->isEnabled());
    EXPECT_FALSE(frame->Action(ID_APP_EXIT)->isEnabled());
    EXPECT_FALSE(frame->CloseEnabled());
    EXPECT_FALSE(frame->close());
    View().Sheet()->setCurrentIndex(kReadWriteTab);
    EXPECT_EQ(View().Sheet()->currentIndex(), 0);
    EXPECT_TRUE(Shown(IDC_CONNECT_WAIT));
    EXPECT_EQ(Text(IDC_CONNECT_START), Resources().String(IDS_TEST_STOP));
    EXPECT_EQ(PageWindow()->cursor().shape(), Qt::WaitCursor);
    EXPECT_EQ(Control(IDC_CONNECT_START)->cursor().shape(), Qt::ArrowCursor);
  });
  EXPECT_TRUE(sampled);

  const std::pair<int, int> rows[] = {{IDC_CONNECT_ROW0_LABEL, IDS_CONNECT_STEP_INQUIRY},
                                      {IDC_CONNECT_ROW1_LABEL, IDS_CONNECT_STEP_WRITE},
                                      {IDC_CONNECT_ROW2_LABEL, IDS_CONNECT_STEP_READ},
                                      {IDC_CONNECT_VERDICT_LABEL, IDS_CONNECT_PASSED}};
  for (const auto& [label, text] : rows)
    EXPECT_EQ(Text(label), Resources().String(text));
  for (int pass : {IDC_CONNECT_ROW0_PASS, IDC_CONNECT_ROW1_PASS, IDC_CONNECT_ROW2_PASS,
                   IDC_CONNECT_VERDICT_PASS}) {
    EXPECT_TRUE(Shown(pass)) << pass;
  }
  for (int fail : {IDC_CONNECT_ROW0_FAIL, IDC_CONNECT_ROW1_FAIL, IDC_CONNECT_ROW2_FAIL,
                   IDC_CONNECT_VERDICT_FAIL}) {
    EXPECT_FALSE(Shown(fail)) << fail;
  }
  EXPECT_EQ(Text(IDC_CONNECT_VERDICT_STATUS), Resources().String(IDS_CONNECT_PASSED_DETAIL));
  EXPECT_EQ(Colour(IDC_CONNECT_VERDICT_STATUS), kBlue);
  EXPECT_EQ(Colour(IDC_CONNECT_VERDICT_LABEL), QColor(0, 128, 0));
  EXPECT_EQ(Bar()->maximum(), 55);
  EXPECT_EQ(Bar()->value(), 55);
  EXPECT_TRUE(Shown(IDC_CONNECT_PROGRESS));
  EXPECT_FALSE(Shown(IDC_CONNECT_WAIT)) << "the run is over";
  EXPECT_EQ(Text(IDC_CONNECT_START), Resources().String(IDS_TEST_START_AGAIN));
  EXPECT_EQ(PageWindow()->cursor().shape(), Qt::ArrowCursor);
  const QStringList lines = LogLines();
  ASSERT_GE(lines.size(), 2);
  EXPECT_EQ(lines.mid(lines.size() - 2),
            (QStringList{"Starting Connection test", "Connection Test Passed"}));
  EXPECT_TRUE(dialogs.shown.isEmpty());
  EXPECT_EQ(app->State().Run.TestInProgress, kNothingRunning);
  EXPECT_TRUE(app->MainFrame()->Action(ID_VIEW_IDENTITY)->isEnabled());
  EXPECT_TRUE(app->MainFrame()->CloseEnabled());
}

TEST_F(ConnectionPageTest, ADriveThatDoesNotAnswerFailsTheFirstRowAndShowsTheDialog) {
  app->State().CurrentDrive.DriveTarget = 6;  // nothing answers there
  PressStartAndRun();
  EXPECT_TRUE(Shown(IDC_CONNECT_ROW0_FAIL));
  EXPECT_FALSE(Shown(IDC_CONNECT_ROW0_PASS));
  for (int blank : {IDC_CONNECT_ROW1_LABEL, IDC_CONNECT_ROW2_LABEL}) {
    EXPECT_EQ(Text(blank), QString()) << blank;
  }
  for (int icon : {IDC_CONNECT_ROW1_PASS, IDC_CONNECT_ROW1_FAIL, IDC_CONNECT_ROW2_PASS,
                   IDC_CONNECT_ROW2_FAIL}) {
    EXPECT_FALSE(Shown(icon)) << icon;
  }
  EXPECT_EQ(Text(IDC_CONNECT_VERDICT_LABEL), Resources().String(IDS_CONNECT_FAILED));
  EXPECT_EQ(Text(IDC_CONNECT_VERDICT_STATUS), Resources().String(IDS_CONNECT_FAILED_DETAIL));
  EXPECT_EQ(Colour(IDC_CONNECT_VERDICT_STATUS), kRed);
  EXPECT_TRUE(Shown(IDC_CONNECT_VERDICT_FAIL));
  EXPECT_EQ(Bar()->value(), 1);
  const QStringList lines = LogLines();
  ASSERT_GE(lines.size(), 4);
  // The request never reached a target: no sense of this run to show.
  EXPECT_EQ(lines.mid(lines.size() - 4),
            (QStringList{"Starting Connection test", "Connection test failed - inquiry command",
                         "No Sense Data Available", ""}));
  EXPECT_EQ(dialogs.shown, QStringList{"veltr::TroubleshootDialog"});
  EXPECT_EQ(dialogs.titles, QStringList{Resources().String(IDS_TROUBLESHOOT_CAPTION)});
  EXPECT_EQ(clock.SleptMilliseconds(), 1000u) << "the dialog a second after the verdict";
}

TEST_F(ConnectionPageTest, StopConfirmedDuringTheBufferWriteEndsTheRunAborted) {
  prompts.answers = {IDYES};
  bool pressed = false;
  PressStartAndRun(StopOnceTheBufferWriteBegins(&pressed));
  ASSERT_TRUE(pressed);
  ASSERT_EQ(prompts.shown.size(), 1u);
  EXPECT_EQ(prompts.shown[0].text, Resources().String(IDS_TEST_CONFIRM_STOP).toStdString());
  EXPECT_EQ(prompts.shown[0].caption, Resources().String(IDS_PROGRAM_TITLE).toStdString());
  EXPECT_TRUE(Shown(IDC_CONNECT_ROW1_FAIL));
  EXPECT_EQ(Text(IDC_CONNECT_ROW2_LABEL), QString());
  EXPECT_EQ(Text(IDC_CONNECT_VERDICT_LABEL), Resources().String(IDS_TEST_ABORTED));
  EXPECT_EQ(Text(IDC_CONNECT_VERDICT_STATUS), QString());
  EXPECT_EQ(Colour(IDC_CONNECT_VERDICT_LABEL), kRed);
  EXPECT_TRUE(dialogs.shown.isEmpty());
  EXPECT_EQ(LogLines().last(), "Connection test aborted by user");
  EXPECT_EQ(Text(IDC_CONNECT_START), Resources().String(IDS_TEST_START_AGAIN));
  EXPECT_EQ(app->State().Run.TestInProgress, kNothingRunning);
}

TEST_F(ConnectionPageTest, StopAnsweredNoLetsTheRunGoOn) {
  prompts.answers = {IDNO};
  bool pressed = false;
  PressStartAndRun(StopOnceTheBufferWriteBegins(&pressed));
  ASSERT_TRUE(pressed);
  EXPECT_EQ(prompts.shown.size(), 1u);
  EXPECT_EQ(Text(IDC_CONNECT_VERDICT_LABEL), Resources().String(IDS_CONNECT_PASSED));
  EXPECT_EQ(Bar()->value(), 55);
  EXPECT_EQ(LogLines().last(), "Connection Test Passed");
}

TEST_F(LargeFontConnectionPageTest, TextsStayWholeAndThePageFitsItsSheet) {
  // After a failed run, with every text the page can show.
  app->State().CurrentDrive.DriveTarget = 6;
  PressStartAndRun();
  SetItemText(PageWindow(), IDC_CONNECT_ROW1_LABEL, IDS_CONNECT_STEP_WRITE);
  SetItemText(PageWindow(), IDC_CONNECT_ROW2_LABEL, IDS_CONNECT_STEP_READ);
  Control(IDC_CONNECT_WAIT)->show();
  QApplication::processEvents();
  int checked = 0;
  for (QLabel* label : PageWindow()->findChildren<QLabel*>()) {
    if (label->text().isEmpty()) continue;
    SCOPED_TRACE(label->objectName().toStdString());
    ++checked;
    const int needed =
        label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
    EXPECT_LE(needed, label->height()) << label->text().toStdString();
    if (!label->wordWrap()) {
      EXPECT_LE(label->sizeHint().width(), label->width());
    }
  }
  EXPECT_EQ(checked, 9);
  auto* button = FindControlAs<QPushButton>(PageWindow(), IDC_CONNECT_START);
  EXPECT_LE(button->sizeHint().width(), button->width());
  QWidget* tabArea = PageWindow()->parentWidget();
  EXPECT_TRUE(QRect(QPoint(0, 0), tabArea->size()).contains(PageWindow()->geometry()))
      << PageWindow()->width() << "x" << PageWindow()->height() << " in " << tabArea->width() << "x"
      << tabArea->height();
}

}  // namespace
}  // namespace veltr_test
