/*
 * Answers the main window's questions about commands and pages from constant tables. Every
 * question about a command's state goes through FindRule, so a command without a row in kRules is
 * disabled, can't be marked and isn't a frame command. The caller passes the state in and nothing
 * is stored here, so the functions can be called in any order. A new command needs a row in
 * kRules, and a button for it also needs entries in kToolbar and ToolbarCaption.
 */
#include "app/shell/navigation.h"

#include "resources/resource_ids.h"

namespace veltr {
namespace {

using namespace res;

// Each row's index equals its slot number, and MakePage relies on that when it reads
// PageTable()[4] for slot 4. Keep new rows in slot order.
constexpr std::array<PageSlot, kPageCount> kPages = {{
    {0, IDD_GENERAL_IDENT, IDS_TAB_GENERAL_IDENT, PageGroup::kIdentity},
    {1, IDD_GENERAL_USAGE, IDS_TAB_GENERAL_USAGE, PageGroup::kIdentity},
    {2, IDD_GENERAL_COMPUTER, IDS_TAB_GENERAL_COMPUTER, PageGroup::kIdentity},
    {3, IDD_TEST_CONNECT, IDS_TAB_TEST_CONNECT, PageGroup::kTests},
    {4, IDD_TEST_RW, IDS_TAB_TEST_RW, PageGroup::kTests},
    {5, IDD_TEST_RCHECK, IDS_TAB_TEST_RCHECK, PageGroup::kTests},
    {6, IDD_FIRMWARE_FAQ, IDS_TAB_FIRMWARE_FAQ, PageGroup::kFirmware},
    {7, IDD_FIRMWARE_FILES, IDS_TAB_FIRMWARE_FILES, PageGroup::kFirmware},
    {8, IDD_FIRMWARE_DNLD, IDS_TAB_FIRMWARE_DNLD, PageGroup::kFirmware},
    {9, IDD_RESCAN_IDENT, IDS_TAB_RESCAN_IDENT, PageGroup::kSelection},
    {10, IDD_SUPPORT, IDS_TAB_SUPPORT, PageGroup::kSupport},
    {11, IDD_SUPPORT_EXTRA, IDS_TAB_SUPPORT_EXTRA, PageGroup::kSupport},
}};

// GroupSlots reads these arrays, not the group column of kPages, so moving a page to another group
// means changing both. They have static storage, which keeps the returned spans valid.
constexpr std::array<int, 3> kIdentitySlots = {0, 1, 2};
constexpr std::array<int, 3> kTestSlots = {3, 4, 5};
constexpr std::array<int, 3> kFirmwareSlots = {6, 7, 8};
constexpr std::array<int, 1> kSelectionSlots = {9};
constexpr std::array<int, 2> kSupportSlots = {10, 11};

// The length 7 is also part of ToolbarCommands' return type, so another button changes both.
constexpr std::array<int, 7> kToolbar = {ID_VIEW_SELECT_DRIVE, ID_VIEW_IDENTITY, ID_VIEW_TESTS,
                                         ID_VIEW_FIRMWARE,     ID_VIEW_SUPPORT,  ID_VIEW_HELP,
                                         ID_PRINT_TEST_LOG};

enum class Rule { kIdle, kIdleWithDrive, kAlways };

struct CommandRule {
  int command;
  Rule rule;
  bool marked;  // shows pressed when it is CurrentPage
};

// The order of rows has no effect as long as each command appears once; with a duplicate, the
// first row would win.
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
    {ID_FILE_PRINT_DIRECT, Rule::kAlways, false},
    {ID_FILE_PRINT_PREVIEW, Rule::kAlways, false},
    {ID_HELP_FINDER, Rule::kIdle, false},
};

const CommandRule* FindRule(int command) {
  for (const CommandRule& rule : kRules) {
    if (rule.command == command) return &rule;
  }
  return nullptr;
}

}  // namespace

std::span<const PageSlot, kPageCount> PageTable() {
  return kPages;
}

std::span<const int> GroupSlots(PageGroup group) {
  switch (group) {
    case PageGroup::kIdentity:
      return kIdentitySlots;
    case PageGroup::kTests:
      return kTestSlots;
    case PageGroup::kFirmware:
      return kFirmwareSlots;
    case PageGroup::kSelection:
      return kSelectionSlots;
    case PageGroup::kSupport:
      return kSupportSlots;
  }
  // Reached only by a value outside the enumerators; the caller then gets an empty span.
  return {};
}

bool CommandEnabled(int command, const NavigationState& state) {
  const CommandRule* rule = FindRule(command);
  if (rule == nullptr) return false;
  // Either sign of activity is enough to block. With TestInProgress 0 but WorkRunning true, idle
  // is false, and a chosen drive doesn't help.
  const bool idle = state.TestInProgress == 0 && !state.WorkRunning;
  switch (rule->rule) {
    case Rule::kIdle:
      return idle;
    case Rule::kIdleWithDrive:
      return idle && state.DriveSelected != 0;
    case Rule::kAlways:
      return true;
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
