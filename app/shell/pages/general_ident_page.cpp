#include "app/shell/pages/general_ident_page.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QToolTip>
#include <functional>
#include <span>

#include "app/host/host_texts.h"
#include "app/shell/pages/page_support.h"
#include "app/shell/resource_library.h"
#include "resources/resource_ids.h"

namespace veltr {
namespace {

using namespace res;

constexpr ControlCaption kCaptions[] = {
    {IDC_IDENT_GENERATION_LABEL, IDS_IDENT_GENERATION_LABEL},
    {IDC_IDENT_PRODUCT_LABEL, IDS_IDENT_PRODUCT_LABEL},
    {IDC_IDENT_FIRMWARE_LABEL, IDS_IDENT_FIRMWARE_LABEL},
    {IDC_IDENT_SERVO_LABEL, IDS_IDENT_SERVO_LABEL},
    {IDC_IDENT_SERIAL_LABEL, IDS_IDENT_SERIAL_LABEL},
    {IDC_IDENT_SCSI_ID_LABEL, IDS_IDENT_SCSI_ID_LABEL},
    {IDC_IDENT_PANEL_LABEL, IDS_IDENT_PANEL_LABEL},
};

// Shows the page's tooltips over what it draws itself: the tooltip events
// of the layout's controls that have none of their own come to the layout.
class PaintedToolTips final : public QObject {
 public:
  PaintedToolTips(QWidget* form, std::function<QString(const QPoint&)> tipAt)
      : QObject(form), tipAt_(std::move(tipAt)) {
    form->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::ToolTip || watched != parent()) return false;
    auto* help = static_cast<QHelpEvent*>(event);
    const QString tip = tipAt_(help->pos());
    if (tip.isEmpty()) return false;
    QToolTip::showText(help->globalPos(), tip, static_cast<QWidget*>(watched));
    return true;
  }

 private:
  std::function<QString(const QPoint&)> tipAt_;
};

// Clears the picture a layout shows in a rectangle control: the page draws
// it itself.
void ClearPicture(QWidget* form, int controlId) {
  // A null pixmap empties the label but leaves its geometry, which ControlRect still reads to
  // place the painted picture.
  if (auto* label = FindControlAs<QLabel>(form, controlId)) label->setPixmap(QPixmap());
}

}  // namespace

CGeneralIdent::CGeneralIdent(ShellContext& context, const PageEntry& entry)
    : PropertyPage(context, entry) {}

void CGeneralIdent::OnInitDialog() {
  context_.State.Selection.ArmAutoScan();
  QWidget* form = PageForm(Window(), DialogId());
  SetItemTexts(form, kCaptions);
  drivePicture_ = Resources().Bitmap(IDB_DRIVE_PICTURE);
  frontPanel_ = Resources().Bitmap(IDB_FRONT_PANEL);
  lampOn_ = Resources().Bitmap(IDB_LAMP_ON);
  lampOff_ = Resources().Bitmap(IDB_LAMP_OFF);
  ClearPicture(form, IDC_IDENT_PICTURE);
  ClearPicture(form, IDC_IDENT_FRONT_PANEL);
  canvas_ = new PageCanvas(form, [this](QPainter& painter) { OnPaint(painter); });
  // Parented to the form, which it answers the tooltip events of.
  new PaintedToolTips(form, [this](const QPoint& at) { return ToolTipAt(at); });
}

PixelRect CGeneralIdent::PanelRect(QWidget* form) const {
  const PixelRect slot = ControlRect(form, IDC_IDENT_FRONT_PANEL);
  return {slot.Left, slot.Top, slot.Left + frontPanel_.width(), slot.Top + frontPanel_.height()};
}

