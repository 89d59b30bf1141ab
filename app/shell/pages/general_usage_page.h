// The usage page, CGeneralUsage: one row per tape type the drive's model
// supports, with the drive's count of loads of that type (the drive's own
// type marked with " *" and drawn blue), the total, and a summary line that
// names the drive's own tape type; beside them pictures of the drive and of
// a cartridge. It reads CurrentDrive only.
#pragma once

#include <QPixmap>
#include <QPointer>

#include "app/drives/identity_view.h"
#include "app/shell/pages/page_canvas.h"
#include "app/shell/property_page.h"

namespace veltr {

// The blue of the summary line and of the drive's own row.
inline constexpr QRgb kUsageBlue = 0xFF0000FF;

class CGeneralUsage final : public PropertyPage {
 public:
  // The page object of its entry of the page registry.
  CGeneralUsage(ShellContext& context, const PageEntry& entry);

  // One paint of the page onto |painter| (the page's canvas).
  void OnPaint(QPainter& painter);

 protected:
  // Sets the column captions and the emphasis of the heading, title and
  // summary.
  void OnInitDialog() override;

 private:
  QPixmap drivePicture_, cartridgePicture_;
  QPointer<PageCanvas> canvas_;
};

}  // namespace veltr
