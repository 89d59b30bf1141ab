// The identity group on the offscreen platform, with the emulator's default
// drive chosen: the identity page's texts, lamps and log lines, the usage
// page's rows, and the Computer page on an injected and on the real host.
#include <sys/utsname.h>

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTreeWidget>

#include "app/drives/identity_view.h"
#include "app/host/host_texts.h"
#include "app/shell/pages/general_computer_page.h"
#include "app/shell/pages/general_ident_page.h"
#include "app/shell/pages/general_usage_page.h"
#include "app/shell/resource_library.h"
#include "resources/resource_ids.h"
#include "tests/app/shell/identity_fixture.h"

namespace veltr_test {
namespace {

using namespace veltr;
using namespace veltr::res;

constexpr int kIdentSlot = 0;
constexpr int kUsageSlot = 1;
constexpr int kComputerSlot = 2;
constexpr QRgb kWhite = 0xFFFFFFFF;

QString EditText(QWidget* window, int control) {
  auto* edit = FindControlAs<QLineEdit>(window, control);
  return edit != nullptr ? edit->text() : QStringLiteral("(missing)");
}

QString LabelText(QWidget* window, int control) {
  auto* label = FindControlAs<QLabel>(window, control);
  return label != nullptr ? label->text() : QStringLiteral("(missing)");
}

// The top-left corner of control |id| in |window|'s coordinates.
QPoint Corner(QWidget* window, int id) {
  return FindControl(window, id)->mapTo(window, QPoint(0, 0));
}

class IdentityPageTest : public IdentityGroupTest {
 protected:
  void SetUp() override {
    host = TestComputer();
    StartOn(&host);
    ChooseDefaultDrive();
    app->MainFrame()->OnCommand(ID_VIEW_IDENTITY);
    ASSERT_EQ(View().CurrentGroup(), PageGroup::kIdentity);
  }
  // Paints the identity page (as the window system would) and returns what
  // it shows.
  QImage PaintIdentity() { return Paint(kIdentSlot); }

  // Which lamps |image| shows lit: compares each lamp's middle with the lit
  // and the dark lamp picture.
  std::vector<int> LitLamps(const QImage& image) {
    QWidget* window = Window(kIdentSlot);
    const QPoint panel = Corner(window, IDC_IDENT_FRONT_PANEL);
    const QImage frontPanel = Resources().Bitmap(IDB_FRONT_PANEL).toImage();
    const QImage on = Resources().Bitmap(IDB_LAMP_ON).toImage();
    const QImage off = Resources().Bitmap(IDB_LAMP_OFF).toImage();
    const QPoint probe(10, 4);  // inside the lamp's face, off its highlight
    const auto lamps = LampRects(
        {panel.x(), panel.y(), panel.x() + frontPanel.width(), panel.y() + frontPanel.height()},
        on.width(), on.height());
    std::vector<int> lit;
    for (int bit = 0; bit < kLampCount; ++bit) {
      const PixelRect& lamp = lamps[static_cast<size_t>(bit)];
      const QRgb seen = image.pixel(lamp.Left + probe.x(), lamp.Top + probe.y());
      if (seen == on.pixel(probe)) {
        lit.push_back(bit);
      } else if (seen != off.pixel(probe)) {
        lit.push_back(-1 - bit);  // neither lamp drawn there
      }
    }
    return lit;
  }

