// The support group on the offscreen platform through the real stack: the
// links of the support page, and the tape log page with the emulator's
// default drive chosen: when it may be shown, its statistics list, its
// options, Browse, saving a tape log file and what the user is told, and both
// pages at a larger font.
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>

#include "app/drives/capture.h"
#include "app/shell/pages/support_extra_page.h"
#include "app/shell/resource_library.h"
#include "app/support/tape_log_reader.h"
#include "resources/resource_ids.h"
#include "tests/app/shell/identity_fixture.h"

namespace veltr_test {
namespace {

using namespace veltr;
using namespace veltr::res;

constexpr int kSupportSlot = 10;
constexpr int kTapeLogSlot = 11;
constexpr int kTapeLogTab = 1;

class SupportPagesTest : public IdentityGroupTest {
 protected:
  void SetUp() override {
    // The user's data folder of the test's own.
    previousDataHome_ = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", dataHome.path().toLocal8Bit());
    host = TestComputer();
    StartOn(&host);
  }
  void TearDown() override {
    if (previousDataHome_.isEmpty()) {
      qunsetenv("XDG_DATA_HOME");
    } else {
      qputenv("XDG_DATA_HOME", previousDataHome_);
    }
  }

  // Shows the support group and, when |tapeLog|, asks for the tape log tab.
  void ShowSupport(bool tapeLog) {
    app->MainFrame()->OnCommand(ID_VIEW_SUPPORT);
    ASSERT_EQ(View().CurrentGroup(), PageGroup::kSupport);
    if (tapeLog) View().Sheet()->setCurrentIndex(kTapeLogTab);
    QApplication::processEvents();
  }
  CSupportExtra& TapeLogPage() { return static_cast<CSupportExtra&>(View().Page(kTapeLogSlot)); }
  template <typename T>
  T* Control(int slot, int id) {
    return FindControlAs<T>(Window(slot), id);
  }
  QLineEdit* PathEdit() { return Control<QLineEdit>(kTapeLogSlot, IDC_TAPELOG_FILE); }
  void Click(int id) {
    auto* button = Control<QAbstractButton>(kTapeLogSlot, id);
    ASSERT_NE(button, nullptr) << id;
    button->click();
  }
  // The DDS-4 profile's sections of the tape log file.
  void UseDds4LogSections() {
    for (int offset : {99, 101, 104, 105, 106, 107, 108})
      app->State().CurrentDrive.LogSections[offset - 99] = 1;
  }

  platform::FakeHostFacts host;
  QTemporaryDir dataHome;
  QTemporaryDir saveFolder;

