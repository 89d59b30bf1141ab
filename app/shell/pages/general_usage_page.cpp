#include "app/shell/pages/general_usage_page.h"

#include <QLabel>

#include "app/shell/pages/page_support.h"
#include "app/shell/resource_library.h"
#include "resources/resource_ids.h"

namespace veltr {
namespace {

using namespace res;

constexpr ControlCaption kCaptions[] = {
    {IDC_USAGE_HEADING, IDS_USAGE_HEADING},
    {IDC_USAGE_COL_LENGTH, IDS_USAGE_COL_LENGTH},
    {IDC_USAGE_COL_CAPACITY, IDS_USAGE_COL_CAPACITY},
    {IDC_USAGE_COL_MARKING, IDS_USAGE_COL_MARKING},
    {IDC_USAGE_COL_TAPE, IDS_USAGE_COL_TAPE},
    {IDC_USAGE_COL_LOADS, IDS_USAGE_COL_LOADS},
    {IDC_USAGE_STAR_NOTE, IDS_USAGE_STAR_NOTE},
    {IDC_USAGE_TITLE, IDS_USAGE_TITLE},
};

// A ControlText carries both its control's identifier and the text, so the view decides where each
// string goes.
void SetControlText(QWidget* form, const ControlText& text) {
  SetItemTextIfChanged(form, text.Control, QString::fromStdString(text.Text));
}

}  // namespace

CGeneralUsage::CGeneralUsage(ShellContext& context, const PageEntry& entry)
    : PropertyPage(context, entry) {}

void CGeneralUsage::OnInitDialog() {
  QWidget* form = PageForm(Window(), DialogId());
  SetItemTexts(form, kCaptions);
  SetBold(form, IDC_USAGE_HEADING);
  SetBold(form, IDC_USAGE_TITLE);
  SetTextColour(form, IDC_USAGE_SUMMARY, QColor::fromRgb(kUsageBlue));
  drivePicture_ = Resources().Bitmap(IDB_DRIVE_PICTURE);
  cartridgePicture_ = Resources().Bitmap(IDB_CARTRIDGE_PICTURE);
  // The labels stay as placeholders: their pixmaps are removed so the pictures do not appear
  // twice, while their rectangles still tell OnPaint where to draw.
  for (int control : {IDC_USAGE_DRIVE_PICTURE, IDC_USAGE_CARTRIDGE_PICTURE}) {
    if (auto* label = FindControlAs<QLabel>(form, control)) label->setPixmap(QPixmap());
  }
  // Created after the bitmaps are loaded, since its paints draw them. The form owns it as its
  // parent.
  canvas_ = new PageCanvas(form, [this](QPainter& painter) { OnPaint(painter); });
}

void CGeneralUsage::OnPaint(QPainter& painter) {
  QWidget* form = PageForm(Window(), DialogId());
  if (form == nullptr) return;
  painter.drawPixmap(ToQRect(FitPictureToRect(ControlRect(form, IDC_USAGE_DRIVE_PICTURE),
                                              drivePicture_.width(), drivePicture_.height())),
                     drivePicture_);
  painter.drawPixmap(
      ToQRect(FitPictureToRect(ControlRect(form, IDC_USAGE_CARTRIDGE_PICTURE),
                               cartridgePicture_.width(), cartridgePicture_.height())),
      cartridgePicture_);

  const UsageView view = ComputeUsageView(context_.State.CurrentDrive, ResourceText);
  const QColor blue = QColor::fromRgb(kUsageBlue);
  const QColor black = form->palette().color(QPalette::WindowText);
  for (const UsageRow& row : view.Rows) {
    for (const ControlText& caption : row.Captions)
      SetControlText(form, caption);
    SetControlText(form, row.Line);
    SetControlText(form, row.Count);
    SetTextColour(form, row.Line.Control, row.Marked ? blue : black);
    SetTextColour(form, row.Count.Control, row.Marked ? blue : black);
  }
  SetControlText(form, view.CleaningLabel);
  SetControlText(form, view.Cleaning);
  SetControlText(form, view.TotalLabel);
  SetControlText(form, view.Total);
  SetControlText(form, view.Summary);
}

}  // namespace veltr
