// The firmware group on the offscreen platform through the real stack (the
// program, libqorscsi and the emulated drive of a scenario whose drive
// restarts at once), with the program's waits on a virtual clock: the
// download page with its file dialog, confirmation, status rows and
// progress, and the two information pages.
#include <QApplication>
#include <QFileDialog>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <csignal>
#include <cstdio>
#include <string>

#include <unistd.h>

#include "app/common/string_source.h"
#include "app/drives/raw_access.h"
#include "app/shell/pages/firmware_dnld_page.h"
#include "app/shell/resource_library.h"
#include "app/shell/resource_strings.h"
#include "resources/resource_ids.h"
#include "tests/app/shell/identity_fixture.h"

// QStringList in test messages.
inline void PrintTo(const QStringList& texts, std::ostream* out) {
  *out << '{' << texts.join(QStringLiteral(" | ")).toStdString() << '}';
}

namespace veltr_test {
namespace {

using namespace veltr;
using namespace veltr::res;

constexpr int kFaqTab = 0;
constexpr int kFilesTab = 1;
constexpr int kDownloadTab = 2;
constexpr int kDownloadSlot = 8;

QString Text(int id) {
  return Resources().String(id);
}

// The status row of a completed download of the sample firmware, with the
// revisions before and after.
QString Completed() {
  return Text(IDS_DNLD_COMPLETE) + QStringLiteral(": ") +
         QString::fromStdString(
             FillTextFields(Text(IDS_DNLD_REVISIONS).toStdString(), {"1.10", "1.20"}));
}

class FirmwareGroupTest : public IdentityGroupTest {
 protected:
  void SetUp() override {
    clock = &virtualClock;
    options.scenario = QStringLiteral(VELTR_FIRMWARE_SCENARIO);
    host = TestComputer();
    StartOn(&host);
    ChooseDefaultDrive();
    ShowFirmwareGroup();
  }
  void ShowFirmwareGroup() {
    app->MainFrame()->OnCommand(ID_VIEW_FIRMWARE);
    ASSERT_EQ(View().CurrentGroup(), PageGroup::kFirmware);
  }
  QTabWidget& Sheet() { return *View().Sheet(); }
  // Shows tab |tab| of the sheet; returns the tab shown then.
  int ShowTab(int tab) {
    Sheet().setCurrentIndex(tab);
    QApplication::processEvents();
    return Sheet().currentIndex();
  }
  QWidget* Tab(int tab) { return View().PageAtTab(tab)->Window(); }
  CFirmwareDnld& DownloadPage() { return static_cast<CFirmwareDnld&>(View().Page(kDownloadSlot)); }
  QStringList StatusList() {
    QStringList rows;
    auto* list = FindControlAs<QTreeWidget>(Tab(kDownloadTab), IDC_DNLD_STATUS);
    for (int i = 0; list != nullptr && i < list->topLevelItemCount(); ++i)
      rows << list->topLevelItem(i)->text(0);
    return rows;
  }
  QPushButton* Button(int tab, int control) {
    return FindControlAs<QPushButton>(Tab(tab), control);
  }

  platform::VirtualClock virtualClock;
  platform::FakeHostFacts host;
};

TEST_F(FirmwareGroupTest, DownloadsTheSampleFirmwareChosenWithBrowse) {
  ASSERT_EQ(ShowTab(kDownloadTab), kDownloadTab);
  QWidget* page = Tab(kDownloadTab);
  // Nothing has run: no status, an empty bar, the program's folder.
  EXPECT_TRUE(StatusList().isEmpty());
  auto* bar = FindControlAs<QProgressBar>(page, IDC_DNLD_PROGRESS);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->value(), 0);
  EXPECT_EQ(FindControlAs<QLineEdit>(page, IDC_DNLD_FILE)->text(), app->State().ProgramDirectory);
  for (int control : {IDC_DNLD_BROWSE, IDC_DNLD_START}) {
    EXPECT_FALSE(QKeySequence::mnemonic(Button(kDownloadTab, control)->text()).isEmpty())
        << control << " has an access key";
  }

