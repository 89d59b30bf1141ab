// The questions of the tape tests answered as a technician answers them: with
// the mouse, on a real X server with a window manager, every click and key a
// real event of the server (xdotool). The program runs as shipped: its own
// message boxes, its real clock, the emulated drive inside the real library,
// its own watchdog notice program. Each question must wait for its answer,
// whatever comes at it first: the second click of a double click meant for
// the box before it (boxes come up where the one before was), a key typed
// on, the watchdog's notice taking the focus and being closed with Return,
// a Stop pressed twice while the window was busy. No after Stop lets the
// test go on, and the question before a write comes before every write.
#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/diagnostics/notice_program.h"
#include "app/diagnostics/read_check.h"
#include "app/diagnostics/read_write.h"
#include "app/shell/pages/diagnostic_page.h"
#include "app/shell/resource_library.h"
#include "platform/dynamic_library.h"
#include "resources/resource_ids.h"
#include "tests/app/shell/identity_fixture.h"
#include "tests/app/shell/x_display.h"

namespace veltr_test {
namespace {

using namespace veltr;
using namespace veltr::res;

// How long a question is left unanswered: longer than any question was seen
// to close by itself.
constexpr qint64 kHoldMilliseconds = 1600;
// How long a whole run may take.
constexpr qint64 kRunMilliseconds = 90'000;
constexpr int kReadWriteSlot = 4;
constexpr int kReadCheckSlot = 5;

// What comes at a question right after it is up, before a user could have
// read it.
enum class Disturbance {
  kNone,
  kClickOnDefault,    // a click on its OK or Yes, where the box before had its OK
  kReturnKey,         // Return, typed on
  kNoticeTakesFocus,  // the watchdog's notice comes up over it and is closed with Return twice
};

// A question the technician expects, and the button they answer it with.
struct Expected {
  int text;  // the string id the question's text starts with
  QMessageBox::StandardButton answer;
  Disturbance disturbance = Disturbance::kNone;
};

// The middle of |widget| on the screen, where the server has its window
// now (the window manager may have placed it since the program last heard).
QPoint CentreOf(const QWidget* widget) {
  const QWidget* window = widget->window();
  const QPoint inside = widget->mapTo(window, widget->rect().center());
  std::string output, error;
  if (RunTool("xwininfo", {"-id", std::to_string(window->winId())}, &output, &error) != 0) {
    ADD_FAILURE() << "where is the window? " << error;
    return widget->mapToGlobal(widget->rect().center());
  }
  QPoint corner;
  for (const QString& line : QString::fromStdString(output).split(u'\n')) {
    const QString field = line.trimmed();
    if (field.startsWith(QStringLiteral("Absolute upper-left X:")))
      corner.setX(field.section(u':', 1).trimmed().toInt());
    if (field.startsWith(QStringLiteral("Absolute upper-left Y:")))
      corner.setY(field.section(u':', 1).trimmed().toInt());
  }
  return corner + inside;
}

// Clicks at |where| on the screen with button 1, |clicks| times 150 ms apart.
void ClickAt(QPoint where, int clicks = 1) {
  std::string error;
  EXPECT_TRUE(XDoTool({"mousemove", std::to_string(where.x()), std::to_string(where.y()), "click",
                       "--repeat", std::to_string(clicks), "--delay", "150", "1"},
                      &error))
      << error;
}

void PressKey(const std::string& key) {
  std::string error;
  EXPECT_TRUE(XDoTool({"key", key}, &error)) << error;
}

// The visible message boxes of the program.
int QuestionsOpen() {
  int open = 0;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (qobject_cast<QMessageBox*>(widget) != nullptr && widget->isVisible()) ++open;
  }
  return open;
}

// The technician: every 20 ms (in whatever event loop runs: the run's pumps
// or a question's own) looks at the screen, takes each question as it comes,
// lets it stand, then clicks the answer. What happened goes to |Events|
// ("Q<id>" shown, "A<id>" answered, and what the test's |Watch| adds); what
// went wrong to |Failures|.
class Technician : public QObject {
 public:
  // |notice| is the program's watchdog notice.
  Technician(std::deque<Expected> script, NoticeProgram* notice)
      : script_(std::move(script)), notice_(notice) {
    connect(&timer_, &QTimer::timeout, this, [this] { Look(); });
    timer_.start(20);
  }

