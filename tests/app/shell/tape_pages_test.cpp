// The read/write page and the read check page through the real stack (the
// program, libqorscsi and an emulated DDS-1 drive with a recorded tape),
// offscreen, with the watchdog of the tape tests running on the program's
// virtual clock: each page runs a whole test that passes, every prompt
// scripted and checked, the window refusing to close while it runs; and the
// Start/Stop press without CAP_SYS_RAWIO on the Linux ports. (The flows
// through cleaning, new tapes and failures are the procedures' tests: the
// emulator inside the library keeps real time, which a cleaning run needs.)
#include <signal.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <functional>
#include <iterator>
#include <string>

#include "app/drives/drive_profiles.h"
#include "app/scsi/drive_hold.h"
#include "app/shell/pages/pass_progress_view.h"
#include "app/shell/pages/rcheck_page.h"
#include "app/shell/pages/rw_page.h"
#include "app/shell/resource_library.h"
#include "app/shell/resource_strings.h"
#include "platform/process.h"
#include "platform/user_folder.h"
#include "resources/resource_ids.h"
#include "tests/app/shell/identity_fixture.h"

namespace veltr_test {
namespace {

using namespace veltr;
using namespace veltr::res;

constexpr int kReadWriteSlot = 4;
constexpr int kReadCheckSlot = 5;
constexpr int kConnectionTab = 0;
// The green of a passed step as drawn on white (readable: 4.5:1 or more).
const QColor kGreen(0, 128, 0);
const QColor kBlue(0, 0, 255);
const QColor kBlack(0, 0, 0);

// The notice of a command that takes long; none is expected.
class CountingNotice final : public WatchdogNotice {
 public:
  void ShowNotice(const std::string&, const std::string&) override { ++shown; }
  std::atomic<int> shown{0};
};

// One row as the page shows it.
struct ShownRow {
  int label, status;          // control ids (label 0: none)
  int pass, fail;             // icons
  int labelText, statusText;  // string ids (0: empty)
  char mark;                  // 'P', 'F' or '-'
  QColor colour;              // of the state text
};

class TapeTestPagesTest : public IdentityGroupTest {
 protected:
  // The emulator's drives: a DDS-1 drive with a recorded tape.
  virtual QString Scenario() const { return QStringLiteral(VELTR_TAPE_TEST_SCENARIO); }

  void SetUp() override {
    clock = &virtualClock;
    options.scenario = Scenario();
    host = TestComputer();
    SetSplashSetting(0);
    AppServices services = Services();
    services.host = &host;
    services.notice = &notice;
    app = std::make_unique<CVELTRApp>(options, services);
    ASSERT_TRUE(app->InitApplication());
    ASSERT_TRUE(app->InitInstance());
    app->State().Selection.AutoScanPending = 0;
    logPath = logFolder.filePath(QStringLiteral("templog.txt"));
    ChooseDefaultDrive();
    // The test amounts and limits of the DDS-1 drive, as veltr.dat ships them.
    DriveProfiles profiles(VELTR_PROFILE_FILE);
    (void)profiles.LoadProfiles();
    DriveRecord profile{};
    ASSERT_TRUE(profiles.FindDriveProfile("XR", "DDS1-DRIVE", "0x00010003", profile));
    DriveRecord& drive = app->State().CurrentDrive;
    std::copy(std::begin(profile.ErrorRateLimit), std::end(profile.ErrorRateLimit),
              std::begin(drive.ErrorRateLimit));
    drive.RequiredDataMB = profile.RequiredDataMB;
    drive.TestDataMB = profile.TestDataMB;
    drive.TestBlockSize = profile.TestBlockSize;
    app->MainFrame()->OnCommand(ID_VIEW_TESTS);
    ASSERT_EQ(View().CurrentGroup(), PageGroup::kTests);
  }

  // The closing message of the program is no part of a test's script; the
  // watchdog's thread, asleep on the virtual clock, wakes to end.
  void TearDown() override {
    prompts.StopChecking();
    virtualClock.Advance(1000);
  }

