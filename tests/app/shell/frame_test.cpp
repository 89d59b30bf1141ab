// The main window: the enabling table, group switching, printing of the test
// log, and the troubleshooting dialog.
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMessageBox>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <set>

#include "app/shell/dialogs.h"
#include "app/shell/navigation.h"
#include "app/shell/page_registry.h"
#include "app/shell/print_log.h"
#include "app/shell/resource_library.h"
#include "app/shell/running_work.h"
#include "resources/resource_ids.h"
#include "tests/app/shell/identity_fixture.h"
#include "tests/app/shell/shell_fixture.h"

namespace veltr_test {
namespace {

using namespace veltr;
using namespace veltr::res;

// Expected enabling, written out per command: idle without a drive, idle with
// a drive chosen, and while a test (or any work that pumps) runs.
struct EnableRow {
  int command;
  bool idleNoDrive, idleDrive, running;
};
constexpr EnableRow kEnableTable[] = {
    {ID_VIEW_SELECT_DRIVE, true, true, false}, {ID_VIEW_IDENTITY, false, true, false},
    {ID_VIEW_TESTS, false, true, false},       {ID_VIEW_FIRMWARE, false, true, false},
    {ID_VIEW_SUPPORT, true, true, false},      {ID_VIEW_HELP, true, true, false},
    {ID_PRINT_TEST_LOG, false, true, false},   {ID_VIEW_SPLASH, true, true, false},
    {ID_APP_ABOUT, true, true, false},         {ID_APP_EXIT, true, true, false},
    {ID_FILE_PRINT_SETUP, true, true, false},  {ID_FILE_PRINT, true, true, false},
    {ID_FILE_PRINT_DIRECT, true, true, false}, {ID_FILE_PRINT_PREVIEW, true, true, false},
    {ID_HELP_FINDER, true, true, false},
};

TEST(NavigationRules, EnablingTable) {
  for (const EnableRow& row : kEnableTable) {
    SCOPED_TRACE(row.command);
    EXPECT_EQ(CommandEnabled(row.command, {0, 0, 0}), row.idleNoDrive);
    EXPECT_EQ(CommandEnabled(row.command, {0, 1, 0}), row.idleDrive);
    for (int running = 1; running <= 4; ++running) {
      EXPECT_EQ(CommandEnabled(row.command, {running, 1, 0}), row.running);
    }
    // Work that pumps, with no activity code, greys the same commands.
    EXPECT_EQ(CommandEnabled(row.command, {0, 1, 0, true}), row.running);
  }
  EXPECT_FALSE(CommandEnabled(12345, {0, 1, 0}));
}

TEST(NavigationRules, OnlyGroupAndPrintCommandsShowPressed) {
  for (int command : {ID_VIEW_SELECT_DRIVE, ID_VIEW_IDENTITY, ID_PRINT_TEST_LOG}) {
    EXPECT_TRUE(CommandChecked(command, {0, 1, command}));
    EXPECT_FALSE(CommandChecked(command, {0, 1, ID_VIEW_SUPPORT}));
  }
  for (int command : {ID_APP_ABOUT, ID_FILE_PRINT, ID_APP_EXIT}) {
    EXPECT_FALSE(CommandChecked(command, {0, 1, command}));
  }
}

TEST(NavigationRules, GroupsHoldTheirSlotsInOrder) {
  std::vector<int> all;
  for (int g = 0; g < kPageGroupCount; ++g) {
    for (int slot : GroupSlots(static_cast<PageGroup>(g))) {
      EXPECT_EQ(PageRegistry()[static_cast<size_t>(slot)].group, static_cast<PageGroup>(g));
      EXPECT_EQ(PageRegistry()[static_cast<size_t>(slot)].slot, slot);
      all.push_back(slot);
    }
  }
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
}

class FrameTest : public ShellTest {
 protected:
  void SetUp() override {
    SetSplashSetting(0);
    ASSERT_TRUE(Start());
    frame = app->MainFrame();
  }
  QStringList TabCaptions() {
    QStringList captions;
    QTabWidget* sheet = frame->View()->Sheet();
    for (int i = 0; i < sheet->count(); ++i)
      captions.append(sheet->tabText(i));
    return captions;
  }
  CMainFrame* frame = nullptr;
};

TEST_F(FrameTest, WidgetsFollowTheEnablingTableInEveryState) {
  struct State {
    int32_t test, drive;
    bool EnableRow::*column;
  };
  const State states[] = {
      {0, 0, &EnableRow::idleNoDrive}, {0, 1, &EnableRow::idleDrive}, {2, 1, &EnableRow::running}};
  for (const State& s : states) {
    app->State().Run.TestInProgress = s.test;
    app->State().DriveSelected = s.drive;
    frame->InitialUpdateFrame();
    for (const EnableRow& row : kEnableTable) {
      QAction* action = frame->Action(row.command);
      if (action == nullptr) continue;  // not on the toolbar or in the menu
      EXPECT_EQ(action->isEnabled(), row.*(s.column)) << row.command << " test " << s.test;
    }
  }
  // Every toolbar command has its button, caption and tooltip.
  for (int command : ToolbarCommands()) {
    QAction* action = frame->Action(command);
    ASSERT_NE(action, nullptr) << command;
    EXPECT_EQ(action->iconText(), Resources().String(ToolbarCaption(command)));
    EXPECT_FALSE(action->toolTip().isEmpty()) << command;
    EXPECT_NE(frame->ToolBar()->widgetForAction(action), nullptr);
  }
}

TEST_F(FrameTest, StartsOnDriveSelectionWithItsButtonPressed) {
  EXPECT_EQ(TabCaptions(), QStringList{Resources().String(IDS_TAB_RESCAN_IDENT)});
  EXPECT_TRUE(frame->Action(ID_VIEW_SELECT_DRIVE)->isChecked());
  EXPECT_FALSE(frame->Action(ID_VIEW_IDENTITY)->isEnabled());
  EXPECT_FALSE(frame->Action(ID_PRINT_TEST_LOG)->isEnabled());
  EXPECT_TRUE(frame->isVisible());
  EXPECT_EQ(frame->minimumSize(), frame->maximumSize());  // fixed size
  // The program's icon, given once the window has been painted.
  for (int i = 0; i < 3 && frame->windowIcon().isNull(); ++i)
    QApplication::processEvents();
  ASSERT_FALSE(frame->windowIcon().isNull());
  EXPECT_EQ(frame->windowIcon().pixmap(32).toImage(),
            Resources().Icon(IDI_PROGRAM).pixmap(32).toImage());
}

TEST_F(FrameTest, GroupCommandsNeedAChosenDrive) {
  app->State().DriveSelected = 1;
  app->State().CurrentDrive.DriveValid = 0;
  frame->OnCommand(ID_VIEW_IDENTITY);
  EXPECT_EQ(frame->View()->CurrentGroup(), PageGroup::kSelection);
  EXPECT_EQ(app->State().CurrentPage, ID_VIEW_SELECT_DRIVE);

  app->State().CurrentDrive.DriveValid = 1;
  frame->OnCommand(ID_VIEW_IDENTITY);
  EXPECT_EQ(frame->View()->CurrentGroup(), PageGroup::kIdentity);
  EXPECT_EQ(TabCaptions(), (QStringList{Resources().String(IDS_TAB_GENERAL_IDENT),
                                        Resources().String(IDS_TAB_GENERAL_USAGE),
                                        Resources().String(IDS_TAB_GENERAL_COMPUTER)}));
  EXPECT_EQ(frame->View()->Sheet()->currentIndex(), 0);
  EXPECT_TRUE(frame->Action(ID_VIEW_IDENTITY)->isChecked());
  EXPECT_FALSE(frame->Action(ID_VIEW_SELECT_DRIVE)->isChecked());
}

// At start only the drive selection page is made: the others, the printer
// and the measuring of the other pages wait until they are needed. Each
// page made has the dialog and caption of its registry entry.
TEST_F(FrameTest, PagesAreMadeWhenFirstNeededFromTheirRegistryEntries) {
  CVELTRView* view = frame->View();
  for (const PageEntry& entry : PageRegistry())
    EXPECT_EQ(view->PageMade(entry.slot), entry.group == PageGroup::kSelection) << entry.slot;
  app->State().CurrentDrive.DriveValid = 1;
  app->State().DriveSelected = 1;
  frame->OnCommand(ID_VIEW_SUPPORT);
  EXPECT_TRUE(view->PageMade(10));
  EXPECT_FALSE(view->PageMade(11)) << "its tab was not chosen";
  frame->OnCommand(ID_VIEW_IDENTITY);
  EXPECT_FALSE(view->PageMade(11)) << "leaving its group made it";
  for (const PageEntry& entry : PageRegistry()) {
    const PropertyPage& page = view->Page(entry.slot);
    EXPECT_EQ(page.DialogId(), entry.dialog) << entry.slot;
    EXPECT_EQ(page.Caption(), Resources().String(entry.caption)) << entry.slot;
  }
  // Every page fits the sheet, whichever group shows.
  for (int index = 0; index < view->Sheet()->count(); ++index) {
    QWidget* host = view->Sheet()->widget(index);
    QWidget probe;
    ASSERT_TRUE(Resources().LoadDialog(IDD_FIRMWARE_DNLD, &probe));
    EXPECT_GE(host->minimumWidth(), probe.width());
    EXPECT_GE(host->minimumHeight(), probe.height());
  }
}

// The layouts are Qt's own widgets: loading one brings no Designer plugin
// into the process (they would bring Qt Quick and QML).
TEST_F(FrameTest, LoadingALayoutLoadsNoDesignerPlugin) {
  QWidget host;
  ASSERT_TRUE(Resources().LoadDialog(IDD_SUPPORT_EXTRA, &host));
  QFile maps(QStringLiteral("/proc/self/maps"));
  ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
  const QByteArray mapped = maps.readAll();
  EXPECT_FALSE(mapped.contains("/designer/")) << "a Designer plugin is loaded";
  EXPECT_FALSE(mapped.contains("libQt6Quick")) << "Qt Quick is loaded";
}

TEST_F(FrameTest, SwitchingGroupsKeepsPageObjectsAndRebuildsTheirWindows) {
  app->State().DriveSelected = 1;
  app->State().CurrentDrive.DriveValid = 1;
  CVELTRView* view = frame->View();
  PropertyPage* selection = &view->Page(9);
  QWidget* selectionWindow = selection->Window();
  ASSERT_NE(selectionWindow, nullptr);

  // The group already shown: nothing changes, the window stays.
  frame->OnCommand(ID_VIEW_SELECT_DRIVE);
  EXPECT_EQ(selection->Window(), selectionWindow);

  frame->OnCommand(ID_VIEW_TESTS);
  EXPECT_EQ(view->LastPageIndex(), 2);
  EXPECT_EQ(selection->Window(), nullptr);     // removed: no window
  EXPECT_NE(view->Page(3).Window(), nullptr);  // first page of the group
  EXPECT_EQ(view->Page(4).Window(), nullptr);  // not chosen yet
  view->Sheet()->setCurrentIndex(1);
  EXPECT_NE(view->Page(4).Window(), nullptr);

  frame->OnCommand(ID_VIEW_SELECT_DRIVE);
  EXPECT_EQ(&view->Page(9), selection);  // the same object, a new window
  EXPECT_NE(selection->Window(), nullptr);
  EXPECT_EQ(view->Page(3).Window(), nullptr);
  EXPECT_EQ(view->LastPageIndex(), 0);
}

TEST_F(FrameTest, WhileATestRunsNavigationAndExitDoNothing) {
  app->State().DriveSelected = 1;
  app->State().CurrentDrive.DriveValid = 1;
  app->State().Run.TestInProgress = 1;
  frame->InitialUpdateFrame();
  frame->OnCommand(ID_VIEW_SUPPORT);
  EXPECT_EQ(frame->View()->CurrentGroup(), PageGroup::kSelection);
  frame->OnCommand(ID_APP_EXIT);
  QApplication::processEvents();
  EXPECT_TRUE(frame->isVisible());
  EXPECT_FALSE(frame->close());  // the close box does nothing either
  app->State().Run.TestInProgress = 0;
}

// A close request while the window must stay open says why, without
// waiting for an answer; once nothing keeps the window open the notice goes.
TEST_F(FrameTest, AClosedWindowThatMustStayOpenSaysWhy) {
  struct Case {
    int32_t running;
    QString text;
  };
  const auto test = [](int name) {
    return Resources().String(IDS_CLOSE_DURING_TEST).replace("%s", Resources().String(name));
  };
  const Case cases[] = {
      {kConnectionTestRunning, test(IDS_TAB_TEST_CONNECT)},
      {kReadWriteTestRunning, test(IDS_TAB_TEST_RW)},
      {kReadCheckTestRunning, test(IDS_TAB_TEST_RCHECK)},
      {kFirmwareDownloadRunning, Resources().String(IDS_CLOSE_DURING_DOWNLOAD)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.running);
    app->State().Run.TestInProgress = c.running;
    frame->InitialUpdateFrame();
    EXPECT_FALSE(frame->close());
    EXPECT_FALSE(frame->close()) << "asked twice: one notice";
    QApplication::processEvents();
    QMessageBox* notice = frame->CloseRefusal();
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text(), c.text);
    EXPECT_FALSE(notice->isModal()) << "the work goes on beside it";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    int notices = 0;
    for (QWidget* window : QApplication::topLevelWidgets())
      notices += qobject_cast<QMessageBox*>(window) != nullptr && window->isVisible();
    EXPECT_EQ(notices, 1);
    // The operation ends: the navigation comes back and the notice goes.
    app->State().Run.TestInProgress = kNothingRunning;
    frame->InitialUpdateFrame();
    QApplication::processEvents();
    EXPECT_EQ(frame->CloseRefusal(), nullptr);
  }
  // Other work that pumps (a scan, a capture) keeps the window open too.
  {
    RunningWork work(app->Context());
    EXPECT_FALSE(frame->close());
    ASSERT_NE(frame->CloseRefusal(), nullptr);
    EXPECT_EQ(frame->CloseRefusal()->text(), Resources().String(IDS_CLOSE_DURING_WORK));
  }
  QApplication::processEvents();
  EXPECT_EQ(frame->CloseRefusal(), nullptr);
}

TEST_F(FrameTest, PrintCommandMarksPrintAndKeepsTheGroup) {
  app->State().DriveSelected = 1;
  QTemporaryDir dir;
  ASSERT_TRUE(app->State().Log.StartLogAt(dir.filePath(QStringLiteral("log.txt")).toStdString()));
  app->State().Log.AppendLogLine("a line");
  dialogs.script.push_back({QDialog::Rejected, {}});  // the print dialog
  frame->OnCommand(ID_PRINT_TEST_LOG);
  EXPECT_EQ(dialogs.shown, QStringList{"QPrintDialog"});
  EXPECT_TRUE(frame->Action(ID_PRINT_TEST_LOG)->isChecked());
  EXPECT_FALSE(frame->Action(ID_VIEW_SELECT_DRIVE)->isChecked());
  EXPECT_EQ(frame->View()->CurrentGroup(), PageGroup::kSelection);
}

TEST_F(FrameTest, UnavailableCommandsLookUnavailableAndSayWhy) {
  const QString needsDrive = Resources().String(IDS_NEEDS_DRIVE);
  const QString busy = Resources().String(IDS_WHILE_BUSY);
  const struct {
    int32_t test, drive;
    int command;
    QString why;  // empty: available, and the tooltip gives no reason
  } cases[] = {
      {0, 0, ID_VIEW_IDENTITY, needsDrive}, {0, 0, ID_PRINT_TEST_LOG, needsDrive},
      {0, 0, ID_VIEW_SUPPORT, {}},          {0, 1, ID_VIEW_FIRMWARE, {}},
      {2, 1, ID_VIEW_TESTS, busy},          {2, 1, ID_APP_EXIT, busy},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    app->State().Run.TestInProgress = c.test;
    app->State().DriveSelected = c.drive;
    frame->InitialUpdateFrame();
    QAction* action = frame->Action(c.command);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->isEnabled(), c.why.isEmpty());
    const QString tip = action->toolTip();
    EXPECT_TRUE(tip.startsWith(Resources().String(c.command).section(u'\n', 1)))
        << tip.toStdString();
    if (c.why.isEmpty()) {
      EXPECT_FALSE(tip.contains(needsDrive) || tip.contains(busy)) << tip.toStdString();
    } else {
      EXPECT_TRUE(tip.endsWith(c.why)) << tip.toStdString();
      EXPECT_EQ(action->statusTip(), c.why);
    }
    // The toolbar's button follows its command: grey, and clicks do nothing.
    if (QWidget* button = frame->ToolBar()->widgetForAction(action)) {
      EXPECT_EQ(button->isEnabled(), c.why.isEmpty());
    }
  }
  app->State().Run.TestInProgress = 0;
  // A grey button's caption is drawn in the grey of disabled text.
  const QPalette palette = QApplication::palette();
  EXPECT_NE(palette.color(QPalette::Disabled, QPalette::ButtonText),
            palette.color(QPalette::Active, QPalette::ButtonText));
  EXPECT_NE(palette.color(QPalette::Disabled, QPalette::WindowText),
            palette.color(QPalette::Active, QPalette::WindowText));
}