  const QString list = QStringLiteral(VELTR_SAMPLE_FIRMWARE);
  QStringList filters;
  QString startFolder;
  dialogs.script.push_back({QDialog::Accepted, [&](QDialog& dialog) {
                              auto& files = dynamic_cast<QFileDialog&>(dialog);
                              filters = files.nameFilters();
                              startFolder = files.directory().absolutePath() + u'/';
                              // Typed into the file name box.
                              auto* name =
                                  files.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                              ASSERT_NE(name, nullptr);
                              name->setText(list);
                            }});
  Button(kDownloadTab, IDC_DNLD_BROWSE)->click();
  EXPECT_EQ(filters, QStringList{QStringLiteral("Firmware Files (*.xr)")});
  EXPECT_EQ(startFolder, app->State().ProgramDirectory);
  EXPECT_EQ(DownloadPage().ListPath(), list);
  EXPECT_EQ(FindControlAs<QLineEdit>(page, IDC_DNLD_FILE)->text(), list);

  // While the download runs (its first pump), the program is busy: the
  // navigation is grey, the information pages refuse to show, the window
  // refuses to close and a second download is refused.
  struct {
    int32_t running = -1;
    bool identityEnabled = true, browseEnabled = true, closed = true;
    int tabAfterSwitch = -1;
    Qt::CursorShape cursor = Qt::ArrowCursor;
    DownloadOutcome again = DownloadOutcome::kCompleted;
  } during;
  QTimer::singleShot(0, [&] {
    during.running = app->State().Run.TestInProgress;
    during.identityEnabled = app->MainFrame()->Action(ID_VIEW_IDENTITY)->isEnabled();
    during.browseEnabled = Button(kDownloadTab, IDC_DNLD_BROWSE)->isEnabled();
    during.cursor = page->cursor().shape();
    Sheet().setCurrentIndex(kFaqTab);
    during.tabAfterSwitch = Sheet().currentIndex();
    during.closed = app->MainFrame()->close();
    during.again = DownloadPage().OnDownload();
  });
  Button(kDownloadTab, IDC_DNLD_START)->click();

  EXPECT_EQ(during.running, kFirmwareDownloadRunning);
  EXPECT_FALSE(during.identityEnabled);
  EXPECT_FALSE(during.browseEnabled);
  EXPECT_EQ(during.cursor, Qt::WaitCursor);
  EXPECT_EQ(during.tabAfterSwitch, kDownloadTab);
  EXPECT_FALSE(during.closed);
  EXPECT_EQ(during.again, DownloadOutcome::kCancelled);

  // One confirmation naming the drive, the list and the pieces; no failure.
  ASSERT_EQ(prompts.shown.size(), 1u);
  const QString confirmation = QString::fromStdString(prompts.shown[0].text);
  EXPECT_TRUE(confirmation.contains(QStringLiteral("DDS4-DRIVE"))) << confirmation.toStdString();
  EXPECT_TRUE(confirmation.contains(list)) << confirmation.toStdString();
  EXPECT_TRUE(confirmation.contains(QStringLiteral(": 3"))) << confirmation.toStdString();
  EXPECT_EQ(prompts.shown[0].style, MB_OKCANCEL | MB_ICONWARNING);

  EXPECT_EQ(StatusList(), (QStringList{Text(IDS_DNLD_STARTED), Completed()}));
  EXPECT_EQ(bar->maximum(), kDownloadProgressEnd);
  EXPECT_EQ(bar->value(), kDownloadProgressEnd);
  EXPECT_EQ(page->cursor().shape(), Qt::ArrowCursor);
  EXPECT_TRUE(Button(kDownloadTab, IDC_DNLD_START)->isEnabled());
  EXPECT_EQ(app->State().Run.TestInProgress, kNothingRunning);
  EXPECT_TRUE(app->MainFrame()->Action(ID_VIEW_IDENTITY)->isEnabled());
  EXPECT_GE(virtualClock.SleptMilliseconds(), kRestartWaitMilliseconds);
  // The drive runs the sample's revision now, and its record says so: the
  // firmware files page shows it, and the test log has the outcome.
  ASSERT_EQ(app->State().Commands.ReadIdentity(kDefaultDriveAddress), kIdentityRead);
  EXPECT_STREQ(app->State().Commands.InquiryRevision.data(), "1.20");
  EXPECT_EQ(FieldText(app->State().CurrentDrive.DriveRevision), "1.20");
  ASSERT_EQ(ShowTab(kFilesTab), kFilesTab);
  EXPECT_EQ(FindControlAs<QLineEdit>(Tab(kFilesTab), IDC_FILES_REVISION)->text(), "1.20");
  EXPECT_TRUE(LogLines().contains(
      QStringLiteral("Firmware download complete: %1, 3 pieces; drive firmware revision 1.20")
          .arg(list)))
      << LogLines().join(u'\n').toStdString();

