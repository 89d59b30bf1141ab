// The page objects of the sheet, by slot. A slot whose page has no class of
// its own yet is a plain page on its dialog layout.
#include <memory>

#include "app/shell/navigation.h"
#include "app/shell/view.h"

namespace veltr {

std::unique_ptr<PropertyPage> MakePage(int slot, ShellContext& context) {
  switch (slot) {
    default: {
      const PageSlot& entry = PageTable()[static_cast<size_t>(slot)];
      return std::make_unique<PropertyPage>(context, entry.dialog, entry.caption);
    }
  }
}

}  // namespace veltr
