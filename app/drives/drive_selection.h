// What the drive discovery procedures share: the selection page's own data
// (its tree, its profile table and its message text), the program-wide values
// they read and write, and the page's display, which they ask to redraw,
// reveal the choose button, show dialogs and post commands. The procedures
// (BusScan, DriveCapture, ShowSelectedEntry) are plain C++; the page renders
// what they leave in SelectionPageState.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/common/drive_record.h"
#include "app/common/message_pump.h"
#include "app/common/string_source.h"
#include "app/common/user_prompts.h"
#include "app/drives/drive_profiles.h"
#include "app/drives/drive_tree.h"
#include "app/drives/raw_access.h"
#include "app/drives/selection_flags.h"
#include "app/drives/templog.h"
#include "app/scsi/scsi_transport.h"
#include "app/scsi/tape_commands.h"

namespace veltr {

// The selection page as the procedures see it.
class SelectionDisplay {
 public:
  virtual ~SelectionDisplay() = default;
  // Shows the wait cursor until RemoveWaitCursor.
  virtual void ShowWaitCursor() = 0;
  virtual void RemoveWaitCursor() = 0;
  // Draws the tree and the page at once (the scan does not pump).
  virtual void RedrawNow() = 0;
  // Shows or hides the choose-and-log button (control 1146).
  virtual void ShowChooseButton(bool shown) = 0;
  // Sets the page's controls from its data: the message text.
  virtual void RefreshControls() = 0;
  // Shows the troubleshooting dialog modally with caption string |captionId|.
  virtual void ShowTroubleshooting(int captionId) = 0;
  // Posts command |command| to the page's window; it is carried out once
  // the current handler has returned.
  virtual void PostCommand(int command) = 0;
};

// A selection page without a window (the command line, tools): it draws
// nothing, and counts the troubleshooting dialogs it was asked to show.
class QuietSelectionDisplay : public SelectionDisplay {
 public:
  void ShowWaitCursor() override {}
  void RemoveWaitCursor() override {}
  void RedrawNow() override {}
  void ShowChooseButton(bool) override {}
  void RefreshControls() override {}
  void ShowTroubleshooting(int) override { ++TroubleshootingShown; }
  void PostCommand(int) override {}

  int TroubleshootingShown = 0;
};

// The selection page's own data.
struct SelectionPageState {
  DriveTree Tree;
  DriveProfiles Profiles;
  // Shown in control 1007.
  std::string MessageText;
  // How the profile file was chosen: a veltr.dat passed over is told at the
  // next scan, once.
  ProfileFileChoice ProfileFile;
  // Why each device of the last scan that is not a supported drive is not,
  // by DeviceKey of its address: the message shows it when it is selected.
  std::map<uint32_t, std::string> NotSupportedWhy;
};

// The key of a device's address in SelectionPageState::NotSupportedWhy.
[[nodiscard]] constexpr uint32_t DeviceKey(const DriveAddress& address) {
  return uint32_t{address.Port} << 16 | uint32_t{address.Target} << 8 | address.Lun;
}

// Returns the local time now.
[[nodiscard]] std::tm LocalTimeNow();
// Returns the group names that own the SCSI device nodes of the system
// (/dev/sg* and /dev/nst*), sorted, each once; empty when there are none.
[[nodiscard]] std::vector<std::string> DeviceNodeGroups();
// The same for the nodes sg<n> and nst<n> in |folder|; a group without a
// name is given by its number.
[[nodiscard]] std::vector<std::string> DeviceNodeGroupsIn(const std::string& folder);

// The program-wide values and services of the procedures; all references
// must outlive the procedures that hold them.
struct DiscoveryServices {
  ScsiTransport& Transport;  // TransferBuffer, the adapter and port requests
  TapeCommands& Commands;    // the command set on CurrentDrive; InquiryVendor, ...
  DriveRecord& CurrentDrive;
  int32_t& DriveSelected;
  SelectionFlags& Selection;
  TestLog& Log;
  UserPrompts& Prompts;
  const StringSource& Strings;
  SelectionDisplay& Display;
  MessagePump& Pump;
  // The program's name as its user knows it and its version text, for the
  // first line of the test log.
  std::string ProgramName = "VELTR";
  std::function<std::string()> ProgramVersion = [] { return std::string(); };
  // Where the capture writes templog.txt and config.bin, ending in '/'
  // (ChooseOutputFolder); "./" is the current directory; empty: no files
  // (the test log is kept in memory, config.bin is not written).
  std::string OutputFolder = "./";
  // The current directory when ChooseOutputFolder passed it over
  // (OutputFolderChoice::PassedOver): the next capture tells the user once.
  std::string PassedOverFolder;
  // The local time, for the first line of the test log.
  std::function<std::tm()> LocalTime = LocalTimeNow;
  // A capture of the drive the output folder's config.bin names (its
  // address, vendor, product and serial number) goes on with the test log
  // there instead of starting a new one (a support log saved after a test
  // keeps the test's lines).
  bool ContinueLogOfSameDrive = false;
  // The groups that own the device nodes, named when the devices may not be
  // opened.
  std::function<std::vector<std::string>()> DeviceGroups = DeviceNodeGroups;
  // Whether every command may reach the drives, for the advice after a
  // capture whose commands the system refused.
  RawAccessFacts RawAccess = ProcessRawAccessFacts();
};

// The handler of a change of the tree's selection: for a drive entry, reads
// its identity and product code (stored in CurrentDrive's ProductCode), looks
// its profile up into CurrentDrive, sets the message text to what is known of
// it and shows the choose button; for any other entry (or none), hides the
// button and sets the message text to string 153. Then refreshes the page.
void ShowSelectedEntry(DiscoveryServices& services, SelectionPageState& page);

// Reads the identity of |address| into the command set's identity strings;
// when nothing could be read, the strings are emptied (never left holding
// another device's identity). Returns ReadIdentity's result.
[[nodiscard]] int IdentifyDevice(TapeCommands& commands, const DriveAddress& address);

}  // namespace veltr
