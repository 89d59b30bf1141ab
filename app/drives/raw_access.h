// Real drives for a user who is not root. The library sends every command
// through the device's sg node, opened read-write when the system allows it;
// there Linux lets every command through. On an sg node open only for
// reading, Linux lets a process without the capability CAP_SYS_RAWIO send
// only a list of harmless SCSI commands (and the st nodes none): reads,
// INQUIRY, MODE SENSE, LOG SENSE,
// READ BUFFER, RECEIVE DIAGNOSTIC RESULTS, TEST UNIT READY, START STOP / LOAD
// UNLOAD and, with the node open for writing, WRITE, MODE SELECT and LOG
// SELECT (LOCATE (10) passes too: it shares its opcode with an optical
// drive's SEEK). REWIND, SPACE, WRITE FILEMARKS, SEND DIAGNOSTIC, WRITE
// BUFFER and the vendors' own commands are refused (EPERM, which the library
// reports as SS_COMMAND_REFUSED; a node it may not open at all is EACCES,
// SS_ACCESS_DENIED).
// So with read access alone the self test, every tape pass, the drive
// counters of the older drives and the firmware download need read and
// write access to the node, or root; this tells the user so in one sentence
// that names the node and the commands that run the program as root
// (pkexec, sudo). The programs never run with the capability granted to
// their file (platform/privileges.h).
//
// The advice follows what the system said, never a guess: before a test or
// a download, ConfirmBeforeStart() asks only when the system refused this
// process a request on the chosen drive or will not let it open the drive's
// sg node for writing (the library asks the system: SC_GET_DEV_NAMES); after
// a failed step ReportRefusal() speaks only when the system refused a
// request.
#pragma once

#include <functional>
#include <string>

#include "app/common/string_source.h"
#include "app/common/user_prompts.h"
#include "app/scsi/scsi_transport.h"
#include "app/scsi/tape_commands.h"

namespace veltr {

// Whether the library's ports are the Linux SCSI ports: |portsVariable| is
// the value of QORSCSI_PORTS (null, empty or "linux"), as the library reads it.
[[nodiscard]] bool UsesLinuxPorts(const char* portsVariable);
// The same for this process's environment.
[[nodiscard]] bool UsesLinuxPorts();

// |text| as one word for a POSIX shell: unchanged when it holds only
// characters no shell treats specially, else in single quotes.
[[nodiscard]] std::string ShellWord(const std::string& text);

// What the system says of this process's access to a drive.
struct DriveAccess {
  std::string Generic;  // the drive's sg node as the system names it; may be empty
  // Whether the system lets this process open that node for writing; empty
  // when it cannot tell (no such node, another program holds it).
  std::optional<bool> Writable;
  // The first request the system refused this process on the drive.
  std::optional<SystemRefusal> Refused;
};

// The access of this process to |drive| as the transport learns it: the
// library's names of the drive and the refusals the transport has seen.
[[nodiscard]] DriveAccess QueryDriveAccess(ScsiTransport& transport, const DriveAddress& drive);

// What the advice looks at; tests replace it.
struct RawAccessFacts {
  // Whether this process holds CAP_SYS_RAWIO in its effective set.
  std::function<bool()> HasRawIo;
  // Whether the library works on the Linux SCSI ports (not the emulator, not
  // another port driver).
  std::function<bool()> OnLinuxPorts;
  // The program's file, named in the commands of the advice.
  std::function<std::string()> ProgramPath;
  // This process's access to a drive.
  std::function<DriveAccess(ScsiTransport&, const DriveAddress&)> AccessOf = QueryDriveAccess;
};

// The facts of the running process.
[[nodiscard]] RawAccessFacts ProcessRawAccessFacts();

class RawAccessAdvice {
 public:
  RawAccessAdvice(UserPrompts& prompts, const StringSource& strings,
                  RawAccessFacts facts = ProcessRawAccessFacts());

  // Whether every command may reach the drives whatever their nodes allow:
  // not on the Linux ports, or with CAP_SYS_RAWIO.
  [[nodiscard]] bool FullAccess() const;
  // The advice for a drive whose sg node |node| this process may only read:
  // string 5012 with the node for {node} and the program's file for
  // {program}.
  [[nodiscard]] std::string ReadOnlyText(const std::string& node) const;
  // Before a test or a download starts on |drive| (through |transport|):
  // when the system will not let this process open the drive's sg node for
  // writing, shows ReadOnlyText, else when it refused this process a request
  // on the drive, what it refused (RefusalText); then string 5013, as an
  // OK/Cancel question. Returns true to start; true without a question
  // otherwise.
  [[nodiscard]] bool ConfirmBeforeStart(ScsiTransport& transport, const DriveAddress& drive);
  // The advice for what the system refused: for a node it would not open,
  // string 5010 (read and write access to the sg node: the udev rule and the
  // group); for a refused command, string 5014 naming the command.
  [[nodiscard]] std::string RefusalText(const SystemRefusal& refusal) const;
  // After work on |transport|: when the system refused one of its requests
  // since the last look (the mark is taken) and access is not full, shows
  // RefusalText for it. Returns whether it was shown.
  bool ReportRefusal(ScsiTransport& transport);

 private:
  UserPrompts& prompts_;
  const StringSource& strings_;
  RawAccessFacts facts_;
};

}  // namespace veltr