  QWidget* Page(int slot) { return Window(slot); }
  // Shows the page of |slot| (tab |slot| - 3 of the tests group).
  void ShowPage(int slot) {
    View().Sheet()->setCurrentIndex(slot - 3);
    QApplication::processEvents();
    ASSERT_EQ(View().Sheet()->currentIndex(), slot - 3);
  }
  QString Text(int slot, int id) {
    auto* label = FindControlAs<QLabel>(Page(slot), id);
    if (label != nullptr) return label->text();
    auto* button = FindControlAs<QPushButton>(Page(slot), id);
    return button != nullptr ? button->text() : QStringLiteral("(missing)");
  }
  bool Shown(int slot, int id) {
    QWidget* control = FindControl(Page(slot), id);
    return control != nullptr && control->isVisibleTo(Page(slot));
  }
  std::string Prompt(int id) { return Resources().String(id).toStdString(); }

  // Presses Start/Stop of the page of |slot| as a user does and lets the run
  // go on to its end; |whileRunning| is called at each of the run's pumps.
  void PressStartAndRun(int slot, int button, const std::function<void()>& whileRunning = {}) {
    QTimer watcher;
    if (whileRunning) {
      QObject::connect(&watcher, &QTimer::timeout, whileRunning);
      watcher.start(0);
    }
    FindControlAs<QPushButton>(Page(slot), button)->click();
    QApplication::processEvents();
    watcher.stop();
    EXPECT_TRUE(prompts.AllShown()) << "not shown:\n" << prompts.Remaining();
  }

  // Checks every row of the page of |slot|: texts, marks and colours.
  void CheckRows(int slot, std::initializer_list<ShownRow> rows) {
    for (const ShownRow& row : rows) {
      SCOPED_TRACE(row.status);
      const auto text = [](int id) { return id != 0 ? Resources().String(id) : QString(); };
      if (row.label != 0) {
        EXPECT_EQ(Text(slot, row.label), text(row.labelText));
      }
      EXPECT_EQ(Text(slot, row.status), text(row.statusText));
      EXPECT_EQ(Shown(slot, row.pass), row.mark == 'P');
      EXPECT_EQ(Shown(slot, row.fail), row.mark == 'F');
      EXPECT_EQ(FindControl(Page(slot), row.status)->palette().color(QPalette::WindowText),
                row.colour);
    }
  }

  // What the program looks like while a test runs, sampled at its first
  // pump with a tape loaded.
  struct WhileRunning {
    bool sampled = false;
    bool closed = true, identityEnabled = true;
    QString closeNotice;  // what the window said when it did not close
    int tabAfterSwitch = -1;
    size_t watchdogThreads = 0;
    int32_t running = 0;
    Qt::CursorShape cursor = Qt::ArrowCursor, buttonCursor = Qt::WaitCursor;
  };
  std::function<void()> Sample(int slot, int button, int counter, WhileRunning* seen) {
    return [=, this] {
      if (seen->sampled || Text(slot, counter).isEmpty()) return;
      seen->sampled = true;
      seen->running = app->State().Run.TestInProgress;
      seen->closed = app->MainFrame()->close();
      if (QMessageBox* refusal = app->MainFrame()->CloseRefusal())
        seen->closeNotice = refusal->text();
      seen->identityEnabled = app->MainFrame()->Action(ID_VIEW_IDENTITY)->isEnabled();
      seen->watchdogThreads = app->Context().Watchdogs->Threads();
      seen->cursor = Page(slot)->cursor().shape();
      seen->buttonCursor = FindControl(Page(slot), button)->cursor().shape();
      const int tab = View().Sheet()->currentIndex();
      View().Sheet()->setCurrentIndex(kConnectionTab);
      seen->tabAfterSwitch = View().Sheet()->currentIndex() - tab;
    };
  }
  void CheckWhileRunning(const WhileRunning& seen, int32_t code) {
    ASSERT_TRUE(seen.sampled);
    EXPECT_EQ(seen.running, code);
    EXPECT_FALSE(seen.closed) << "the window stays while a test runs";
    EXPECT_TRUE(seen.closeNotice.startsWith(
        Resources().String(IDS_CLOSE_DURING_TEST).section(QStringLiteral("%s"), 0, 0)))
        << "and says why: " << seen.closeNotice.toStdString();
    EXPECT_FALSE(seen.identityEnabled);
    EXPECT_EQ(seen.tabAfterSwitch, 0) << "no other page while a test runs";
    EXPECT_EQ(seen.watchdogThreads, 1u);
    EXPECT_EQ(seen.cursor, Qt::WaitCursor);
    EXPECT_EQ(seen.buttonCursor, Qt::ArrowCursor);
  }
  // Checks the program is idle again after a run.
  void CheckIdle() {
    EXPECT_EQ(app->State().Run.TestInProgress, kNothingRunning);
    EXPECT_TRUE(app->MainFrame()->CloseEnabled());
    EXPECT_EQ(app->MainFrame()->CloseRefusal(), nullptr) << "the notice went with the test";
    EXPECT_TRUE(app->MainFrame()->Action(ID_VIEW_IDENTITY)->isEnabled());
    EXPECT_EQ(notice.shown, 0);
    EXPECT_TRUE(dialogs.shown.isEmpty());
  }
  QStringList LastLogLines(qsizetype count) {
    const QStringList lines = LogLines();
    return lines.mid(std::max<qsizetype>(0, lines.size() - count));
  }

