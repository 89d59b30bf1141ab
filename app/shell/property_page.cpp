/*
 * Builds a page's window from its dialog layout and looks up its caption.
 */
#include "app/shell/property_page.h"

#include "app/shell/resource_library.h"

namespace veltr {

QString PropertyPage::Caption() const {
  return Resources().String(captionId_);
}

bool PropertyPage::CreateWindow(QWidget* host) {
  if (!Resources().LoadDialog(dialogId_, host)) return false;
  // Set first, since OnInitDialog overrides read Window().
  window_ = host;
  OnInitDialog();
  return true;
}

}  // namespace veltr
