// The drive selection page from start to a chosen drive, offscreen on the
// emulator's default machine: the scan on the first mouse movement, the tree,
// the message text and the choose button, the double click that captures the
// drive and brings up the identity group, the test log and config.bin.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <cstring>

#include "app/shell/dialogs.h"
#include "app/shell/navigation.h"
#include "app/shell/pages/rescan_ident_page.h"
#include "app/shell/resource_library.h"
#include "resources/resource_ids.h"
#include "tests/shell/shell_fixture.h"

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
  EXPECT_EQ(MessageText(), Resources().String(IDS_SELECT_NOT_A_DRIVE));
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
  EXPECT_TRUE(lines[0].startsWith("Ambrovix Version " VELTR_EXPECTED_VERSION " Starting Test "))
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