  ~Technician() override {
    if (noticeShown_.joinable()) {
      notice_->CloseNotice();
      noticeShown_.join();
    }
  }
  Technician(const Technician&) = delete;
  Technician& operator=(const Technician&) = delete;

  std::vector<std::string> Events;
  std::vector<std::string> Failures;
  std::function<void()> Watch;
  // Called when a question expected has been taken.
  std::function<void()> OnQuestion;
  [[nodiscard]] bool AllAnswered() const { return script_.empty() && current_ == nullptr; }

 private:
  void Look() {
    if (Watch) Watch();
    if (QuestionsOpen() > 1) Fail("two questions are open at once");
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // (A box is compared by its address: the one taken may be gone already.)
    if (open_ && (current_ == nullptr || box != currentBox_)) {
      // The question went away.
      if (!answered_) {
        Fail("\"" + text_ + "\" closed after " + std::to_string(shown_.elapsed()) +
             " ms with nobody's answer");
      }
      open_ = false;
      current_ = nullptr;
    }
    if (box != nullptr && !open_) Take(box);
    if (!open_ || current_ == nullptr) return;
    if (!disturbed_) {
      disturbed_ = true;
      Disturb(*current_);
    }
    if (NoticeGoesOn()) return;
    if (shown_.elapsed() >= kHoldMilliseconds && (!answered_ || answerTimer_.elapsed() > 1000)) {
      // A click on a box without the focus only brings it forward: then
      // once more.
      if (QAbstractButton* button = current_->button(answer_)) {
        if (!answered_) Events.push_back(answerEvent_);
        answered_ = true;
        answerTimer_.restart();
        ClickAt(CentreOf(button));
      }
    }
  }

  // A question has come up: once it is on the screen, in front, it is taken.
  void Take(QMessageBox* box) {
    if (!box->isVisible() || box->windowHandle() == nullptr || !box->windowHandle()->isExposed())
      return;
    if (!box->isActiveWindow() && waiting_.isValid() && waiting_.elapsed() < 3000) return;
    if (!box->isActiveWindow() && !waiting_.isValid()) {
      waiting_.start();
      return;
    }
    waiting_.invalidate();
    current_ = box;
    currentBox_ = box;
    open_ = true;
    answered_ = false;
    disturbed_ = false;
    text_ = box->text().toStdString();
    shown_.restart();
    if (script_.empty()) {
      Fail("a question nobody expected: \"" + text_ + "\"");
      answer_ = box->button(QMessageBox::Cancel) != nullptr ? QMessageBox::Cancel
                : box->button(QMessageBox::No) != nullptr   ? QMessageBox::No
                                                            : QMessageBox::Ok;
      disturbance_ = Disturbance::kNone;
      return;
    }
    const Expected next = script_.front();
    const std::string expected = Resources().String(next.text).toStdString();
    const std::string start = expected.substr(0, std::min<size_t>(expected.find('%'), 40));
    if (text_.rfind(start, 0) != 0) {
      Fail("expected \"" + start + "\", the question was \"" + text_ + "\"");
      answer_ = box->button(QMessageBox::Cancel) != nullptr ? QMessageBox::Cancel : QMessageBox::No;
      disturbance_ = Disturbance::kNone;
      return;
    }
    script_.pop_front();
    answer_ = next.answer;
    disturbance_ = next.disturbance;
    Events.push_back("Q" + std::to_string(next.text));
    if (OnQuestion) OnQuestion();
    answerEvent_ = "A" + std::to_string(next.text);
  }

  void Disturb(QMessageBox& box) {
    switch (disturbance_) {
      case Disturbance::kNone:
        break;
      case Disturbance::kClickOnDefault:
        for (QAbstractButton* button : box.buttons()) {
          const QMessageBox::ButtonRole role = box.buttonRole(button);
          if (role == QMessageBox::AcceptRole || role == QMessageBox::YesRole) {
            ClickAt(CentreOf(button));
            break;
          }
        }
        break;
      case Disturbance::kReturnKey:
        PressKey("Return");
        break;
      case Disturbance::kNoticeTakesFocus:
        NoticeTakesFocus();
        break;
    }
  }

