#include "app/shell/pages/support_page.h"

#include <algorithm>

#include <QPushButton>
#include <QVBoxLayout>

#include "app/shell/pages/page_support.h"
#include "app/shell/resource_library.h"
#include "resources/resource_ids.h"

namespace veltr {
namespace {

using namespace res;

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

// One section of the page: a title, its explanation, and a blue label
// beside the link, which opens the link's string.
struct LinkSection {
  int Title;
  int Text;
  int Label;
  int Link;
  int Target;
};
constexpr LinkSection kSections[] = {
    {IDC_SUPPORT_WEB_TITLE, IDC_SUPPORT_WEB_TEXT, IDC_SUPPORT_WEB_LABEL, IDC_SUPPORT_WEB_LINK,
     IDS_SUPPORT_WEB_URL},
    {IDC_SUPPORT_DOCS_TITLE, IDC_SUPPORT_DOCS_TEXT, IDC_SUPPORT_DOCS_LABEL, IDC_SUPPORT_DOCS_LINK,
     IDS_SUPPORT_DOCS_URL},
    {IDC_SUPPORT_CONTACT_TITLE, IDC_SUPPORT_CONTACT_TEXT, IDC_SUPPORT_CONTACT_LABEL,
     IDC_SUPPORT_CONTACT_LINK, IDS_SUPPORT_CONTACT_URL},
};

// Spacing of the layout, in pixels.
constexpr int kMargin = 16;
constexpr int kSectionGap = 18;
constexpr int kLinkIndent = 16;

}  // namespace

CSupport::CSupport(ShellContext& context) : PropertyPage(context, IDD_SUPPORT, IDS_TAB_SUPPORT) {}

void CSupport::OnInitDialog() {
  context_.State.Selection.ArmAutoScan();
  QWidget* form = PageForm(Window(), DialogId());
  SetItemTexts(form, kCaptions);

  // The blue labels line up, as wide as the widest at the page's font.
  int labelWidth = 0;
  for (const LinkSection& section : kSections) {
    if (QWidget* label = FindControl(form, section.Label))
      labelWidth = std::max(labelWidth, label->sizeHint().width());
  }
  auto* layout = new QVBoxLayout;
  layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
  for (const LinkSection& section : kSections) {
    if (QWidget* label = FindControl(form, section.Label)) label->setMinimumWidth(labelWidth);
    SetTextColour(form, section.Label, QColor::fromRgb(kSupportBlue));
    if (auto* link = FindControlAs<QPushButton>(form, section.Link)) {
      link->setCursor(Resources().Cursor(IDCUR_LINK));
      const int target = section.Target;
      QObject::connect(link, &QPushButton::clicked, link, [this, target] { OnLink(target); });
    }
    if (section.Title != kSections[0].Title) layout->addSpacing(kSectionGap);
    layout->addWidget(FindControl(form, section.Title));
    layout->addWidget(FindControl(form, section.Text));
    auto* row = new QHBoxLayout;
    row->setContentsMargins(kLinkIndent, 0, 0, 0);
    row->addWidget(FindControl(form, section.Label));
    row->addWidget(FindControl(form, section.Link), 1);
    layout->addLayout(row);
  }
  layout->addStretch(1);
  LayOutWithFont(Window(), form, layout);
}

void CSupport::OnLink(int stringId) {
  (void)context_.Desktop.Open(Resources().String(stringId));
}

}  // namespace veltr
