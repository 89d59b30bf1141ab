// The drive log retrieval: the procedure behind the Save button of the tape
// log page. It writes the tape log file (tape_log_file.h) for the current
// drive: the test log's text, the marker line, the drive record, the
// controller data, and the drive's own logs as its record's LogSections flags
// and the extended option ask. Nothing here shows a window; the page shows
// the wait cursor around it and tells the user what the outcome says.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/common/drive_record.h"
#include "app/scsi/scsi_transport.h"
#include "app/scsi/tape_commands.h"

namespace veltr {

// What became of a save.
enum class DriveLogResult : int {
  kWritten = 0,      // the file was written through; the self test ran
  kNotCreated = 1,   // the file could not be created: nothing written, no command sent
  kNoTestLog = 2,    // the test log could not be read: the file is left empty, no command sent
  kWriteFailed = 3,  // writing to the file failed on the way: it is incomplete; the self test ran
  kOwnFile = 4,      // the file is one the program reads (its test log, ...): left as it was
  // The file was written through, but the drive answered none of the reads
  // of its logs: it holds the test log and the drive record only.
  kDriveGaveNothing = 5,
};

struct DriveLogOutcome {
  DriveLogResult Result = DriveLogResult::kWritten;
  int Error = 0;       // the system's error number of a failure, else 0
  std::string Reason;  // a failure in words (the system's text, or why the file was refused)
  uint64_t Bytes = 0;  // bytes written to the file
};

// The current drive as the procedure reaches it: its command set, the
// transport whose TransferBuffer the readers fill, and the drive record the
// commands address (CurrentDrive).
struct DriveLogServices {
  TapeCommands& Commands;
  ScsiTransport& Transport;
  const DriveRecord& Drive;
};

// Writes the tape log file at |tapeLogPath| (an existing file is emptied)
// from the test log at |testLogPath| and the current drive, with blocks 4 to
// 9 when |extended| is set. The file is opened as the user's own
// (platform::OpenOwnFile: not through a symbolic link, not another's file,
// not in a folder others can write); one the program reads (the test log,
// config.bin beside it, the profile tables, the program's resource file and
// library: ProgramFilesInUse) is refused and left as it was. Every block is written after its read,
// whatever the read returned: a fixed-length block holds what the drive transferred and zeros for
// the rest; a page-length block whose read failed is written with length 0, so the blocks keep
// their order. When the file was written through, the drive runs its self test (RunSelfTest) last;
// a file written through for a drive that answered none of its reads is kDriveGaveNothing.
DriveLogOutcome RetrieveDriveLog(const DriveLogServices& drive, const std::string& testLogPath,
                                 const std::string& tapeLogPath, bool extended);

// The files a save must not write over: the test log at |testLogPath|,
// config.bin beside it, veltr.dat in the current directory, and beside the
// program its resource file, library, profile table and the program itself.
[[nodiscard]] std::vector<std::string> ProgramFilesInUse(const std::string& testLogPath);

// The start value of the tape log path: "logfile/tapelog.bin" under
// |programDirectory| (which ends in '/') when that folder exists and this
// user may write into it, else the same under |outputFolder|, where the
// program writes its other files (ChooseOutputFolder: the current directory
// or the user's data folder; an installed program's folder is not the
// user's to write).
[[nodiscard]] std::string DefaultTapeLogPath(const std::string& programDirectory,
                                             const std::string& outputFolder);

}  // namespace veltr
