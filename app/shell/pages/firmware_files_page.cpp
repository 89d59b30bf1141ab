#include "app/shell/pages/firmware_files_page.h"

#include <QColor>
#include <QPushButton>

#include "app/shell/pages/page_support.h"
#include "app/shell/resource_library.h"
#include "resources/resource_ids.h"

namespace veltr {
namespace {

using namespace res;

constexpr ControlCaption kCaptions[] = {
    {IDC_FILES_RELEASE_TEXT, IDS_FILES_RELEASE_TEXT},
    {IDC_FILES_RELEASE_TITLE, IDS_FILES_RELEASE_TITLE},
    {IDC_FILES_DOWNLOAD_TEXT, IDS_FILES_DOWNLOAD_TEXT},
    {IDC_FILES_DOWNLOAD_TITLE, IDS_FILES_DOWNLOAD_TITLE},
    {IDC_FILES_DRIVE_TITLE, IDS_FILES_DRIVE_TITLE},
    {IDC_FILES_PRODUCT_LABEL, IDS_FILES_PRODUCT_LABEL},
    {IDC_FILES_REVISION_LABEL, IDS_FILES_REVISION_LABEL},
};
constexpr int kBoldControls[] = {IDC_FILES_DRIVE_TITLE, IDC_FILES_DOWNLOAD_TITLE,
                                 IDC_FILES_RELEASE_TITLE};
constexpr int kBlueControls[] = {IDC_FILES_DOWNLOAD_LABEL, IDC_FILES_RELEASE_LABEL};
const QColor kBlue(0, 0, 255);

}  // namespace

CFirmwareFiles::CFirmwareFiles(ShellContext& context, const PageEntry& entry)
    : PropertyPage(context, entry) {}

bool CFirmwareFiles::OnSetActive() {
  if (context_.State.Run.TestInProgress != kNothingRunning) return false;
  // The drive as its record has it now (a download changes its revision).
  ShowDrive();
  return true;
}

void CFirmwareFiles::ShowDrive() {
  QWidget* form = PageForm(Window(), DialogId());
  if (form == nullptr) return;
  const DriveRecord& drive = context_.State.CurrentDrive;
  SetItemTextTo(form, IDC_FILES_PRODUCT, QString::fromLatin1(FieldText(drive.DriveProduct)));
  SetItemTextTo(form, IDC_FILES_REVISION, QString::fromLatin1(FieldText(drive.DriveRevision)));
}

void CFirmwareFiles::OnInitDialog() {
  QWidget* form = PageForm(Window(), DialogId());
  SetItemTexts(form, kCaptions);
  ShowDrive();
  for (int control : kBoldControls)
    SetBold(form, control);
  for (int control : kBlueControls)
    SetTextColour(form, control, kBlue);
  const std::pair<int, void (CFirmwareFiles::*)()> links[] = {
      {IDC_FILES_DOWNLOAD_LINK, &CFirmwareFiles::OnDownloadLink},
      {IDC_FILES_RELEASE_LINK, &CFirmwareFiles::OnReleaseNotesLink}};
  for (const auto& [control, handler] : links) {
    auto* link = FindControlAs<QPushButton>(form, control);
    if (link == nullptr) continue;
    link->setCursor(Resources().Cursor(IDCUR_LINK));
    QObject::connect(link, &QPushButton::clicked, link, [this, handler] { (this->*handler)(); });
  }
}

void CFirmwareFiles::OnDownloadLink() {
  (void)context_.Desktop.Open(Resources().String(IDS_FILES_DOWNLOAD_URL));
}

void CFirmwareFiles::OnReleaseNotesLink() {
  (void)context_.Desktop.Open(Resources().String(IDS_FILES_RELEASE_URL));
}

}  // namespace veltr
