// The main window's view: a tabbed sheet showing one group of property pages
// at a time, over the twelve page objects that live as long as the view. The
// sheet is as large as the largest page at the user's font; a view smaller
// than its sheet (a window held to the screen) scrolls.
#pragma once

#include <QScrollArea>
#include <QTabWidget>
#include <QWidget>
#include <array>
#include <memory>
#include <optional>

#include "app/shell/navigation.h"
#include "app/shell/property_page.h"
#include "app/shell/shell_context.h"

namespace veltr {

class CVELTRDoc {
  // A document without data: nothing is loaded or saved.
};

class CVELTRView : public QWidget {
  Q_OBJECT

 public:
  // Creates the twelve pages, the sheet, and shows the drive selection group.
  CVELTRView(ShellContext& context, QWidget* parent = nullptr);
  ~CVELTRView() override;

  // Shows group |group| in the sheet; nothing happens when it is shown now.
  void ShowGroup(PageGroup group);
  std::optional<PageGroup> CurrentGroup() const { return currentGroup_; }
  int LastPageIndex() const { return lastPageIndex_; }

  QTabWidget* Sheet() const { return sheet_; }
  // The whole sheet; the view itself may be smaller and scroll.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  PropertyPage& Page(int slot) { return *pages_[static_cast<size_t>(slot)]; }
  // The page in tab |index| of the sheet now, or null.
  PropertyPage* PageAtTab(int index) const;

 private:
  void OnTabChanged(int index);

  ShellContext& context_;
  std::array<std::unique_ptr<PropertyPage>, kPageCount> pages_;
  QScrollArea* scroll_ = nullptr;
  QTabWidget* sheet_ = nullptr;
  std::vector<int> shownSlots_;
  int lastPageIndex_ = -1;
  int activeTab_ = -1;
  std::optional<PageGroup> currentGroup_;
  bool topLeft_ = false;
  QSize pageSize_{0, 0};
};

// Makes the page object of |slot|.
std::unique_ptr<PropertyPage> MakePage(int slot, ShellContext& context);

}  // namespace veltr