QString CGeneralIdent::ToolTipAt(const QPoint& position) const {
  QWidget* form = PageForm(Window(), DialogId());
  if (form == nullptr) return {};
  const auto inside = [&](const PixelRect& rect) {
    return position.x() >= rect.Left && position.x() < rect.Right && position.y() >= rect.Top &&
           position.y() < rect.Bottom;
  };
  const PixelRect panel = PanelRect(form);
  if (!inside(panel)) return {};
  const DriveRecord& drive = context_.State.CurrentDrive;
  if (drive.DriveValid != 0) {
    const auto lamps = LampRects(panel, lampOn_.width(), lampOn_.height());
    for (int bit = 0; bit < kLampCount; ++bit) {
      if (!inside(lamps[static_cast<size_t>(bit)])) continue;
      const std::string state =
          ResourceText(LampLit(drive.DiagnosticByte, bit) ? IDS_LAMP_LIT : IDS_LAMP_DARK);
      return QString::fromStdString(FillTextFields(
          ResourceText(IDS_LAMP_TIP), {std::to_string(bit + 1), std::to_string(bit), state}));
    }
  }
  return Resources().String(IDS_PANEL_TIP);
}

void CGeneralIdent::OnPaint(QPainter& painter) {
  QWidget* form = PageForm(Window(), DialogId());
  if (form == nullptr || canvas_ == nullptr) return;
  const DriveRecord& drive = context_.State.CurrentDrive;

  // Everything is drawn off screen first, then copied in one go.
  QPixmap surface(canvas_->size());
  surface.fill(Qt::transparent);
  {
    QPainter offscreen(&surface);
    const PixelRect picture = FitPictureToRect(ControlRect(form, IDC_IDENT_PICTURE),
                                               drivePicture_.width(), drivePicture_.height());
    offscreen.drawPixmap(ToQRect(picture), drivePicture_);
    const PixelRect panel = PanelRect(form);
    offscreen.drawPixmap(panel.Left, panel.Top, frontPanel_);

    if (drive.DriveValid != 0) {
      QApplication::setOverrideCursor(Qt::WaitCursor);
      const auto lamps = LampRects(panel, lampOn_.width(), lampOn_.height());
      for (int bit = 0; bit < kLampCount; ++bit) {
        const PixelRect& lamp = lamps[static_cast<size_t>(bit)];
        offscreen.drawPixmap(lamp.Left, lamp.Top,
                             LampLit(drive.DiagnosticByte, bit) ? lampOn_ : lampOff_);
      }
      texts_ = ReadIdentityTexts(drive);
      if (context_.State.Selection.TakeIdentityReload()) WriteIdentityReport();
      QApplication::restoreOverrideCursor();
    }
  }
  painter.drawPixmap(0, 0, surface);

  SetItemTextIfChanged(form, IDC_IDENT_GENERATION, QString::fromStdString(texts_.Generation));
  SetItemTextIfChanged(form, IDC_IDENT_PRODUCT, QString::fromStdString(texts_.Product));
  SetItemTextIfChanged(form, IDC_IDENT_FIRMWARE, QString::fromStdString(texts_.Firmware));
  SetItemTextIfChanged(form, IDC_IDENT_SCSI_ID, QString::fromStdString(texts_.ScsiId));
  SetItemTextIfChanged(form, IDC_IDENT_SERIAL, QString::fromStdString(texts_.Serial));
  SetItemTextIfChanged(form, IDC_IDENT_SERVO, QString::fromStdString(texts_.Servo));
}

void CGeneralIdent::WriteIdentityReport() {
  AppState& state = context_.State;
  for (const std::string& line : IdentityLogLines(texts_))
    state.Log.AppendLogLine(line);
  // The same host lines go to the log and into HostDescription, so the two agree.
  const std::vector<HostLine> host =
      HostReportLines(HostOf(context_), ResourceText(IDS_NOT_AVAILABLE));
  for (const HostLine& line : host)
    state.Log.AppendLogLine(line.Text);
  WriteHostDescription(std::span<char, kHostDescriptionSize>(state.CurrentDrive.HostDescription),
                       host);
}

}  // namespace veltr
