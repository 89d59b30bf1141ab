#include "app/shell/pages/firmware_faq_page.h"

#include "app/shell/pages/page_support.h"
#include "app/shell/resource_library.h"
#include "resources/resource_ids.h"

namespace veltr {
namespace {

using namespace res;

constexpr ControlCaption kCaptions[] = {
    {IDC_FAQ_1, IDS_FAQ_1},
    {IDC_FAQ_2, IDS_FAQ_2},
    {IDC_FAQ_3, IDS_FAQ_3},
    {IDC_FAQ_4, IDS_FAQ_4},
};

}  // namespace

CFirmwareFAQ::CFirmwareFAQ(ShellContext& context, const PageEntry& entry)
    : PropertyPage(context, entry) {}

bool CFirmwareFAQ::OnSetActive() {
  return context_.State.Run.TestInProgress == kNothingRunning;
}

void CFirmwareFAQ::OnInitDialog() {
  SetItemTexts(PageForm(Window(), DialogId()), kCaptions);
}

}  // namespace veltr
