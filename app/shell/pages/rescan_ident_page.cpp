#include "app/shell/pages/rescan_ident_page.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include "app/shell/dialogs.h"
#include "app/shell/resource_library.h"
#include "app/shell/running_work.h"
#include "resources/resource_ids.h"

namespace veltr {
namespace {

using namespace res;

// Where the initialisation puts the mouse pointer, in screen coordinates:
// over the page, so that its first movement starts the scan.
constexpr QPoint kPointerStart(400, 260);
const QColor kHintColour(0, 0, 255);
// Each tree item stores two values: its index in page_.Tree.Entries() and the entry's Data. The
// index is what leads from a selected item back to its entry.
constexpr int kEntryIndexRole = Qt::UserRole;
constexpr int kEntryDataRole = Qt::UserRole + 1;

// Whether the window system lets a program place the mouse pointer. Wayland
// does not; the offscreen and minimal platforms have no pointer a user moves.
// There the user's own first movement over the page starts the scan.
bool PointerCanBeMoved() {
  const QString platform = QGuiApplication::platformName();
  return !platform.startsWith(QStringLiteral("wayland")) &&
         platform != QStringLiteral("offscreen") && platform != QStringLiteral("minimal");
}

}  // namespace

// Passes every mouse movement over the watched widgets on to the page, and
// the tree's keys and keyboard focus.
class CRescanIdentPg::MouseWatcher final : public QObject {
 public:
  explicit MouseWatcher(CRescanIdentPg& page) : page_(page) {}
  // Only a Return or Enter that chose a drive is swallowed. All other events go on to their
  // widget, so watching does not disturb normal handling.
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseMove:
        page_.OnMouseMove();
        break;
      case QEvent::KeyPress:
        if (watched == page_.Tree()) {
          const int key = static_cast<QKeyEvent*>(event)->key();
          if ((key == Qt::Key_Return || key == Qt::Key_Enter) && page_.OnReturnKey()) return true;
          // Reached by every other key, and by Return or Enter when no entry is selected; these
          // count as activity that may start the pending scan.
          page_.OnMouseMove();
        }
        break;
      case QEvent::FocusIn:
        // Focus the user moved there, not the window's own at activation.
        if (watched == page_.Tree()) {
          // The cast is valid because a FocusIn event is always a QFocusEvent. Reasons such as
          // ActiveWindowFocusReason are left out, so merely bringing the window to the front does
          // not start a scan.
          const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
          if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
              reason == Qt::ShortcutFocusReason || reason == Qt::MouseFocusReason)
            page_.OnMouseMove();
        }
        break;
      default:
        break;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  CRescanIdentPg& page_;
};

CRescanIdentPg::CRescanIdentPg(ShellContext& context, const PageEntry& entry)
    : PropertyPage(context, entry),
      strings_(std::make_unique<ResourceStrings>()),
      services_{context.State.Transport,
                context.State.Commands,
                context.State.CurrentDrive,
                context.State.DriveSelected,
                context.State.Selection,
                context.State.Log,
                context.State.Prompts,
                *strings_,
                *this,
                pump_},
      scan_(services_, page_),
      capture_(services_, page_),
      watcher_(std::make_unique<MouseWatcher>(*this)) {
  services_.ProgramVersion = [&state = context.State] {
    return state.ProgramVersion.toStdString();
  };
  services_.OutputFolder = QFile::encodeName(context.State.OutputDirectory).toStdString();
  services_.PassedOverFolder = context.State.OutputFolderPassedOver;
  page_.ProfileFile =
      ChooseProfileFile(QFile::encodeName(context.State.ProgramDirectory).toStdString());
  page_.Profiles = DriveProfiles(page_.ProfileFile.Path);
  (void)page_.Profiles.LoadProfiles();
}

CRescanIdentPg::~CRescanIdentPg() = default;

QTreeWidget* CRescanIdentPg::Tree() const {
  return FindControlAs<QTreeWidget>(Window(), IDC_DRIVE_TREE);
}

