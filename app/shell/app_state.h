// The program-wide values of the running program, in one object the
// application owns and hands to its windows and procedures by reference.
#pragma once

#include <QString>
#include <memory>

#include "app/common/drive_record.h"
#include "app/common/run_state.h"
#include "app/common/user_prompts.h"
#include "app/drives/selection_flags.h"
#include "app/drives/templog.h"
#include "app/scsi/scsi_transport.h"
#include "app/scsi/tape_commands.h"
#include "platform/clock.h"
#include "platform/system_version.h"

namespace veltr {

struct AppState {
  AppState(UserPrompts& prompts, const platform::SystemVersion& version, platform::Clock& clock)
      : Prompts(prompts),
        Clock(clock),
        Transport(prompts, version),
        Commands(Transport, CurrentDrive, clock, Run) {}

  UserPrompts& Prompts;
  platform::Clock& Clock;
  ScsiTransport Transport;  // CommandBlock, CommandStatus, SenseData, TransferBuffer
  RunState Run;             // TestInProgress, AbortRequested
  DriveRecord CurrentDrive{};
  TapeCommands Commands;  // the command set, on CurrentDrive
  int32_t DriveSelected = 0;
  SelectionFlags Selection;  // AutoScanPending, IdentityReloadPending
  int CurrentPage = 0;
  TestLog Log;               // LogPath: empty until the first capture
  QString ProgramDirectory;  // ends with '/'
  // Where templog.txt and config.bin go (ChooseOutputFolder), ends with '/'.
  QString OutputDirectory = QStringLiteral("./");
  // The current directory when the choice passed it over (others can write
  // it): the first capture tells the user. The user's data folder.
  std::string OutputFolderPassedOver;
  std::string UserDataDirectory;
  QString ProgramVersion;
  bool SecondInstance = false;
  bool Simulated = false;  // the drives are the emulator's (--simulate)
};

}  // namespace veltr