  // The page keeps its outcome when its window is made again.
  app->MainFrame()->OnCommand(ID_VIEW_IDENTITY);
  ShowFirmwareGroup();
  ASSERT_EQ(ShowTab(kDownloadTab), kDownloadTab);
  EXPECT_EQ(StatusList(), (QStringList{Text(IDS_DNLD_STARTED), Completed()}));
  EXPECT_EQ(FindControlAs<QProgressBar>(Tab(kDownloadTab), IDC_DNLD_PROGRESS)->value(),
            kDownloadProgressEnd);
}

// A logout (SIGTERM), Ctrl-C and a closed terminal while a download runs:
// it runs to its end and the drive takes the new firmware; whoever sent them
// is told why the program does not end at once.
TEST_F(FirmwareGroupTest, SignalsDuringADownloadLetItFinish) {
  ASSERT_EQ(ShowTab(kDownloadTab), kDownloadTab);
  const QString list = QStringLiteral(VELTR_SAMPLE_FIRMWARE);
  dialogs.script.push_back(
      {QDialog::Accepted, [&](QDialog& dialog) {
         auto& files = dynamic_cast<QFileDialog&>(dialog);
         files.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(list);
       }});
  Button(kDownloadTab, IDC_DNLD_BROWSE)->click();
  ASSERT_EQ(DownloadPage().ListPath(), list);
  std::FILE* told = std::tmpfile();
  std::fflush(stderr);
  const int standardError = ::dup(STDERR_FILENO);
  ::dup2(fileno(told), STDERR_FILENO);
  QTimer::singleShot(0, [] {
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
      std::raise(signal);
  });
  Button(kDownloadTab, IDC_DNLD_START)->click();
  std::fflush(stderr);
  ::dup2(standardError, STDERR_FILENO);
  ::close(standardError);
  std::rewind(told);
  std::string text;
  for (int c; (c = std::fgetc(told)) != EOF;)
    text += static_cast<char>(c);
  std::fclose(told);

  EXPECT_EQ(StatusList(), (QStringList{Text(IDS_DNLD_STARTED), Completed()}));
  ASSERT_EQ(app->State().Commands.ReadIdentity(kDefaultDriveAddress), kIdentityRead);
  EXPECT_STREQ(app->State().Commands.InquiryRevision.data(), "1.20");
  EXPECT_NE(text.find("the firmware download is finishing"), std::string::npos) << text;
}

// Download is grey until a firmware list file has been chosen: at first
// (the field shows the program's folder) and after a cancelled Browse.
TEST_F(FirmwareGroupTest, DownloadStaysGreyUntilAListFileIsChosen) {
  ASSERT_EQ(ShowTab(kDownloadTab), kDownloadTab);
  EXPECT_FALSE(Button(kDownloadTab, IDC_DNLD_START)->isEnabled());
  dialogs.script.push_back({QDialog::Rejected, {}});
  Button(kDownloadTab, IDC_DNLD_BROWSE)->click();
  EXPECT_EQ(DownloadPage().ListPath(), app->State().ProgramDirectory);
  EXPECT_FALSE(Button(kDownloadTab, IDC_DNLD_START)->isEnabled());
  EXPECT_EQ(DownloadPage().OnDownload(), DownloadOutcome::kCancelled);
  EXPECT_TRUE(StatusList().isEmpty());
  EXPECT_TRUE(prompts.shown.empty());
  EXPECT_EQ(DownloadPage().Progress().Position(), 0) << "no full bar for nothing done";

  dialogs.script.push_back({QDialog::Accepted, [](QDialog& dialog) {
                              dynamic_cast<QFileDialog&>(dialog)
                                  .findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
                                  ->setText(QStringLiteral(VELTR_SAMPLE_FIRMWARE));
                            }});
  Button(kDownloadTab, IDC_DNLD_BROWSE)->click();
  EXPECT_TRUE(Button(kDownloadTab, IDC_DNLD_START)->isEnabled());
  EXPECT_EQ(app->State().Run.TestInProgress, kNothingRunning);
}

// On the Linux ports, where the system lets the user only read the drive's
// sg node, the user hears what a download needs before anything is sent,
// and may decline.
TEST_F(FirmwareGroupTest, WithoutRawAccessTheAdviceComesFirstAndCancelSendsNothing) {
  app->Context().RawAccess = {[] { return false; }, [] { return true; },
                              [] { return std::string("/opt/veltr/veltr"); },
                              [](ScsiTransport&, const DriveAddress&) {
                                return DriveAccess{"/dev/sg2", false, {}};
                              }};
  ASSERT_EQ(ShowTab(kDownloadTab), kDownloadTab);
  dialogs.script.push_back({QDialog::Accepted, [](QDialog& dialog) {
                              dynamic_cast<QFileDialog&>(dialog)
                                  .findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
                                  ->setText(QStringLiteral(VELTR_SAMPLE_FIRMWARE));
                            }});
  Button(kDownloadTab, IDC_DNLD_BROWSE)->click();
  const ResourceStrings strings;
  const RawAccessAdvice advice(prompts, strings, app->Context().RawAccess);
  prompts.Expect(
      advice.ReadOnlyText("/dev/sg2") + "\n\n" + Text(IDS_RAW_ACCESS_START_ANYWAY).toStdString(),
      MB_OKCANCEL, IDCANCEL);
  EXPECT_EQ(DownloadPage().OnDownload(), DownloadOutcome::kCancelled);
  EXPECT_TRUE(prompts.AllShown());
  EXPECT_TRUE(StatusList().isEmpty()) << "nothing was sent";
  EXPECT_EQ(app->State().Run.TestInProgress, kNothingRunning);
  prompts.StopChecking();
}

TEST_F(FirmwareGroupTest, InformationPagesShowTheirTextsTheDriveAndTheLinks) {
  ASSERT_EQ(ShowTab(kFaqTab), kFaqTab);
  for (const auto& [control, text] : {std::pair{IDC_FAQ_1, IDS_FAQ_1},
                                      {IDC_FAQ_2, IDS_FAQ_2},
                                      {IDC_FAQ_3, IDS_FAQ_3},
                                      {IDC_FAQ_4, IDS_FAQ_4}}) {
    EXPECT_EQ(FindControlAs<QLabel>(Tab(kFaqTab), control)->text(), Text(text));
  }

  ASSERT_EQ(ShowTab(kFilesTab), kFilesTab);
  QWidget* files = Tab(kFilesTab);
  const DriveRecord& drive = app->State().CurrentDrive;
  auto* product = FindControlAs<QLineEdit>(files, IDC_FILES_PRODUCT);
  EXPECT_EQ(product->text(), QString::fromLatin1(FieldText(drive.DriveProduct)));
  EXPECT_EQ(product->text().trimmed(), QStringLiteral("DDS4-DRIVE"));
  EXPECT_EQ(FindControlAs<QLineEdit>(files, IDC_FILES_REVISION)->text(), QStringLiteral("1.10"));
  EXPECT_EQ(FindControlAs<QLabel>(files, IDC_FILES_DRIVE_TITLE)->text(),
            Text(IDS_FILES_DRIVE_TITLE));
  for (int control : {IDC_FILES_DRIVE_TITLE, IDC_FILES_DOWNLOAD_TITLE, IDC_FILES_RELEASE_TITLE})
    EXPECT_EQ(FindControl(files, control)->font().weight(), QFont::Bold) << control;
  for (int control : {IDC_FILES_DOWNLOAD_LABEL, IDC_FILES_RELEASE_LABEL}) {
    EXPECT_EQ(FindControl(files, control)->palette().color(QPalette::WindowText), QColor(0, 0, 255))
        << control;
  }
  for (int control : {IDC_FILES_DOWNLOAD_LINK, IDC_FILES_RELEASE_LINK}) {
    EXPECT_EQ(Button(kFilesTab, control)->cursor().shape(), Qt::BitmapCursor) << control;
    Button(kFilesTab, control)->click();
  }
  EXPECT_EQ(desktop.opened,
            (QStringList{Text(IDS_FILES_DOWNLOAD_URL), Text(IDS_FILES_RELEASE_URL)}));

  // A drive record without a product shows an empty product once the page's
  // window is made again.
  SetFieldText(app->State().CurrentDrive.DriveProduct, "");
  app->MainFrame()->OnCommand(ID_VIEW_IDENTITY);
  ShowFirmwareGroup();
  ASSERT_EQ(ShowTab(kFilesTab), kFilesTab);
  EXPECT_TRUE(FindControlAs<QLineEdit>(Tab(kFilesTab), IDC_FILES_PRODUCT)->text().isEmpty());
}

TEST_F(FirmwareGroupTest, WhileSomethingRunsOnlyTheDownloadPageOfItsOwnShows) {
  AppState& state = app->State();
  state.Run.TestInProgress = kFirmwareDownloadRunning;
  EXPECT_EQ(ShowTab(kFilesTab), kFaqTab) << "refused: the page shown stays";
  EXPECT_EQ(ShowTab(kDownloadTab), kDownloadTab);
  EXPECT_EQ(ShowTab(kFaqTab), kDownloadTab);
  state.Run.TestInProgress = kNothingRunning;
  EXPECT_EQ(ShowTab(kFaqTab), kFaqTab);
  state.Run.TestInProgress = kReadWriteTestRunning;
  EXPECT_EQ(ShowTab(kDownloadTab), kFaqTab);
  state.Run.TestInProgress = kNothingRunning;
}

// At a larger font the pages grow with their texts instead of cutting them.
class FirmwarePagesAtLargeFont : public FirmwareGroupTest {
 protected:
  void SetUp() override {
    QFont font = QApplication::font();
    font.setPointSizeF(font.pointSizeF() * 1.6);
    QApplication::setFont(font);
    FirmwareGroupTest::SetUp();
  }
  void TearDown() override { QApplication::setFont(saved_); }

