#include "app/shell/view.h"

#include <QApplication>
#include <QGridLayout>
#include <QGuiApplication>
#include <QPointer>
#include <QSignalBlocker>
#include <QTabBar>
#include <QVBoxLayout>
#include <algorithm>

#include "app/shell/resource_library.h"
#include "resources/resource_ids.h"

namespace veltr {
namespace {

// The screen on which the sheet sits at the view's top-left corner instead of
// in its middle.
constexpr int kSmallScreenWidth = 640;
constexpr int kSmallScreenHeight = 480;

}  // namespace

CVELTRView::CVELTRView(ShellContext& context, QWidget* parent)
    : QWidget(parent), context_(context) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  for (int slot = 0; slot < kPageCount; ++slot)
    pages_[static_cast<size_t>(slot)] = MakePage(slot, context);

  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  auto* content = new QWidget;
  sheet_ = new QTabWidget(content);
  sheet_->setDocumentMode(false);
  // The sheet is as large as the largest page, whichever group it shows.
  for (auto& page : pages_) {
    QWidget probe;
    if (Resources().LoadDialog(page->DialogId(), &probe))
      pageSize_ = pageSize_.expandedTo(probe.size());
  }

  int width = 0, height = 0;
  topLeft_ = GetScreenSize(&width, &height) == 1 && width == kSmallScreenWidth &&
             height == kSmallScreenHeight;
  auto* layout = new QGridLayout(content);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(sheet_, 0, 0, topLeft_ ? Qt::AlignLeft | Qt::AlignTop : Qt::AlignCenter);
  scroll_->setWidget(content);
  auto* own = new QVBoxLayout(this);
  own->setContentsMargins(0, 0, 0, 0);
  own->addWidget(scroll_);

  connect(sheet_, &QTabWidget::currentChanged, this, &CVELTRView::OnTabChanged);
  ShowGroup(PageGroup::kSelection);
  sheet_->setFixedSize(sheet_->minimumSizeHint());
  context_.State.CurrentPage = res::ID_VIEW_SELECT_DRIVE;
  QApplication::restoreOverrideCursor();
}

CVELTRView::~CVELTRView() {
  for (int slot : shownSlots_)
    Page(slot).ReleaseWindow();
}

QSize CVELTRView::sizeHint() const {
  return sheet_->size();
}

QSize CVELTRView::minimumSizeHint() const {
  return scroll_->minimumSizeHint();
}

PropertyPage* CVELTRView::PageAtTab(int index) const {
  if (index < 0 || index >= static_cast<int>(shownSlots_.size())) return nullptr;
  return pages_[static_cast<size_t>(shownSlots_[static_cast<size_t>(index)])].get();
}

void CVELTRView::ShowGroup(PageGroup group) {
  if (currentGroup_ == group) return;
  {
    const QSignalBlocker blocker(sheet_);
    // Remove the pages from the last one down; their objects stay.
    for (int index = sheet_->count() - 1; index >= 0; --index) {
      QWidget* host = sheet_->widget(index);
      PageAtTab(index)->ReleaseWindow();
      sheet_->removeTab(index);
      // A handler of the page may be on the call stack (work that pumps):
      // the window goes once it has returned.
      host->hide();
      context_.ReleaseWhenIdle([window = QPointer<QWidget>(host)] { delete window.data(); });
    }
    shownSlots_.clear();
    for (int slot : GroupSlots(group)) {
      PropertyPage& page = Page(slot);
      auto* host = new QWidget;
      host->setMinimumSize(pageSize_);
      sheet_->addTab(host, page.Caption());
      shownSlots_.push_back(slot);
    }
  }
  lastPageIndex_ = static_cast<int>(shownSlots_.size()) - 1;
  currentGroup_ = group;
  activeTab_ = -1;
  sheet_->setCurrentIndex(0);
  OnTabChanged(0);
}

void CVELTRView::OnTabChanged(int index) {
  PropertyPage* page = PageAtTab(index);
  if (page == nullptr) return;
  if (!page->OnSetActive() && activeTab_ >= 0) {
    // The page refuses: stay on the tab that was active.
    const QSignalBlocker blocker(sheet_);
    sheet_->setCurrentIndex(activeTab_);
    return;
  }
  activeTab_ = index;
  if (page->Window() == nullptr) page->CreateWindow(sheet_->widget(index));
}

}  // namespace veltr
