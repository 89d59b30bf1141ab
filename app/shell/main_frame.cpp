#include "app/shell/main_frame.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMenuBar>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinterInfo>
#include <QScreen>
#include <QToolButton>
#include <algorithm>

#include "app/common/string_source.h"
#include "app/shell/navigation.h"
#include "app/shell/print_log.h"
#include "app/shell/resource_library.h"
#include "resources/resource_ids.h"

namespace veltr {
namespace {

constexpr int kMinButtonWidth = 37;
constexpr int kButtonExtraHeight = 25;
constexpr QSize kToolbarImageSize(30, 19);

// The part of a string before its first newline, and the part after it.
QString FirstPart(const QString& text) {
  // Without a newline this is the whole text, while AfterNewline gives an empty one. "Print\nPrint
  // the log" splits into "Print" and "Print the log".
  return text.section(u'\n', 0, 0);
}
QString AfterNewline(const QString& text) {
  const qsizetype newline = text.indexOf(u'\n');
  return newline < 0 ? QString() : text.mid(newline + 1);
}

// Why the window cannot close while |testInProgress| (TestInProgress) runs,
// or other work does.
QString CloseRefusalText(int32_t testInProgress) {
  int test = 0;
  switch (testInProgress) {
    case kConnectionTestRunning:
      test = res::IDS_TAB_TEST_CONNECT;
      break;
    case kReadWriteTestRunning:
      test = res::IDS_TAB_TEST_RW;
      break;
    case kReadCheckTestRunning:
      test = res::IDS_TAB_TEST_RCHECK;
      break;
    case kFirmwareDownloadRunning:
      return Resources().String(res::IDS_CLOSE_DURING_DOWNLOAD);
    default:
      return Resources().String(res::IDS_CLOSE_DURING_WORK);
  }
  return QString::fromStdString(
      FillTextFields(Resources().String(res::IDS_CLOSE_DURING_TEST).toStdString(),
                     {Resources().String(test).toStdString()}));
}

}  // namespace

CMainFrame::CMainFrame(ShellContext& context) : context_(context) {
  setObjectName(QStringLiteral("VELTRMainWindow"));
  QString title = FirstPart(Resources().String(res::IDR_MAINFRAME));
  if (context_.State.Simulated) title += u' ' + Resources().String(res::IDS_SIMULATED_TITLE);
  setWindowTitle(title);
  setWindowIcon(Resources().Icon(res::IDI_PROGRAM));
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  if (!BuildToolBar()) return;
  BuildMenu();
  view_ = new CVELTRView(context_, this);
  setCentralWidget(view_);
  // A sheet that grows once every page is measured takes the window along.
  view_->onSheetGrown = [this] {
    if (!fitted_) return;
    fitted_ = false;
    FitToSheet();
  };
  context_.RefreshFrame = [this] { InitialUpdateFrame(); };
  context_.UpdateNavigation = [this] { UpdateCommandUi(); };
  context_.PostCommand = [this](int command) { OnCommand(command); };
  context_.SetCloseEnabled = [this](bool enabled) { SetCloseEnabled(enabled); };
  UpdateCommandUi();
  ok_ = true;
}

// Empty functions replace the callbacks, so callers need no check. Child widgets such as the view
// are destroyed after this body and can still call them.
CMainFrame::~CMainFrame() {
  context_.RefreshFrame = [] {};
  context_.UpdateNavigation = [] {};
  context_.PostCommand = [](int) {};
  context_.SetCloseEnabled = [](bool) {};
}

QAction* CMainFrame::MakeAction(int command) {
  // The toolbar asks first and the menu later; both get the same action, so one update of its
  // state shows in both places.
  if (QAction* existing = actions_.value(command)) return existing;
  auto* action = new QAction(this);
  // Only group and print commands are toggles; the others draw no check box.
  action->setCheckable(CommandMarkable(command));
  action->setData(command);
  // triggered comes from a user's activation and not from setChecked() or setEnabled(), so
  // UpdateCommandUi can change the marks without running commands.
  connect(action, &QAction::triggered, this, [this, command] { OnCommand(command); });
  actions_.insert(command, action);
  return action;
}

bool CMainFrame::BuildToolBar() {
  toolbar_ = new QToolBar(this);
  toolbar_->setObjectName(QStringLiteral("toolbar"));
  toolbar_->setAllowedAreas(Qt::AllToolBarAreas);
  toolbar_->setMovable(true);
  toolbar_->setFloatable(true);
  toolbar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  toolbar_->setIconSize(kToolbarImageSize);
  addToolBar(Qt::TopToolBarArea, toolbar_);

  // Buttons are as wide as the widest caption (at least 37) and as high as
  // the highest caption plus the room for the picture.
  const QFontMetrics metrics(toolbar_->font());
  int widest = 0, highest = 0;
  for (int command : ToolbarCommands()) {
    const QString caption = Resources().String(ToolbarCaption(command));
    const QSize size = metrics.size(Qt::TextSingleLine, caption);
    widest = std::max(widest, size.width());
    highest = std::max(highest, size.height());
  }
  // Every caption has to be measured before the first button is sized. A widest caption of 52 and
  // a highest of 14 give buttons of 52 by 39; a widest of 30 is raised to 37.
  const QSize buttonSize(std::max(widest, kMinButtonWidth), highest + kButtonExtraHeight);
  for (int command : ToolbarCommands()) {
    QAction* action = MakeAction(command);
    action->setIcon(Resources().ToolbarImage(command));
    action->setIconText(Resources().String(ToolbarCaption(command)));
    action->setToolTip(AfterNewline(Resources().String(command)));
    toolbar_->addAction(action);
    if (auto* button = qobject_cast<QToolButton*>(toolbar_->widgetForAction(action))) {
      button->setObjectName(QStringLiteral("button%1").arg(command));
      button->setMinimumSize(buttonSize);
    }
  }
  return true;
}

void CMainFrame::BuildMenu() {
  for (const MenuEntry& menu : Resources().Menu(res::IDR_MAINFRAME)) {
    QMenu* submenu = menuBar()->addMenu(menu.text);
    // State can change without a call to UpdateCommandUi, so the entries are refreshed each time a
    // menu opens.
    connect(submenu, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandUi);
    for (const MenuEntry& entry : menu.children) {
      if (entry.separator) {
        submenu->addSeparator();
        continue;
      }
      QAction* action = MakeAction(entry.command);
      // This text is for the menu. The toolbar shows the icon text that BuildToolBar set on the
      // same action, which stays as it is.
      action->setText(entry.text);
      if (!entry.shortcut.isEmpty()) action->setShortcut(QKeySequence(entry.shortcut));
      submenu->addAction(action);
    }
  }
}

NavigationState CMainFrame::Navigation() const {
  return NavigationState{context_.State.Run.TestInProgress, context_.State.DriveSelected,
                         context_.State.CurrentPage, context_.WorkRunning()};
}

void CMainFrame::UpdateCommandUi() {
  // Once nothing keeps the window open, the notice that said so has done.
  if (closeRefusal_ != nullptr && closeRefusal_->isVisible() && !MustStayOpen())
    closeRefusal_->close();
  const NavigationState state = Navigation();
  for (auto it = actions_.cbegin(); it != actions_.cend(); ++it) {
    const int command = it.key();
    QAction* action = it.value();
    DisabledReason reason = WhyDisabled(command, state);
    if (command == res::ID_APP_EXIT && !closeEnabled_) reason = DisabledReason::kBusy;
    action->setEnabled(reason == DisabledReason::kNone);
    action->setChecked(CommandChecked(command, state));
    // The tooltip and status line say what the command does and, while it
    // is unavailable, why.
    const QString text = Resources().String(command);
    QString tip = AfterNewline(text), status = FirstPart(text);
    if (reason != DisabledReason::kNone) {
      const QString why = Resources().String(
          reason == DisabledReason::kNeedsDrive ? res::IDS_NEEDS_DRIVE : res::IDS_WHILE_BUSY);
      tip += u'\n' + why;
      status = why;
    }
    action->setToolTip(tip);
    action->setStatusTip(status);
  }
}

// The flag works in two places: it greys the exit command, and closeEvent() refuses to close while
// it is false.
void CMainFrame::SetCloseEnabled(bool enabled) {
  closeEnabled_ = enabled;
  UpdateCommandUi();
}

void CMainFrame::InitialUpdateFrame() {
  raise();
  activateWindow();
  UpdateCommandUi();
}

void CMainFrame::FitToSheet() {
  if (fitted_ || view_ == nullptr) return;
  fitted_ = true;
  // The client area holds the sheet at the user's font; the window takes the
  // size that gives it, as far as the screen has room (the view scrolls
  // what does not fit).
  adjustSize();
  wanted_ = sizeHint();
  PlaceOnScreen();
}

void CMainFrame::PlaceOnScreen() {
  const QScreen* screen = this->screen();
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) {
    setFixedSize(wanted_);
    return;
  }
  // The window with its frame (title bar and borders) lies in the screen's
  // available area; what does not fit scrolls in the view.
  const QRect available = screen->availableGeometry();
  placedFrame_ = frameGeometry().size() - geometry().size();
  const QSize size = wanted_.boundedTo(available.size() - placedFrame_);
  setFixedSize(size);
  QRect placed(QPoint(0, 0), size + placedFrame_);
  placed.moveCenter(available.center());
  move(std::max(placed.left(), available.left()), std::max(placed.top(), available.top()));
}

