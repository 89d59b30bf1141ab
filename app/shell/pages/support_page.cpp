#include "app/shell/pages/support_page.h"

#include <QPushButton>

#include "app/shell/pages/page_support.h"
#include "app/shell/resource_library.h"
#include "resources/resource_ids.h"

namespace veltr {
namespace {

using namespace res;

// Each link button shows the same string that kSections opens for it, so the two tables must agree
// on the id.
constexpr ControlCaption kCaptions[] = {
    {IDC_SUPPORT_WEB_TITLE, IDS_SUPPORT_WEB_TITLE},
    {IDC_SUPPORT_WEB_TEXT, IDS_SUPPORT_WEB_TEXT},
    {IDC_SUPPORT_WEB_LINK, IDS_SUPPORT_WEB_URL},
    {IDC_SUPPORT_DOCS_TITLE, IDS_SUPPORT_DOCS_TITLE},
    {IDC_SUPPORT_DOCS_TEXT, IDS_SUPPORT_DOCS_TEXT},
    {IDC_SUPPORT_DOCS_LINK, IDS_SUPPORT_DOCS_URL},
    {IDC_SUPPORT_CONTACT_TITLE, IDS_SUPPORT_CONTACT_TITLE},
    {IDC_SUPPORT_CONTACT_TEXT, IDS_SUPPORT_CONTACT_TEXT},
    {IDC_SUPPORT_CONTACT_LINK, IDS_SUPPORT_CONTACT_URL},
};

// The blue label beside each link, and the string the link opens.
struct LinkSection {
  int Label;
  int Link;
  int Target;
};
constexpr LinkSection kSections[] = {
    {IDC_SUPPORT_WEB_LABEL, IDC_SUPPORT_WEB_LINK, IDS_SUPPORT_WEB_URL},
    {IDC_SUPPORT_DOCS_LABEL, IDC_SUPPORT_DOCS_LINK, IDS_SUPPORT_DOCS_URL},
    {IDC_SUPPORT_CONTACT_LABEL, IDC_SUPPORT_CONTACT_LINK, IDS_SUPPORT_CONTACT_URL},
};

}  // namespace

CSupport::CSupport(ShellContext& context, const PageEntry& entry) : PropertyPage(context, entry) {}

void CSupport::OnInitDialog() {
  context_.State.Selection.ArmAutoScan();
  QWidget* form = PageForm(Window(), DialogId());
  SetItemTexts(form, kCaptions);
  for (const LinkSection& section : kSections) {
    SetTextColour(form, section.Label, QColor::fromRgb(kSupportBlue));
    if (auto* link = FindControlAs<QPushButton>(form, section.Link)) {
      link->setCursor(Resources().Cursor(IDCUR_LINK));
      // The handler keeps its own copy of the id, and naming the link as context ends the
      // connection when the button is destroyed.
      const int target = section.Target;
      QObject::connect(link, &QPushButton::clicked, link, [this, target] { OnLink(target); });
    }
  }
}

void CSupport::OnLink(int stringId) {
  (void)context_.Desktop.Open(Resources().String(stringId));
}

}  // namespace veltr
