// The pages of the main window's sheet, in one table: each page's slot,
// dialog layout, tab caption, group, and the function that makes its
// object. A new page is one line of the table (page_registry.cpp) and its
// class. The view makes a page's object when the page is first needed.
#pragma once

#include <span>
#include <vector>

#include "app/shell/navigation.h"
#include "app/shell/property_page.h"

namespace veltr {

inline constexpr int kPageCount = 12;

// The pages in slot order.
std::span<const PageEntry, kPageCount> PageRegistry();
// The slots of |group|, in the order their tabs appear.
std::vector<int> GroupSlots(PageGroup group);

}  // namespace veltr