TEST_F(FrameTest, OnlyGroupAndPrintCommandsAreToggles) {
  std::set<int> toggles(ToolbarCommands().begin(), ToolbarCommands().end());
  int menuEntries = 0;
  for (QAction* menu : frame->menuBar()->actions()) {
    ASSERT_NE(menu->menu(), nullptr);
    for (QAction* entry : menu->menu()->actions()) {
      if (entry->isSeparator()) continue;
      ++menuEntries;
      EXPECT_EQ(entry->isCheckable(), toggles.count(entry->data().toInt()) == 1)
          << entry->text().toStdString();
    }
  }
  EXPECT_GT(menuEntries, 0);
  for (int plain : {ID_FILE_PRINT, ID_APP_EXIT, ID_APP_ABOUT, ID_HELP_FINDER})
    EXPECT_FALSE(frame->Action(plain)->isCheckable()) << plain;
}

TEST_F(FrameTest, WithoutATestLogPrintingSaysThereIsNothingToPrintYet) {
  QTemporaryDir dir;
  app->State().DriveSelected = 1;
  const QString emptyLog = dir.filePath(QStringLiteral("empty.txt"));
  for (const QString& log : {QString(), emptyLog}) {
    if (!log.isEmpty()) {
      ASSERT_TRUE(app->State().Log.StartLogAt(log.toStdString()));
    }
    for (int command :
         {ID_FILE_PRINT_PREVIEW, ID_FILE_PRINT, ID_FILE_PRINT_DIRECT, ID_PRINT_TEST_LOG}) {
      SCOPED_TRACE(command);
      prompts.shown.clear();
      frame->OnCommand(command);
      ASSERT_EQ(prompts.shown.size(), 1u);
      EXPECT_EQ(prompts.shown[0].text, Resources().String(IDS_NOTHING_TO_PRINT).toStdString());
      EXPECT_TRUE(dialogs.shown.isEmpty());
    }
  }
  // With a line in the log the preview opens.
  app->State().Log.AppendLogLine("first line");
  prompts.shown.clear();
  dialogs.script.push_back({QDialog::Rejected, {}});
  frame->OnCommand(ID_FILE_PRINT_PREVIEW);
  EXPECT_TRUE(prompts.shown.empty());
  EXPECT_EQ(dialogs.shown, QStringList{"QPrintPreviewDialog"});
}

