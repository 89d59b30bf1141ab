// What the windows of the shell share: the program's state and the services
// through which they show dialogs, open documents and refresh navigation.
#pragma once

#include <functional>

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
  // Carries out a command of the main window (e.g. after a capture, the
  // identity group). Set once the frame exists.
  std::function<void(int)> PostCommand = [](int) {};
  // The facts of the host computer the pages show; null for the running
  // host's.
  platform::HostFacts* Host = nullptr;
};

}  // namespace veltr
