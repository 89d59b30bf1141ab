// The main window: fixed size, a toolbar of captioned buttons that choose the
// page group, the menu, and the view with the tabbed sheet. It carries out
// the navigation and printing commands and greys them by the rules of
// navigation.h.
#pragma once

#include <QMainWindow>
#include <QMap>
#include <QMessageBox>
#include <QPointer>
#include <QPrinter>
#include <QToolBar>
#include <functional>
#include <memory>

#include "app/shell/shell_context.h"
#include "app/shell/view.h"

class QAction;

namespace veltr {

class CMainFrame : public QMainWindow {
  Q_OBJECT

 public:
  // Builds the window, its toolbar, menu and view. Ok() tells whether every
  // part could be made.
  explicit CMainFrame(ShellContext& context);
  ~CMainFrame() override;

  bool Ok() const { return ok_; }
  CVELTRView* View() const { return view_; }
  QToolBar* ToolBar() const { return toolbar_; }
  // The action of command |command| (shared by toolbar and menu), or null.
  QAction* Action(int command) const { return actions_.value(command); }

  // Carries out command |command| (if it is enabled now).
  void OnCommand(int command);
  // Brings the window to the front and refreshes the navigation.
  void InitialUpdateFrame();
  // Greys, enables, presses and ticks every command by the current state.
  void UpdateCommandUi();
  // Fits the window to the sheet, once.
  void FitToSheet();
  // Greys (false) or restores (true) the Close entry: Exit is greyed and the
  // window refuses to close while it is grey.
  void SetCloseEnabled(bool enabled);
  bool CloseEnabled() const { return closeEnabled_; }
  // The notice that says why the window did not close, while it is shown
  // (null otherwise). It waits for nobody: the work goes on beside it, and it
  // goes once nothing keeps the window open any more.
  QMessageBox* CloseRefusal() const {
    return closeRefusal_ != nullptr && closeRefusal_->isVisible() ? closeRefusal_.data() : nullptr;
  }

  // Draws the test log on |printer|: every line, on as many pages as it
  // takes.
  void PrintTestLog(QPrinter& printer);

  // Receives the commands that belong to the application object.
  std::function<void(int)> onApplicationCommand;

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool event(QEvent* event) override;

 private:
  // What the navigation rules look at now.
  NavigationState Navigation() const;
  bool BuildToolBar();
  void BuildMenu();
  QAction* MakeAction(int command);
  void Print(bool withDialog);
  void PrintPreview();
  // Tells the user when there is no test log to print yet; true then.
  bool SaysNothingToPrint();
  void PrintSetup();
  // The printer of the print commands, made when first used.
  QPrinter& Printer();
  void ShowPageGroup(int command, PageGroup group, bool needsDrive);
  // Whether something keeps the window open now: an operation runs, or its
  // Close entry is grey.
  [[nodiscard]] bool MustStayOpen() const;
  // Says why the window did not close (or brings that notice forward).
  void TellWhyNotClosed();
  // Sizes the window to what it wants, as far as the screen has room with
  // its frame, and centres it.
  void PlaceOnScreen();

  ShellContext& context_;
  QToolBar* toolbar_ = nullptr;
  CVELTRView* view_ = nullptr;
  QMap<int, QAction*> actions_;
  std::unique_ptr<QPrinter> printer_;
  bool ok_ = false;
  bool fitted_ = false;
  QSize wanted_;       // the window's size for the whole sheet
  QSize placedFrame_;  // the frame it was placed with
  bool closeEnabled_ = true;
  QPointer<QMessageBox> closeRefusal_;
};

}  // namespace veltr