 private:
  QByteArray previousDataHome_;
};

TEST_F(SupportPagesTest, TheSupportPageOpensItsLinksAndShowsThemAsLinks) {
  ShowSupport(false);
  EXPECT_EQ(app->State().Selection.AutoScanPending, 1);  // armed by the page
  QWidget* window = Window(kSupportSlot);
  ASSERT_NE(window, nullptr);
  const struct {
    int control, text;
  } kTexts[] = {{IDC_SUPPORT_WEB_TITLE, IDS_SUPPORT_WEB_TITLE},
                {IDC_SUPPORT_DOCS_TEXT, IDS_SUPPORT_DOCS_TEXT},
                {IDC_SUPPORT_CONTACT_TITLE, IDS_SUPPORT_CONTACT_TITLE},
                {IDC_SUPPORT_CONTACT_TEXT, IDS_SUPPORT_CONTACT_TEXT}};
  for (const auto& t : kTexts)
    EXPECT_EQ(Control<QLabel>(kSupportSlot, t.control)->text(), Resources().String(t.text));

  const QImage linkCursor = Resources().Cursor(IDCUR_LINK).pixmap().toImage();
  ASSERT_FALSE(linkCursor.isNull());
  // Each link shows the address it opens; the e-mail address as such.
  const struct {
    int link, label, text;
    QString shown;
  } kLinks[] = {{IDC_SUPPORT_WEB_LINK, IDC_SUPPORT_WEB_LABEL, IDS_SUPPORT_WEB_URL,
                 Resources().String(IDS_SUPPORT_WEB_URL)},
                {IDC_SUPPORT_DOCS_LINK, IDC_SUPPORT_DOCS_LABEL, IDS_SUPPORT_DOCS_URL,
                 Resources().String(IDS_SUPPORT_DOCS_URL)},
                {IDC_SUPPORT_CONTACT_LINK, IDC_SUPPORT_CONTACT_LABEL, IDS_SUPPORT_CONTACT_URL,
                 QStringLiteral("dat-support@xr-storage.example")}};
  QStringList expected;
  for (const auto& l : kLinks) {
    auto* link = Control<QPushButton>(kSupportSlot, l.link);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->text(), l.shown);
    EXPECT_EQ(link->cursor().pixmap().toImage(), linkCursor);
    EXPECT_EQ(Control<QLabel>(kSupportSlot, l.label)->palette().color(QPalette::WindowText),
              QColor(0, 0, 255));
    link->click();
    expected.append(Resources().String(l.text));
  }
  EXPECT_EQ(desktop.opened, expected);
  EXPECT_TRUE(prompts.shown.empty());
}

TEST_F(SupportPagesTest, TheTapeLogPageWaitsForAChosenDrive) {
  ShowSupport(true);
  EXPECT_EQ(View().Sheet()->currentIndex(), 0);
  EXPECT_EQ(Window(kTapeLogSlot), nullptr);

  ChooseDefaultDrive();
  app->State().Selection.AutoScanPending = 0;
  View().Sheet()->setCurrentIndex(kTapeLogTab);
  EXPECT_EQ(View().Sheet()->currentIndex(), kTapeLogTab);
  ASSERT_NE(Window(kTapeLogSlot), nullptr);
  EXPECT_EQ(app->State().Selection.AutoScanPending, 1);
  const struct {
    int control, text;
  } kCaptions[] = {{IDC_TAPELOG_STATS_LABEL, IDS_TAPELOG_STATS_LABEL},
                   {IDC_TAPELOG_STANDARD, IDS_TAPELOG_STANDARD},
                   {IDC_TAPELOG_EXTENDED, IDS_TAPELOG_EXTENDED},
                   {IDC_TAPELOG_BROWSE, IDS_TAPELOG_BROWSE},
                   {IDC_TAPELOG_SAVE, IDS_TAPELOG_SAVE},
                   {IDC_TAPELOG_FILE_LABEL, IDS_TAPELOG_FILE_LABEL},
                   {IDC_TAPELOG_OPTIONS_LABEL, IDS_TAPELOG_OPTIONS_LABEL},
                   {IDC_TAPELOG_SAVE_HINT, IDS_TAPELOG_SAVE_HINT}};
  for (const auto& c : kCaptions) {
    QWidget* control = FindControl(Window(kTapeLogSlot), c.control);
    ASSERT_NE(control, nullptr) << c.control;
    const QString text = qobject_cast<QLabel*>(control) != nullptr
                             ? qobject_cast<QLabel*>(control)->text()
                             : qobject_cast<QAbstractButton*>(control)->text();
    EXPECT_EQ(text, Resources().String(c.text)) << c.control;
  }
  // The introduction goes on to name the folder of this session's test log
  // and config.bin (the test's current directory) and the tape log file.
  const QString intro = Control<QLabel>(kTapeLogSlot, IDC_TAPELOG_INTRO)->text();
  EXPECT_TRUE(intro.startsWith(Resources().String(IDS_TAPELOG_INTRO) + u' '))
      << intro.toStdString();
  EXPECT_TRUE(intro.contains(QDir::current().absolutePath() + u'.')) << intro.toStdString();
  EXPECT_TRUE(intro.contains(QFileInfo(TapeLogPage().TapeLogPath()).absoluteFilePath() + u'.'))
      << intro.toStdString();
  // The buttons answer to their access keys.
  EXPECT_TRUE(Control<QPushButton>(kTapeLogSlot, IDC_TAPELOG_BROWSE)->text().startsWith(u'&'));
  EXPECT_TRUE(Control<QPushButton>(kTapeLogSlot, IDC_TAPELOG_SAVE)->text().startsWith(u'&'));
}

TEST_F(SupportPagesTest, StatisticsRowsFromTheDriveRecord) {
  ChooseDefaultDrive();
  DriveRecord& drive = app->State().CurrentDrive;
  SetUsageCounter(drive, 1188, -1);  // power-on hours not known
  SetUsageCounter(drive, 1196, 0);
  SetUsageCounter(drive, 160, 0);  // no cleanings
  SetUsageCounter(drive, 164, -1);
  SetUsageCounter(drive, 1216, 7);
  ShowSupport(true);
  auto* list = Control<QTreeWidget>(kTapeLogSlot, IDC_TAPELOG_STATS);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->columnCount(), 6);
  ASSERT_EQ(list->topLevelItemCount(), 6);
  EXPECT_EQ(list->headerItem()->text(0), Resources().String(IDS_STATS_COL_USAGE));
  EXPECT_EQ(list->headerItem()->text(1), QString());
  EXPECT_EQ(list->headerItem()->text(4), Resources().String(IDS_STATS_COL_TAPES));
  const auto cell = [list](int row, int column) { return list->topLevelItem(row)->text(column); };
  const QString notKnown = Resources().String(IDS_NOT_AVAILABLE);
  EXPECT_EQ(cell(0, 0), Resources().String(IDS_STATS_POWER_HOURS));
  EXPECT_EQ(cell(0, 1), notKnown);
  EXPECT_EQ(cell(0, 5), " 0");
  EXPECT_EQ(cell(1, 1), " 0 ");
  EXPECT_EQ(cell(1, 5), notKnown);
  EXPECT_EQ(cell(5, 1), " 7 ");
  EXPECT_EQ(cell(0, 3), Resources().String(IDS_NO));  // no TapeAlert sections
  EXPECT_EQ(cell(1, 3), Resources().String(IDS_DDS4));
  EXPECT_EQ(cell(2, 3),
            QString::fromLatin1(FieldText(drive.DriveRevision).data(),
                                static_cast<int>(FieldText(drive.DriveRevision).size())));
  EXPECT_EQ(cell(4, 4), QString());
  EXPECT_EQ(list->topLevelItem(0)->textAlignment(0) & Qt::AlignRight, Qt::AlignRight);
  const int widths[] = {100, 100, 110, 70, 105, 100};
  for (int c = 0; c < 6; ++c)
    EXPECT_GE(list->columnWidth(c), widths[c]) << c;