  platform::VirtualClock virtualClock;
  platform::FakeHostFacts host;
  CountingNotice notice;
};

TEST_F(TapeTestPagesTest, TheReadWritePageRunsATestThatPasses) {
  ShowPage(kReadWriteSlot);
  // Before a run: the page's texts, no rows, no counter.
  EXPECT_EQ(Text(kReadWriteSlot, IDC_RW_INTRO), Resources().String(IDS_RW_INTRO));
  EXPECT_EQ(Text(kReadWriteSlot, IDC_RW_START), Resources().String(IDS_RW_START));
  for (int hidden : {IDC_RW_PROGRESS_LABEL, IDC_RW_COUNTER_LABEL, IDC_RW_COUNTER, IDC_RW_ROW0_PASS,
                     IDC_RW_ROW0_FAIL, IDC_RW_VERDICT_PASS, IDC_RW_VERDICT_FAIL, IDC_RW_PASS_BAR,
                     IDC_RW_PASS_FIGURES}) {
    EXPECT_FALSE(Shown(kReadWriteSlot, hidden)) << hidden;
  }
  EXPECT_EQ(Text(kReadWriteSlot, IDC_RW_VERDICT), QString());
  EXPECT_TRUE(FindControl(Page(kReadWriteSlot), IDC_RW_VERDICT)->font().bold());

  prompts.Expect(Prompt(IDS_PROMPT_BEFORE_WRITE), MB_OKCANCEL, IDOK);
  WhileRunning seen;
  PressStartAndRun(kReadWriteSlot, IDC_RW_START,
                   Sample(kReadWriteSlot, IDC_RW_START, IDC_RW_COUNTER, &seen));
  CheckWhileRunning(seen, kReadWriteTestRunning);

  CheckRows(kReadWriteSlot,
            {{IDC_RW_ROW0_LABEL, IDC_RW_ROW0_STATUS, IDC_RW_ROW0_PASS, IDC_RW_ROW0_FAIL,
              IDS_RW_STEP_FIRST_TAPE, IDS_STATUS_PASSED, 'P', kGreen},
             {IDC_RW_ROW1_LABEL, IDC_RW_ROW1_STATUS, IDC_RW_ROW1_PASS, IDC_RW_ROW1_FAIL,
              IDS_RW_STEP_READ, IDS_STATUS_PASSED, 'P', kGreen},
             {IDC_RW_ROW2_LABEL, IDC_RW_ROW2_STATUS, IDC_RW_ROW2_PASS, IDC_RW_ROW2_FAIL, 0, 0, '-',
              kBlack},
             {IDC_RW_ROW4_LABEL, IDC_RW_ROW4_STATUS, IDC_RW_ROW4_PASS, IDC_RW_ROW4_FAIL, 0, 0, '-',
              kBlack},
             {0, IDC_RW_VERDICT, IDC_RW_VERDICT_PASS, IDC_RW_VERDICT_FAIL, 0,
              IDS_RW_PASSED_FIRST_TAPE, 'P', kBlue}});
  // The counter of the tape loaded, which has not been loaded before.
  EXPECT_TRUE(Shown(kReadWriteSlot, IDC_RW_COUNTER));
  EXPECT_TRUE(Shown(kReadWriteSlot, IDC_RW_COUNTER_LABEL));
  EXPECT_EQ(Text(kReadWriteSlot, IDC_RW_COUNTER), QStringLiteral("0"));
  EXPECT_EQ(Text(kReadWriteSlot, IDC_RW_START), Resources().String(IDS_TEST_START_AGAIN));
  EXPECT_EQ(LastLogLines(5),
            (QStringList{"Starting Read Write Test",
                         "Read Write test - first write: 50331648 of 50331648 bytes written, error "
                         "rate 0.000183, limit 0.002 (DDS-1 tape)",
                         "Read Write test - first read: 50331648 of 50331648 bytes read, error "
                         "rate 0.000183, limit 0.002 (DDS-1 tape)",
                         "Read Write test passed - first tape", "Read Write test complete"}));
  CheckIdle();
}

TEST_F(TapeTestPagesTest, TheReadCheckPageRunsATestThatPasses) {
  ShowPage(kReadCheckSlot);
  EXPECT_EQ(Text(kReadCheckSlot, IDC_RCHECK_INTRO), Resources().String(IDS_RCHECK_INTRO));
  // Before a run: no rows, no verdict, no counter.
  for (int hidden : {IDC_RCHECK_PROGRESS_LABEL, IDC_RCHECK_COUNTER_LABEL, IDC_RCHECK_COUNTER,
                     IDC_RCHECK_ROW0_PASS, IDC_RCHECK_VERDICT_PASS, IDC_RCHECK_VERDICT_FAIL,
                     IDC_RCHECK_PASS_BAR, IDC_RCHECK_PASS_FIGURES}) {
    EXPECT_FALSE(Shown(kReadCheckSlot, hidden)) << hidden;
  }
  EXPECT_EQ(Text(kReadCheckSlot, IDC_RCHECK_ROW0_LABEL), QString());
  EXPECT_EQ(Text(kReadCheckSlot, IDC_RCHECK_VERDICT), QString());
  EXPECT_TRUE(FindControl(Page(kReadCheckSlot), IDC_RCHECK_VERDICT)->font().bold());

  WhileRunning seen;
  PressStartAndRun(kReadCheckSlot, IDC_RCHECK_START,
                   Sample(kReadCheckSlot, IDC_RCHECK_START, IDC_RCHECK_COUNTER, &seen));
  CheckWhileRunning(seen, kReadCheckTestRunning);
  EXPECT_TRUE(prompts.shown.empty());

  CheckRows(kReadCheckSlot,
            {{IDC_RCHECK_ROW0_LABEL, IDC_RCHECK_ROW0_STATUS, IDC_RCHECK_ROW0_PASS,
              IDC_RCHECK_ROW0_FAIL, IDS_RCHECK_STEP_TAPE, IDS_STATUS_PASSED, 'P', kGreen},
             {IDC_RCHECK_ROW1_LABEL, IDC_RCHECK_ROW1_STATUS, IDC_RCHECK_ROW1_PASS,
              IDC_RCHECK_ROW1_FAIL, 0, 0, '-', kBlack},
             {0, IDC_RCHECK_VERDICT, IDC_RCHECK_VERDICT_PASS, IDC_RCHECK_VERDICT_FAIL, 0,
              IDS_RCHECK_PASSED_FIRST, 'P', kBlue}});
  EXPECT_EQ(Text(kReadCheckSlot, IDC_RCHECK_COUNTER), QStringLiteral("0"));
  // The reading's figures stay for the verdict (no time passed on the
  // program's clock while it read).
  EXPECT_TRUE(Shown(kReadCheckSlot, IDC_RCHECK_PASS_BAR));
  EXPECT_EQ(FindControlAs<QProgressBar>(Page(kReadCheckSlot), IDC_RCHECK_PASS_BAR)->value(),
            kPassBarEnd);
  EXPECT_EQ(Text(kReadCheckSlot, IDC_RCHECK_PASS_FIGURES),
            QStringLiteral("Read: 48.0 MiB in 0:00"));
  EXPECT_EQ(LastLogLines(4),
            (QStringList{"Starting Read Check test - tape 1",
                         "Read Check test - read: 50331648 of 50331648 bytes read, error rate "
                         "0.000183, limit 0.002 (DDS-1 tape)",
                         "Read Check test passed with tape 1", "Read Check test complete"}));
  CheckIdle();
}

// Each tape pass shows its progress: a bar that fills and a line with the
// amount moved, the data rate and the time left; once the pass has ended,
// what it moved in how long.
TEST_F(TapeTestPagesTest, EachPassShowsItsAmountRateAndTimeLeft) {
  ShowPage(kReadWriteSlot);
  prompts.Expect(Prompt(IDS_PROMPT_BEFORE_WRITE), MB_OKCANCEL, IDOK);
  struct Sample {
    int bar;
    QString figures;
  };
  std::vector<Sample> writing, reading;
  auto* bar = FindControlAs<QProgressBar>(Page(kReadWriteSlot), IDC_RW_PASS_BAR);
  ASSERT_NE(bar, nullptr);
  PressStartAndRun(kReadWriteSlot, IDC_RW_START, [&] {
    // Time passes on the program's clock as the blocks go: 10 ms a pump,
    // two pumps a block of 32 KiB.
    virtualClock.Advance(10);
    const QString figures = Text(kReadWriteSlot, IDC_RW_PASS_FIGURES);
    if (figures.startsWith(QStringLiteral("Writing: "))) writing.push_back({bar->value(), figures});
    if (figures.startsWith(QStringLiteral("Reading: "))) reading.push_back({bar->value(), figures});
  });
  // 32 KiB in 20 ms: 1.64 MB/s; 48 MiB take about 31 s.
  for (auto* samples : {&writing, &reading}) {
    const QString verb =
        samples == &writing ? QStringLiteral("Writing") : QStringLiteral("Reading");
    SCOPED_TRACE(verb.toStdString());
    const QRegularExpression underWay(
        u'^' + verb +
        QStringLiteral(": [0-9.]+ (KiB|MiB) of 48.0 MiB at 1.6[0-9] MB/s, 0:[0-9]{2} left$"));
    ASSERT_GT(samples->size(), 1000u);
    int last = 0, matching = 0;
    for (const Sample& sample : *samples) {
      EXPECT_GE(sample.bar, last) << "the bar only fills";
      last = sample.bar;
      matching += underWay.match(sample.figures).hasMatch();
    }
    EXPECT_GT(last, 990);
    EXPECT_GT(matching, static_cast<int>(samples->size()) / 2)
        << samples->back().figures.toStdString();
  }
  // The last pass's figures stay: what it moved, in how long, how fast.
  EXPECT_EQ(bar->value(), kPassBarEnd);
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^Read: 48.0 MiB in 0:3[0-9] at 1.6[0-9] MB/s$"))
                  .match(Text(kReadWriteSlot, IDC_RW_PASS_FIGURES))
                  .hasMatch())
      << Text(kReadWriteSlot, IDC_RW_PASS_FIGURES).toStdString();
  EXPECT_EQ(Text(kReadWriteSlot, IDC_RW_VERDICT), Resources().String(IDS_RW_PASSED_FIRST_TAPE));
}

// On the Linux ports, where the system lets the user only read the drive's
// sg node, the user is told what the tests need before one starts, and may
// decline.
TEST_F(TapeTestPagesTest, WithoutRawAccessTheAdviceComesBeforeTheStart) {
  app->Context().RawAccess = {[] { return false; }, [] { return true; },
                              [] { return std::string("/opt/veltr/veltr"); },
                              [](ScsiTransport&, const DriveAddress&) {
                                return DriveAccess{"/dev/sg2", false, {}};
                              }};
  const ResourceStrings strings;
  RawAccessAdvice advice(prompts, strings, app->Context().RawAccess);
  const std::string question =
      advice.ReadOnlyText("/dev/sg2") + "\n\n" + Prompt(IDS_RAW_ACCESS_START_ANYWAY);
  ShowPage(kReadWriteSlot);
  prompts.Expect(question, MB_OKCANCEL, IDCANCEL);
  const QStringList before = LogLines();
  PressStartAndRun(kReadWriteSlot, IDC_RW_START);
  EXPECT_EQ(LogLines(), before) << "declined: nothing ran";
  EXPECT_EQ(Text(kReadWriteSlot, IDC_RW_START), Resources().String(IDS_RW_START));
  CheckIdle();
}

// While another process holds the drive for a run of its own (here a small
// program that holds it as veltr-cli's test would), Start says who holds it
// and nothing runs.
TEST_F(TapeTestPagesTest, ADriveAnotherProcessHoldsIsNotStartedOn) {
  const std::string status = logFolder.filePath(QStringLiteral("holder.txt")).toStdString();
  const std::string ports = "sim:" + std::string(VELTR_TAPE_TEST_SCENARIO);
  setenv("QORSCSI_PORTS", ports.c_str(), 1);  // for the holder: the program has bound already
  platform::ChildProcess holder;
  ASSERT_EQ(
      holder.Start("/bin/sh", {"-c", "exec " QORSCSI_COMMAND_LOOP " 0 5 0 hold '" + status + "'"}),
      0);
  std::string held;
  for (int i = 0; i < 4000 && (held = platform::ReadSmallFile(status)).empty(); ++i)
    QThread::msleep(5);
  ASSERT_TRUE(held.starts_with("held ")) << held;
  const std::string pid = held.substr(5, held.find('\n') - 5);

  ShowPage(kReadWriteSlot);
  prompts.Expect(DriveHeldText(0, 5, 0, "process " + pid + " (qorscsi_command)"), MB_OK, IDOK);
  const QStringList before = LogLines();
  PressStartAndRun(kReadWriteSlot, IDC_RW_START);
  EXPECT_EQ(LogLines(), before) << "nothing ran";
  EXPECT_EQ(Text(kReadWriteSlot, IDC_RW_START), Resources().String(IDS_RW_START));
  CheckIdle();
  ::kill(static_cast<pid_t>(std::stol(pid)), SIGTERM);
  (void)holder.Wait();
}

// Records how long a widget takes, in the program's virtual time, to paint
// after it was asked to: it is asked again each time it has painted.
class PaintWatch final : public QObject {
 public:
  PaintWatch(QWidget* widget, platform::Clock& clock) : widget_(widget), clock_(clock) {
    widget_->installEventFilter(this);
  }
  ~PaintWatch() override {
    if (widget_ != nullptr) widget_->removeEventFilter(this);
  }
  PaintWatch(const PaintWatch&) = delete;
  PaintWatch& operator=(const PaintWatch&) = delete;

