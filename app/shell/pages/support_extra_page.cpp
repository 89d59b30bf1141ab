#include "app/shell/pages/support_extra_page.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QTreeWidget>
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "app/common/string_source.h"
#include "app/drives/output_folder.h"
#include "app/shell/pages/page_support.h"
#include "app/shell/resource_library.h"
#include "app/support/support_statistics.h"
#include "platform/own_file.h"
#include "resources/resource_ids.h"

namespace veltr {
namespace {

using namespace res;

constexpr ControlCaption kCaptions[] = {
    {IDC_TAPELOG_INTRO, IDS_TAPELOG_INTRO},
    {IDC_TAPELOG_STATS_LABEL, IDS_TAPELOG_STATS_LABEL},
    {IDC_TAPELOG_STANDARD, IDS_TAPELOG_STANDARD},
    {IDC_TAPELOG_EXTENDED, IDS_TAPELOG_EXTENDED},
    {IDC_TAPELOG_BROWSE, IDS_TAPELOG_BROWSE},
    {IDC_TAPELOG_SAVE, IDS_TAPELOG_SAVE},
    {IDC_TAPELOG_FILE_LABEL, IDS_TAPELOG_FILE_LABEL},
    {IDC_TAPELOG_OPTIONS_LABEL, IDS_TAPELOG_OPTIONS_LABEL},
    {IDC_TAPELOG_SAVE_HINT, IDS_TAPELOG_SAVE_HINT},
};

// Gives the path in the encoding the file system expects, for the plain C++ functions that take
// file names as bytes.
std::string FileName(const QString& path) {
  return QFile::encodeName(path).toStdString();
}

QString Shown(const QString& path) {
  return QDir::toNativeSeparators(path);
}

// Fills |format| (a string of the table) with |arguments|, one for each %s
// in turn.
QString Formatted(int format, const QStringList& arguments) {
  // The views in fields point into these strings, so values must be complete before fields is
  // built and must live until FillTextFields returns.
  std::vector<std::string> values;
  for (const QString& argument : arguments)
    values.push_back(argument.toStdString());
  const std::vector<std::string_view> fields(values.begin(), values.end());
  return QString::fromStdString(FillTextFields(Resources().String(format).toStdString(), fields));
}

}  // namespace

CSupportExtra::CSupportExtra(ShellContext& context, const PageEntry& entry)
    : PropertyPage(context, entry) {}

// The answer is taken from DriveValid on each call, so it changes as soon as a drive is captured
// or dropped.
bool CSupportExtra::OnSetActive() {
  return context_.State.CurrentDrive.DriveValid != 0;
}

void CSupportExtra::OnInitDialog() {
  context_.State.Selection.ArmAutoScan();
  QWidget* form = PageForm(Window(), DialogId());
  SetItemTexts(form, kCaptions);
  const QString defaultPath = DefaultPath();
  if (!pathSet_) {
    path_ = defaultPath;
    pathSet_ = true;
  }
  // The introduction goes on to say where this session's files are.
  SetItemTextTo(
      form, IDC_TAPELOG_INTRO,
      Resources().String(IDS_TAPELOG_INTRO) + u' ' +
          Resources()
              .String(IDS_TAPELOG_FILES_WHERE)
              .replace(QStringLiteral("{folder}"),
                       Shown(QDir(context_.State.OutputDirectory).absolutePath()))
              .replace(QStringLiteral("{file}"), Shown(QFileInfo(defaultPath).absoluteFilePath())));
  ShowFields();
  FillStatistics(form);

  const auto connectButton = [form](int id, auto handler) {
    if (auto* button = FindControlAs<QAbstractButton>(form, id))
      QObject::connect(button, &QAbstractButton::clicked, button, handler);
  };
  // The two options are one choice of radio buttons: the extended one
  // taken or not is all there is to hold.
  if (auto* extended = FindControlAs<QAbstractButton>(form, IDC_TAPELOG_EXTENDED))
    QObject::connect(extended, &QAbstractButton::toggled, extended,
                     [this](bool checked) { extended_ = checked; });
  connectButton(IDC_TAPELOG_BROWSE, [this] { OnBrowse(); });
  connectButton(IDC_TAPELOG_SAVE, [this] { OnSave(); });
}

QString CSupportExtra::DefaultPath() const {
  // Beside the program when its logfile folder can be written (the build
  // folder), else beside the test log (the work folder or the user's data
  // folder).
  const QString output = QDir(context_.State.OutputDirectory).absolutePath();
  const QString path = QFile::decodeName(QByteArray::fromStdString(
      DefaultTapeLogPath(FileName(context_.State.ProgramDirectory), FileName(output))));
  // The logfile folder there is the program's to make, as the user's own.
  if (!path.startsWith(context_.State.ProgramDirectory))
    (void)platform::MakeOwnFolder(FileName(QFileInfo(path).absolutePath()));
  return path;
}

void CSupportExtra::ReadFields() {
  QWidget* form = PageForm(Window(), DialogId());
  if (auto* edit = FindControlAs<QLineEdit>(form, IDC_TAPELOG_FILE)) path_ = edit->text();
  if (auto* box = FindControlAs<QAbstractButton>(form, IDC_TAPELOG_EXTENDED))
    extended_ = box->isChecked();
}

void CSupportExtra::ShowFields() {
  QWidget* form = PageForm(Window(), DialogId());
  if (auto* edit = FindControlAs<QLineEdit>(form, IDC_TAPELOG_FILE)) edit->setText(path_);
  if (auto* box = FindControlAs<QAbstractButton>(form, IDC_TAPELOG_STANDARD))
    box->setChecked(!extended_);
  if (auto* box = FindControlAs<QAbstractButton>(form, IDC_TAPELOG_EXTENDED))
    box->setChecked(extended_);
}

void CSupportExtra::OnBrowse() {
  QFileDialog dialog(Window());
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  // Choosing a file writes nothing; Save rewrites it later.
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  // The dialog opens in the folder of path_ with its file name filled in. Cancelling leaves path_
  // as it was.
  const QFileInfo held(path_);
  dialog.setDirectory(held.absolutePath());
  dialog.selectFile(held.fileName());
  if (context_.Dialogs.Run(dialog) == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
    path_ = dialog.selectedFiles().constFirst();
  ShowFields();
  if (Window() != nullptr) Window()->update();
}

void CSupportExtra::OnSave() {
  ReadFields();
  AppState& state = context_.State;
  // Not into a folder others can write: there the user's data folder.
  const FileChoice place = ChooseFilePlace(FileName(path_), state.UserDataDirectory);
  const QString path = QFile::decodeName(QByteArray::fromStdString(place.Path));
  // A file that is there already is replaced only when the user says so.
  const QFileInfo existing(path);
  if (existing.exists() && !existing.isDir() &&
      state.Prompts.ShowMessage(
          Formatted(IDS_TAPELOG_REPLACE, {Shown(existing.absoluteFilePath())}).toStdString(),
          std::string(), MB_YESNO | MB_ICONQUESTION) != IDYES) {
    return;
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const DriveLogOutcome outcome =
      RetrieveDriveLog({state.Commands, state.Transport, state.CurrentDrive}, state.Log.LogPath(),
                       place.Path, extended_);
  QApplication::restoreOverrideCursor();
  ReportOutcome(
      outcome, path,
      place.PassedOver.empty()
          ? QString()
          : Formatted(IDS_TAPELOG_ELSEWHERE,
                      {Shown(QFile::decodeName(QByteArray::fromStdString(place.PassedOver)))}));
}

void CSupportExtra::ReportOutcome(const DriveLogOutcome& outcome, const QString& path,
                                  const QString& elsewhere) {
  const QString reason = QString::fromLocal8Bit(outcome.Reason.c_str());
  const QString file = Shown(QFileInfo(path).absoluteFilePath());
  QString text;
  unsigned style = MB_OK | MB_ICONWARNING;
  switch (outcome.Result) {
    case DriveLogResult::kWritten:
      text = Formatted(IDS_TAPELOG_SAVED, {file});
      style = MB_OK | MB_ICONINFORMATION;
      break;
    case DriveLogResult::kNotCreated:
      text = Formatted(IDS_TAPELOG_NOT_CREATED, {file, reason});
      break;
    case DriveLogResult::kNoTestLog: {
      const std::string& log = context_.State.Log.LogPath();
      text = Formatted(IDS_TAPELOG_NO_TEST_LOG,
                       {Shown(QFile::decodeName(QByteArray::fromStdString(
                            log.empty() ? std::string(kTestLogFileName) : log))),
                        reason, file});
      break;
    }
    case DriveLogResult::kWriteFailed:
      text = Formatted(IDS_TAPELOG_WRITE_FAILED, {file, reason});
      break;
    case DriveLogResult::kDriveGaveNothing:
      text = Formatted(IDS_TAPELOG_DRIVE_GAVE_NOTHING, {file});
      break;
    case DriveLogResult::kOwnFile:
      text = Formatted(IDS_TAPELOG_OWN_FILE, {file});
      break;
  }
  if (!elsewhere.isEmpty()) text = elsewhere + QStringLiteral("\n\n") + text;
  (void)context_.State.Prompts.ShowMessage(text.toStdString(), std::string(), style);
}

void CSupportExtra::FillStatistics(QWidget* form) {
  auto* list = FindControlAs<QTreeWidget>(form, IDC_TAPELOG_STATS);
  if (list == nullptr) return;
  const auto columns = StatisticsColumns();
  // Emptied first, so filling the list again replaces the rows and does not add to them.
  list->clear();
  list->setColumnCount(static_cast<int>(columns.size()));
  QStringList captions;
  for (const StatisticsColumn& column : columns)
    captions.append(column.Caption != 0 ? Resources().String(column.Caption) : QString());
  list->setHeaderLabels(captions);
  // A stretched last section would ignore the width set for it at the end of this method.
  list->header()->setStretchLastSection(false);
  list->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  const StatisticsTable table = SupportStatistics(context_.State.CurrentDrive, ResourceText);
  for (const StatisticsRow& row : table) {
    auto* item = new QTreeWidgetItem(list);
    // The cell's index also selects the column's alignment, so a row must not have more cells than
    // StatisticsColumns has entries.
    for (size_t c = 0; c < row.size(); ++c) {
      const int column = static_cast<int>(c);
      item->setText(column, QString::fromStdString(row[c]));
      if (columns[c].AlignRight) item->setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
    }
  }
  // Each column at least as wide as its cells and caption need at the font.
  for (size_t c = 0; c < columns.size(); ++c) {
    const int column = static_cast<int>(c);
    // Fits the column to its contents so that columnWidth gives the needed width. A column with
    // Width 60 whose contents need 85 ends at 85; if they need 40, it ends at 60.
    list->resizeColumnToContents(column);
    list->setColumnWidth(column, std::max(columns[c].Width, list->columnWidth(column)));
  }
}

}  // namespace veltr