  // The watchdog's notice comes up over the question and takes the focus;
  // the technician closes it with Return, and Return again. Step by step,
  // while the program goes on handling its events.
  void NoticeTakesFocus() {
    noticeStep_ = 1;
    noticeEnded_ = false;
    noticeShown_ = std::thread([this] {
      notice_->ShowNotice(Resources().String(IDS_PROGRAM_TITLE).toStdString(),
                          Resources().String(IDS_WATCHDOG_NOTICE).toStdString());
      noticeEnded_ = true;
    });
  }
  // The next step with the notice; false once it is over.
  bool NoticeGoesOn() {
    switch (noticeStep_) {
      case 1: {
        std::string output;
        if (RunTool("xdotool", {"search", "--onlyvisible", "--classname", "veltr-notice"},
                    &output) != 0)
          return true;
        std::string error;
        EXPECT_TRUE(
            XDoTool({"windowactivate", "--sync", output.substr(0, output.find('\n'))}, &error))
            << error;
        PressKey("Return");
        noticeStep_ = 2;
        return true;
      }
      case 2:
        if (!noticeEnded_) return true;
        noticeShown_.join();
        PressKey("Return");
        noticeStep_ = 0;
        shown_.restart();  // the question is held again, now that it is seen
        return true;
      default:
        return false;
    }
  }

  void Fail(const std::string& what) {
    if (Failures.empty() || Failures.back() != what) Failures.push_back(what);
  }

  std::deque<Expected> script_;
  NoticeProgram* notice_;
  int noticeStep_ = 0;
  std::atomic<bool> noticeEnded_{false};
  std::thread noticeShown_;
  QTimer timer_;
  QPointer<QMessageBox> current_;
  const QMessageBox* currentBox_ = nullptr;
  bool open_ = false;
  bool answered_ = false;
  bool disturbed_ = false;
  std::string text_;
  std::string answerEvent_;
  QMessageBox::StandardButton answer_ = QMessageBox::Ok;
  Disturbance disturbance_ = Disturbance::kNone;
  QElapsedTimer shown_;
  QElapsedTimer answerTimer_;
  QElapsedTimer waiting_;
};

// Adds "W" to |events| each time a row of the step table is drawn with
// "Writing the tape" after it was drawn with another text (the page draws
// at once, so no write goes unseen).
class WriteWatch : public QObject {
 public:
  explicit WriteWatch(std::vector<std::string>& events) : events_(events) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Paint) return false;
    const auto* label = qobject_cast<QLabel*>(watched);
    if (label == nullptr) return false;
    const bool writing = label->text() == Resources().String(IDS_STATUS_WRITING);
    bool& was = writing_[label];
    if (writing && !was) events_.push_back("W");
    was = writing;
    return false;
  }

 private:
  std::vector<std::string>& events_;
  std::map<const QLabel*, bool> writing_;
};

class QuestionClickTest : public IdentityGroupTest {
 protected:
  // The program on |scenario|, as shipped: its own message boxes and
  // dialogs, the real clock, its watchdog notice; the drive chosen, small
  // test amounts, the tests group shown.
  void StartOn(const char* scenario) {
    options.scenario = QString::fromLatin1(scenario);
    host = TestComputer();
    SetSplashSetting(0);
    AppServices services;
    services.desktop = &desktop;
    services.host = &host;
    services.notice = &notice;
    app = std::make_unique<CVELTRApp>(options, services);
    ASSERT_TRUE(app->InitApplication());
    ASSERT_TRUE(app->InitInstance());
    app->State().Selection.AutoScanPending = 0;
    logPath = logFolder.filePath(QStringLiteral("templog.txt"));
    ChooseDefaultDrive();
    DriveRecord& drive = app->State().CurrentDrive;
    for (float& limit : drive.ErrorRateLimit)
      limit = 2e-3F;
    drive.TestDataMB = 2;
    drive.RequiredDataMB = 2;
    drive.TestBlockSize = 32768;
    drive.BlockWatchSeconds = 60;
    app->MainFrame()->OnCommand(ID_VIEW_TESTS);
    ASSERT_EQ(View().CurrentGroup(), PageGroup::kTests);
    // The window as the window manager shows it.
    QElapsedTimer up;
    up.start();
    while (!(app->MainFrame()->windowHandle() != nullptr &&
             app->MainFrame()->windowHandle()->isExposed()) &&
           up.elapsed() < 5000)
      QApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_TRUE(app->MainFrame()->windowHandle()->isExposed());
  }