  platform::FakeHostFacts host;
};

TEST_F(IdentityPageTest, ShowsTheChosenDrivesTextsAndCaptions) {
  PaintIdentity();
  QWidget* window = Window(kIdentSlot);
  // The emulator's DDS-4 model; the product as INQUIRY gives it, blank-padded
  // to 16 characters, and the serial number as the drive's buffer keeps it.
  EXPECT_EQ(EditText(window, IDC_IDENT_GENERATION), "DDS4");
  EXPECT_EQ(EditText(window, IDC_IDENT_PRODUCT), "DDS4-DRIVE      ");
  EXPECT_EQ(EditText(window, IDC_IDENT_FIRMWARE), "1.10");
  EXPECT_EQ(EditText(window, IDC_IDENT_SERVO), "S4.20");
  EXPECT_EQ(EditText(window, IDC_IDENT_SERIAL), "xxx4102233");
  EXPECT_EQ(EditText(window, IDC_IDENT_SCSI_ID), "5");
  const struct {
    int control, text;
  } captions[] = {{IDC_IDENT_GENERATION_LABEL, IDS_IDENT_GENERATION_LABEL},
                  {IDC_IDENT_SCSI_ID_LABEL, IDS_IDENT_SCSI_ID_LABEL},
                  {IDC_IDENT_PANEL_LABEL, IDS_IDENT_PANEL_LABEL}};
  for (const auto& caption : captions)
    EXPECT_EQ(LabelText(window, caption.control), Resources().String(caption.text));
  // Opening the page arms the automatic scan.
  app->MainFrame()->OnCommand(ID_VIEW_SELECT_DRIVE);
  app->State().Selection.AutoScanPending = 0;
  app->State().DriveSelected = 1;
  app->State().CurrentDrive.DriveValid = 1;  // the selection page cleared it
  app->MainFrame()->OnCommand(ID_VIEW_IDENTITY);
  ASSERT_EQ(View().CurrentGroup(), PageGroup::kIdentity);
  EXPECT_EQ(app->State().Selection.AutoScanPending, 1);
}

TEST_F(IdentityPageTest, LampsMirrorTheDiagnosticByte) {
  // The emulated drive reports 01h: the leftmost lamp only.
  ASSERT_EQ(app->State().CurrentDrive.DiagnosticByte, 0x01);
  EXPECT_EQ(LitLamps(PaintIdentity()), (std::vector<int>{0}));
  app->State().CurrentDrive.DiagnosticByte = 0x81;
  EXPECT_EQ(LitLamps(PaintIdentity()), (std::vector<int>{0, 7}));
  app->State().CurrentDrive.DiagnosticByte = 0x5A;
  EXPECT_EQ(LitLamps(PaintIdentity()), (std::vector<int>{1, 3, 4, 6}));
}

TEST_F(IdentityPageTest, WithoutAnIdentifiedDriveNoLampsAndTheLastTexts) {
  PaintIdentity();
  app->State().CurrentDrive.DriveValid = 0;
  app->State().CurrentDrive.DriveTarget = 3;
  const QImage image = PaintIdentity();
  // No lamp drawn: the panel's own strip shows.
  const std::vector<int> lamps = LitLamps(image);
  EXPECT_EQ(lamps.size(), static_cast<size_t>(kLampCount));
  for (int value : lamps)
    EXPECT_LT(value, 0);
  // The picture is still drawn: its fitted rectangle is not blank.
  const QPoint picture = Corner(Window(kIdentSlot), IDC_IDENT_PICTURE);
  int coloured = 0;
  for (int x = 0; x < 190; x += 5)
    coloured += image.pixel(picture.x() + x, picture.y() + 48) != kWhite ? 1 : 0;
  EXPECT_GT(coloured, 10);
  EXPECT_EQ(EditText(Window(kIdentSlot), IDC_IDENT_SCSI_ID), "5");  // not refreshed
}

TEST_F(IdentityPageTest, LogLinesOncePerBusScan) {
  PaintIdentity();
  std::vector<HostLine> expectedHost = HostReportLines(host, "N/A");
  QStringList expected = {"SCSI ID: 5", "Serial Number: xxx4102233", "Firmware Rev.: 1.10 ",
                          "Servo Rev.: S4.20"};
  for (const HostLine& line : expectedHost)
    expected.append(QString::fromStdString(line.Text));
  EXPECT_EQ(LogLines(), expected);
  EXPECT_TRUE(expected.contains("OS VERSION:  Linux 6.1"));
  EXPECT_TRUE(expected.contains("Patch Level:  6.1.0-test"));
  EXPECT_TRUE(expected.contains("Total Physical Memory:  8193 Mb"));
  EXPECT_TRUE(expected.contains("Total Disk Capacity C: 100.00 GB"));
  // ... and the host texts went into HostDescription.
  const DriveRecord& drive = app->State().CurrentDrive;
  EXPECT_STREQ(drive.HostDescription, "OS VERSION:  Linux 6.1");
  EXPECT_EQ(std::string(drive.HostDescription + 105, 15), "Total Disk Capa");

  // More paints, and choosing the drive again without a scan: nothing more.
  PaintIdentity();
  Window(kIdentSlot)->repaint();
  ChooseDefaultDrive();  // restarts the log
  PaintIdentity();
  EXPECT_TRUE(LogLines().isEmpty());

  // A bus scan, then choosing the drive: the lines again.
  app->State().Selection.IdentityReloadPending = 1;  // what the scan sets
  ChooseDefaultDrive();
  PaintIdentity();
  PaintIdentity();
  EXPECT_EQ(LogLines(), expected);
}

TEST_F(IdentityPageTest, UsagePageMarksTheDrivesOwnTapeType) {
  View().Sheet()->setCurrentIndex(1);
  QWidget* window = Window(kUsageSlot);
  ASSERT_NE(window, nullptr);
  const QImage image = Paint(kUsageSlot);
  const DriveRecord& drive = app->State().CurrentDrive;
  auto text = [](int id) { return Resources().String(id); };
  // Type 5 (DDS-4, 20 GB) is the drive's own.
  EXPECT_EQ(LabelText(window, IDC_USAGE_T5_LOADS), QString::number(drive.UsageCounters1[6]) + " *");
  EXPECT_EQ(LabelText(window, IDC_USAGE_T5_TAPE),
            text(IDS_USAGE_T5_CAPACITY) + " " + text(IDS_USAGE_TAPE) + " " + text(IDS_DDS4));
  EXPECT_EQ(LabelText(window, IDC_USAGE_T5_LENGTH), text(IDS_USAGE_T5_LENGTH));
  EXPECT_EQ(LabelText(window, IDC_USAGE_T1_MARKING), text(IDS_USAGE_T12_MARKING));
  EXPECT_EQ(LabelText(window, IDC_USAGE_T4_LOADS), QString::number(drive.UsageCounters1[5]));
  EXPECT_EQ(LabelText(window, IDC_USAGE_T1_LOADS), QString::number(drive.UsageCounters1[2]));
  EXPECT_EQ(LabelText(window, IDC_USAGE_TOTAL), QString::number(drive.UsageCounters1[1]));
  // The total counts the cleaning cartridge's loads too: with their row the
  // loads shown add up to it.
  EXPECT_EQ(LabelText(window, IDC_USAGE_CLEANING_TAPE), text(IDS_USAGE_CLEANING));
  EXPECT_EQ(LabelText(window, IDC_USAGE_CLEANING_LOADS), QString::number(drive.UsageCounters1[0]));
  int shown = 0;
  for (int loads : {IDC_USAGE_T5_LOADS, IDC_USAGE_T4_LOADS, IDC_USAGE_T3_LOADS, IDC_USAGE_T2_LOADS,
                    IDC_USAGE_T1_LOADS, IDC_USAGE_CLEANING_LOADS}) {
    shown += LabelText(window, loads).remove(QStringLiteral(" *")).toInt();
  }
  EXPECT_GT(drive.UsageCounters1[0], 0);
  EXPECT_EQ(shown, drive.UsageCounters1[1]);
  EXPECT_EQ(LabelText(window, IDC_USAGE_SUMMARY),
            "This is a DDS-4 drive. Its own tape type is the 20 GB tape, 150 m cartridge, "
            "marked * in the Loads column.");
  // Blue: the own row's text and count, and the summary; the others black.
  auto colour = [&](int id) {
    return FindControl(window, id)->palette().color(QPalette::WindowText).rgb();
  };
  EXPECT_EQ(colour(IDC_USAGE_T5_LOADS), kUsageBlue);
  EXPECT_EQ(colour(IDC_USAGE_T5_TAPE), kUsageBlue);
  EXPECT_EQ(colour(IDC_USAGE_SUMMARY), kUsageBlue);
  EXPECT_EQ(colour(IDC_USAGE_T4_LOADS), QColor(Qt::black).rgb());
  EXPECT_EQ(colour(IDC_USAGE_T5_LENGTH), QColor(Qt::black).rgb());
  EXPECT_TRUE(FindControl(window, IDC_USAGE_TITLE)->font().bold());
  EXPECT_TRUE(FindControl(window, IDC_USAGE_HEADING)->font().bold());
  // Both pictures are drawn into their fitted rectangles.
  for (int id : {IDC_USAGE_DRIVE_PICTURE, IDC_USAGE_CARTRIDGE_PICTURE}) {
    const QPoint corner = Corner(window, id);
    int coloured = 0;
    for (int x = 0; x < 140; x += 4)
      coloured += image.pixel(corner + QPoint(x, 30)) != kWhite;
    EXPECT_GT(coloured, 10) << id;
  }
}

TEST_F(IdentityPageTest, UsageRowsOfUnsupportedTypesStayAsTheLayoutHasThem) {
  DriveRecord& drive = app->State().CurrentDrive;
  drive.UsageLimits[0] = 0;  // the model takes no 60 m tapes
  drive.UsageCounters1[1] = -1;
  View().Sheet()->setCurrentIndex(1);
  QWidget* window = Window(kUsageSlot);
  Paint(kUsageSlot);
  EXPECT_EQ(LabelText(window, IDC_USAGE_T1_LOADS), "");
  EXPECT_EQ(LabelText(window, IDC_USAGE_T1_LENGTH), "");
  EXPECT_EQ(LabelText(window, IDC_USAGE_TOTAL), Resources().String(IDS_NOT_AVAILABLE));
}

TEST_F(IdentityPageTest, UsageCleaningLoadsNotReportedSayNotAvailable) {
  app->State().CurrentDrive.UsageCounters1[0] = -1;
  View().Sheet()->setCurrentIndex(1);
  QWidget* window = Window(kUsageSlot);
  Paint(kUsageSlot);
  EXPECT_EQ(LabelText(window, IDC_USAGE_CLEANING_LOADS), Resources().String(IDS_NOT_AVAILABLE));
}

// ---- Computer page ----

TEST_F(IdentityPageTest, ComputerPageShowsTheHostOnceItsWindowIsMade) {
  View().Sheet()->setCurrentIndex(kComputerSlot);
  QWidget* window = Window(kComputerSlot);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(EditText(window, IDC_COMPUTER_OS), "Linux 6.1");
  EXPECT_EQ(EditText(window, IDC_COMPUTER_SP), "6.1.0-test");
  EXPECT_TRUE(EditText(window, IDC_COMPUTER_CPU).startsWith("Test Processor 64 "));
  EXPECT_TRUE(EditText(window, IDC_COMPUTER_CPU).endsWith(" Mhz"));
  EXPECT_EQ(EditText(window, IDC_COMPUTER_MEM_TOTAL), "8193 Mb");
  EXPECT_EQ(EditText(window, IDC_COMPUTER_MEM_FREE), "3073 Mb");
  EXPECT_EQ(LabelText(window, IDC_COMPUTER_OS_LABEL), Resources().String(IDS_COMPUTER_OS_LABEL));
  auto* list = FindControlAs<QTreeWidget>(window, IDC_COMPUTER_DISKS);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->headerItem()->text(0), Resources().String(IDS_COMPUTER_COL_CAPACITY));
  EXPECT_EQ(list->headerItem()->text(1), Resources().String(IDS_COMPUTER_COL_FREE));
  EXPECT_EQ(list->header()->sectionSize(0), kComputerColumnWidth);
  EXPECT_EQ(list->header()->sectionSize(1), kComputerColumnWidth);
  ASSERT_EQ(list->topLevelItemCount(), 1);
  EXPECT_EQ(list->topLevelItem(0)->text(0), "C: 100.00 GB");
  EXPECT_EQ(list->topLevelItem(0)->text(1), "C: 10.00 GB");

