#include "app/shell/navigation.h"

#include "resources/resource_ids.h"

namespace veltr {
namespace {

using namespace res;

// The length 7 is also part of ToolbarCommands' return type, so another button changes both.
constexpr std::array<int, 7> kToolbar = {ID_VIEW_SELECT_DRIVE, ID_VIEW_IDENTITY, ID_VIEW_TESTS,
                                         ID_VIEW_FIRMWARE,     ID_VIEW_SUPPORT,  ID_VIEW_HELP,
                                         ID_PRINT_TEST_LOG};

// Printing directly and the print preview are grey while anything runs, as
// printing with the dialog is: the test log is still being written.
enum class Rule { kIdle, kIdleWithDrive };

struct CommandRule {
  int command;
  Rule rule;
  bool marked;  // shows pressed when it is CurrentPage
};

constexpr CommandRule kRules[] = {
    {ID_VIEW_SELECT_DRIVE, Rule::kIdle, true},
    {ID_VIEW_IDENTITY, Rule::kIdleWithDrive, true},
    {ID_VIEW_TESTS, Rule::kIdleWithDrive, true},
    {ID_VIEW_FIRMWARE, Rule::kIdleWithDrive, true},
    {ID_VIEW_SUPPORT, Rule::kIdle, true},
    {ID_VIEW_HELP, Rule::kIdle, true},
    {ID_PRINT_TEST_LOG, Rule::kIdleWithDrive, true},
    {ID_VIEW_SPLASH, Rule::kIdle, false},
    {ID_APP_ABOUT, Rule::kIdle, false},
    {ID_APP_EXIT, Rule::kIdle, false},
    {ID_FILE_PRINT_SETUP, Rule::kIdle, false},
    {ID_FILE_PRINT, Rule::kIdle, false},
    {ID_FILE_PRINT_DIRECT, Rule::kIdle, false},
    {ID_FILE_PRINT_PREVIEW, Rule::kIdle, false},
    {ID_HELP_FINDER, Rule::kIdle, false},
};

const CommandRule* FindRule(int command) {
  for (const CommandRule& rule : kRules) {
    if (rule.command == command) return &rule;
  }
  return nullptr;
}

}  // namespace

bool CommandEnabled(int command, const NavigationState& state) {
  const CommandRule* rule = FindRule(command);
  if (rule == nullptr) return false;
  const bool idle = state.TestInProgress == 0 && !state.WorkRunning;
  switch (rule->rule) {
    case Rule::kIdle:
      return idle;
    case Rule::kIdleWithDrive:
      return idle && state.DriveSelected != 0;
  }
  return false;
}

DisabledReason WhyDisabled(int command, const NavigationState& state) {
  const CommandRule* rule = FindRule(command);
  if (rule == nullptr || CommandEnabled(command, state)) return DisabledReason::kNone;
  // Busy is tested before the drive, so with a test running and no drive chosen the answer is
  // kBusy. Past this line only a kIdleWithDrive command with DriveSelected 0 can remain, which is
  // why kNeedsDrive needs no test of its own.
  if (state.TestInProgress != 0 || state.WorkRunning) return DisabledReason::kBusy;
  return DisabledReason::kNeedsDrive;
}

bool CommandMarkable(int command) {
  const CommandRule* rule = FindRule(command);
  return rule != nullptr && rule->marked;
}

bool CommandChecked(int command, const NavigationState& state) {
  const CommandRule* rule = FindRule(command);
  // CurrentPage is compared with command ids, not with slot numbers or PageGroup values.
  return rule != nullptr && rule->marked && state.CurrentPage == command;
}

bool IsFrameCommand(int command) {
  return FindRule(command) != nullptr;
}

std::span<const int, 7> ToolbarCommands() {
  return kToolbar;
}

int ToolbarCaption(int command) {
  switch (command) {
    case ID_VIEW_SELECT_DRIVE:
      return IDS_TOOLBAR_SELECT_DRIVE;
    case ID_VIEW_IDENTITY:
      return IDS_TOOLBAR_IDENTITY;
    case ID_VIEW_TESTS:
      return IDS_TOOLBAR_TESTS;
    case ID_VIEW_FIRMWARE:
      return IDS_TOOLBAR_FIRMWARE;
    case ID_VIEW_SUPPORT:
      return IDS_TOOLBAR_SUPPORT;
    case ID_PRINT_TEST_LOG:
      return IDS_TOOLBAR_PRINT;
    case ID_VIEW_HELP:
      return IDS_TOOLBAR_HELP;
    default:
      return 0;
  }
}

}  // namespace veltr