  void TearDown() override {
    // The program's closing message is no part of a test: it is closed.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->done(0);
    });
    closer.start(50);
    if (app) app->ExitInstance();
    app.reset();
  }

  void ShowTab(int tab) {
    View().Sheet()->setCurrentIndex(tab);
    QApplication::processEvents();
    ASSERT_EQ(View().Sheet()->currentIndex(), tab);
  }
  QWidget* Page(int slot) { return Window(slot); }
  QString Text(int slot, int id) {
    auto* label = FindControlAs<QLabel>(Page(slot), id);
    return label != nullptr ? label->text() : QString();
  }

  // Clicks Start/Stop |button| of the page of |slot| and lets the run go on
  // until the page is idle again (or the time is up).
  void RunWithClicks(int slot, int button, Technician& technician) {
    QWidget* start = FindControl(Page(slot), button);
    ASSERT_NE(start, nullptr);
    ClickAt(CentreOf(start));
    const auto& procedure = dynamic_cast<TestPage&>(View().Page(slot)).Procedure();
    QElapsedTimer run;
    run.start();
    // The click starts the run from the event loop; it returns when the
    // run has ended.
    while (run.elapsed() < 3000 && !procedure.RunUnderWay() && procedure.ResultCode == 0 &&
           LogLines().filter(QStringLiteral("Starting")).isEmpty())
      QApplication::processEvents(QEventLoop::AllEvents, 20);
    while (run.elapsed() < kRunMilliseconds && procedure.RunUnderWay())
      QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(procedure.RunUnderWay()) << "the run did not end in time";
    for (const std::string& failure : technician.Failures)
      ADD_FAILURE() << failure;
    EXPECT_TRUE(technician.AllAnswered());
  }

  platform::FakeHostFacts host;
  // The program's watchdog notice: the notice program beside it.
  NoticeProgram notice{platform::ProgramDirectory() + kNoticeProgramName};
};

TEST_F(QuestionClickTest, EveryQuestionOfTheReadWriteTestWaitsAndTheOverwriteQuestionComesFirst) {
  StartOn(VELTR_CLICKS_RW_SCENARIO);
  ShowTab(1);
  // The write-protected tape: the question before the write, a double
  // click on OK; the write is refused and the next question comes up where
  // OK was. Then the blank tape: its question, and the notice over it.
  Technician technician(
      {
          {IDS_PROMPT_BEFORE_WRITE, QMessageBox::Ok, Disturbance::kClickOnDefault},
          {IDS_PROMPT_WRITE_PROTECTED, QMessageBox::Ok, Disturbance::kReturnKey},
          {IDS_PROMPT_BEFORE_WRITE, QMessageBox::Ok, Disturbance::kNoticeTakesFocus},
      },
      &notice);
  // Each write the page shows: a row drawn with "Writing the tape" after
  // it was drawn with another text.
  WriteWatch writes(technician.Events);
  for (int row : {IDC_RW_ROW0_STATUS, IDC_RW_ROW1_STATUS, IDC_RW_ROW2_STATUS, IDC_RW_ROW3_STATUS,
                  IDC_RW_ROW4_STATUS})
    FindControl(Page(kReadWriteSlot), row)->installEventFilter(&writes);
  RunWithClicks(kReadWriteSlot, IDC_RW_START, technician);

  const auto shown = [](int id) { return "Q" + std::to_string(id); };
  const auto answered = [](int id) { return "A" + std::to_string(id); };
  EXPECT_EQ(technician.Events,
            (std::vector<std::string>{
                shown(IDS_PROMPT_BEFORE_WRITE), answered(IDS_PROMPT_BEFORE_WRITE), "W",
                shown(IDS_PROMPT_WRITE_PROTECTED), answered(IDS_PROMPT_WRITE_PROTECTED),
                shown(IDS_PROMPT_BEFORE_WRITE), answered(IDS_PROMPT_BEFORE_WRITE), "W"}));
  const QStringList log = LogLines();
  EXPECT_TRUE(log.contains(QStringLiteral("Read Write test passed - first tape")))
      << log.join('\n').toStdString();
  EXPECT_EQ(log.filter(QStringLiteral("aborted")).size(), 0);
}

}  // namespace
}  // namespace veltr_test

