// The rules of the main window's navigation, free of widgets: which command
// is enabled and which shows pressed in each state. (Which pages form each
// group of the tabbed sheet is the page registry's, page_registry.h.)
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace veltr {

// What the rules look at.
struct NavigationState {
  int32_t TestInProgress = 0;
  int32_t DriveSelected = 0;
  int CurrentPage = 0;
  // A page's handler runs work that pumps (running_work.h): nothing is idle.
  bool WorkRunning = false;
};

// Page groups of the sheet.
enum class PageGroup : int {
  kIdentity = 0,
  kTests = 1,
  kFirmware = 2,
  kSelection = 3,
  kSupport = 4
};
inline constexpr int kPageGroupCount = 5;

// Whether command |command| is enabled in |state|. Unknown commands are
// disabled.
bool CommandEnabled(int command, const NavigationState& state);
// Whether command |command| shows pressed (toolbar) or ticked (menu).
bool CommandChecked(int command, const NavigationState& state);
// Whether |command| is one of the commands the main window handles.
bool IsFrameCommand(int command);
// Whether |command| can show pressed or ticked at all (a group or print
// command); the others are plain commands, never toggles.
bool CommandMarkable(int command);

// Why a command is disabled in a state.
enum class DisabledReason { kNone, kNeedsDrive, kBusy };
// Why |command| is disabled in |state|: kNone when it is enabled (or
// unknown), kBusy while a test, a download or a page's work runs, kNeedsDrive
// when it waits for a chosen drive.
DisabledReason WhyDisabled(int command, const NavigationState& state);

// The toolbar's commands in button order.
std::span<const int, 7> ToolbarCommands();
// The caption string of a toolbar command's button (0 for none).
int ToolbarCaption(int command);

}  // namespace veltr
