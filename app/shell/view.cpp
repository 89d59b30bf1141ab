#include "app/shell/view.h"

#include <QApplication>
#include <QGridLayout>
#include <QGuiApplication>
#include <QPointer>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTimer>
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

// Whether |widget| shows once |ancestor| does: neither it nor a widget
// between them was hidden on purpose (a page just made is not shown yet).
bool ShowsWith(const QWidget* widget, const QWidget* ancestor) {
  for (const QWidget* w = widget; w != nullptr && w != ancestor; w = w->parentWidget()) {
    if (w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide)) return false;
  }
  return true;
}

}  // namespace

CVELTRView::CVELTRView(ShellContext& context, QWidget* parent)
    : QWidget(parent), context_(context) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  // The scroll area shows no focus: it is no stop of the Tab key (it still
  // scrolls each control that gets the focus into view).
  scroll_->setFocusPolicy(Qt::NoFocus);
  scroll_->setWidgetResizable(true);
  auto* content = new QWidget;
  sheet_ = new QTabWidget(content);
  sheet_->setDocumentMode(false);
  // The sheet is as large as the largest page, whichever group it shows:
  // the pages not shown at first are measured once the window has been
  // painted (or before another group is shown), since loading them all
  // would hold up the first paint.
  sheet_->installEventFilter(this);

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
  constructing_ = true;
  ShowGroup(PageGroup::kSelection);
  constructing_ = false;
  sheet_->setFixedSize(sheet_->minimumSizeHint());
  context_.State.CurrentPage = res::ID_VIEW_SELECT_DRIVE;
  QApplication::restoreOverrideCursor();
}

CVELTRView::~CVELTRView() {
  for (int slot : shownSlots_)
    if (PropertyPage* page = pages_[static_cast<size_t>(slot)].get()) page->ReleaseWindow();
}

PropertyPage& CVELTRView::Page(int slot) {
  std::unique_ptr<PropertyPage>& page = pages_[static_cast<size_t>(slot)];
  if (page == nullptr) {
    const PageEntry& entry = PageRegistry()[static_cast<size_t>(slot)];
    page = entry.make(context_, entry);
  }
  return *page;
}

QSize CVELTRView::sizeHint() const {
  return sheet_->size();
}

QSize CVELTRView::minimumSizeHint() const {
  return scroll_->minimumSizeHint();
}

PropertyPage* CVELTRView::PageAtTab(int index) const {
  if (index < 0 || index >= static_cast<int>(shownSlots_.size())) return nullptr;
  return &const_cast<CVELTRView*>(this)->Page(shownSlots_[static_cast<size_t>(index)]);
}

bool CVELTRView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == sheet_ && event->type() == QEvent::Paint && !painted_) {
    painted_ = true;
    sheet_->removeEventFilter(this);
    QTimer::singleShot(0, this, [this] {
      SizeForEveryPage();
      if (onFirstPaint) onFirstPaint();
    });
  }
  return QWidget::eventFilter(watched, event);
}

void CVELTRView::SizeForEveryPage() {
  if (sizedForEveryPage_) return;
  sizedForEveryPage_ = true;
  QSize largest = pageSize_;
  for (const PageEntry& entry : PageRegistry()) {
    QWidget probe;
    if (Resources().LoadDialog(entry.dialog, &probe)) largest = largest.expandedTo(probe.size());
  }
  pageSize_ = largest;
  // The pages shown now take the size too.
  for (int index = 0; index < sheet_->count(); ++index) {
    QWidget* host = sheet_->widget(index);
    if (host->minimumSize().expandedTo(pageSize_) == host->minimumSize()) continue;
    host->setMinimumSize(host->minimumSize().expandedTo(pageSize_));
    if (host->maximumSize() != QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX))
      host->setFixedSize(host->minimumSize());
  }
  const QSize before = sheet_->size();
  sheet_->setFixedSize(sheet_->minimumSizeHint());
  if (sheet_->size() != before && onSheetGrown) onSheetGrown();
}

void CVELTRView::ShowGroup(PageGroup group) {
  if (currentGroup_ == group) return;
  if (!constructing_) SizeForEveryPage();
  // The keyboard focus was on a page of the group that goes (or on nothing
  // of the window): it goes on to the page shown next.
  const QWidget* focus = QApplication::focusWidget();
  const bool focusHere =
      !constructing_ && (focus == nullptr ? window()->isActiveWindow() : isAncestorOf(focus));
  {
    const QSignalBlocker blocker(sheet_);
    // Remove the pages from the last one down; their objects stay.
    for (int index = sheet_->count() - 1; index >= 0; --index) {
      QWidget* host = sheet_->widget(index);
      // Only a page that was made has a window to let go; the others stay
      // unmade.
      if (PropertyPage* page =
              pages_[static_cast<size_t>(shownSlots_[static_cast<size_t>(index)])].get())
        page->ReleaseWindow();
      sheet_->removeTab(index);
      // A handler of the page may be on the call stack (work that pumps):
      // the window goes once it has returned.
      host->hide();
      context_.ReleaseWhenIdle([window = QPointer<QWidget>(host)] { delete window.data(); });
    }
    shownSlots_.clear();
    for (int slot : GroupSlots(group)) {
      auto* host = new QWidget;
      host->setMinimumSize(pageSize_);
      sheet_->addTab(host, Resources().String(PageRegistry()[static_cast<size_t>(slot)].caption));
      shownSlots_.push_back(slot);
    }
  }
  lastPageIndex_ = static_cast<int>(shownSlots_.size()) - 1;
  currentGroup_ = group;
  activeTab_ = -1;
  sheet_->setCurrentIndex(0);
  OnTabChanged(0);
  if (focusHere) FocusShownPage();
}

void CVELTRView::FocusShownPage() {
  QWidget* host = sheet_->currentWidget();
  if (host == nullptr) return;
  // The page's first control that takes the focus by Tab, else its tab.
  QWidget* target = sheet_->tabBar();
  const int widgets = static_cast<int>(window()->findChildren<QWidget*>().size());
  QWidget* next = host;
  for (int step = 0; step <= widgets; ++step) {
    next = next->nextInFocusChain();
    if (next == host) break;
    if (host->isAncestorOf(next) && (next->focusPolicy() & Qt::TabFocus) != 0 &&
        ShowsWith(next, host) && next->isEnabled()) {
      target = next;
      break;
    }
  }
  target->setFocus(Qt::OtherFocusReason);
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