bool CMainFrame::event(QEvent* event) {
  const bool handled = QMainWindow::event(event);
  // The window manager frames the window only once it is shown: when its
  // frame turns out other than the one the window was placed with, it is
  // placed again.
  switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
      if (fitted_ && frameGeometry().size() - geometry().size() != placedFrame_) PlaceOnScreen();
      break;
    default:
      break;
  }
  return handled;
}

// CurrentPage changes only when the group is really shown. A page that needs a drive is left alone
// without a message while the current drive is not valid.
void CMainFrame::ShowPageGroup(int command, PageGroup group, bool needsDrive) {
  if (needsDrive && context_.State.CurrentDrive.DriveValid == 0) return;
  view_->ShowGroup(group);
  context_.State.CurrentPage = command;
}

void CMainFrame::OnCommand(int command) {
  // Commands also arrive through PostCommand, past the greyed actions, so the state is checked
  // again. Qt flips the mark of a checkable action before it sends triggered; the update restores
  // the mark of a refused command.
  if (!CommandEnabled(command, Navigation())) {
    UpdateCommandUi();
    return;
  }
  switch (command) {
    case res::ID_VIEW_SELECT_DRIVE:
      ShowPageGroup(command, PageGroup::kSelection, false);
      break;
    case res::ID_VIEW_IDENTITY:
      ShowPageGroup(command, PageGroup::kIdentity, true);
      break;
    case res::ID_VIEW_TESTS:
      // The flag is cleared under the same condition on which ShowPageGroup shows the page, and
      // before it does so.
      if (context_.State.CurrentDrive.DriveValid != 0) context_.State.Run.TestInProgress = 0;
      ShowPageGroup(command, PageGroup::kTests, true);
      break;
    case res::ID_VIEW_FIRMWARE:
      ShowPageGroup(command, PageGroup::kFirmware, true);
      break;
    case res::ID_VIEW_SUPPORT:
      ShowPageGroup(command, PageGroup::kSupport, false);
      break;
    case res::ID_PRINT_TEST_LOG:
      // The command becomes the current page although the view keeps showing its present group.
      context_.State.CurrentPage = command;
      Print(true);
      break;
    case res::ID_FILE_PRINT:
      Print(true);
      break;
    case res::ID_FILE_PRINT_DIRECT:
      Print(false);
      break;
    case res::ID_FILE_PRINT_PREVIEW:
      PrintPreview();
      break;
    case res::ID_FILE_PRINT_SETUP:
      PrintSetup();
      break;
    case res::ID_APP_EXIT:
      // close() goes through closeEvent(), which can still refuse, for instance while
      // closeEnabled_ is false.
      close();
      break;
    default:
      // Commands of the application object (About, start-up notice, help).
      if (onApplicationCommand) onApplicationCommand(command);
      break;
  }
  UpdateCommandUi();
}

