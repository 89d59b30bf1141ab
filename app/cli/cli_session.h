// The program-wide values of a command-line run, as the window holds them,
// and the way to a chosen drive: the bus scan, the choice of one supported
// drive and its capture into CurrentDrive, which starts the test log and
// writes config.bin in the output folder, as the window's capture does.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/common/drive_record.h"
#include "app/common/message_pump.h"
#include "app/common/run_state.h"
#include "app/common/string_source.h"
#include "app/common/user_prompts.h"
#include "app/drives/bus_scan.h"
#include "app/drives/capture.h"
#include "app/drives/drive_selection.h"
#include "app/scsi/scsi_transport.h"
#include "app/scsi/tape_commands.h"
#include "platform/clock.h"
#include "platform/host_facts.h"

namespace veltr {

// What the command line runs on: the program's own services, or a test's.
struct CliServices {
  ScsiTransport& Transport;  // bound to the library
  platform::Clock& Clock;
  const StringSource& Strings;
  UserPrompts& Prompts;
  platform::HostFacts& Host;
  std::string ProfilePath;  // veltr.dat
  // A veltr.dat passed over and why (ProfileFileChoice), told at the scan.
  std::string ProfilePassedOver;
  std::string ProfilePassedOverReason;
  std::string ProgramVersion;  // for the test log's first line
  RawAccessFacts RawAccess = ProcessRawAccessFacts();
  std::string OutputFolder = "./";  // of templog.txt and config.bin; empty: no files
  std::string PassedOverFolder;     // OutputFolderChoice::PassedOver: the user is told
  // The capture goes on with the test log of the same drive in the output
  // folder instead of starting one (DiscoveryServices::ContinueLogOfSameDrive).
  bool ContinueLogOfSameDrive = false;
};

// How the choice of a drive came out.
enum class DriveChoice {
  kChosen,        // captured into CurrentDrive
  kNoneFound,     // no supported drive on any bus
  kSeveral,       // more than one supported drive and no --drive
  kNotFound,      // nothing answered at the --drive address
  kNotSupported,  // the device at the --drive address is not a supported drive
  kUnreachable,   // the drive is held by the system and cannot be reached
  kHeld,          // another program's run keeps the drive from this process (told already)
};

class CliSession {
 public:
  explicit CliSession(const CliServices& services);
  CliSession(const CliSession&) = delete;
  CliSession& operator=(const CliSession&) = delete;

  // Loads the profile table and scans every bus. Returns what it found.
  const ScanSummary& Scan();
  // Chooses |address|, or the only supported drive when none is given, and
  // captures it (test log, identity report, config.bin). Scan first.
  [[nodiscard]] DriveChoice ChooseDrive(const std::optional<DriveAddress>& address);
  // The supported drives of the last scan.
  [[nodiscard]] std::vector<DriveAddress> SupportedDrives() const;
  // Whether the profile table could be read.
  [[nodiscard]] bool ProfilesRead() const { return profilesRead_; }

  const CliServices& Services() const { return services_; }
  DriveRecord CurrentDrive{};
  RunState Run;
  TapeCommands Commands;
  TestLog Log;
  SelectionFlags Selection;
  int32_t DriveSelected = 0;
  SelectionPageState Page;

 private:
  // The selection page without a window: nothing to draw.
  class QuietSelection final : public QuietSelectionDisplay, public MessagePump {
   public:
    void PumpMessages() override {}
  };

  // The identity lines and the host lines the identity page writes once a
  // drive is chosen.
  void WriteIdentityReport();

  CliServices services_;
  QuietSelection quiet_;
  DiscoveryServices discovery_;
  BusScan scan_;
  bool profilesRead_ = false;
};

}  // namespace veltr