  // Built once: the window that stays keeps its figures.
  SetUsageCounter(drive, 1216, 8);
  View().Sheet()->setCurrentIndex(0);
  View().Sheet()->setCurrentIndex(kTapeLogTab);
  EXPECT_EQ(cell(5, 1), " 7 ");
}

TEST_F(SupportPagesTest, OptionsAreExclusiveAndBrowseChoosesThePath) {
  ChooseDefaultDrive();
  ShowSupport(true);
  // The options look like the one choice they are: two choices of one
  // group, one of them always taken.
  auto* standard = Control<QRadioButton>(kTapeLogSlot, IDC_TAPELOG_STANDARD);
  auto* extended = Control<QRadioButton>(kTapeLogSlot, IDC_TAPELOG_EXTENDED);
  ASSERT_NE(standard, nullptr);
  ASSERT_NE(extended, nullptr);
  EXPECT_TRUE(standard->autoExclusive());
  EXPECT_EQ(standard->parentWidget(), extended->parentWidget());
  EXPECT_TRUE(standard->isChecked());
  EXPECT_FALSE(extended->isChecked());
  Click(IDC_TAPELOG_EXTENDED);
  EXPECT_FALSE(standard->isChecked());
  EXPECT_TRUE(TapeLogPage().ExtendedOption());
  Click(IDC_TAPELOG_STANDARD);
  EXPECT_TRUE(standard->isChecked());
  EXPECT_FALSE(extended->isChecked());
  Click(IDC_TAPELOG_STANDARD);  // taken again, it stays the choice
  EXPECT_TRUE(standard->isChecked());
  EXPECT_FALSE(extended->isChecked());
  EXPECT_FALSE(TapeLogPage().ExtendedOption());

  // Browse starts from the path the page holds and takes the choice.
  const QString held = TapeLogPage().TapeLogPath();
  const QString chosen = saveFolder.filePath(QStringLiteral("for-support.bin"));
  PathEdit()->setText(QStringLiteral("typed.bin"));
  dialogs.script.push_back({QDialog::Accepted, [&](QDialog& dialog) {
                              auto* files = qobject_cast<QFileDialog*>(&dialog);
                              ASSERT_NE(files, nullptr);
                              EXPECT_EQ(files->acceptMode(), QFileDialog::AcceptSave);
                              EXPECT_EQ(files->directory().absolutePath(),
                                        QFileInfo(held).absolutePath());
                              // The user goes to the folder and types the name.
                              files->setDirectory(saveFolder.path());
                              auto* name = files->findChild<QLineEdit*>("fileNameEdit");
                              ASSERT_NE(name, nullptr);
                              name->setText(QStringLiteral("for-support.bin"));
                            }});
  Click(IDC_TAPELOG_BROWSE);
  EXPECT_EQ(dialogs.shown, QStringList{"QFileDialog"});
  EXPECT_EQ(PathEdit()->text(), chosen);
  EXPECT_EQ(TapeLogPage().TapeLogPath(), chosen);

  // Cancelled, the held path comes back over what was typed.
  PathEdit()->setText(QStringLiteral("typed.bin"));
  dialogs.script.push_back({QDialog::Rejected, {}});
  Click(IDC_TAPELOG_BROWSE);
  EXPECT_EQ(PathEdit()->text(), chosen);
}