TEST_F(ShellTest, OnTheEmulatedDrivesTheTitleSaysSo) {
  for (bool simulate : {true, false}) {
    SCOPED_TRACE(simulate);
    if (app) app->ExitInstance();
    app.reset();
    options.simulate = simulate;
    SetSplashSetting(0);
    ASSERT_TRUE(Start());
    const QString suffix = Resources().String(IDS_SIMULATED_TITLE);
    ASSERT_FALSE(suffix.isEmpty());
    EXPECT_EQ(app->MainFrame()->windowTitle().endsWith(suffix), simulate)
        << app->MainFrame()->windowTitle().toStdString();
  }
}

// Prints to a PDF file and reads its text back.
QString PrintToPdfText(CMainFrame* frame, const QString& pdfPath) {
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(pdfPath);
  frame->PrintTestLog(printer);
  QProcess pdftotext;
  pdftotext.start(QStringLiteral("pdftotext"),
                  {QStringLiteral("-layout"), pdfPath, QStringLiteral("-")});
  pdftotext.waitForFinished(20000);
  return QString::fromUtf8(pdftotext.readAllStandardOutput());
}

TEST_F(FrameTest, PrintedLogHoldsEachLineOnceWithControlCharactersAsBlanks) {
  QTemporaryDir dir;
  // Nothing captured yet: an empty page (the program on real drives).
  app->State().Simulated = false;
  EXPECT_TRUE(PrintToPdfText(frame, dir.filePath(QStringLiteral("empty.pdf"))).trimmed().isEmpty());

  TestLog& log = app->State().Log;
  ASSERT_TRUE(log.StartLogAt(dir.filePath(QStringLiteral("templog.txt")).toStdString()));
  log.AppendLogLine("Ambrovix Version 1.0 Starting Test");
  log.AppendLogLine(
      "Inquiry data:\tXR DDS4-DRIVE\x01"
      "end");
  log.AppendLogLine("third line");
  const QString text = PrintToPdfText(frame, dir.filePath(QStringLiteral("log.pdf")));
  EXPECT_EQ(text.count(QStringLiteral("Ambrovix Version 1.0 Starting Test")), 1)
      << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("Inquiry data: XR DDS4-DRIVE end")))
      << text.toStdString();
  EXPECT_EQ(text.count(QStringLiteral("third line")), 1);
  // The foot of the page names the file (the PDF's text may set "fi" as one
  // ligature).
  EXPECT_TRUE(text.normalized(QString::NormalizationForm_KC)
                  .contains(QStringLiteral("Test log file: ") +
                            dir.filePath(QStringLiteral("templog.txt"))))
      << text.toStdString();
  EXPECT_FALSE(text.contains(Resources().String(IDS_SIMULATED_LOG_LINE).left(15)));

  // On the emulated drives the page says so above the log.
  app->State().Simulated = true;
  const QString simulated = PrintToPdfText(frame, dir.filePath(QStringLiteral("sim.pdf")));
  const qsizetype said = simulated.indexOf(Resources().String(IDS_SIMULATED_LOG_LINE).left(15));
  EXPECT_GE(said, 0) << simulated.toStdString();
  EXPECT_LT(said, simulated.indexOf(QStringLiteral("Ambrovix Version 1.0")));
}

