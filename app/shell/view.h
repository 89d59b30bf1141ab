// The main window's view: a tabbed sheet showing one group of property pages
// at a time, over the page objects of the page registry, each made when it
// is first needed and kept as long as the view. The sheet is as large as
// the largest page at the user's font; a view smaller than its sheet (a
// window held to the screen) scrolls.
#pragma once

#include <QScrollArea>
#include <QTabWidget>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "app/shell/navigation.h"
#include "app/shell/page_registry.h"
#include "app/shell/property_page.h"
#include "app/shell/shell_context.h"

namespace veltr {

class CVELTRDoc {
  // A document without data: nothing is loaded or saved.
};

class CVELTRView : public QWidget {
  Q_OBJECT

 public:
  // Creates the sheet and shows the drive selection group.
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
  // The page object of |slot|, made now if it was not needed before.
  PropertyPage& Page(int slot);
  // Whether the page object of |slot| has been made.
  [[nodiscard]] bool PageMade(int slot) const {
    return pages_[static_cast<size_t>(slot)] != nullptr;
  }
  // The page in tab |index| of the sheet now, or null.
  PropertyPage* PageAtTab(int index) const;
  // Measures every page, once, and makes the sheet as large as the largest
  // (done once the window has been painted, or before another group is
  // shown); then calls |onSheetGrown| if the sheet grew.
  void SizeForEveryPage();
  std::function<void()> onSheetGrown;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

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
  bool constructing_ = false;
  bool sizedForEveryPage_ = false;
  QSize pageSize_{0, 0};
};

}  // namespace veltr
