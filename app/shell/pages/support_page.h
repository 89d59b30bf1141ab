// The support page, CSupport: three links to the maker's support (web site,
// documents, e-mail), each opening a text of the string table with the
// desktop's default handler, with their explanations and blue labels. The
// page can be shown at any time.
#pragma once

#include "app/shell/property_page.h"

namespace veltr {

// The blue of the link labels (red 0, green 0, blue 255).
inline constexpr QRgb kSupportBlue = 0xFF0000FF;

class CSupport final : public PropertyPage {
 public:
  // The page object of its entry of the page registry.
  CSupport(ShellContext& context, const PageEntry& entry);

 protected:
  // Arms the bus scan of the selection page, sets the captions, the link
  // cursor and the blue labels, and lays the controls out with the font.
  void OnInitDialog() override;

 private:
  // Commands 1153, 1155 and 1158: opens the string of the link. The outcome
  // is not looked at; nothing is reported.
  void OnLink(int stringId);
};

}  // namespace veltr
