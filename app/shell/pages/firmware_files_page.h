// The firmware files page, CFirmwareFiles: the chosen drive's product and
// firmware revision as its record holds them each time the page is shown,
// beside texts of the string table and two links that open the addresses of
// strings 312 and 313 with the desktop's handler. It sends no command to the
// drive and shows only while nothing runs.
#pragma once

#include "app/shell/property_page.h"

namespace veltr {

class CFirmwareFiles final : public PropertyPage {
 public:
  // The page object of its entry of the page registry.
  CFirmwareFiles(ShellContext& context, const PageEntry& entry);

  // Agrees to show only while TestInProgress is 0.
  bool OnSetActive() override;

  // Commands 1149 and 1151: open the address of the link.
  void OnDownloadLink();
  void OnReleaseNotesLink();

 private:
  // The drive's product and revision from CurrentDrive.
  void ShowDrive();

 protected:
  // Sets the texts and the drive's product and revision, colours and bolds
  // the controls, and connects the links.
  void OnInitDialog() override;
};

}  // namespace veltr
