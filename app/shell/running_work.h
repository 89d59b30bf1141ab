// Work that keeps the window alive while it runs: a page's handler that runs
// a procedure which pumps the event loop (PumpMessages) or opens a modal
// dialog, so that other events are handled before it returns. While any such
// work runs, the main window refuses navigation and closing (its commands are
// greyed), and page windows the view takes out of the sheet are deleted only
// once the outermost work has returned: nothing deletes a widget whose
// handler is still on the call stack.
//
// A page marks the work for as long as its handler runs it:
//
//   void CTestConnect::OnStart() {
//     RunningWork work(context_);
//     ... run the procedure, which pumps ...
//   }
//
// Marks nest; the navigation comes back when the outermost one ends. Tests
// and downloads also keep TestInProgress set while they run; the mark is
// what every procedure that pumps shares, also those that set no code.
#pragma once

#include "app/shell/shell_context.h"

namespace veltr {

class RunningWork {
 public:
  // Marks work as running and greys the navigation.
  explicit RunningWork(ShellContext& context);
  // Ends the mark; the outermost one releases what waited for it and brings
  // the navigation back.
  ~RunningWork();
  RunningWork(const RunningWork&) = delete;
  RunningWork& operator=(const RunningWork&) = delete;

 private:
  ShellContext& context_;
};

}  // namespace veltr
