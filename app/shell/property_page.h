// One page of the tabbed sheet. The page object lives as long as the view and
// keeps its data; its window exists only while its group is in the sheet (and,
// for a page other than the first of its group, once its tab was first
// chosen). Each time it gets a new window it runs its opening code again.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>

#include "app/shell/navigation.h"
#include "app/shell/shell_context.h"

namespace veltr {

class PropertyPage;

// One page of the sheet in the page registry (page_registry.h): its slot,
// dialog layout, tab caption, group, and the function that makes its
// object.
struct PageEntry {
  int slot;
  int dialog;
  int caption;
  PageGroup group;
  std::unique_ptr<PropertyPage> (*make)(ShellContext& context, const PageEntry& entry);
};

class PropertyPage {
 public:
  // The page of registry entry |entry|.
  PropertyPage(ShellContext& context, const PageEntry& entry)
      : context_(context), dialogId_(entry.dialog), captionId_(entry.caption) {}
  virtual ~PropertyPage() = default;
  PropertyPage(const PropertyPage&) = delete;
  PropertyPage& operator=(const PropertyPage&) = delete;

  int DialogId() const { return dialogId_; }
  int CaptionId() const { return captionId_; }
  // The tab caption from the string table.
  QString Caption() const;
  // The page's window, or null while it has none.
  QWidget* Window() const { return window_; }

  // Builds the page's window inside |host| from its dialog layout and runs
  // OnInitDialog. Returns false when the layout is missing.
  bool CreateWindow(QWidget* host);
  // Forgets the window (its host is being destroyed by the sheet).
  void ReleaseWindow() { window_ = nullptr; }

  // Called when the page is about to become the active tab; false refuses.
  virtual bool OnSetActive() { return true; }

 protected:
  // The page's opening code, each time it gets a new window.
  virtual void OnInitDialog() {}

  ShellContext& context_;

 private:
  int dialogId_;
  int captionId_;
  QPointer<QWidget> window_;
};

}  // namespace veltr
