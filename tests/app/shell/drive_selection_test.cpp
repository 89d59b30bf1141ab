// The drive selection page from start to a chosen drive, offscreen on the
// emulator's default machine: the scan on the first mouse movement, the tree,
// the message text and the choose button, the double click that captures the
// drive and brings up the identity group, the test log and config.bin.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <cstring>

#include "app/shell/dialogs.h"
#include "app/shell/navigation.h"
#include "app/shell/pages/rescan_ident_page.h"
#include "app/shell/resource_library.h"
#include "resources/resource_ids.h"
#include "tests/app/shell/shell_fixture.h"

namespace veltr_test {
namespace {

using namespace veltr;
using namespace veltr::res;

class DriveSelectionTest : public ShellTest {
 protected:
  // Starts the program in a folder of its own, with the shipped profile file
  // there unless |withProfiles| is false.
  void StartIn(bool withProfiles) {
    ASSERT_TRUE(folder_.isValid());
    previous_ = QDir::currentPath();
    if (withProfiles) {
      ASSERT_TRUE(QFile::copy(QStringLiteral(VELTR_PROFILE_FILE), folder_.filePath("veltr.dat")));
    }
    ASSERT_TRUE(QDir::setCurrent(folder_.path()));
    // The program's folder holds no table either.
    if (!withProfiles) options.programDirectory = folder_.path() + u'/';
    SetSplashSetting(0);
    ASSERT_TRUE(Start());
    page_ = dynamic_cast<CRescanIdentPg*>(&app->MainFrame()->View()->Page(9));
    ASSERT_NE(page_, nullptr);
    ASSERT_NE(page_->Window(), nullptr);
  }
  void TearDown() override {
    if (!previous_.isEmpty()) QDir::setCurrent(previous_);
  }