  // No text of |page| is cut: every label and button has at least the room
  // its text asks for, inside the page.
  static void ExpectNothingClipped(QWidget* page) {
    ASSERT_NE(page, nullptr);
    const QRect area = page->rect();
    for (QWidget* control : page->findChildren<QWidget*>(QRegularExpression("^c\\d+$"))) {
      const std::string name = control->objectName().toStdString();
      const QRect placed(control->mapTo(page, QPoint(0, 0)), control->size());
      EXPECT_TRUE(area.contains(placed)) << name;
      if (auto* label = qobject_cast<QLabel*>(control)) {
        if (label->wordWrap()) {
          EXPECT_GE(label->height(), label->heightForWidth(label->width())) << name;
        } else {
          EXPECT_GE(label->width(), label->sizeHint().width()) << name;
          EXPECT_GE(label->height(), label->sizeHint().height()) << name;
        }
      } else if (auto* button = qobject_cast<QPushButton*>(control)) {
        EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(
                                       QKeySequence::mnemonic(button->text()).isEmpty()
                                           ? button->text()
                                           : button->text().remove(u'&')))
            << name;
        EXPECT_GE(button->height(), button->fontMetrics().height()) << name;
      }
    }
  }

 private:
  QFont saved_ = QApplication::font();
};

TEST_F(FirmwarePagesAtLargeFont, CutNoText) {
  for (int tab : {kFaqTab, kFilesTab, kDownloadTab}) {
    SCOPED_TRACE(tab);
    ASSERT_EQ(ShowTab(tab), tab);
    ExpectNothingClipped(Tab(tab));
  }
}

}  // namespace
}  // namespace veltr_test
