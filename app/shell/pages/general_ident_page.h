// The identity page, CGeneralIdent: who the chosen drive is (DDS generation,
// product, firmware and servo revisions, serial number, SCSI ID) with a
// picture of the drive and of its front panel, whose eight lamps mirror the
// drive's DiagnosticByte (each lamp named in its tooltip). After each bus scan its first paint for
// an identified drive writes the drive's identity and a description of the host to the test log,
// and the host texts into the record's HostDescription. It reads CurrentDrive, SelectionFlags and
// TestLog of the program state and sends no command to the drive.
#pragma once

#include <QPixmap>
#include <QPointer>

#include "app/drives/identity_view.h"
#include "app/shell/pages/page_canvas.h"
#include "app/shell/property_page.h"

namespace veltr {

class CGeneralIdent final : public PropertyPage {
 public:
  // The page object of its entry of the page registry.
  CGeneralIdent(ShellContext& context, const PageEntry& entry);

  // The six texts as the page last refreshed them (empty at first).
  const IdentityTexts& Texts() const { return texts_; }

  // One paint of the page onto |painter| (the page's canvas).
  void OnPaint(QPainter& painter);
  // The tooltip at |position| of the page's layout: each lamp's number, bit
  // and state, the panel's own elsewhere on it; empty off the panel.
  QString ToolTipAt(const QPoint& position) const;

 protected:
  // Arms the automatic bus scan, sets the captions, and prepares the
  // pictures.
  void OnInitDialog() override;

 private:
  // Appends the identity and host lines to the test log and writes the host
  // texts into HostDescription.
  void WriteIdentityReport();
  // Where the front panel is drawn in |form|.
  PixelRect PanelRect(QWidget* form) const;

  IdentityTexts texts_;
  QPixmap drivePicture_, frontPanel_, lampOn_, lampOff_;
  QPointer<PageCanvas> canvas_;
};

}  // namespace veltr