TEST_F(SupportPagesTest, SavingFromThePageWritesTheFileAndSaysWhere) {
  ChooseDefaultDrive();
  UseDds4LogSections();
  ShowSupport(true);
  const QString path = saveFolder.filePath(QStringLiteral("tapelog.bin"));
  PathEdit()->setText(path);
  Click(IDC_TAPELOG_EXTENDED);
  Click(IDC_TAPELOG_SAVE);
  ASSERT_EQ(prompts.shown.size(), 1u);
  EXPECT_EQ(prompts.shown[0].text,
            QString::asprintf(Resources().String(IDS_TAPELOG_SAVED).toUtf8().constData(),
                              path.toUtf8().constData())
                .toStdString());
  EXPECT_EQ(prompts.shown[0].style, MB_OK | MB_ICONINFORMATION);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);

  const TapeLogParse parse = ReadTapeLogFile(path.toStdString());
  ASSERT_FALSE(parse.Problem.has_value()) << parse.Problem->Message;
  EXPECT_TRUE(parse.Contents.Extended);
  EXPECT_EQ(parse.Contents.Blocks.size(), 9u);
  QFile log(logPath);
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  EXPECT_EQ(QByteArray::fromStdString(parse.Contents.Text), log.readAll());
  ASSERT_TRUE(parse.Contents.Drive.has_value());
  EXPECT_EQ(std::memcmp(&*parse.Contents.Drive, &app->State().CurrentDrive, kDriveRecordSize), 0);

  // A folder that is not there: nothing is written and the user is told why.
  const QString missing = saveFolder.filePath(QStringLiteral("missing/tapelog.bin"));
  PathEdit()->setText(missing);
  Click(IDC_TAPELOG_SAVE);
  ASSERT_EQ(prompts.shown.size(), 2u);
  EXPECT_EQ(prompts.shown[1].text,
            QString::asprintf(Resources().String(IDS_TAPELOG_NOT_CREATED).toUtf8().constData(),
                              missing.toUtf8().constData(), "No such file or directory")
                .toStdString());
  EXPECT_EQ(prompts.shown[1].style, MB_OK | MB_ICONWARNING);
  EXPECT_FALSE(QFileInfo::exists(missing));
}

// A file that is there already is replaced only once the user has said so.
TEST_F(SupportPagesTest, SavingOverAnExistingFileAsksFirst) {
  ChooseDefaultDrive();
  ShowSupport(true);
  const QString path = saveFolder.filePath(QStringLiteral("tapelog.bin"));
  {
    QFile earlier(path);
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("an earlier file");
  }
  const auto read = [&] {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  };
  const std::string question =
      QString::asprintf(Resources().String(IDS_TAPELOG_REPLACE).toUtf8().constData(),
                        path.toUtf8().constData())
          .toStdString();
  PathEdit()->setText(path);
  prompts.Expect(question, MB_YESNO, IDNO);
  Click(IDC_TAPELOG_SAVE);
  EXPECT_TRUE(prompts.AllShown());
  EXPECT_EQ(prompts.shown.back().style, MB_YESNO | MB_ICONQUESTION);
  EXPECT_EQ(read(), QByteArray("an earlier file")) << "No: the file stays as it was";

  prompts.Expect(question, MB_YESNO, IDYES);
  prompts.Expect(QString::asprintf(Resources().String(IDS_TAPELOG_SAVED).toUtf8().constData(),
                                   path.toUtf8().constData())
                     .toStdString(),
                 MB_OK, IDOK);
  Click(IDC_TAPELOG_SAVE);
  EXPECT_TRUE(prompts.AllShown());
  EXPECT_FALSE(ReadTapeLogFile(path.toStdString()).Problem.has_value()) << "Yes: replaced";

  // A file not there yet is written without a question.
  const QString fresh = saveFolder.filePath(QStringLiteral("fresh.bin"));
  PathEdit()->setText(fresh);
  prompts.Expect(QString::asprintf(Resources().String(IDS_TAPELOG_SAVED).toUtf8().constData(),
                                   fresh.toUtf8().constData())
                     .toStdString(),
                 MB_OK, IDOK);
  Click(IDC_TAPELOG_SAVE);
  EXPECT_TRUE(prompts.AllShown());
  prompts.StopChecking();
}