  // Asks for a paint unless one asked for is still to come.
  void Ask() {
    if (asked_ || widget_ == nullptr) return;
    asked_ = true;
    askedAt_ = clock_.TickCount();
    widget_->update();
  }
  uint64_t Longest() const { return longest_; }
  int Paints() const { return paints_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == widget_ && event->type() == QEvent::Paint && asked_) {
      asked_ = false;
      ++paints_;
      longest_ = std::max(longest_, clock_.TickCount() - askedAt_);
    }
    return false;
  }

 private:
  QPointer<QWidget> widget_;
  platform::Clock& clock_;
  bool asked_ = false;
  uint64_t askedAt_ = 0;
  uint64_t longest_ = 0;
  int paints_ = 0;
};

class EmptyDrivePagesTest : public TapeTestPagesTest {
 protected:
  QString Scenario() const override { return QStringLiteral(VELTR_EMPTY_DRIVE_SCENARIO); }
};

// While the program waits a minute for a tape that does not come, the page
// paints within a fifth of a second of being asked (what a closed message box
// uncovered, a window moved over it): the wait never holds the window still
// for its two-second pauses between the drive's answers.
TEST_F(EmptyDrivePagesTest, ThePageKeepsPaintingWhileTheDriveIsWaitedFor) {
  ShowPage(kReadWriteSlot);
  prompts.Expect(Prompt(IDS_PROMPT_NOT_READY), MB_OKCANCEL, IDCANCEL);
  PaintWatch watch(FindControl(Page(kReadWriteSlot), IDC_RW_INTRO), virtualClock);
  const uint64_t start = virtualClock.TickCount();
  PressStartAndRun(kReadWriteSlot, IDC_RW_START, [&] { watch.Ask(); });
  EXPECT_GE(virtualClock.TickCount() - start, 60'000u) << "the wait ran its minute";
  EXPECT_GE(watch.Paints(), 300);
  EXPECT_LE(watch.Longest(), 200u);
  EXPECT_EQ(Text(kReadWriteSlot, IDC_RW_VERDICT), Resources().String(IDS_TEST_ABORTED));
}

}  // namespace
}  // namespace veltr_test