void CRescanIdentPg::OnInitDialog() {
  QWidget* window = Window();
  SetItemText(window, IDC_SELECT_INTRO, IDS_SELECT_INTRO);
  SetItemText(window, IDC_RESCAN, IDS_SELECT_RESCAN);
  SetItemText(window, IDC_SELECT_HINT, IDS_SELECT_HINT);
  SetItemText(window, IDC_SELECT_DETAILS_LABEL, IDS_SELECT_DETAILS_LABEL);
  SetItemText(window, IDC_CHOOSE_DRIVE, IDS_BUTTON_OK);
  if (QWidget* hint = FindControl(window, IDC_SELECT_HINT)) {
    QPalette palette = hint->palette();
    palette.setColor(QPalette::WindowText, kHintColour);
    hint->setPalette(palette);
  }

  // The icons stay with the page object, so a window made again reuses them. Their order follows
  // kTreeImageBitmaps, and an entry's Image is an index into this list.
  if (images_.empty()) {
    for (int bitmap : kTreeImageBitmaps) {
      images_.emplace_back(Resources().Bitmap(bitmap, QSize(kTreeImageWidth, kTreeImageHeight)));
    }
  }
  // The connections end with the page object (the watcher is its own), so a
  // control that outlives the page calls nothing.
  QObject* context = watcher_.get();
  if (QTreeWidget* tree = Tree()) {
    tree->setIconSize(QSize(kTreeImageWidth, kTreeImageHeight));
    // The entries pad vendor, product and revision with blanks to their
    // fields' widths: a fixed-pitch font lines them up.
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // pointSizeF is -1 for a font whose size was set in pixels; the fixed font then keeps its own
    // size.
    if (tree->font().pointSizeF() > 0) fixed.setPointSizeF(tree->font().pointSizeF());
    tree->setFont(fixed);
    QObject::connect(tree, &QTreeWidget::itemSelectionChanged, context,
                     [this] { OnSelectionChanged(); });
    QObject::connect(tree, &QTreeWidget::itemDoubleClicked, context,
                     [this](QTreeWidgetItem*, int) { (void)OnChooseDrive(); });
  }
  if (auto* rescan = FindControlAs<QPushButton>(window, IDC_RESCAN)) {
    QObject::connect(rescan, &QPushButton::clicked, context, [this] { OnRescan(); });
  }
  if (auto* choose = FindControlAs<QPushButton>(window, IDC_CHOOSE_DRIVE)) {
    QObject::connect(choose, &QPushButton::clicked, context, [this] { (void)OnChooseDrive(); });
  }

  // The page's data outlives its window: draw what the last scan found.
  RenderTree();
  // The tree's contents survive, but the choice does not: with no entry selected and the message
  // empty, a new window starts without a drive to choose. RefreshControls comes after the clearing
  // so that the message control shows the empty text.
  ShowChooseButton(false);
  page_.Tree.SelectEntry(std::nullopt);
  page_.MessageText.clear();
  RefreshControls();
  context_.State.CurrentDrive.DriveValid = 0;
  WatchMouse();
  // Comes after WatchMouse, so that the movement caused by placing the pointer already finds the
  // filter installed.
  if (PointerCanBeMoved()) QCursor::setPos(kPointerStart);
}

void CRescanIdentPg::WatchMouse() {
  QWidget* window = Window();
  if (window == nullptr) return;
  // Without tracking, Qt reports mouse movement only while a button is held. Every child needs it
  // too, as the widget under the pointer is the one that gets the event. Children added after this
  // call are not watched.
  window->setMouseTracking(true);
  window->installEventFilter(watcher_.get());
  for (QWidget* child : window->findChildren<QWidget*>()) {
    child->setMouseTracking(true);
    child->installEventFilter(watcher_.get());
  }
}

void CRescanIdentPg::OnMouseMove() {
  SelectionFlags& flags = context_.State.Selection;
  if (flags.AutoScanPending == 0) return;
  // Cleared before the scan, not after it: the scan may run nested event loops, and another mouse
  // movement arriving there would otherwise start a second scan inside the first.
  flags.AutoScanPending = 0;
  OnRescan();
}

void CRescanIdentPg::OnRescan() {
  // The scan opens modal dialogs, whose loops run other events.
  RunningWork work(context_);
  scan_.ScanBuses();
  RenderTree();
  // DriveSelected was cleared: the navigation follows.
  context_.RefreshFrame();
}

bool CRescanIdentPg::OnReturnKey() {
  QTreeWidget* tree = Tree();
  if (tree == nullptr || tree->selectedItems().isEmpty()) return false;
  (void)OnChooseDrive();
  return true;
}

