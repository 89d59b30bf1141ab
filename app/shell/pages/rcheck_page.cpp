#include "app/shell/pages/rcheck_page.h"

#include "resources/resource_ids.h"

namespace veltr {
namespace {

using namespace res;

constexpr ControlCaption kTexts[] = {
    {IDC_RCHECK_INTRO, IDS_RCHECK_INTRO},
    {IDC_RCHECK_NEEDS, IDS_RCHECK_NEEDS},
    {IDC_RCHECK_START, IDS_RCHECK_START},
    {IDC_RCHECK_PROGRESS_LABEL, IDS_RCHECK_PROGRESS},
    {IDC_RCHECK_COUNTER_LABEL, IDS_TAPE_COUNTER_LABEL},
};
constexpr int kRunControls[] = {IDC_RCHECK_PROGRESS_LABEL, IDC_RCHECK_COUNTER_LABEL,
                                IDC_RCHECK_COUNTER, IDC_RCHECK_PASS_BAR, IDC_RCHECK_PASS_FIGURES};

constexpr TapeTestPageControls kControls{
    kReadCheckTestRunning, IDC_RCHECK_START,        kTexts,
    kRunControls,          IDC_RCHECK_COUNTER,      IDC_RCHECK_VERDICT,
    IDC_RCHECK_PASS_BAR,   IDC_RCHECK_PASS_FIGURES,
};

}  // namespace

CTestRCheck::CTestRCheck(ShellContext& context, const PageEntry& entry)
    : TapeTestPage(context, entry, kControls), test_(services_, *this) {}

}  // namespace veltr