namespace veltr_test {
namespace {

TEST_F(QuestionClickTest, StopPressedTwiceAsksOnceAndNoLetsTheTestGoOn) {
  StartOn(VELTR_CLICKS_RW_SCENARIO);
  ShowTab(1);
  Technician technician(
      {
          {IDS_TEST_CONFIRM_STOP, QMessageBox::No, Disturbance::kClickOnDefault},
          {IDS_PROMPT_BEFORE_WRITE, QMessageBox::Ok},
          {IDS_PROMPT_WRITE_PROTECTED, QMessageBox::Ok},
          {IDS_PROMPT_BEFORE_WRITE, QMessageBox::Ok},
      },
      &notice);
  WriteWatch writes(technician.Events);
  FindControl(Page(kReadWriteSlot), IDC_RW_ROW0_STATUS)->installEventFilter(&writes);
  // While the first tape loads (the window waits for it on the real clock)
  // the watchdog's notice is up, and Stop is clicked twice.
  bool pressed = false;
  std::atomic<bool> noticeClosed{false};
  std::thread noticeShown;
  technician.Watch = [&] {
    if (pressed ||
        Text(kReadWriteSlot, IDC_RW_ROW0_STATUS) != Resources().String(IDS_STATUS_WAITING))
      return;
    if (!noticeShown.joinable()) {
      noticeShown = std::thread([&] {
        notice.ShowNotice(Resources().String(IDS_PROGRAM_TITLE).toStdString(),
                          Resources().String(IDS_WATCHDOG_NOTICE).toStdString());
        noticeClosed = true;
      });
      return;
    }
    std::string output;
    if (RunTool("xdotool", {"search", "--onlyvisible", "--classname", "veltr-notice"}, &output) !=
        0)
      return;
    pressed = true;
    ClickAt(CentreOf(FindControl(Page(kReadWriteSlot), IDC_RW_START)), 2);
  };
  // The question closes the notice: the command it was about has ended.
  bool closedForTheQuestion = false;
  technician.OnQuestion = [&] {
    if (closedForTheQuestion) return;
    QElapsedTimer wait;
    wait.start();
    while (!noticeClosed && wait.elapsed() < 3000)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    closedForTheQuestion = noticeClosed;
  };
  RunWithClicks(kReadWriteSlot, IDC_RW_START, technician);

  if (noticeShown.joinable()) {
    notice.CloseNotice();
    noticeShown.join();
  }
  EXPECT_TRUE(pressed);
  EXPECT_TRUE(closedForTheQuestion) << "the notice stayed over the question";
  const auto shown = [](int id) { return "Q" + std::to_string(id); };
  const auto answered = [](int id) { return "A" + std::to_string(id); };
  EXPECT_EQ(technician.Events,
            (std::vector<std::string>{
                shown(IDS_TEST_CONFIRM_STOP), answered(IDS_TEST_CONFIRM_STOP),
                shown(IDS_PROMPT_BEFORE_WRITE), answered(IDS_PROMPT_BEFORE_WRITE), "W",
                shown(IDS_PROMPT_WRITE_PROTECTED), answered(IDS_PROMPT_WRITE_PROTECTED),
                shown(IDS_PROMPT_BEFORE_WRITE), answered(IDS_PROMPT_BEFORE_WRITE), "W"}));
  const QStringList log = LogLines();
  EXPECT_EQ(log.filter(QStringLiteral("aborted")), QStringList()) << "No let the test go on";
  EXPECT_TRUE(log.contains(QStringLiteral("Read Write test passed - first tape")))
      << log.join(u'\n').toStdString();
}

TEST_F(QuestionClickTest, TheReadChecksQuestionOfTooLittleDataWaits) {
  StartOn(VELTR_CLICKS_RCHECK_SCENARIO);
  ShowTab(2);
  Technician technician(
      {{IDS_PROMPT_NOT_ENOUGH_DATA, QMessageBox::Ok, Disturbance::kClickOnDefault}}, &notice);
  RunWithClicks(kReadCheckSlot, IDC_RCHECK_START, technician);
  EXPECT_EQ(technician.Events,
            (std::vector<std::string>{"Q" + std::to_string(IDS_PROMPT_NOT_ENOUGH_DATA),
                                      "A" + std::to_string(IDS_PROMPT_NOT_ENOUGH_DATA)}));
  const QStringList log = LogLines();
  EXPECT_TRUE(log.contains(QStringLiteral("Read Check test retry - new tape with more data")));
  EXPECT_TRUE(log.contains(QStringLiteral("Read Check test passed with tape 1")))
      << log.join(u'\n').toStdString();
}

}  // namespace
}  // namespace veltr_test