TEST_F(SupportPagesTest, TheStartPathIsUnderTheProgramsLogFolder) {
  QTemporaryDir program;
  ASSERT_TRUE(QDir(program.path()).mkdir(QStringLiteral("logfile")));
  app->State().ProgramDirectory = program.path() + u'/';
  ChooseDefaultDrive();
  ShowSupport(true);
  EXPECT_EQ(PathEdit()->text(), program.path() + QStringLiteral("/logfile/tapelog.bin"));
}

// An installed program's folder cannot be written: the tape log file goes to
// the folder of the test log and config.bin (here the user's data folder, as
// for a program started from the home folder).
TEST_F(SupportPagesTest, WithoutTheProgramsLogFolderTheOutputFolderServes) {
  QTemporaryDir program;
  app->State().ProgramDirectory = program.path() + u'/';
  const QString output = dataHome.path() + QStringLiteral("/veltr");
  app->State().OutputDirectory = output + u'/';
  ChooseDefaultDrive();
  ShowSupport(true);
  const QString path = PathEdit()->text();
  EXPECT_EQ(path, output + QStringLiteral("/logfile/tapelog.bin"));
  EXPECT_TRUE(QFileInfo(QFileInfo(path).absolutePath()).isDir());
}

// Whether |widget| shows all of its text at its size.
bool ShowsItAll(QWidget* widget) {
  if (auto* label = qobject_cast<QLabel*>(widget)) {
    if (label->wordWrap()) return label->height() >= label->heightForWidth(label->width());
  }
  const QSize need = widget->sizeHint();
  return widget->width() >= need.width() && widget->height() >= need.height();
}

// The support pages started at a font 1.6 times the usual size.
class LargeFontSupportPagesTest : public SupportPagesTest {
 protected:
  void SetUp() override {
    QFont large = normal_;
    if (normal_.pointSizeF() > 0) {
      large.setPointSizeF(normal_.pointSizeF() * 1.6);
    } else {
      large.setPixelSize(normal_.pixelSize() * 8 / 5);
    }
    QApplication::setFont(large);
    SupportPagesTest::SetUp();
  }
  void TearDown() override {
    SupportPagesTest::TearDown();
    QApplication::setFont(normal_);
  }

 private:
  const QFont normal_ = QApplication::font();
};

TEST_F(LargeFontSupportPagesTest, NothingIsClipped) {
  ChooseDefaultDrive();
  ShowSupport(false);
  View().Sheet()->setCurrentIndex(kTapeLogTab);
  for (int slot : {kSupportSlot, kTapeLogSlot}) {
    View().Sheet()->setCurrentIndex(slot - kSupportSlot);
    QApplication::processEvents();
    QWidget* window = Window(slot);
    ASSERT_NE(window, nullptr);
    int checked = 0;
    for (QWidget* widget : window->findChildren<QWidget*>(QRegularExpression("^c\\d+$"))) {
      if (qobject_cast<QTreeWidget*>(widget) != nullptr) continue;
      EXPECT_TRUE(ShowsItAll(widget))
          << slot << " " << widget->objectName().toStdString() << " " << widget->width() << "x"
          << widget->height() << " needs " << widget->sizeHint().width() << "x"
          << widget->sizeHint().height();
      ++checked;
    }
    EXPECT_GE(checked, 10);
    // The page keeps its controls and lies whole in the sheet.
    QWidget* tabArea = window->parentWidget();
    EXPECT_TRUE(QRect(QPoint(0, 0), tabArea->size()).contains(window->geometry()));
  }
}

}  // namespace
}  // namespace veltr_test