// A log longer than a page goes on over as many pages as it takes: every
// line once, in order, the newest too (a preview shows each page).
TEST_F(FrameTest, ALongLogIsPrintedWholeOverSeveralPages) {
  QTemporaryDir dir;
  TestLog& log = app->State().Log;
  ASSERT_TRUE(log.StartLogAt(dir.filePath(QStringLiteral("templog.txt")).toStdString()));
  constexpr int kLines = 150;
  for (int line = 1; line <= kLines; ++line)
    log.AppendLogLine("log line " + std::to_string(line) + " end");
  const QString pdf = dir.filePath(QStringLiteral("long.pdf"));
  const QString text = PrintToPdfText(frame, pdf);
  qsizetype at = 0;
  for (int line = 1; line <= kLines; ++line) {
    const QString wanted = QStringLiteral("log line %1 end").arg(line);
    EXPECT_EQ(text.count(wanted), 1) << wanted.toStdString();
    const qsizetype found = text.indexOf(wanted);
    EXPECT_GE(found, at) << wanted.toStdString() << " out of order";
    at = std::max(at, found);
  }
  QProcess info;
  info.start(QStringLiteral("pdfinfo"), {pdf});
  ASSERT_TRUE(info.waitForFinished(20000));
  const QString facts = QString::fromUtf8(info.readAllStandardOutput());
  const QRegularExpressionMatch pages =
      QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(facts);
  ASSERT_TRUE(pages.hasMatch()) << facts.toStdString();
  EXPECT_GE(pages.captured(1).toInt(), 2);
}