void CMainFrame::PrintTestLog(QPrinter& printer) {
  QPainter painter;
  if (!painter.begin(&printer)) return;
  const QRect sheet(QPoint(0, 0),
                    printer.pageLayout().paintRectPixels(printer.resolution()).size());
  const QString log = QString::fromStdString(context_.State.Log.LogPath());
  QStringList lines = ReadLogForPrinting(log);
  if (context_.State.Simulated) lines.prepend(Resources().String(res::IDS_SIMULATED_LOG_LINE));
  // Every line is printed, over as many pages as it takes; the foot of each
  // page says where the log and config.bin are.
  qsizetype printed = 0;
  for (;;) {
    QRect page = sheet;
    if (!log.isEmpty()) {
      page =
          DrawFootNote(painter, page,
                       Resources()
                           .String(res::IDS_PRINT_LOG_WHERE)
                           .replace(QStringLiteral("{file}"),
                                    QDir::toNativeSeparators(QFileInfo(log).absoluteFilePath())));
    }
    const int drawn = DrawTestLog(painter, page, lines.mid(printed));
    printed += drawn;
    // (A page without room for one line ends the printing.)
    if (printed >= lines.size() || drawn == 0 || !printer.newPage()) break;
  }
  painter.end();
}

QPrinter& CMainFrame::Printer() {
  // Made when first used: it loads the system's print support.
  if (printer_ == nullptr) printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
  return *printer_;
}