  // The facts are not gathered again while the window lives...
  host.TotalMemory *= 2;
  View().Sheet()->setCurrentIndex(0);
  View().Sheet()->setCurrentIndex(kComputerSlot);
  EXPECT_EQ(EditText(Window(kComputerSlot), IDC_COMPUTER_MEM_TOTAL), "8193 Mb");
  // ... but each time it is made again.
  app->MainFrame()->OnCommand(ID_VIEW_SUPPORT);
  app->MainFrame()->OnCommand(ID_VIEW_IDENTITY);
  View().Sheet()->setCurrentIndex(kComputerSlot);
  EXPECT_EQ(EditText(Window(kComputerSlot), IDC_COMPUTER_MEM_TOTAL), "16385 Mb");
}

class RealHostComputerPageTest : public IdentityGroupTest {};

TEST_F(RealHostComputerPageTest, ShowsThisLinuxComputer) {
  StartOn(nullptr);
  ChooseDefaultDrive();
  app->MainFrame()->OnCommand(ID_VIEW_IDENTITY);
  View().Sheet()->setCurrentIndex(kComputerSlot);
  QWidget* window = Window(kComputerSlot);
  ASSERT_NE(window, nullptr);
  utsname names{};
  ASSERT_EQ(uname(&names), 0);
  EXPECT_TRUE(EditText(window, IDC_COMPUTER_OS).startsWith("Linux "));
  EXPECT_EQ(EditText(window, IDC_COMPUTER_SP), QString::fromUtf8(names.release));
  const QString processor = EditText(window, IDC_COMPUTER_CPU);
  EXPECT_FALSE(processor.isEmpty());
#if defined(__x86_64__)
  EXPECT_TRUE(processor.endsWith(" Mhz")) << processor.toStdString();
#endif
  uint32_t total = 0, available = 0;
  QueryMemorySize(platform::RunningHost(), total, available);
  EXPECT_EQ(EditText(window, IDC_COMPUTER_MEM_TOTAL), QString::number(total) + " Mb");
  auto* list = FindControlAs<QTreeWidget>(window, IDC_COMPUTER_DISKS);
  ASSERT_NE(list, nullptr);
  ASSERT_GE(list->topLevelItemCount(), 1);
  // The root file system first, by its mount point.
  EXPECT_TRUE(list->topLevelItem(0)->text(0).startsWith("/ "))
      << list->topLevelItem(0)->text(0).toStdString();
  EXPECT_TRUE(list->topLevelItem(0)->text(1).startsWith("/ "))
      << list->topLevelItem(0)->text(1).toStdString();
}

}  // namespace
}  // namespace veltr_test
