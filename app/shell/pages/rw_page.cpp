#include "app/shell/pages/rw_page.h"

#include "resources/resource_ids.h"

namespace veltr {
namespace {

using namespace res;

constexpr ControlCaption kTexts[] = {
    {IDC_RW_INTRO, IDS_RW_INTRO},
    {IDC_RW_NEEDS, IDS_RW_NEEDS},
    {IDC_RW_HINT, IDS_RW_HINT},
    {IDC_RW_START, IDS_RW_START},
    {IDC_RW_PROGRESS_LABEL, IDS_TEST_PROGRESS},
    {IDC_RW_COUNTER_LABEL, IDS_TAPE_COUNTER_LABEL},
};
constexpr int kRunControls[] = {IDC_RW_PROGRESS_LABEL, IDC_RW_COUNTER_LABEL, IDC_RW_COUNTER,
                                IDC_RW_PASS_BAR, IDC_RW_PASS_FIGURES};

constexpr TapeTestPageControls kControls{
    kReadWriteTestRunning, IDC_RW_START,   kTexts,          kRunControls,
    IDC_RW_COUNTER,        IDC_RW_VERDICT, IDC_RW_PASS_BAR, IDC_RW_PASS_FIGURES,
};

}  // namespace

CTestRW::CTestRW(ShellContext& context, const PageEntry& entry)
    : TapeTestPage(context, entry, kControls), test_(services_, *this) {}

}  // namespace veltr
