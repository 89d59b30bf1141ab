// The page objects of the sheet, by slot. A slot whose page has no class of
// its own is a plain page on its dialog layout.
#include <memory>

#include "app/shell/navigation.h"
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
#include "app/shell/view.h"

namespace veltr {

std::unique_ptr<PropertyPage> MakePage(int slot, ShellContext& context) {
  switch (slot) {
    case 0:
      return std::make_unique<CGeneralIdent>(context);
    case 1:
      return std::make_unique<CGeneralUsage>(context);
    case 2:
      return std::make_unique<CGeneralComputer>(context);
    case 3:
      return std::make_unique<CTestConnect>(context);
    case 4:
      return std::make_unique<CTestRW>(context);
    case 5:
      return std::make_unique<CTestRCheck>(context);
    case 6:
      return std::make_unique<CFirmwareFAQ>(context);
    case 7:
      return std::make_unique<CFirmwareFiles>(context);
    case 8:
      return std::make_unique<CFirmwareDnld>(context);
    case 9:
      return std::make_unique<CRescanIdentPg>(context);
    case 10:
      return std::make_unique<CSupport>(context);
    case 11:
      return std::make_unique<CSupportExtra>(context);
    default: {
      const PageSlot& entry = PageTable()[static_cast<size_t>(slot)];
      return std::make_unique<PropertyPage>(context, entry.dialog, entry.caption);
    }
  }
}

}  // namespace veltr
