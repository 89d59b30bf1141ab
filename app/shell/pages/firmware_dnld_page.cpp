#include "app/shell/pages/firmware_dnld_page.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "app/drives/raw_access.h"
#include "app/shell/pages/page_support.h"
#include "app/shell/qt_pump.h"
#include "app/shell/resource_library.h"
#include "app/shell/resource_strings.h"
#include "app/shell/running_work.h"
#include "resources/resource_ids.h"

namespace veltr {
namespace {

using namespace res;

constexpr ControlCaption kCaptions[] = {
    {IDC_DNLD_BROWSE, IDS_DNLD_BROWSE},
    {IDC_DNLD_START, IDS_DNLD_START},
    {IDC_DNLD_WARNING, IDS_DNLD_WARNING},
    {IDC_DNLD_PROGRESS_LABEL, IDS_DNLD_PROGRESS_LABEL},
    {IDC_DNLD_STATUS_LABEL, IDS_DNLD_STATUS_LABEL},
    {IDC_DNLD_FILE_LABEL, IDS_DNLD_FILE_LABEL},
    {IDC_DNLD_STEP3, IDS_DNLD_STEP3},
    {IDC_DNLD_STEP2, IDS_DNLD_STEP2},
    {IDC_DNLD_STEP1, IDS_DNLD_STEP1},
    {IDC_DNLD_INTRO, IDS_DNLD_INTRO},
};
constexpr char kListFilter[] = "Firmware Files (*.xr)";

// The folder the open-file dialog starts in: the file path itself when it
// is a folder, else the folder that holds it.
QString StartFolder(const QString& filePath) {
  // A folder such as /fw is returned as it is, while /fw/list.xr gives /fw. A path that doesn't
  // exist is not a folder either, so its parent is used.
  const QFileInfo info(filePath);
  return info.isDir() ? info.absoluteFilePath() : info.absolutePath();
}

}  // namespace

CFirmwareDnld::CFirmwareDnld(ShellContext& context, const PageEntry& entry)
    : PropertyPage(context, entry), filePath_(context.State.ProgramDirectory) {
  progress_.SetRange(0, kDownloadProgressEnd);
}

bool CFirmwareDnld::OnSetActive() {
  const int32_t running = context_.State.Run.TestInProgress;
  return running == kNothingRunning || running == kFirmwareDownloadRunning;
}

QWidget* CFirmwareDnld::Form() const {
  return PageForm(Window(), DialogId());
}

void CFirmwareDnld::OnInitDialog() {
  if (filePath_.isEmpty()) filePath_ = context_.State.ProgramDirectory;
  QWidget* form = Form();
  SetItemTexts(form, kCaptions);
  SetBold(form, IDC_DNLD_WARNING);
  if (auto* list = FindControlAs<QTreeWidget>(form, IDC_DNLD_STATUS)) {
    // One column as wide as the list (its layout gives it room for the two
    // rows at the page's font).
    list->setColumnCount(1);
    list->header()->setStretchLastSection(true);
    // Its rows are read, not chosen: it is no stop of the Tab key, where an
    // empty list would show nothing of the focus.
    list->setFocusPolicy(Qt::NoFocus);
  }
  if (auto* browse = FindControlAs<QPushButton>(form, IDC_DNLD_BROWSE)) {
    QObject::connect(browse, &QPushButton::clicked, browse, [this] { OnBrowse(); });
  }
  if (auto* start = FindControlAs<QPushButton>(form, IDC_DNLD_START)) {
    QObject::connect(start, &QPushButton::clicked, start, [this] { (void)OnDownload(); });
  }
  progress_.Attach(FindControlAs<QProgressBar>(form, IDC_DNLD_PROGRESS));
  ShowStatusRows();
  SetBusy(busy_);
  ShowFields();
}

void CFirmwareDnld::OnBrowse() {
  if (busy_) return;
  ShowFields();
  QFileDialog dialog(Window(), QString(), StartFolder(filePath_), QString::fromLatin1(kListFilter));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  if (context_.Dialogs.Run(dialog) == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
    filePath_ = dialog.selectedFiles().constFirst();
  }
  listPath_ = filePath_;
  ShowFields();
  SetBusy(busy_);
  Redraw();
}

bool CFirmwareDnld::ListChosen() const {
  return !listPath_.isEmpty() && QFileInfo(listPath_).isFile();
}

DownloadOutcome CFirmwareDnld::OnDownload() {
  if (busy_ || !ListChosen()) return DownloadOutcome::kCancelled;
  AppState& state = context_.State;
  const ResourceStrings strings;
  // Where the system would refuse the download's commands, the user hears
  // so before anything is sent, and again after a refusal.
  RawAccessAdvice advice(state.Prompts, strings, context_.RawAccess);
  if (!advice.ConfirmBeforeStart(state.Transport, AddressOf(state.CurrentDrive))) {
    return DownloadOutcome::kCancelled;
  }
  // The download pumps the event loop: the window stays open until it ends.
  RunningWork work(context_);
  QtMessagePump pump;
  FirmwareDownload download({state.Transport, state.Commands, state.CurrentDrive, state.Run,
                             state.Clock, pump, state.Prompts, strings, progress_, *this});
  const DownloadOutcome outcome =
      download.DownloadFirmware(QFile::encodeName(listPath_).toStdString());
  if (outcome == DownloadOutcome::kFailed) advice.ReportRefusal(state.Transport);
  LogOutcome(outcome, download.PiecesSent(), download.RevisionAfter());
  return outcome;
}

void CFirmwareDnld::LogOutcome(DownloadOutcome outcome, int pieces,
                               const std::optional<std::string>& revision) {
  AppState& state = context_.State;
  const std::string list = QFile::encodeName(listPath_).toStdString();
  switch (outcome) {
    case DownloadOutcome::kCompleted: {
      // The drive runs other firmware now: every page shows the revision it
      // reported after its restart.
      DriveRecord& drive = state.CurrentDrive;
      if (revision.has_value()) SetFieldText(drive.DriveRevision, *revision);
      state.Log.AppendLogLine("Firmware download complete: " + list + ", " +
                              std::to_string(pieces) + " pieces; drive firmware revision " +
                              std::string(FieldText(drive.DriveRevision)));
      break;
    }
    case DownloadOutcome::kFailed:
      state.Log.AppendLogLine(
          "Firmware download failed: " + list + ": " +
          (statusRows_.isEmpty() ? std::string() : statusRows_.constLast().toStdString()));
      break;
    case DownloadOutcome::kCancelled:
      state.Log.AppendLogLine("Firmware download cancelled: " + list + "; nothing was sent");
      break;
  }
}

void CFirmwareDnld::ClearStatus() {
  statusRows_.clear();
  ShowStatusRows();
}

void CFirmwareDnld::SetStatusRow(int row, const std::string& text) {
  // Rows count from 1. Setting row 2 on an empty list first appends two empty rows and then writes
  // index 1, so row 1 stays blank until it is set. Rows below 1 are ignored.
  if (row < 1) return;
  while (statusRows_.size() < row)
    statusRows_.append(QString());
  statusRows_[row - 1] = QString::fromStdString(text);
  ShowStatusRows();
}

void CFirmwareDnld::ShowStatusRows() {
  auto* list = FindControlAs<QTreeWidget>(Form(), IDC_DNLD_STATUS);
  if (list == nullptr) return;
  // The list is rebuilt whole from statusRows_, which stays the one source of the text. Clearing
  // deletes the old items, and the tree owns the new ones.
  list->clear();
  for (const QString& text : statusRows_)
    list->addTopLevelItem(new QTreeWidgetItem(QStringList{text}));
}

void CFirmwareDnld::SetBusy(bool busy) {
  busy_ = busy;
  if (Window() != nullptr) Window()->setCursor(busy ? Qt::WaitCursor : Qt::ArrowCursor);
  if (QWidget* browse = FindControl(Form(), IDC_DNLD_BROWSE)) browse->setEnabled(!busy);
  // Download waits for a firmware list file to be chosen.
  if (QWidget* start = FindControl(Form(), IDC_DNLD_START))
    start->setEnabled(!busy && ListChosen());
}

void CFirmwareDnld::ShowFields() {
  if (auto* edit = FindControlAs<QLineEdit>(Form(), IDC_DNLD_FILE)) edit->setText(filePath_);
}

void CFirmwareDnld::Redraw() {
  if (Window() != nullptr) Window()->repaint();
}

void CFirmwareDnld::RefreshFrame() {
  context_.RefreshFrame();
}

}  // namespace veltr