CaptureResult CRescanIdentPg::OnChooseDrive() {
  // The capture pumps: a click queued meanwhile must not switch groups
  // under it.
  RunningWork work(context_);
  const CaptureResult result = capture_.CaptureDrive();
  // Any other result leaves the frame as it is.
  if (result == CaptureResult::kCaptured) context_.RefreshFrame();
  return result;
}

void CRescanIdentPg::OnSelectionChanged() {
  QTreeWidget* tree = Tree();
  std::optional<size_t> index;
  if (tree != nullptr) {
    const QList<QTreeWidgetItem*> selected = tree->selectedItems();
    if (!selected.isEmpty()) {
      // Only the first selected item counts. With nothing selected, index stays empty and the
      // page's selection is cleared as well.
      index = static_cast<size_t>(selected.front()->data(0, kEntryIndexRole).toULongLong());
    }
  }
  page_.Tree.SelectEntry(index);
  ShowSelectedEntry(services_, page_);
}

void CRescanIdentPg::RenderTree() {
  QTreeWidget* tree = Tree();
  if (tree == nullptr) return;
  // Clearing the control can change its selection; with signals blocked, that does not reach
  // OnSelectionChanged and overwrite the selection held in page_.Tree.
  const QSignalBlocker blocker(tree);
  tree->clear();
  const std::vector<TreeEntry>& entries = page_.Tree.Entries();
  std::vector<QTreeWidgetItem*> items;
  items.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    const TreeEntry& entry = entries[i];
    // A parent is accepted only if its item already exists: entry 2 with Parent 0 goes under
    // items[0], while entry 2 with Parent 5, or with no parent, becomes a top-level item.
    QTreeWidgetItem* parent =
        entry.Parent.has_value() && *entry.Parent < i ? items[*entry.Parent] : nullptr;
    auto* item = parent != nullptr ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
    item->setText(0, QString::fromStdString(entry.Text));
    // An image number below 0 or past the end of images_ leaves the item without an icon.
    if (entry.Image >= 0 && static_cast<size_t>(entry.Image) < images_.size()) {
      item->setIcon(0, images_[static_cast<size_t>(entry.Image)]);
    }
    if (entry.Bold) {
      QFont font = tree->font();
      font.setBold(true);
      item->setFont(0, font);
    }
    item->setData(0, kEntryIndexRole, static_cast<qulonglong>(i));
    item->setData(0, kEntryDataRole, entry.Data);
    items.push_back(item);
  }
  // A second pass, so that each item has all its children before it is expanded.
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].Expanded) items[i]->setExpanded(true);
  }
}

void CRescanIdentPg::ShowWaitCursor() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Qt keeps override cursors on a stack shared by the whole application. The count lets
  // RemoveWaitCursor take off only what this page put on: after two shows, a third removal does
  // nothing.
  ++waitCursors_;
}

void CRescanIdentPg::RemoveWaitCursor() {
  if (waitCursors_ == 0) return;
  --waitCursors_;
  QApplication::restoreOverrideCursor();
}

void CRescanIdentPg::RedrawNow() {
  RenderTree();
  // repaint draws at once, whereas update would wait for the event loop, which a running scan may
  // not reach for some time.
  if (QWidget* window = Window()) window->repaint();
}

void CRescanIdentPg::ShowChooseButton(bool shown) {
  if (QWidget* button = FindControl(Window(), IDC_CHOOSE_DRIVE)) button->setVisible(shown);
}

void CRescanIdentPg::RefreshControls() {
  SetItemTextTo(Window(), IDC_DRIVE_MESSAGE, QString::fromStdString(page_.MessageText));
}

void CRescanIdentPg::ShowTroubleshooting(int captionId) {
  TroubleshootDialog dialog(Window());
  dialog.SetCaption(captionId);
  context_.Dialogs.Run(dialog);
}

void CRescanIdentPg::PostCommand(int command) {
  ShellContext& context = context_;
  // The command runs later from the event loop, not inside the procedure that posts it. With
  // watcher_ as the timer's context, a command still waiting when the page object is destroyed is
  // dropped.
  QTimer::singleShot(0, watcher_.get(), [&context, command] { context.PostCommand(command); });
}

}  // namespace veltr