  // A mouse movement over the page, as the window system delivers it.
  void MoveMouseOver(QWidget* widget) {
    QMouseEvent move(QEvent::MouseMove, QPointF(20, 20), widget->mapToGlobal(QPointF(20, 20)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
  }
  // A double click with the left button on |item|.
  void DoubleClick(QTreeWidget* tree, QTreeWidgetItem* item) {
    QWidget* viewport = tree->viewport();
    const QPointF at = tree->visualItemRect(item).center();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                              QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
      const Qt::MouseButtons held =
          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
      QMouseEvent event(type, at, viewport->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
      QApplication::sendEvent(viewport, &event);
    }
  }
  // A key pressed and released on |widget|, as the window system sends it.
  void PressKey(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
      QKeyEvent event(type, key, modifiers);
      QApplication::sendEvent(widget, &event);
    }
  }
  QTreeWidgetItem* Item(const QString& startsWith) {
    QTreeWidget* tree = page_->Tree();
    for (QTreeWidgetItemIterator it(tree); *it != nullptr; ++it) {
      if ((*it)->text(0).startsWith(startsWith)) return *it;
    }
    return nullptr;
  }
  QString MessageText() {
    auto* label = FindControlAs<QLabel>(page_->Window(), IDC_DRIVE_MESSAGE);
    return label != nullptr ? label->text() : QStringLiteral("(no control)");
  }
  QWidget* ChooseButton() { return FindControl(page_->Window(), IDC_CHOOSE_DRIVE); }
  QByteArray FileContents(const QString& name) {
    QFile file(folder_.filePath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  QTemporaryDir folder_;
  QString previous_;
  CRescanIdentPg* page_ = nullptr;
};

TEST_F(DriveSelectionTest, FromTheFirstMouseMovementToTheChosenDrive) {
  StartIn(true);
  QTreeWidget* tree = page_->Tree();
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->topLevelItemCount(), 0);  // no scan before the mouse moves
  EXPECT_EQ(app->State().Selection.AutoScanPending, 1);

  // The first movement over the page scans the buses, once.
  MoveMouseOver(tree->viewport());
  EXPECT_EQ(app->State().Selection.AutoScanPending, 0);
  MoveMouseOver(page_->Window());
  EXPECT_EQ(page_->LastScan().Probes, 128);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_TRUE(dialogs.shown.isEmpty());

  // The tree: the root and the adapter at the top, the three devices below.
  ASSERT_EQ(tree->topLevelItemCount(), 2);
  EXPECT_EQ(tree->topLevelItem(0)->text(0), Resources().String(IDS_TREE_ROOT));
  QTreeWidgetItem* adapter = tree->topLevelItem(1);
  EXPECT_EQ(adapter->text(0), QStringLiteral("SCSI Port 0 SCSI ID: 7 aic7xxx host0"));
  ASSERT_EQ(adapter->childCount(), 3);
  EXPECT_TRUE(adapter->isExpanded());
  QTreeWidgetItem* drive = Item(QStringLiteral("Target   5 LUN  0: XR"));
  QTreeWidgetItem* disk = Item(QStringLiteral("Target   0 LUN  0: DISKCO"));
  ASSERT_NE(drive, nullptr);
  ASSERT_NE(disk, nullptr);
  EXPECT_TRUE(drive->font(0).bold());
  EXPECT_FALSE(disk->font(0).bold());
  EXPECT_FALSE(drive->icon(0).isNull());
  EXPECT_EQ(MessageText(), QString());
  EXPECT_FALSE(ChooseButton()->isVisible());

  // Selecting the disk says it is no drive; selecting the XR drive tells
  // what it is and offers the choose button.
  tree->setCurrentItem(disk);
  EXPECT_EQ(MessageText(),
            Resources().String(IDS_SELECT_NOT_A_DRIVE) + "\n\n" +
                Resources()
                    .String(IDS_NOT_SUPPORTED_BECAUSE)
                    .replace(QStringLiteral("%s"), Resources().String(IDS_WHY_NOT_A_TAPE)));
  EXPECT_FALSE(ChooseButton()->isVisible());
  tree->setCurrentItem(drive);
  EXPECT_EQ(MessageText(), Resources().String(IDS_SELECT_DRIVE_LABEL) + "\tXR " +
                               Resources().String(IDS_DDS4) + " Tape Drive\t\t" +
                               Resources().String(IDS_SELECT_ADDRESS_LABEL) +
                               "\tPort 0 Target 5 LUN 0\n\t\tDDS4-DRIVE      ");
  EXPECT_TRUE(ChooseButton()->isVisible());
  EXPECT_FALSE(app->MainFrame()->Action(ID_VIEW_IDENTITY)->isEnabled());

  // A double click captures the drive; the identity group comes up.
  DoubleClick(tree, drive);
  QApplication::processEvents();
  EXPECT_EQ(app->State().DriveSelected, 1);
  EXPECT_EQ(app->State().CurrentDrive.DriveValid, 1);
  EXPECT_EQ(app->MainFrame()->View()->CurrentGroup(), PageGroup::kIdentity);
  EXPECT_EQ(app->MainFrame()->View()->Sheet()->currentIndex(), 0);
  EXPECT_EQ(app->State().CurrentPage, ID_VIEW_IDENTITY);
  EXPECT_TRUE(app->MainFrame()->Action(ID_VIEW_IDENTITY)->isChecked());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);

  // The test log starts with the capture's three lines.
  const QList<QByteArray> lines = FileContents("templog.txt").split('\n');
  ASSERT_GE(lines.size(), 3);
  EXPECT_TRUE(lines[0].startsWith("VELTR Version " VELTR_EXPECTED_VERSION " Starting Test "))
      << lines[0].toStdString();
  EXPECT_EQ(lines[1], "Inquiry data: XR       DDS4-DRIVE       1.10 0x00040001");
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(QString::fromStdString(app->State().Log.LogPath()), QStringLiteral("./templog.txt"));
  // config.bin holds the record as captured.
  const DriveRecord& record = app->State().CurrentDrive;
  const QByteArray dump = FileContents("config.bin");
  ASSERT_EQ(dump.size(), static_cast<qsizetype>(sizeof(DriveRecord)));
  DriveRecord dumped{};
  std::memcpy(&dumped, dump.constData(), sizeof(dumped));
  EXPECT_EQ(dumped.DriveTarget, 5);
  EXPECT_EQ(dumped.DriveValid, 1);
  EXPECT_EQ(FieldText(dumped.SerialNumber), "xxx4102233");
  EXPECT_EQ(FieldText(dumped.ProductCode), FieldText(record.ProductCode));
  EXPECT_EQ(dumped.GenerationIndex, 5);
}

TEST_F(DriveSelectionTest, RescanAndDoubleClicksOnOtherEntries) {
  StartIn(true);
  auto* rescan = FindControlAs<QPushButton>(page_->Window(), IDC_RESCAN);
  ASSERT_NE(rescan, nullptr);
  EXPECT_EQ(rescan->text(), Resources().String(IDS_SELECT_RESCAN));
  EXPECT_EQ(ChooseButton()->property("text").toString(), Resources().String(IDS_BUTTON_OK));
  rescan->click();
  QTreeWidget* tree = page_->Tree();
  ASSERT_EQ(tree->topLevelItemCount(), 2);
  // The automatic scan is still to come: the Rescan button is no mouse move.
  EXPECT_EQ(app->State().Selection.AutoScanPending, 1);

  // A double click on the adapter does nothing visible.
  DoubleClick(tree, tree->topLevelItem(1));
  QApplication::processEvents();
  EXPECT_EQ(app->MainFrame()->View()->CurrentGroup(), PageGroup::kSelection);
  EXPECT_EQ(MessageText(), Resources().String(IDS_SELECT_NOT_A_DRIVE));
  EXPECT_FALSE(QFile::exists(folder_.filePath("config.bin")));

  // After a capture, coming back to the page clears DriveValid; a new scan
  // clears DriveSelected.
  tree->setCurrentItem(Item(QStringLiteral("Target   5 LUN  0: XR")));
  ASSERT_EQ(page_->OnChooseDrive(), CaptureResult::kCaptured);
  QApplication::processEvents();
  EXPECT_EQ(app->MainFrame()->View()->CurrentGroup(), PageGroup::kIdentity);
  app->MainFrame()->OnCommand(ID_VIEW_SELECT_DRIVE);
  EXPECT_EQ(app->State().CurrentDrive.DriveValid, 0);
  EXPECT_EQ(app->State().DriveSelected, 1);
  ASSERT_NE(page_->Tree(), nullptr);
  EXPECT_EQ(page_->Tree()->topLevelItemCount(), 2);  // drawn again from the page's data
  MoveMouseOver(page_->Window());
  EXPECT_EQ(app->State().DriveSelected, 0);
  EXPECT_FALSE(app->MainFrame()->Action(ID_VIEW_IDENTITY)->isEnabled());

  // Later movements scan no more, until another page arms the scan again.
  app->State().DriveSelected = 1;
  MoveMouseOver(page_->Window());
  EXPECT_EQ(app->State().DriveSelected, 1);
  app->State().Selection.ArmAutoScan();
  MoveMouseOver(page_->Tree()->viewport());
  EXPECT_EQ(app->State().DriveSelected, 0);
  EXPECT_EQ(app->State().Selection.AutoScanPending, 0);
}

TEST_F(DriveSelectionTest, TheKeyboardScansAndChoosesAsTheMouseDoes) {
  StartIn(true);
  QTreeWidget* tree = page_->Tree();
  ASSERT_NE(tree, nullptr);
  // Focus the window gives on its own starts nothing; a key press on the
  // empty list scans, as the first mouse movement does.
  QFocusEvent activation(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
  QApplication::sendEvent(tree, &activation);
  EXPECT_EQ(tree->topLevelItemCount(), 0);
  PressKey(tree, Qt::Key_Down);
  EXPECT_EQ(app->State().Selection.AutoScanPending, 0);
  ASSERT_EQ(tree->topLevelItemCount(), 2);

  // Tabbing into the list scans too, when another page has armed the scan.
  app->State().Selection.ArmAutoScan();
  app->State().DriveSelected = 1;
  QFocusEvent tabbed(QEvent::FocusIn, Qt::TabFocusReason);
  QApplication::sendEvent(tree, &tabbed);
  EXPECT_EQ(app->State().Selection.AutoScanPending, 0);
  EXPECT_EQ(app->State().DriveSelected, 0);

  // Return on an entry that is no drive chooses nothing; Enter on the
  // supported drive chooses it, as a double click does.
  tree->setCurrentItem(Item(QStringLiteral("Target   0 LUN  0: DISKCO")));
  PressKey(tree, Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(app->MainFrame()->View()->CurrentGroup(), PageGroup::kSelection);
  tree->setCurrentItem(Item(QStringLiteral("Target   5 LUN  0: XR")));
  PressKey(tree, Qt::Key_Enter, Qt::KeypadModifier);
  QApplication::processEvents();
  EXPECT_EQ(app->State().DriveSelected, 1);
  EXPECT_EQ(app->MainFrame()->View()->CurrentGroup(), PageGroup::kIdentity);
}

TEST_F(DriveSelectionTest, TheTreeLinesUpVendorProductAndRevision) {
  StartIn(true);
  QTreeWidget* tree = page_->Tree();
  page_->OnRescan();
  // Every device entry: "Target %3d LUN %2d: " then vendor, product and
  // revision padded to 8, 16 and 4 characters; the revision starts at the
  // same place in each, whatever the letters before it.
  constexpr int kRevisionAt = 19 + 8 + 16;
  QList<int> starts;
  QStringList vendors;
  for (QTreeWidgetItemIterator it(tree); *it != nullptr; ++it) {
    const QString text = (*it)->text(0);
    if (!text.startsWith(QStringLiteral("Target")) || text.size() < kRevisionAt) continue;
    const QFont font = (*it)->data(0, Qt::FontRole).isValid() ? (*it)->font(0) : tree->font();
    starts.append(QFontMetrics(font).horizontalAdvance(text.left(kRevisionAt)));
    vendors.append(text.mid(19, 8));
  }
  ASSERT_GE(starts.size(), 3);
  EXPECT_GT(QSet<QString>(vendors.begin(), vendors.end()).size(), 1);
  for (int start : starts)
    EXPECT_EQ(start, starts.front()) << vendors.join(u'|').toStdString();
}

TEST_F(DriveSelectionTest, WithoutTheProfileFileNoDriveIsSupported) {
  StartIn(false);
  Qt::CursorShape cursorDuringDialog = Qt::ArrowCursor;
  QString caption;
  ScriptedDialogs::Step step;
  step.inspect = [&](QDialog& dialog) {
    caption = dialog.windowTitle();
    if (const QCursor* cursor = QApplication::overrideCursor())
      cursorDuringDialog = cursor->shape();
  };
  dialogs.script.push_back(step);
  MoveMouseOver(page_->Window());
  EXPECT_EQ(dialogs.shown, QStringList{"veltr::TroubleshootDialog"});
  EXPECT_EQ(caption, Resources().String(IDS_NO_SUPPORTED_DRIVE));
  EXPECT_EQ(cursorDuringDialog, Qt::WaitCursor);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(MessageText(), Resources().String(IDS_NO_SUPPORTED_DRIVE));
  QTreeWidgetItem* drive = Item(QStringLiteral("Target   5 LUN  0: XR"));
  ASSERT_NE(drive, nullptr);
  EXPECT_FALSE(drive->font(0).bold());
  EXPECT_TRUE(prompts.shown.empty());
}

}  // namespace
}  // namespace veltr_test
namespace veltr_test {
namespace {

// A drive chosen from the keyboard: the focus goes with the identity group,
// onto its first page, where the keyboard goes on (not left on the list that
// went or on nothing).
TEST_F(DriveSelectionTest, ChoosingADriveTakesTheFocusToTheIdentityPage) {
  StartIn(true);
  app->MainFrame()->activateWindow();
  QApplication::processEvents();
  ASSERT_EQ(QApplication::activeWindow(), app->MainFrame());
  QTreeWidget* tree = page_->Tree();
  tree->setFocus(Qt::TabFocusReason);
  PressKey(tree, Qt::Key_Down);  // scans
  tree->setCurrentItem(Item(QStringLiteral("Target   5 LUN  0: XR")));
  PressKey(tree, Qt::Key_Return);
  // (The new page's controls show at the next turn of the event loop.)
  QApplication::processEvents();
  QApplication::processEvents();
  ASSERT_EQ(app->MainFrame()->View()->CurrentGroup(), PageGroup::kIdentity);
  QWidget* focus = QApplication::focusWidget();
  ASSERT_NE(focus, nullptr);
  QWidget* identity = app->MainFrame()->View()->Page(0).Window();
  ASSERT_NE(identity, nullptr);
  EXPECT_TRUE(identity->isAncestorOf(focus)) << focus->metaObject()->className();
  EXPECT_TRUE(focus->isVisible());
  // The page's first stop of the Tab key: its first identity text.
  EXPECT_EQ(focus, FindControl(identity, IDC_IDENT_GENERATION));
}

}  // namespace
}  // namespace veltr_test
