// What the windows of the shell share: the program's state and the services
// through which they show dialogs, open documents and refresh navigation.
#pragma once

#include <functional>
#include <vector>

#include "app/diagnostics/watchdog.h"
#include "app/drives/raw_access.h"
#include "app/shell/app_state.h"
#include "app/shell/qt_prompts.h"
#include "platform/host_facts.h"

namespace veltr {

struct ShellContext {
  AppState& State;
  DialogRunner& Dialogs;
  DesktopOpener& Desktop;
  // Re-runs the main frame's initial update: brings it to the front and
  // refreshes the navigation (set once the frame exists).
  std::function<void()> RefreshFrame = [] {};
  // Greys and enables the main frame's commands by the current state, and
  // nothing else (set once the frame exists).
  std::function<void()> UpdateNavigation = [] {};
  // Carries out a command of the main window (e.g. after a capture, the
  // identity group). Set once the frame exists.
  std::function<void(int)> PostCommand = [](int) {};
  // The facts of the host computer the pages show; null for the running
  // host's.
  platform::HostFacts* Host = nullptr;

  // Work running now (see running_work.h): how deeply nested, and what waits
  // for the outermost to return.
  int RunningWorkDepth = 0;
  std::vector<std::function<void()>> AfterRunningWork;

  // Whether a page's handler is running work now: navigation is refused.
  bool WorkRunning() const { return RunningWorkDepth > 0; }
  // Runs |release| now when no work runs, else once the outermost work has
  // returned: for deleting widgets whose handlers may be on the call stack.
  void ReleaseWhenIdle(std::function<void()> release) {
    if (WorkRunning()) {
      AfterRunningWork.push_back(std::move(release));
    } else {
      release();
    }
  }

  // Greys (false) or restores (true) the main window's Close entry: while it
  // is grey the window refuses to close. Set once the frame exists.
  std::function<void(bool)> SetCloseEnabled = [](bool) {};
  // Starts the watchdogs of the tape tests (owned by the application).
  WatchdogService* Watchdogs = nullptr;
  // Whether every command may reach the drives: the tests and the firmware
  // download tell the user before a start and after a refusal.
  RawAccessFacts RawAccess = ProcessRawAccessFacts();
};

}  // namespace veltr
