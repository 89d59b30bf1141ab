// The resource library RESDLL.rcc as the program reads it: the string table,
// the dialog layouts and their controls, the menu, and the pictures.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QResource>
#include <QSet>
#include <QTreeWidget>
#include <QUiLoader>
#include <QUrl>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "resources/resource_ids.h"

namespace {

using namespace veltr::res;

constexpr char kResourceFile[] = VELTR_RESOURCE_FILE;
constexpr char kIdsHeader[] = VELTR_RESOURCE_IDS_HEADER;
constexpr int kOk = 1;
constexpr int kCancel = 2;

// The application and the registered resource file, for every test.
class ResourceEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    application_ = std::make_unique<QApplication>(argc_, argv_);
    ASSERT_TRUE(QResource::registerResource(QString::fromUtf8(kResourceFile))) << kResourceFile;
  }
  void TearDown() override {
    QResource::unregisterResource(QString::fromUtf8(kResourceFile));
    application_.reset();
  }

 private:
  int argc_ = 1;
  char name_[16] = "test_resources";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> application_;
};

[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new ResourceEnvironment);

QByteArray ReadResource(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// ---- string table --------------------------------------------------------------

// Reads the runtime string table strictly: every line that is not a comment
// must be "<id><TAB><text>" with the escapes \n, \t and \\ only.
struct StringTable {
  std::map<int, QString> texts;
  QStringList problems;
};

StringTable ReadStringTable() {
  StringTable table;
  const QByteArray content = ReadResource(QStringLiteral(":/strings/strings.txt"));
  if (content.isEmpty()) table.problems << QStringLiteral("no string table");
  static const QRegularExpression entry(QStringLiteral("^(\\d+)\\t(.+)$"));
  for (const QByteArray& raw : content.split('\n')) {
    const QString line = QString::fromUtf8(raw);
    if (line.isEmpty() || line.startsWith(u'#')) continue;
    const QRegularExpressionMatch match = entry.match(line);
    if (!match.hasMatch()) {
      table.problems << QStringLiteral("not an entry: ") + line;
      continue;
    }
    QString text;
    const QString escaped = match.captured(2);
    for (qsizetype i = 0; i < escaped.size(); ++i) {
      if (escaped[i] != u'\\') {
        text += escaped[i];
      } else if (i + 1 < escaped.size() && QStringLiteral("nt\\").contains(escaped[i + 1])) {
        const QChar next = escaped[++i];
        text += next == u'n' ? u'\n' : next == u't' ? u'\t' : u'\\';
      } else {
        table.problems << QStringLiteral("bad escape: ") + line;
      }
    }
    if (!table.texts.emplace(match.captured(1).toInt(), text).second) {
      table.problems << QStringLiteral("id twice: ") + line;
    }
  }
  return table;
}

const StringTable& Strings() {
  static const StringTable table = ReadStringTable();
  return table;
}

QString Text(int id) {
  const auto it = Strings().texts.find(id);
  return it == Strings().texts.end() ? QString() : it->second;
}

TEST(ResourceStrings, EveryLineIsAWellFormedEntry) {
  EXPECT_TRUE(Strings().problems.isEmpty()) << Strings().problems.join(u'\n').toStdString();
  EXPECT_GT(Strings().texts.size(), 250u);
}

// Every string named in the id header is in the runtime table.
TEST(ResourceStrings, HoldsEveryStringOfTheIdHeader) {
  QFile header(QString::fromUtf8(kIdsHeader));
  ASSERT_TRUE(header.open(QIODevice::ReadOnly)) << kIdsHeader;
  static const QRegularExpression definition(
      QStringLiteral("inline constexpr int (IDS_\\w+) = (\\d+);"));
  int named = 0;
  for (auto it = definition.globalMatch(QString::fromUtf8(header.readAll())); it.hasNext();) {
    const QRegularExpressionMatch match = it.next();
    ++named;
    EXPECT_FALSE(Text(match.captured(2).toInt()).isEmpty()) << match.captured(1).toStdString();
  }
  EXPECT_GT(named, 200);
}

// Strings by their role in the program; the ones listed here have rules on
// their form. Every other string the program loads is covered above through
// its name.
TEST(ResourceStrings, MainWindowCaptionAndCommandTooltips) {
  EXPECT_FALSE(Text(IDR_MAINFRAME).section(u'\n', 0, 0).trimmed().isEmpty());
  EXPECT_FALSE(Text(IDS_PROGRAM_TITLE).isEmpty());
  // Each command of the menu and the toolbar: "prompt\ntooltip".
  for (int command :
       {ID_VIEW_SELECT_DRIVE, ID_VIEW_IDENTITY, ID_VIEW_TESTS, ID_VIEW_FIRMWARE, ID_VIEW_SUPPORT,
        ID_PRINT_TEST_LOG, ID_VIEW_HELP, ID_VIEW_SPLASH, ID_FILE_PRINT_SETUP, ID_FILE_PRINT,
        ID_FILE_PRINT_DIRECT, ID_FILE_PRINT_PREVIEW, ID_APP_ABOUT, ID_APP_EXIT, ID_HELP_FINDER}) {
    const QStringList parts = Text(command).split(u'\n');
    ASSERT_EQ(parts.size(), 2) << command;
    EXPECT_FALSE(parts[0].isEmpty()) << command;
    EXPECT_FALSE(parts[1].isEmpty()) << command;
  }
}

TEST(ResourceStrings, ShortSingleLineTexts) {
  struct Case {
    std::vector<int> ids;
    int longest;  // characters
  };
  const Case cases[] = {
      // toolbar button captions, under 30-pixel pictures
      {{IDS_TOOLBAR_SELECT_DRIVE, IDS_TOOLBAR_IDENTITY, IDS_TOOLBAR_TESTS, IDS_TOOLBAR_FIRMWARE,
        IDS_TOOLBAR_SUPPORT, IDS_TOOLBAR_PRINT, IDS_TOOLBAR_HELP},
       10},
      // tab captions
      {{IDS_TAB_GENERAL_IDENT, IDS_TAB_GENERAL_USAGE, IDS_TAB_GENERAL_COMPUTER,
        IDS_TAB_TEST_CONNECT, IDS_TAB_TEST_RW, IDS_TAB_TEST_RCHECK, IDS_TAB_FIRMWARE_FAQ,
        IDS_TAB_FIRMWARE_FILES, IDS_TAB_FIRMWARE_DNLD, IDS_TAB_RESCAN_IDENT, IDS_TAB_SUPPORT,
        IDS_TAB_SUPPORT_EXTRA},
       20},
      // Start/Stop buttons
      {{IDS_CONNECT_START, IDS_RW_START, IDS_RCHECK_START, IDS_TEST_START_AGAIN, IDS_TEST_STOP},
       12},
      // step table statuses and verdicts
      {{IDS_STATUS_WAITING, IDS_STATUS_LOADING, IDS_STATUS_READING, IDS_STATUS_WRITING,
        IDS_STATUS_CLEANING, IDS_STATUS_PASSED, IDS_STATUS_FAILED, IDS_STATUS_ABORTED,
        IDS_TEST_ABORTED, IDS_RW_PASSED_AFTER_CLEANING, IDS_RW_PASSED_FIRST_TAPE,
        IDS_RW_PASSED_NEW_TAPE, IDS_RW_FAILED, IDS_RCHECK_PASSED_FIRST,
        IDS_RCHECK_PASSED_AFTER_CLEANING, IDS_RCHECK_FAILED},
       34},
      // rows of the firmware status list, one 240-pixel column
      {{IDS_DNLD_OPEN_FAILED, IDS_DNLD_FAILED, IDS_DNLD_STARTED, IDS_DNLD_COMPLETE}, 36},
      // items of the troubleshooting lists, one 535-pixel column
      {{IDS_TROUBLE_CAUSES_HEADING, IDS_TROUBLE_CAUSE1, IDS_TROUBLE_CAUSE2, IDS_TROUBLE_CAUSE3,
        IDS_TROUBLE_CAUSE4, IDS_TROUBLE_CAUSE5, IDS_TROUBLE_CAUSE6, IDS_TROUBLE_REMEDIES_HEADING,
        IDS_TROUBLE_REMEDY1, IDS_TROUBLE_REMEDY2, IDS_TROUBLE_REMEDY3, IDS_TROUBLE_REMEDY4,
        IDS_TROUBLE_REMEDY5, IDS_TROUBLE_REMEDY6, IDS_TROUBLE_REMEDY7},
       80},
      // captions of windows and message boxes
      {{IDS_NO_SUPPORTED_DRIVE, IDS_TROUBLESHOOT_CAPTION, IDS_SPLASH_CAPTION, IDS_EXIT_CAPTION,
        IDS_PROGRAM_TITLE},
       40},
  };
  for (const Case& c : cases) {
    for (int id : c.ids) {
      const QString text = Text(id);
      EXPECT_FALSE(text.isEmpty()) << id;
      EXPECT_LE(text.size(), c.longest) << id << ": " << text.toStdString();
      EXPECT_FALSE(text.contains(u'\n') || text.contains(u'\t')) << id;
    }
  }
}

// Texts the program hands to the system to open.
TEST(ResourceStrings, LinksAreAddresses) {
  for (int id : {IDS_FILES_DOWNLOAD_URL, IDS_FILES_RELEASE_URL, IDS_SUPPORT_WEB_URL,
                 IDS_SUPPORT_DOCS_URL, IDS_SUPPORT_CONTACT_URL, IDS_HELP_URL}) {
    const QUrl url(Text(id), QUrl::StrictMode);
    EXPECT_TRUE(url.isValid()) << id;
    EXPECT_TRUE(url.scheme() == u"https" || url.scheme() == u"mailto") << id;
  }
}

// The program concatenates the summary line of the usage page from pieces
// without separators; other texts carry no blanks at their ends.
TEST(ResourceStrings, BlanksAtTheEndsOnlyWhereTheProgramJoinsTexts) {
  EXPECT_TRUE(Text(IDS_USAGE_SUMMARY_START).endsWith(u' '));
  for (const auto& [id, text] : Strings().texts) {
    if (id == IDS_USAGE_SUMMARY_START) continue;
    EXPECT_EQ(text, text.trimmed()) << id;
  }
}

// Conversions of a printf-style format, in order ("%%" is not one).
QString Conversions(const QString& format) {
  static const QRegularExpression conversion(
      QStringLiteral("%(%|[-+ #0]*\\d*(?:\\.\\d*)?(?:l|ll|h)?([a-zA-Z]))"));
  QString letters;
  for (auto it = conversion.globalMatch(format); it.hasNext();) {
    const QRegularExpressionMatch match = it.next();
    if (match.captured(1) != u"%") letters += match.captured(2);
  }
  return letters;
}

TEST(ResourceStrings, FormatStringsCarryTheArgumentsOfTheirCallers) {
  const std::map<int, QString> formats = {
      {IDS_FMT_DEVICE_ENTRY, QStringLiteral("dds")},          // target, LUN, identity
      {IDS_PROMPT_NOT_ENOUGH_DATA, QStringLiteral("d")},      // RequiredDataMB
      {IDS_DNLD_CONFIRM, QStringLiteral("ssssssss")},         // drive, address, list, pieces
      {IDS_TAPELOG_SAVED, QStringLiteral("s")},               // path
      {IDS_TAPELOG_NOT_CREATED, QStringLiteral("ss")},        // path, reason
      {IDS_TAPELOG_NO_TEST_LOG, QStringLiteral("sss")},       // test log, reason, path
      {IDS_TAPELOG_WRITE_FAILED, QStringLiteral("ss")},       // path, reason
      {IDS_TAPELOG_DRIVE_GAVE_NOTHING, QStringLiteral("s")},  // path
      {IDS_CANNOT_OPEN, QStringLiteral("s")},                 // file or address
      {IDS_OUTPUT_FOLDER_SHARED, QStringLiteral("ss")},       // folder passed over, folder used
      {IDS_TEST_LOG_NOT_WRITTEN, QStringLiteral("ss")},       // path, reason
      {IDS_CONFIG_NOT_WRITTEN, QStringLiteral("ss")},         // path, reason
      {IDS_TAPELOG_OWN_FILE, QStringLiteral("s")},            // path
      {IDS_TAPELOG_ELSEWHERE, QStringLiteral("s")},           // folder passed over
      {IDS_PROFILES_PASSED_OVER, QStringLiteral("sss")},      // table passed over, why, table used
      {IDS_DNLD_PIECE_FAILED, QStringLiteral("ssss")},        // piece, pieces, file, answer
      {IDS_DNLD_DRIVE_SENSE, QStringLiteral("s")},            // the sense in words
      {IDS_DNLD_DRIVE_STATUS, QStringLiteral("sss")},         // statuses
      {IDS_DNLD_NOT_READY, QStringLiteral("s")},              // the drive's last answer
      {IDS_DNLD_LIST_ENDS_EARLY, QStringLiteral("s")},        // line
      {IDS_DNLD_LINE_TOO_LONG, QStringLiteral("ss")},         // line, longest
      {IDS_DNLD_IMAGE_EMPTY, QStringLiteral("ss")},           // line, name
      {IDS_DNLD_IMAGE_TOO_LARGE, QStringLiteral("sss")},      // line, name, bytes
      {IDS_DNLD_PATH_TOO_LONG, QStringLiteral("ss")},         // line, characters
      {IDS_DNLD_IMAGE_NOT_OPENED, QStringLiteral("ss")},      // line, name
      {IDS_DNLD_REVISIONS, QStringLiteral("ss")},             // before, now
      {IDS_DNLD_REVISION_UNCHANGED, QStringLiteral("s")},     // the revision
      {IDS_TEST_ENDED_BY_DRIVE, QStringLiteral("s")},         // the cause
      {IDS_PROMPT_BLOCKS_TOO_LONG, QStringLiteral("s")},      // the first block's length
      {IDS_CLOSE_DURING_TEST, QStringLiteral("s")},
      {IDS_TAPELOG_REPLACE, QStringLiteral("s")},  // path
      {IDS_LAMP_TIP, QStringLiteral("sss")},       // lamp, bit, lit or dark           // the test's name
      {IDS_DNLD_RESTARTING, QStringLiteral("s")},  // minutes at most
      {IDS_PASS_WRITING, QStringLiteral("ss")},    // moved, planned
      {IDS_PASS_READING, QStringLiteral("ss")},
      {IDS_PASS_RATE, QStringLiteral("s")},       // the data rate
      {IDS_PASS_TIME_LEFT, QStringLiteral("s")},  // a duration
      {IDS_PASS_WRITTEN, QStringLiteral("ss")},   // moved, how long
      {IDS_PASS_READ, QStringLiteral("ss")},
      {IDS_PASS_WRITE_STOPPED, QStringLiteral("ss")},  // moved, planned
      {IDS_PASS_READ_STOPPED, QStringLiteral("ss")},
      {IDS_NOT_SUPPORTED_BECAUSE, QStringLiteral("s")},     // why
      {IDS_WHY_UNKNOWN_PRODUCT_CODE, QStringLiteral("s")},  // product code
  };
  for (const auto& [id, text] : Strings().texts) {
    const auto format = formats.find(id);
    if (format == formats.end()) {
      EXPECT_FALSE(text.contains(u'%')) << id << " is not a format: " << text.toStdString();
    } else {
      EXPECT_EQ(Conversions(text), format->second) << id;
    }
  }
  // A device entry lines up with the placeholder entry "Target %3d LUN  0:No Device".
  const QString entry =
      QString::asprintf(Text(IDS_FMT_DEVICE_ENTRY).toUtf8().constData(), 5, 0, "XR");
  EXPECT_TRUE(entry.startsWith(QStringLiteral("Target   5 LUN  0:"))) << entry.toStdString();
  EXPECT_TRUE(entry.endsWith(QStringLiteral("XR"))) << entry.toStdString();
  const QString prompt =
      QString::asprintf(Text(IDS_PROMPT_NOT_ENOUGH_DATA).toUtf8().constData(), 1536);
  EXPECT_TRUE(prompt.contains(QStringLiteral("1536"))) << prompt.toStdString();
}

// ---- dialogs -----------------------------------------------------------------------

enum class Kind { kText, kButton, kLink, kCheck, kChoice, kEdit, kList, kProgress, kPicture };

struct Control {
  int id;
  Kind kind;
  int text = 0;  // string the layout shows until the program sets its own
};

enum class Role { kPage, kDialog, kView };

struct Dialog {
  int id;
  int caption;  // 0: the layout's own title
  Role role;
  std::vector<Control> controls;
};

void PrintTo(const Dialog& dialog, std::ostream* out) {
  *out << "dialog " << dialog.id;
}

// The step table of a test page: label, status (0: none), pass and fail icons.
void AddStep(std::vector<Control>* controls, int label, int labelText, int status, int pass,
             int fail) {
  if (label != 0) controls->push_back({label, Kind::kText, labelText});
  if (status != 0) controls->push_back({status, Kind::kText});
  controls->push_back({pass, Kind::kPicture});
  controls->push_back({fail, Kind::kPicture});
}

std::vector<Dialog> Dialogs() {
  using K = Kind;
  std::vector<Dialog> dialogs = {
      {IDD_ABOUTBOX,
       0,
       Role::kDialog,
       {{IDC_ABOUT_TEXT1, K::kText, IDS_ABOUT_TEXT1},
        {IDC_ABOUT_TEXT2, K::kText, IDS_ABOUT_TEXT2},
        {IDC_ABOUT_TEXT3, K::kText, IDS_ABOUT_TEXT3},
        {IDC_ABOUT_VERSION, K::kText},
        {kOk, K::kButton}}},
      {IDD_VELTR_FORM, 0, Role::kView, {}},
      {IDD_RESCAN_IDENT,
       IDS_TAB_RESCAN_IDENT,
       Role::kPage,
       {{IDC_SELECT_INTRO, K::kText, IDS_SELECT_INTRO},
        {IDC_RESCAN, K::kButton, IDS_SELECT_RESCAN},
        {IDC_SELECT_HINT, K::kText, IDS_SELECT_HINT},
        {IDC_DRIVE_TREE, K::kList},
        {IDC_SELECT_DETAILS_LABEL, K::kText, IDS_SELECT_DETAILS_LABEL},
        {IDC_DRIVE_MESSAGE, K::kText},
        {IDC_CHOOSE_DRIVE, K::kButton, IDS_BUTTON_OK}}},
      {IDD_GENERAL_IDENT,
       IDS_TAB_GENERAL_IDENT,
       Role::kPage,
       {{IDC_IDENT_GENERATION_LABEL, K::kText, IDS_IDENT_GENERATION_LABEL},
        {IDC_IDENT_PRODUCT_LABEL, K::kText, IDS_IDENT_PRODUCT_LABEL},
        {IDC_IDENT_FIRMWARE_LABEL, K::kText, IDS_IDENT_FIRMWARE_LABEL},
        {IDC_IDENT_SERVO_LABEL, K::kText, IDS_IDENT_SERVO_LABEL},
        {IDC_IDENT_SERIAL_LABEL, K::kText, IDS_IDENT_SERIAL_LABEL},
        {IDC_IDENT_SCSI_ID_LABEL, K::kText, IDS_IDENT_SCSI_ID_LABEL},
        {IDC_IDENT_PANEL_LABEL, K::kText, IDS_IDENT_PANEL_LABEL},
        {IDC_IDENT_GENERATION, K::kEdit},
        {IDC_IDENT_PRODUCT, K::kEdit},
        {IDC_IDENT_FIRMWARE, K::kEdit},
        {IDC_IDENT_SERVO, K::kEdit},
        {IDC_IDENT_SERIAL, K::kEdit},
        {IDC_IDENT_SCSI_ID, K::kEdit},
        {IDC_IDENT_PICTURE, K::kPicture},
        {IDC_IDENT_FRONT_PANEL, K::kPicture}}},
      {IDD_GENERAL_USAGE,
       IDS_TAB_GENERAL_USAGE,
       Role::kPage,
       {{IDC_USAGE_HEADING, K::kText, IDS_USAGE_HEADING},
        {IDC_USAGE_COL_LENGTH, K::kText, IDS_USAGE_COL_LENGTH},
        {IDC_USAGE_COL_CAPACITY, K::kText, IDS_USAGE_COL_CAPACITY},
        {IDC_USAGE_COL_MARKING, K::kText, IDS_USAGE_COL_MARKING},
        {IDC_USAGE_COL_TAPE, K::kText, IDS_USAGE_COL_TAPE},
        {IDC_USAGE_COL_LOADS, K::kText, IDS_USAGE_COL_LOADS},
        {IDC_USAGE_STAR_NOTE, K::kText, IDS_USAGE_STAR_NOTE},
        {IDC_USAGE_TITLE, K::kText, IDS_USAGE_TITLE},
        {IDC_USAGE_SUMMARY, K::kText},
        {IDC_USAGE_CLEANING_TAPE, K::kText, IDS_USAGE_CLEANING},
        {IDC_USAGE_CLEANING_LOADS, K::kText},
        {IDC_USAGE_TOTAL_LABEL, K::kText, IDS_USAGE_TOTAL_LABEL},
        {IDC_USAGE_TOTAL, K::kText},
        {IDC_USAGE_DRIVE_PICTURE, K::kPicture},
        {IDC_USAGE_CARTRIDGE_PICTURE, K::kPicture}}},
      {IDD_GENERAL_COMPUTER,
       IDS_TAB_GENERAL_COMPUTER,
       Role::kPage,
       {{IDC_COMPUTER_OS_LABEL, K::kText, IDS_COMPUTER_OS_LABEL},
        {IDC_COMPUTER_SP_LABEL, K::kText, IDS_COMPUTER_SP_LABEL},
        {IDC_COMPUTER_CPU_LABEL, K::kText, IDS_COMPUTER_CPU_LABEL},
        {IDC_COMPUTER_MEM_TOTAL_LABEL, K::kText, IDS_COMPUTER_MEM_TOTAL_LABEL},
        {IDC_COMPUTER_MEM_FREE_LABEL, K::kText, IDS_COMPUTER_MEM_FREE_LABEL},
        {IDC_COMPUTER_OS, K::kEdit},
        {IDC_COMPUTER_SP, K::kEdit},
        {IDC_COMPUTER_CPU, K::kEdit},
        {IDC_COMPUTER_MEM_TOTAL, K::kEdit},
        {IDC_COMPUTER_MEM_FREE, K::kEdit},
        {IDC_COMPUTER_DISKS, K::kList}}},
      {IDD_SUPPORT,
       IDS_TAB_SUPPORT,
       Role::kPage,
       {{IDC_SUPPORT_WEB_TITLE, K::kText, IDS_SUPPORT_WEB_TITLE},
        {IDC_SUPPORT_WEB_TEXT, K::kText, IDS_SUPPORT_WEB_TEXT},
        {IDC_SUPPORT_WEB_LABEL, K::kText},
        {IDC_SUPPORT_WEB_LINK, K::kLink, IDS_SUPPORT_WEB_URL},
        {IDC_SUPPORT_DOCS_TITLE, K::kText, IDS_SUPPORT_DOCS_TITLE},
        {IDC_SUPPORT_DOCS_TEXT, K::kText, IDS_SUPPORT_DOCS_TEXT},
        {IDC_SUPPORT_DOCS_LABEL, K::kText},
        {IDC_SUPPORT_DOCS_LINK, K::kLink, IDS_SUPPORT_DOCS_URL},
        {IDC_SUPPORT_CONTACT_TITLE, K::kText, IDS_SUPPORT_CONTACT_TITLE},
        {IDC_SUPPORT_CONTACT_TEXT, K::kText, IDS_SUPPORT_CONTACT_TEXT},
        {IDC_SUPPORT_CONTACT_LABEL, K::kText},
        {IDC_SUPPORT_CONTACT_LINK, K::kLink, IDS_SUPPORT_CONTACT_URL}}},
      {IDD_TEST_CONNECT,
       IDS_TAB_TEST_CONNECT,
       Role::kPage,
       {{IDC_CONNECT_INTRO, K::kText, IDS_CONNECT_INTRO},
        {IDC_CONNECT_HINT, K::kText, IDS_CONNECT_HINT},
        {IDC_CONNECT_START, K::kButton, IDS_CONNECT_START},
        {IDC_CONNECT_PROGRESS_LABEL, K::kText, IDS_TEST_PROGRESS},
        {IDC_CONNECT_WAIT, K::kText, IDS_CONNECT_WAIT},
        {IDC_CONNECT_PROGRESS, K::kProgress}}},
      {IDD_TEST_RCHECK,
       IDS_TAB_TEST_RCHECK,
       Role::kPage,
       {{IDC_RCHECK_INTRO, K::kText, IDS_RCHECK_INTRO},
        {IDC_RCHECK_NEEDS, K::kText, IDS_RCHECK_NEEDS},
        {IDC_RCHECK_START, K::kButton, IDS_RCHECK_START},
        {IDC_RCHECK_PROGRESS_LABEL, K::kText, IDS_RCHECK_PROGRESS},
        {IDC_RCHECK_COUNTER_LABEL, K::kText, IDS_TAPE_COUNTER_LABEL},
        {IDC_RCHECK_COUNTER, K::kText},
        {IDC_RCHECK_PASS_BAR, K::kProgress},
        {IDC_RCHECK_PASS_FIGURES, K::kText}}},
      {IDD_TEST_RW,
       IDS_TAB_TEST_RW,
       Role::kPage,
       {{IDC_RW_INTRO, K::kText, IDS_RW_INTRO},
        {IDC_RW_NEEDS, K::kText, IDS_RW_NEEDS},
        {IDC_RW_HINT, K::kText, IDS_RW_HINT},
        {IDC_RW_START, K::kButton, IDS_RW_START},
        {IDC_RW_PROGRESS_LABEL, K::kText, IDS_TEST_PROGRESS},
        {IDC_RW_COUNTER_LABEL, K::kText, IDS_TAPE_COUNTER_LABEL},
        {IDC_RW_COUNTER, K::kText},
        {IDC_RW_PASS_BAR, K::kProgress},
        {IDC_RW_PASS_FIGURES, K::kText}}},
      {IDD_FIRMWARE_FAQ,
       IDS_TAB_FIRMWARE_FAQ,
       Role::kPage,
       {{IDC_FAQ_1, K::kText, IDS_FAQ_1},
        {IDC_FAQ_2, K::kText, IDS_FAQ_2},
        {IDC_FAQ_3, K::kText, IDS_FAQ_3},
        {IDC_FAQ_4, K::kText, IDS_FAQ_4}}},
      {IDD_FIRMWARE_FILES,
       IDS_TAB_FIRMWARE_FILES,
       Role::kPage,
       {{IDC_FILES_DRIVE_TITLE, K::kText, IDS_FILES_DRIVE_TITLE},
        {IDC_FILES_PRODUCT_LABEL, K::kText, IDS_FILES_PRODUCT_LABEL},
        {IDC_FILES_PRODUCT, K::kEdit},
        {IDC_FILES_REVISION_LABEL, K::kText, IDS_FILES_REVISION_LABEL},
        {IDC_FILES_REVISION, K::kEdit},
        {IDC_FILES_DOWNLOAD_TITLE, K::kText, IDS_FILES_DOWNLOAD_TITLE},
        {IDC_FILES_DOWNLOAD_TEXT, K::kText, IDS_FILES_DOWNLOAD_TEXT},
        {IDC_FILES_DOWNLOAD_LABEL, K::kText},
        {IDC_FILES_DOWNLOAD_LINK, K::kLink, IDS_FILES_DOWNLOAD_URL},
        {IDC_FILES_RELEASE_TITLE, K::kText, IDS_FILES_RELEASE_TITLE},
        {IDC_FILES_RELEASE_TEXT, K::kText, IDS_FILES_RELEASE_TEXT},
        {IDC_FILES_RELEASE_LABEL, K::kText},
        {IDC_FILES_RELEASE_LINK, K::kLink, IDS_FILES_RELEASE_URL}}},
      {IDD_FIRMWARE_DNLD,
       IDS_TAB_FIRMWARE_DNLD,
       Role::kPage,
       {{IDC_DNLD_INTRO, K::kText, IDS_DNLD_INTRO},
        {IDC_DNLD_STEP1, K::kText, IDS_DNLD_STEP1},
        {IDC_DNLD_STEP2, K::kText, IDS_DNLD_STEP2},
        {IDC_DNLD_STEP3, K::kText, IDS_DNLD_STEP3},
        {IDC_DNLD_FILE_LABEL, K::kText, IDS_DNLD_FILE_LABEL},
        {IDC_DNLD_FILE, K::kEdit},
        {IDC_DNLD_BROWSE, K::kButton, IDS_DNLD_BROWSE},
        {IDC_DNLD_START, K::kButton, IDS_DNLD_START},
        {IDC_DNLD_STATUS_LABEL, K::kText, IDS_DNLD_STATUS_LABEL},
        {IDC_DNLD_STATUS, K::kList},
        {IDC_DNLD_PROGRESS_LABEL, K::kText, IDS_DNLD_PROGRESS_LABEL},
        {IDC_DNLD_PROGRESS, K::kProgress},
        {IDC_DNLD_WARNING, K::kText, IDS_DNLD_WARNING}}},
      {IDD_SUPPORT_EXTRA,
       IDS_TAB_SUPPORT_EXTRA,
       Role::kPage,
       {{IDC_TAPELOG_INTRO, K::kText, IDS_TAPELOG_INTRO},
        {IDC_TAPELOG_FILE_LABEL, K::kText, IDS_TAPELOG_FILE_LABEL},
        {IDC_TAPELOG_FILE, K::kEdit},
        {IDC_TAPELOG_BROWSE, K::kButton, IDS_TAPELOG_BROWSE},
        {IDC_TAPELOG_OPTIONS_LABEL, K::kText, IDS_TAPELOG_OPTIONS_LABEL},
        {IDC_TAPELOG_STANDARD, K::kChoice, IDS_TAPELOG_STANDARD},
        {IDC_TAPELOG_EXTENDED, K::kChoice, IDS_TAPELOG_EXTENDED},
        {IDC_TAPELOG_SAVE, K::kButton, IDS_TAPELOG_SAVE},
        {IDC_TAPELOG_SAVE_HINT, K::kText, IDS_TAPELOG_SAVE_HINT},
        {IDC_TAPELOG_STATS_LABEL, K::kText, IDS_TAPELOG_STATS_LABEL},
        {IDC_TAPELOG_STATS, K::kList}}},
      {IDD_TROUBLESHOOT,
       IDS_TROUBLESHOOT_CAPTION,
       Role::kDialog,
       {{IDC_TROUBLE_CAUSES, K::kList}, {IDC_TROUBLE_REMEDIES, K::kList}, {kOk, K::kButton}}},
      {IDD_SPLASH,
       IDS_SPLASH_CAPTION,
       Role::kDialog,
       {{IDC_SPLASH_TITLE, K::kText, IDS_SPLASH_TITLE},
        {IDC_SPLASH_HEAD1, K::kText, IDS_SPLASH_HEAD1},
        {IDC_SPLASH_BODY1, K::kText, IDS_SPLASH_BODY1},
        {IDC_SPLASH_HEAD2, K::kText, IDS_SPLASH_HEAD2},
        {IDC_SPLASH_BODY2, K::kText, IDS_SPLASH_BODY2},
        {IDC_SPLASH_HEAD3, K::kText, IDS_SPLASH_HEAD3},
        {IDC_SPLASH_BODY3, K::kText, IDS_SPLASH_BODY3},
        {IDC_SPLASH_HEAD4, K::kText, IDS_SPLASH_HEAD4},
        {IDC_SPLASH_BODY4, K::kText, IDS_SPLASH_BODY4},
        {IDC_SPLASH_WARNING, K::kText, IDS_SPLASH_WARNING},
        {IDC_SHOW_SPLASH, K::kCheck, IDS_SPLASH_SHOW_AGAIN},
        {kOk, K::kButton, IDS_BUTTON_OK},
        {kCancel, K::kButton, IDS_BUTTON_CANCEL}}},
      {IDD_HELP,
       0,
       Role::kDialog,
       {{IDC_HELP_TITLE, K::kText, IDS_HELP_TITLE},
        {IDC_HELP_LINK_INTRO, K::kText, IDS_HELP_LINK_INTRO},
        {IDC_HELP_LINK, K::kLink, IDS_HELP_URL},
        {IDC_HELP_QUESTION, K::kText, IDS_HELP_QUESTION},
        {IDC_HELP_TROUBLESHOOTER, K::kButton, IDS_YES},
        {IDC_HELP_CLOSE, K::kButton, IDS_NO}}},
  };
  // The step tables of the three test pages.
  for (Dialog& dialog : dialogs) {
    std::vector<Control>* c = &dialog.controls;
    if (dialog.id == IDD_TEST_CONNECT) {
      AddStep(c, IDC_CONNECT_ROW0_LABEL, IDS_CONNECT_STEP_INQUIRY, 0, IDC_CONNECT_ROW0_PASS,
              IDC_CONNECT_ROW0_FAIL);
      AddStep(c, IDC_CONNECT_ROW1_LABEL, IDS_CONNECT_STEP_WRITE, 0, IDC_CONNECT_ROW1_PASS,
              IDC_CONNECT_ROW1_FAIL);
      AddStep(c, IDC_CONNECT_ROW2_LABEL, IDS_CONNECT_STEP_READ, 0, IDC_CONNECT_ROW2_PASS,
              IDC_CONNECT_ROW2_FAIL);
      AddStep(c, IDC_CONNECT_VERDICT_LABEL, IDS_CONNECT_FAILED, IDC_CONNECT_VERDICT_STATUS,
              IDC_CONNECT_VERDICT_PASS, IDC_CONNECT_VERDICT_FAIL);
    } else if (dialog.id == IDD_TEST_RW) {
      AddStep(c, IDC_RW_ROW0_LABEL, IDS_STEP_SELF_TEST, IDC_RW_ROW0_STATUS, IDC_RW_ROW0_PASS,
              IDC_RW_ROW0_FAIL);
      AddStep(c, IDC_RW_ROW1_LABEL, IDS_RW_STEP_FIRST_TAPE, IDC_RW_ROW1_STATUS, IDC_RW_ROW1_PASS,
              IDC_RW_ROW1_FAIL);
      AddStep(c, IDC_RW_ROW2_LABEL, IDS_RW_STEP_READ, IDC_RW_ROW2_STATUS, IDC_RW_ROW2_PASS,
              IDC_RW_ROW2_FAIL);
      AddStep(c, IDC_RW_ROW3_LABEL, IDS_RW_STEP_CLEANING, IDC_RW_ROW3_STATUS, IDC_RW_ROW3_PASS,
              IDC_RW_ROW3_FAIL);
      AddStep(c, IDC_RW_ROW4_LABEL, IDS_STEP_AFTER_CLEANING, IDC_RW_ROW4_STATUS, IDC_RW_ROW4_PASS,
              IDC_RW_ROW4_FAIL);
      AddStep(c, 0, 0, IDC_RW_VERDICT, IDC_RW_VERDICT_PASS, IDC_RW_VERDICT_FAIL);
    } else if (dialog.id == IDD_TEST_RCHECK) {
      AddStep(c, IDC_RCHECK_ROW0_LABEL, IDS_STEP_SELF_TEST, IDC_RCHECK_ROW0_STATUS,
              IDC_RCHECK_ROW0_PASS, IDC_RCHECK_ROW0_FAIL);
      AddStep(c, IDC_RCHECK_ROW1_LABEL, IDS_RCHECK_STEP_TAPE, IDC_RCHECK_ROW1_STATUS,
              IDC_RCHECK_ROW1_PASS, IDC_RCHECK_ROW1_FAIL);
      AddStep(c, IDC_RCHECK_ROW2_LABEL, IDS_RCHECK_STEP_CLEANING, IDC_RCHECK_ROW2_STATUS,
              IDC_RCHECK_ROW2_PASS, IDC_RCHECK_ROW2_FAIL);
      AddStep(c, 0, 0, IDC_RCHECK_VERDICT, IDC_RCHECK_VERDICT_PASS, IDC_RCHECK_VERDICT_FAIL);
    } else if (dialog.id == IDD_GENERAL_USAGE) {
      // One row per tape type: length, capacity, marking, tape line, loads.
      for (const auto& row :
           {std::vector<int>{IDC_USAGE_T1_LENGTH, IDC_USAGE_T1_CAPACITY, IDC_USAGE_T1_MARKING,
                             IDC_USAGE_T1_TAPE, IDC_USAGE_T1_LOADS},
            {IDC_USAGE_T2_LENGTH, IDC_USAGE_T2_CAPACITY, IDC_USAGE_T2_MARKING, IDC_USAGE_T2_TAPE,
             IDC_USAGE_T2_LOADS},
            {IDC_USAGE_T3_LENGTH, IDC_USAGE_T3_CAPACITY, IDC_USAGE_T3_MARKING, IDC_USAGE_T3_TAPE,
             IDC_USAGE_T3_LOADS},
            {IDC_USAGE_T4_LENGTH, IDC_USAGE_T4_CAPACITY, IDC_USAGE_T4_MARKING, IDC_USAGE_T4_TAPE,
             IDC_USAGE_T4_LOADS},
            {IDC_USAGE_T5_LENGTH, IDC_USAGE_T5_CAPACITY, IDC_USAGE_T5_MARKING, IDC_USAGE_T5_TAPE,
             IDC_USAGE_T5_LOADS}}) {
        for (int id : row)
          c->push_back({id, Kind::kText});
      }
    }
  }
  return dialogs;
}

QString ControlName(int id) {
  return QStringLiteral("c%1").arg(id);
}

// Checks one control against its entry; returns what is wrong, or nothing.
QString CheckControl(QWidget* widget, const Control& control) {
  const QString name = ControlName(control.id);
  if (widget == nullptr) return name + QStringLiteral(" missing");
  QString text;
  switch (control.kind) {
    case Kind::kText: {
      auto* label = qobject_cast<QLabel*>(widget);
      if (label == nullptr) return name + QStringLiteral(" is not a QLabel");
      if (label->textFormat() != Qt::PlainText) return name + QStringLiteral(" is not plain text");
      text = label->text();
      break;
    }
    case Kind::kButton:
    case Kind::kLink: {
      auto* button = qobject_cast<QPushButton*>(widget);
      if (button == nullptr) return name + QStringLiteral(" is not a QPushButton");
      if ((control.kind == Kind::kLink) != button->isFlat()) {
        return name + QStringLiteral(": only links are flat buttons");
      }
      text = button->text();
      break;
    }
    case Kind::kCheck:
      if (qobject_cast<QCheckBox*>(widget) == nullptr) return name + QStringLiteral(" not a box");
      text = qobject_cast<QCheckBox*>(widget)->text();
      break;
    case Kind::kChoice:  // one of an exclusive choice
      if (qobject_cast<QRadioButton*>(widget) == nullptr)
        return name + QStringLiteral(" no choice");
      text = qobject_cast<QRadioButton*>(widget)->text();
      break;
    case Kind::kEdit:
      if (qobject_cast<QLineEdit*>(widget) == nullptr) return name + QStringLiteral(" no edit");
      break;
    case Kind::kList:
      if (qobject_cast<QTreeWidget*>(widget) == nullptr) return name + QStringLiteral(" no list");
      break;
    case Kind::kProgress:
      if (qobject_cast<QProgressBar*>(widget) == nullptr) return name + QStringLiteral(" no bar");
      break;
    case Kind::kPicture: {
      auto* label = qobject_cast<QLabel*>(widget);
      if (label == nullptr || label->pixmap().isNull()) {
        return name + QStringLiteral(" shows no picture");
      }
      break;
    }
  }
  if (control.text != 0 && text != Text(control.text)) {
    return name + QStringLiteral(" shows \"%1\", not string %2").arg(text).arg(control.text);
  }
  return {};
}

class ResourceDialog : public ::testing::TestWithParam<Dialog> {};

TEST_P(ResourceDialog, LoadsWithItsControlsInPlace) {
  const Dialog& dialog = GetParam();
  QFile file(QStringLiteral(":/dialogs/%1.ui").arg(dialog.id));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << dialog.id;
  QWidget host;
  QUiLoader loader;
  QWidget* form = loader.load(&file, &host);
  ASSERT_NE(form, nullptr) << loader.errorString().toStdString();
  // Layouts place their controls when the form is shown.
  host.show();

  // A plain widget, so that a page or dialog can hold it; white, black text.
  EXPECT_STREQ(form->metaObject()->className(), "QWidget");
  EXPECT_FALSE(form->isWindow());
  EXPECT_TRUE(form->autoFillBackground());
  EXPECT_EQ(form->palette().color(QPalette::Window), QColor(Qt::white));
  EXPECT_EQ(form->palette().color(QPalette::WindowText), QColor(Qt::black));
  switch (dialog.role) {
    case Role::kPage:  // every page fills the same sheet
      EXPECT_EQ(form->size(), QSize(640, 420));
      break;
    case Role::kDialog:  // fits a 640 by 480 screen
      EXPECT_LE(form->width(), 640);
      EXPECT_LE(form->height(), 480);
      break;
    case Role::kView:  // holds the sheet of pages and its tabs
      EXPECT_GT(form->width(), 640);
      EXPECT_GT(form->height(), 420);
      break;
  }
  if (dialog.caption != 0) {
    EXPECT_EQ(form->windowTitle(), Text(dialog.caption));
  } else {
    EXPECT_FALSE(form->windowTitle().isEmpty());
  }

  std::set<int> listed;
  for (const Control& control : dialog.controls) {
    EXPECT_TRUE(listed.insert(control.id).second) << "listed twice: " << control.id;
    const QString problem =
        CheckControl(form->findChild<QWidget*>(ControlName(control.id)), control);
    EXPECT_TRUE(problem.isEmpty()) << dialog.id << ": " << problem.toStdString();
  }

  // Every control of the layout is one the program knows, inside the form,
  // and clear of the others; only a step's pass and fail icons share a place.
  static const QRegularExpression controlName(QStringLiteral("^c(\\d+)$"));
  std::vector<std::pair<QWidget*, QRect>> placed;
  for (QWidget* widget : form->findChildren<QWidget*>()) {
    const QRegularExpressionMatch match = controlName.match(widget->objectName());
    if (!match.hasMatch()) continue;
    EXPECT_TRUE(listed.count(match.captured(1).toInt()) == 1)
        << dialog.id << ": unknown control " << widget->objectName().toStdString();
    const QRect rect(widget->mapTo(form, QPoint(0, 0)), widget->size());
    EXPECT_TRUE(form->rect().contains(rect)) << widget->objectName().toStdString();
    for (const auto& [other, otherRect] : placed) {
      const bool iconPair = rect == otherRect && qobject_cast<QLabel*>(widget) != nullptr &&
                            !qobject_cast<QLabel*>(widget)->pixmap().isNull() &&
                            !qobject_cast<QLabel*>(other)->pixmap().isNull();
      EXPECT_TRUE(iconPair || !rect.intersects(otherRect))
          << dialog.id << ": " << widget->objectName().toStdString() << " overlaps "
          << other->objectName().toStdString();
    }
    placed.emplace_back(widget, rect);
  }
  EXPECT_EQ(placed.size(), listed.size());
}

INSTANTIATE_TEST_SUITE_P(Resources, ResourceDialog, ::testing::ValuesIn(Dialogs()),
                         [](const ::testing::TestParamInfo<Dialog>& param) {
                           return "Dialog" + std::to_string(param.param.id);
                         });

// ---- menu ------------------------------------------------------------------------------

struct MenuEntry {
  QString menu, text, shortcut;
  int command = 0;
};

struct Menu {
  QStringList menus;  // top-level menus, in order
  std::vector<MenuEntry> entries;
  QStringList problems;
};

// Reads the menu file strictly: top-level lines, indented entries
// "text[\tshortcut] = command" and "-" separators.
Menu ReadMenu() {
  Menu menu;
  static const QRegularExpression entry(QStringLiteral("^(.+?)(?:\\\\t(.+))? = (\\d+)$"));
  for (const QByteArray& raw : ReadResource(QStringLiteral(":/menus/128.txt")).split('\n')) {
    const QString line = QString::fromUtf8(raw);
    const QString body = line.trimmed();
    if (body.isEmpty() || body.startsWith(u'#')) continue;
    if (!line.front().isSpace()) {
      menu.menus << body;
      continue;
    }
    if (body == u"-") continue;
    const QRegularExpressionMatch match = entry.match(body);
    if (menu.menus.isEmpty() || !match.hasMatch()) {
      menu.problems << line;
      continue;
    }
    menu.entries.push_back(
        {menu.menus.last(), match.captured(1), match.captured(2), match.captured(3).toInt()});
  }
  return menu;
}

// The letter after "&", or nothing.
QChar Mnemonic(const QString& text) {
  const qsizetype amp = text.indexOf(u'&');
  return amp >= 0 && amp + 1 < text.size() ? text[amp + 1].toLower() : QChar();
}

TEST(ResourceMenu, HoldsEveryCommandOnceWithUsableShortcuts) {
  const Menu menu = ReadMenu();
  EXPECT_TRUE(menu.problems.isEmpty()) << menu.problems.join(u'\n').toStdString();

  const std::multiset<int> expected = {
      ID_VIEW_SELECT_DRIVE, ID_VIEW_IDENTITY,      ID_VIEW_TESTS,       ID_VIEW_FIRMWARE,
      ID_VIEW_SUPPORT,      ID_PRINT_TEST_LOG,     ID_VIEW_HELP,        ID_VIEW_SPLASH,
      ID_APP_ABOUT,         ID_APP_EXIT,           ID_FILE_PRINT_SETUP, ID_FILE_PRINT,
      ID_FILE_PRINT_DIRECT, ID_FILE_PRINT_PREVIEW, ID_HELP_FINDER};
  std::multiset<int> commands;
  QSet<QString> shortcuts;
  // Mnemonics are unique among the menus and within each menu.
  std::map<QString, QSet<QChar>> mnemonics;
  for (const QString& title : menu.menus) {
    EXPECT_FALSE(Mnemonic(title).isNull()) << title.toStdString();
    EXPECT_FALSE(mnemonics[QString()].contains(Mnemonic(title))) << title.toStdString();
    mnemonics[QString()].insert(Mnemonic(title));
  }
  for (const MenuEntry& entry : menu.entries) {
    commands.insert(entry.command);
    EXPECT_FALSE(Text(entry.command).isEmpty()) << entry.command;
    const QChar letter = Mnemonic(entry.text);
    EXPECT_FALSE(letter.isNull()) << entry.text.toStdString();
    EXPECT_FALSE(mnemonics[entry.menu].contains(letter)) << entry.text.toStdString();
    mnemonics[entry.menu].insert(letter);
    if (entry.shortcut.isEmpty()) continue;
    const QKeySequence keys = QKeySequence::fromString(entry.shortcut, QKeySequence::PortableText);
    EXPECT_EQ(keys.count(), 1) << entry.shortcut.toStdString();
    EXPECT_EQ(keys.toString(QKeySequence::PortableText), entry.shortcut);
    EXPECT_FALSE(shortcuts.contains(entry.shortcut)) << entry.shortcut.toStdString();
    shortcuts.insert(entry.shortcut);
  }
  EXPECT_EQ(commands, expected);
  EXPECT_GE(shortcuts.size(), 5);
}

// ---- pictures -----------------------------------------------------------------------------

struct Picture {
  QString path;
  QSize size;  // empty: any size
};

std::vector<Picture> Pictures() {
  std::vector<Picture> pictures = {
      {QStringLiteral(":/icons/128.png"), QSize(256, 256)},
      {QStringLiteral(":/cursors/155.png"), QSize(32, 32)},
      {QStringLiteral(":/cursors/32512.png"), QSize(32, 32)},
      {QStringLiteral(":/bitmaps/136.png"), QSize()},
      {QStringLiteral(":/bitmaps/138.png"), QSize()},
      {QStringLiteral(":/bitmaps/139.png"), QSize()},
      {QStringLiteral(":/bitmaps/147.png"), QSize()},
      {QStringLiteral(":/bitmaps/148.png"), QSize()},
      {QStringLiteral(":/images/pass.png"), QSize(20, 20)},
      {QStringLiteral(":/images/fail.png"), QSize(20, 20)},
  };
  for (int command : {ID_VIEW_SELECT_DRIVE, ID_VIEW_IDENTITY, ID_VIEW_TESTS, ID_VIEW_FIRMWARE,
                      ID_VIEW_SUPPORT, ID_PRINT_TEST_LOG, ID_VIEW_HELP}) {
    pictures.push_back({QStringLiteral(":/toolbar/%1.png").arg(command), QSize(30, 19)});
  }
  for (int tree : {IDB_TREE_DISK, IDB_TREE_TAPE, IDB_TREE_PRINTER, IDB_TREE_ADAPTER,
                   IDB_TREE_OPTICAL, IDB_TREE_CHANGER, IDB_TREE_NO_DEVICE, IDB_TREE_SUPPORTED}) {
    pictures.push_back({QStringLiteral(":/bitmaps/%1.png").arg(tree), QSize(35, 23)});
  }
  return pictures;
}

TEST(ResourcePictures, EveryPictureIsADistinctPngOfItsSize) {
  std::map<QByteArray, QString> seen;
  for (const Picture& picture : Pictures()) {
    const QImage image(picture.path);
    ASSERT_FALSE(image.isNull()) << picture.path.toStdString();
    if (!picture.size.isEmpty()) {
      EXPECT_EQ(image.size(), picture.size) << picture.path.toStdString();
    }
    int drawn = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        drawn += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
      }
    }
    EXPECT_GT(drawn, image.width() * image.height() / 8) << picture.path.toStdString();
    const QByteArray pixels(reinterpret_cast<const char*>(image.constBits()),
                            static_cast<qsizetype>(image.sizeInBytes()));
    const auto [it, added] = seen.emplace(pixels, picture.path);
    EXPECT_TRUE(added) << picture.path.toStdString() << " repeats " << it->second.toStdString();
    // The program takes the first of .svg and .png; no reader for SVG ships.
    QString svg = picture.path;
    svg.replace(QStringLiteral(".png"), QStringLiteral(".svg"));
    EXPECT_FALSE(QFile::exists(svg)) << svg.toStdString();
  }
}

