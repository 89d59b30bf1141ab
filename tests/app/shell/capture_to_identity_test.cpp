// From the bus scan to the identity page: the selection page scans the
// emulated buses, the user chooses the supported drive, the capture fills
// CurrentDrive and starts the test log, and the identity page that comes up
// shows the drive and adds its identity and host lines to the same log, once
// per scan.
#include <sys/stat.h>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include "app/shell/pages/rescan_ident_page.h"
#include "app/shell/resource_library.h"
#include "platform/dynamic_library.h"
#include "resources/resource_ids.h"
#include "tests/app/shell/identity_fixture.h"
#include "tests/support/environment_value.h"

namespace veltr_test {
namespace {

using namespace veltr;
using namespace veltr::res;

constexpr int kSelectionSlot = 9;
constexpr int kEntryDataRole = Qt::UserRole + 1;
constexpr int kEntryFlagsShift = 24;

class CaptureToIdentityTest : public IdentityGroupTest {
 protected:
  // The program runs in a folder of its own, with the drive profile table
  // that ships beside it: the test log and config.bin land there.
  void SetUp() override {
    previousFolder = QDir::currentPath();
    const QString profiles =
        QString::fromStdString(platform::ProgramDirectory()) + QStringLiteral("veltr.dat");
    ASSERT_TRUE(QFile::copy(profiles, work.filePath(QStringLiteral("veltr.dat"))))
        << profiles.toStdString();
    ASSERT_TRUE(QDir::setCurrent(work.path()));
    host = TestComputer();
    StartOn(&host);
  }
  void TearDown() override { QDir::setCurrent(previousFolder); }

  CRescanIdentPg& SelectionPage() {
    return static_cast<CRescanIdentPg&>(View().Page(kSelectionSlot));
  }

  // Shows the selection page, scans and selects the supported drive; false
  // when there is none.
  bool SelectTheDrive(bool scan = true) {
    app->MainFrame()->OnCommand(ID_VIEW_SELECT_DRIVE);
    app->State().Selection.AutoScanPending = 0;
    CRescanIdentPg& page = SelectionPage();
    if (scan) page.OnRescan();
    QTreeWidget* tree = page.Tree();
    if (tree == nullptr) return false;
    QTreeWidgetItem* drive = nullptr;
    for (QTreeWidgetItemIterator it(tree); *it != nullptr && drive == nullptr; ++it) {
      if (((*it)->data(0, kEntryDataRole).toUInt() >> kEntryFlagsShift) == 0) drive = *it;
    }
    if (drive == nullptr) return false;
    tree->setCurrentItem(drive);
    return true;
  }

  // Selects the supported drive and chooses it; the identity group then
  // comes up.
  CaptureResult ScanAndChoose(bool scan = true) {
    if (!SelectTheDrive(scan)) return CaptureResult::kNothingSelected;
    const CaptureResult result = SelectionPage().OnChooseDrive();
    QApplication::processEvents();  // the posted command 32779
    return result;
  }

  QStringList WorkLog() {
    QFile file(work.filePath(QStringLiteral("templog.txt")));
    if (!file.open(QIODevice::ReadOnly)) return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
  }

  QTemporaryDir work;
  QString previousFolder;
  platform::FakeHostFacts host;
};

// Started from a desktop menu: the current directory is the home folder,
// which holds no veltr.dat. The table beside the program is read, and the
// test log and config.bin go to the user's data folder, which the tape log
// page names.
class StartedFromTheHomeFolderTest : public CaptureToIdentityTest {
 protected:
  void SetUp() override {
    previousFolder = QDir::currentPath();
    previousHome_ = qgetenv("HOME");
    previousDataHome_ = qgetenv("XDG_DATA_HOME");
    qputenv("HOME", QFile::encodeName(work.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome.path()));
    ASSERT_TRUE(QDir::setCurrent(work.path()));
    host = TestComputer();
    StartOn(&host);
  }
  void TearDown() override {
    qputenv("HOME", previousHome_);
    if (previousDataHome_.isEmpty()) {
      qunsetenv("XDG_DATA_HOME");
    } else {
      qputenv("XDG_DATA_HOME", previousDataHome_);
    }
    CaptureToIdentityTest::TearDown();
  }

