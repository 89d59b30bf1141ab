// The firmware questions page, CFirmwareFAQ: four texts of the string table
// that answer common questions about firmware upgrades. It sends no command
// to the drive and shows only while nothing runs.
#pragma once

#include "app/shell/property_page.h"

namespace veltr {

class CFirmwareFAQ final : public PropertyPage {
 public:
  // The page object of its entry of the page registry.
  CFirmwareFAQ(ShellContext& context, const PageEntry& entry);

  // Agrees to show only while TestInProgress is 0.
  bool OnSetActive() override;

 protected:
  // Sets the four texts.
  void OnInitDialog() override;
};

}  // namespace veltr