TEST(PrintLog, LongLinesArePrintedIn254CharacterPieces) {
  QTemporaryDir dir;
  const QString log = dir.filePath(QStringLiteral("long.txt"));
  QFile file(log);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QByteArray(300, 'a') + "\nshort\n");
  file.close();
  const QStringList lines = ReadLogForPrinting(log);
  ASSERT_EQ(lines.size(), 3);
  EXPECT_EQ(lines[0], QString(254, u'a'));
  EXPECT_EQ(lines[1], QString(46, u'a') + u' ');
  EXPECT_EQ(lines[2], QStringLiteral("short "));
  EXPECT_TRUE(ReadLogForPrinting(dir.filePath(QStringLiteral("missing.txt"))).isEmpty());
  EXPECT_TRUE(ReadLogForPrinting(QString()).isEmpty());
}

TEST_F(FrameTest, TroubleshootingDialogCaptionAndLists) {
  for (int caption : {0, static_cast<int>(IDS_NO_SUPPORTED_DRIVE)}) {
    TroubleshootDialog dialog(frame);
    dialog.SetCaption(caption);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(),
              Resources().String(caption == 0 ? IDS_TROUBLESHOOT_CAPTION : caption));
    auto* causes = FindControlAs<QTreeWidget>(&dialog, IDC_TROUBLE_CAUSES);
    auto* remedies = FindControlAs<QTreeWidget>(&dialog, IDC_TROUBLE_REMEDIES);
    ASSERT_NE(causes, nullptr);
    ASSERT_NE(remedies, nullptr);
    EXPECT_EQ(causes->headerItem()->text(0), Resources().String(IDS_TROUBLE_CAUSES_HEADING));
    EXPECT_EQ(causes->topLevelItemCount(), 6);
    EXPECT_EQ(remedies->topLevelItemCount(), 7);
    EXPECT_EQ(causes->topLevelItem(0)->text(0), Resources().String(IDS_TROUBLE_CAUSE1));
    EXPECT_EQ(remedies->topLevelItem(6)->text(0), Resources().String(IDS_TROUBLE_REMEDY7));
    EXPECT_EQ(causes->columnWidth(0), 535);
    dialog.close();
  }
}

}  // namespace
}  // namespace veltr_test

