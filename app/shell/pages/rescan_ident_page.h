// The drive selection page, CRescanIdentPg: the tree of what the bus scan
// found, the message text about the selected entry and the choose-and-log
// button. The page is a thin adapter: the scan, the selection handler and the
// capture are the procedures of app/drives, which work on the page's data
// (tree, profile table, message text); the page draws that data and passes
// its controls' events on. It loads the drive profile table veltr.dat from
// the current directory, or else from beside the program, when it is made,
// and scans the buses by itself the first time the mouse moves over it (and
// again after ArmAutoScan).
#pragma once

#include <QIcon>
#include <QPointer>
#include <memory>
#include <vector>

#include "app/drives/bus_scan.h"
#include "app/drives/capture.h"
#include "app/drives/drive_selection.h"
#include "app/shell/property_page.h"
#include "app/shell/qt_pump.h"
#include "app/shell/resource_strings.h"

class QTreeWidget;

namespace veltr {

class CRescanIdentPg final : public PropertyPage, private SelectionDisplay {
 public:
  // The page object of its entry of the page registry.
  CRescanIdentPg(ShellContext& context, const PageEntry& entry);
  ~CRescanIdentPg() override;

  // Command 1001: scans the buses.
  void OnRescan();
  // Command 1146, and a double click on the tree: captures the selected
  // drive. Returns what happened.
  CaptureResult OnChooseDrive();
  // A change of the tree's selection.
  void OnSelectionChanged();
  // A mouse movement over the page, and a key press on the tree or the
  // keyboard moving the focus to it: runs the scan when AutoScanPending is
  // set, so that a keyboard user finds the drives as a mouse user does.
  void OnMouseMove();
  // Return or Enter on the tree: chooses the selected drive, as a double
  // click does. False when no entry is selected (the key is not used).
  bool OnReturnKey();

  // The page's data and the last scan's counts.
  const SelectionPageState& State() const { return page_; }
  const ScanSummary& LastScan() const { return scan_.LastScan(); }
  // The tree control, or null while the page has no window.
  QTreeWidget* Tree() const;

 protected:
  // Captions, the image list, message text cleared, DriveValid cleared, the
  // mouse pointer moved to (400, 260).
  void OnInitDialog() override;

 private:
  class MouseWatcher;

  // SelectionDisplay.
  void ShowWaitCursor() override;
  void RemoveWaitCursor() override;
  void RedrawNow() override;
  void ShowChooseButton(bool shown) override;
  void RefreshControls() override;
  void ShowTroubleshooting(int captionId) override;
  void PostCommand(int command) override;

  // Draws the tree of the page's data into the tree control.
  void RenderTree();
  // Watches the mouse over the window and all its controls.
  void WatchMouse();

  std::unique_ptr<ResourceStrings> strings_;
  QtMessagePump pump_;
  SelectionPageState page_;
  DiscoveryServices services_;
  BusScan scan_;
  DriveCapture capture_;
  std::vector<QIcon> images_;
  std::unique_ptr<MouseWatcher> watcher_;
  int waitCursors_ = 0;
};

}  // namespace veltr