// True means that the user has been told and the caller must stop. An empty path, a missing file,
// something other than a file and a file of 0 bytes all count as nothing to print.
bool CMainFrame::SaysNothingToPrint() {
  const std::string& path = context_.State.Log.LogPath();
  const QFileInfo log(QString::fromStdString(path));
  if (!path.empty() && log.isFile() && log.size() > 0) return false;
  context_.State.Prompts.ShowMessage(Resources().String(res::IDS_NOTHING_TO_PRINT).toStdString(),
                                     std::string(), MB_OK | MB_ICONINFORMATION);
  return true;
}

void CMainFrame::Print(bool withDialog) {
  if (SaysNothingToPrint()) return;
  if (!withDialog && QPrinterInfo::defaultPrinter().isNull()) withDialog = true;
  if (!withDialog) {
    Printer().setPrinterName(QPrinterInfo::defaultPrinter().printerName());
    PrintTestLog(Printer());
    return;
  }
  QPrintDialog dialog(&Printer(), this);
  dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
  if (context_.Dialogs.Run(dialog) == QDialog::Accepted) PrintTestLog(Printer());
}

void CMainFrame::PrintPreview() {
  if (SaysNothingToPrint()) return;
  QPrintPreviewDialog dialog(&Printer(), this);
  connect(&dialog, &QPrintPreviewDialog::paintRequested, this,
          [this](QPrinter* printer) { PrintTestLog(*printer); });
  context_.Dialogs.Run(dialog);
}

void CMainFrame::PrintSetup() {
  QPageSetupDialog dialog(&Printer(), this);
  context_.Dialogs.Run(dialog);
}

bool CMainFrame::MustStayOpen() const {
  return context_.State.Run.TestInProgress != 0 || context_.WorkRunning() || !closeEnabled_;
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  // While an operation runs, or its Close entry is grey, the window stays,
  // and says why.
  if (MustStayOpen()) {
    event->ignore();
    TellWhyNotClosed();
    return;
  }
  QMainWindow::closeEvent(event);
}

void CMainFrame::TellWhyNotClosed() {
  if (closeRefusal_ == nullptr) {
    // Not modal and not waited for: the test goes on beside it, and its own
    // questions come up over it.
    closeRefusal_ =
        new QMessageBox(QMessageBox::Information, Resources().String(res::IDS_PROGRAM_TITLE),
                        QString(), QMessageBox::Ok, this);
    closeRefusal_->setWindowModality(Qt::NonModal);
  }
  closeRefusal_->setText(CloseRefusalText(context_.State.Run.TestInProgress));
  closeRefusal_->show();
  closeRefusal_->raise();
  closeRefusal_->activateWindow();
}

}  // namespace veltr