namespace veltr_test {
namespace {

TEST(DesktopDocuments, HtmlKeptUnderAnotherNameIsShownFromAnHtmlCopy) {
  QTemporaryDir dir, copies;
  const struct {
    const char* name;
    QByteArray content;
    bool copied;
  } cases[] = {
      {"troubleshooter.hlp", "<!DOCTYPE html>\n<html><body>Steps</body></html>", true},
      {"page.html", "<!DOCTYPE html><html></html>", false},
      {"notes.hlp", "plain text, not HTML", false},
  };
  for (const auto& c : cases) {
    const QString path = dir.filePath(QString::fromLatin1(c.name));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(c.content);
    file.close();
    const QString shown = veltr::HtmlViewOf(path, copies.path());
    EXPECT_EQ(shown != path, c.copied) << c.name;
    if (c.copied) {
      EXPECT_TRUE(shown.endsWith(QStringLiteral(".html")));
      QFile copy(shown);
      ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
      EXPECT_EQ(copy.readAll(), c.content);
    }
  }
  EXPECT_EQ(veltr::HtmlViewOf(dir.filePath(QStringLiteral("missing.hlp")), copies.path()),
            dir.filePath(QStringLiteral("missing.hlp")));
}

// Every stop of the Tab key shows that it has the focus: on every page of
// every group, each control Tab reaches draws itself otherwise with the
// focus than without it (nothing takes the focus unseen, such as the view's
// scroll area or an empty list).
class TabStopTest : public IdentityGroupTest {};

TEST_F(TabStopTest, EveryStopOfTheTabKeyShowsTheFocus) {
  platform::FakeHostFacts host = TestComputer();
  StartOn(&host);
  ChooseDefaultDrive();
  CMainFrame* frame = app->MainFrame();
  frame->activateWindow();
  QApplication::processEvents();
  ASSERT_EQ(QApplication::activeWindow(), frame);
  // The user moves about with the keyboard: controls draw their focus.
  frame->setAttribute(Qt::WA_KeyboardFocusChange);
  const auto pressTab = [] {
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
      QKeyEvent key(type, Qt::Key_Tab, Qt::NoModifier);
      QApplication::sendEvent(focus, &key);
    }
    QApplication::processEvents();
  };
  const auto name = [](const QWidget* widget) {
    QString path;
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget())
      path =
          QString::fromLatin1(w->metaObject()->className()) + u':' + w->objectName() + u'/' + path;
    return path.toStdString();
  };
  int stops = 0;
  for (int command :
       {ID_VIEW_IDENTITY, ID_VIEW_TESTS, ID_VIEW_FIRMWARE, ID_VIEW_SUPPORT, ID_VIEW_SELECT_DRIVE}) {
    frame->OnCommand(command);
    QTabWidget* sheet = View().Sheet();
    for (int tab = 0; tab < sheet->count(); ++tab) {
      sheet->setCurrentIndex(tab);
      sheet->tabBar()->setFocus(Qt::TabFocusReason);
      QApplication::processEvents();
      // Round the window once from the tab bar.
      QWidget* start = QApplication::focusWidget();
      ASSERT_NE(start, nullptr);
      QWidget* stop = start;
      QImage focused = stop->grab().toImage();
      for (int step = 0; step < 40; ++step) {
        pressTab();
        QWidget* now = QApplication::focusWidget();
        if (now != stop) {
          const QImage unfocused = stop->grab().toImage();
          EXPECT_NE(focused, unfocused) << "takes the focus unseen: " << name(stop);
          ++stops;
        }
        stop = now;
        if (stop == nullptr || stop == start) break;
        focused = stop->grab().toImage();
      }
      EXPECT_EQ(stop, start) << "Tab comes round to the tab bar again";
    }
  }
  EXPECT_GT(stops, 30);
}

}  // namespace
}  // namespace veltr_test