TEST(ResourcePictures, EightLampsFitAlongTheTopOfTheFrontPanel) {
  const QImage panel(QStringLiteral(":/bitmaps/%1.png").arg(IDB_FRONT_PANEL));
  const QImage on(QStringLiteral(":/bitmaps/%1.png").arg(IDB_LAMP_ON));
  const QImage off(QStringLiteral(":/bitmaps/%1.png").arg(IDB_LAMP_OFF));
  ASSERT_FALSE(panel.isNull() || on.isNull() || off.isNull());
  EXPECT_EQ(on.size(), off.size());
  EXPECT_GE(panel.width(), 8 * on.width() + 2);
  EXPECT_GE(panel.height(), on.height() + 1);
  // Lit is brighter green than dark.
  const QColor lit = on.pixelColor(on.width() / 2, on.height() / 2);
  const QColor dark = off.pixelColor(off.width() / 2, off.height() / 2);
  EXPECT_GT(lit.green(), lit.red() + 64);
  EXPECT_GT(lit.value(), dark.value() + 64);
}

TEST(ResourcePictures, CursorsPointAtTheirHotSpot) {
  // Both cursors have their hot spot at (8, 0): the tip of the finger or arrow.
  for (int id : {IDCUR_LINK, IDCUR_ARROW}) {
    const QImage cursor(QStringLiteral(":/cursors/%1.png").arg(id));
    ASSERT_FALSE(cursor.isNull()) << id;
    EXPECT_GE(qAlpha(cursor.pixel(8, 0)), 128) << id;
    for (int x : {0, 3, 13, 31})
      EXPECT_EQ(qAlpha(cursor.pixel(x, 0)), 0) << id << " at " << x;
  }
}

}  // namespace