  QTemporaryDir dataHome;

 private:
  QByteArray previousHome_;
  QByteArray previousDataHome_;
};

// Started from a folder every user may write (as /tmp is), where another
// user has planted a link named templog.txt to a file of the user's.
class StartedFromASharedFolderTest : public CaptureToIdentityTest {
 protected:
  void SetUp() override {
    previousFolder = QDir::currentPath();
    const QString profiles =
        QString::fromStdString(platform::ProgramDirectory()) + QStringLiteral("veltr.dat");
    ASSERT_TRUE(QFile::copy(profiles, work.filePath(QStringLiteral("veltr.dat"))));
    precious = mine.filePath(QStringLiteral("notes.txt"));
    QFile file(precious);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("the user's own notes\n");
    file.close();
    ASSERT_TRUE(QFile::link(precious, work.filePath(QStringLiteral("templog.txt"))));
    ASSERT_EQ(::chmod(QFile::encodeName(work.path()).constData(), 01777), 0);
    ASSERT_TRUE(QDir::setCurrent(work.path()));
    host = TestComputer();
    StartOn(&host);
  }
  QTemporaryDir dataHome;
  EnvironmentValue dataHomeSet{"XDG_DATA_HOME", QFile::encodeName(dataHome.path()).toStdString()};
  QTemporaryDir mine;
  QString precious;
};

// The capture pumps events: a toolbar click queued meanwhile is refused, so
// the selection page's window, whose handler runs the capture, stays until
// the capture has returned; then the identity group comes up as always.
TEST_F(CaptureToIdentityTest, NavigationQueuedDuringTheCaptureIsRefused) {
  ASSERT_TRUE(SelectTheDrive());
  QPointer<QWidget> window = SelectionPage().Window();
  ASSERT_NE(window, nullptr);
  bool capturing = false;
  bool deletedWhileCapturing = false;
  bool enabledWhileCapturing = true;
  QObject::connect(window, &QObject::destroyed, [&] {
    if (capturing) deletedWhileCapturing = true;
  });
  QAction* support = app->MainFrame()->Action(ID_VIEW_SUPPORT);
  ASSERT_NE(support, nullptr);
  ASSERT_TRUE(support->isEnabled());
  QTimer::singleShot(0, support, [&, support] {
    enabledWhileCapturing = support->isEnabled();
    support->trigger();
  });
  capturing = true;
  EXPECT_EQ(SelectionPage().OnChooseDrive(), CaptureResult::kCaptured);
  capturing = false;
  EXPECT_FALSE(enabledWhileCapturing);
  EXPECT_FALSE(deletedWhileCapturing);
  QApplication::processEvents();  // the posted command 32779
  EXPECT_EQ(View().CurrentGroup(), PageGroup::kIdentity);
  EXPECT_EQ(app->State().CurrentPage, ID_VIEW_IDENTITY);
  EXPECT_TRUE(support->isEnabled());
}

TEST_F(CaptureToIdentityTest, ChoosingTheEmulatedDriveShowsAndLogsItsIdentity) {
  ASSERT_EQ(ScanAndChoose(), CaptureResult::kCaptured);
  ASSERT_EQ(View().CurrentGroup(), PageGroup::kIdentity);
  Paint(0);
  QWidget* window = Window(0);
  EXPECT_EQ(FindControlAs<QLineEdit>(window, IDC_IDENT_GENERATION)->text(), "DDS4");
  EXPECT_EQ(FindControlAs<QLineEdit>(window, IDC_IDENT_SCSI_ID)->text(), "5");
  EXPECT_EQ(FindControlAs<QLineEdit>(window, IDC_IDENT_SERVO)->text(), "S4.20");

  // The capture's three lines, then the identity page's.
  const QStringList log = WorkLog();
  ASSERT_GE(log.size(), 8) << log.join(u'\n').toStdString();
  EXPECT_TRUE(log[0].startsWith("VELTR Version ")) << log[0].toStdString();
  EXPECT_TRUE(log[1].startsWith("Inquiry data: XR")) << log[1].toStdString();
  EXPECT_EQ(log[2], "");
  EXPECT_EQ(log.mid(3, 4), (QStringList{"SCSI ID: 5", "Serial Number: xxx4102233",
                                        "Firmware Rev.: 1.10 ", "Servo Rev.: S4.20"}));
  EXPECT_EQ(log[7], "OS VERSION:  Linux 6.1");
  EXPECT_EQ(log.count("SCSI ID: 5"), 1);

  // Choosing the same drive again without a scan: its log goes on with the
  // capture's three lines, and no identity lines.
  const qsizetype before = WorkLog().size();
  ASSERT_EQ(ScanAndChoose(false), CaptureResult::kCaptured);
  Paint(0);
  EXPECT_EQ(WorkLog().size(), before + 3) << WorkLog().join(u'\n').toStdString();
  EXPECT_EQ(WorkLog().count("SCSI ID: 5"), 1);
  // A scan, then choosing: the identity lines again.
  ASSERT_EQ(ScanAndChoose(), CaptureResult::kCaptured);
  Paint(0);
  Paint(0);
  EXPECT_EQ(WorkLog().count("SCSI ID: 5"), 2);
  EXPECT_GT(WorkLog().size(), before + 3 + 4);
}

TEST_F(StartedFromTheHomeFolderTest, FindsTheTableBesideTheProgramAndWritesToTheDataFolder) {
  // The program's own data folder under XDG_DATA_HOME (named after the
  // application: veltr in the program).
  const QString data = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
  ASSERT_TRUE(data.startsWith(dataHome.path() + u'/')) << data.toStdString();
  EXPECT_EQ(app->State().OutputDirectory, data + u'/');
  ASSERT_FALSE(QFile::exists(work.filePath(QStringLiteral("veltr.dat"))));
  // The drive is supported: the table beside the program was read.
  ASSERT_EQ(ScanAndChoose(), CaptureResult::kCaptured);
  EXPECT_EQ(QString::fromStdString(app->State().Log.LogPath()), data + "/templog.txt");
  EXPECT_TRUE(QFile::exists(data + "/templog.txt"));
  EXPECT_EQ(QFileInfo(data + "/config.bin").size(), qint64{sizeof(DriveRecord)});
  EXPECT_FALSE(QFile::exists(work.filePath(QStringLiteral("templog.txt"))));
  EXPECT_FALSE(QFile::exists(work.filePath(QStringLiteral("config.bin"))));

  app->MainFrame()->OnCommand(ID_VIEW_SUPPORT);
  View().Sheet()->setCurrentIndex(1);  // the tape log page
  QApplication::processEvents();
  QLabel* intro = FindControlAs<QLabel>(View().Page(11).Window(), IDC_TAPELOG_INTRO);
  ASSERT_NE(intro, nullptr);
  EXPECT_TRUE(intro->text().contains(QStringLiteral(" are in ") + data + u'.'))
      << intro->text().toStdString();
}

// The planted link changes nothing; the files go to the user's data folder,
// and the first capture says why, once.
TEST_F(StartedFromASharedFolderTest, APlantedLinkChangesNothingAndTheUserIsTold) {
  const QString data = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
  EXPECT_EQ(app->State().OutputDirectory, data + u'/');
  prompts.shown.clear();
  ASSERT_EQ(ScanAndChoose(), CaptureResult::kCaptured);
  ASSERT_EQ(ScanAndChoose(), CaptureResult::kCaptured);
  QFile file(precious);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), "the user's own notes\n");
  EXPECT_TRUE(QFile::exists(data + "/templog.txt"));
  EXPECT_EQ(QFileInfo(data + "/config.bin").size(), qint64{sizeof(DriveRecord)});
  int told = 0;
  for (const ShownMessage& shown : prompts.shown) {
    if (shown.text.find("other users can write it") != std::string::npos) ++told;
  }
  EXPECT_EQ(told, 1);
}

}  // namespace
}  // namespace veltr_test
