#include "app/shell/page_registry.h"

#include <array>

#include "app/shell/pages/connect_page.h"
#include "app/shell/pages/firmware_dnld_page.h"
#include "app/shell/pages/firmware_faq_page.h"
#include "app/shell/pages/firmware_files_page.h"
#include "app/shell/pages/general_computer_page.h"
#include "app/shell/pages/general_ident_page.h"
#include "app/shell/pages/general_usage_page.h"
#include "app/shell/pages/rcheck_page.h"
#include "app/shell/pages/rescan_ident_page.h"
#include "app/shell/pages/rw_page.h"
#include "app/shell/pages/support_extra_page.h"
#include "app/shell/pages/support_page.h"
#include "resources/resource_ids.h"

namespace veltr {
namespace {

using namespace res;
using enum PageGroup;

template <typename Page>
std::unique_ptr<PropertyPage> Make(ShellContext& context, const PageEntry& entry) {
  return std::make_unique<Page>(context, entry);
}

constexpr std::array<PageEntry, kPageCount> kRegistry = {{
    {0, IDD_GENERAL_IDENT, IDS_TAB_GENERAL_IDENT, kIdentity, Make<CGeneralIdent>},
    {1, IDD_GENERAL_USAGE, IDS_TAB_GENERAL_USAGE, kIdentity, Make<CGeneralUsage>},
    {2, IDD_GENERAL_COMPUTER, IDS_TAB_GENERAL_COMPUTER, kIdentity, Make<CGeneralComputer>},
    {3, IDD_TEST_CONNECT, IDS_TAB_TEST_CONNECT, kTests, Make<CTestConnect>},
    {4, IDD_TEST_RW, IDS_TAB_TEST_RW, kTests, Make<CTestRW>},
    {5, IDD_TEST_RCHECK, IDS_TAB_TEST_RCHECK, kTests, Make<CTestRCheck>},
    {6, IDD_FIRMWARE_FAQ, IDS_TAB_FIRMWARE_FAQ, kFirmware, Make<CFirmwareFAQ>},
    {7, IDD_FIRMWARE_FILES, IDS_TAB_FIRMWARE_FILES, kFirmware, Make<CFirmwareFiles>},
    {8, IDD_FIRMWARE_DNLD, IDS_TAB_FIRMWARE_DNLD, kFirmware, Make<CFirmwareDnld>},
    {9, IDD_RESCAN_IDENT, IDS_TAB_RESCAN_IDENT, kSelection, Make<CRescanIdentPg>},
    {10, IDD_SUPPORT, IDS_TAB_SUPPORT, kSupport, Make<CSupport>},
    {11, IDD_SUPPORT_EXTRA, IDS_TAB_SUPPORT_EXTRA, kSupport, Make<CSupportExtra>},
}};

}  // namespace

std::span<const PageEntry, kPageCount> PageRegistry() {
  return kRegistry;
}

std::vector<int> GroupSlots(PageGroup group) {
  std::vector<int> members;
  for (const PageEntry& entry : kRegistry) {
    if (entry.group == group) members.push_back(entry.slot);
  }
  return members;
}

}  // namespace veltr
