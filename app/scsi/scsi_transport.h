// Binding libqorscsi and executing SCSI commands: every command the program
// sends goes through ExecuteScsiCommand, which fills a request block, hands it
// to the library, waits for completion and gives back the command's outcome
// (command_outcome.h).
//
// ScsiTransport is the program's one transport state: the bound entry points,
// CommandBlock, CommandStatus, SenseData and TransferBuffer. CommandStatus and
// SenseData are written here only: the result word of the last command sent
// with CommandBlock, and the sense of the last command that ended with a
// target status other than GOOD. Callers judge a command by its outcome. All
// commands are sent from one thread, one at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/common/user_prompts.h"
#include "app/scsi/command_outcome.h"
#include "platform/dynamic_library.h"
#include "platform/event.h"
#include "platform/system_version.h"
#include "qorscsi/srb.h"

namespace veltr {

inline constexpr size_t kTransferBufferSize = 65536;
inline constexpr size_t kRequestedSenseLength = 128;
// The byte the request path fills the sense area with before a command: a
// first byte still of this value was never written by the drive.
inline constexpr uint8_t kSensePrefillByte = 0xFF;
inline constexpr char kScsiLibraryName[] = "libqorscsi.so";

// ExecuteScsiCommand's direction: 1 is data from the device; any other value
// is data to the device (also used when nothing is transferred).
inline constexpr int kDirectionIn = 1;
inline constexpr int kDirectionOut = 0;

// Time-outs in seconds: 0 is the default of 30 s, -1 a long time-out.
inline constexpr int kDefaultTimeout = 0;
inline constexpr int kLongTimeout = -1;

#pragma pack(push, 1)
// A request block for ordinary commands: the SC_EXEC_SCSI_CMD record with 130
// bytes of sense space (128 requested plus 2) and 2 spare bytes.
struct CommandRequestBlock {
  qorscsi::SRB_ExecSCSICmd Srb;
  uint8_t SenseArea[kRequestedSenseLength + 2];
  uint8_t Spare[2];
};
#pragma pack(pop)
static_assert(offsetof(CommandRequestBlock, SenseArea) == qorscsi::HostSrbLayout::kSenseArea);
static_assert(qorscsi::SrbLayout<4>::kSenseArea + 132 == 196);

// What the system refused a request: the device's node (this process may
// not open it) or the command (off the kernel's list for a process without
// CAP_SYS_RAWIO), with the command's operation code.
struct SystemRefusal {
  bool Node = false;  // false: the command
  uint8_t Opcode = 0;
};

// What the system calls a device (the library's SC_GET_DEV_NAMES): empty
// where it has no such name (the emulator and iSCSI have none).
struct SystemDeviceNames {
  std::string Address;  // the system's own address: H:C:T:L on Linux
  std::string Generic;  // its SCSI generic node (/dev/sgN), which carries its commands
  std::string Tape;     // its tape node that does not rewind (/dev/nstN)
  // Whether the system lets this process open the generic node for
  // writing; empty when it cannot tell now.
  std::optional<bool> Writable;
};

// The library's entry points, as bound.
struct ScsiLibraryEntryPoints {
  qorscsi::SendASPI32CommandFn SendASPI32Command = nullptr;
  qorscsi::GetASPI32SupportInfoFn GetASPI32SupportInfo = nullptr;
  qorscsi::RescanPortFn RescanPort = nullptr;
};

// Told of every command as it goes to the library, with its time-out in
// seconds, and when it has come back: what a signal handler may know of the
// command in flight (veltr-cli tells a user who presses Ctrl-C how long the
// drive may still take).
class CommandWatch {
 public:
  virtual ~CommandWatch() = default;
  virtual void CommandStarting(uint32_t timeoutSeconds) = 0;
  virtual void CommandEnded() = 0;
};

// The bytes a command that asked for |dataLength| moved: all of them when it
// succeeded; after a block of another length than asked for (ILI), what the
// block held, at most |dataLength|; nothing after any other end.
[[nodiscard]] uint64_t BytesMovedBy(const CommandOutcome& outcome, uint32_t dataLength);

class ScsiTransport {
 public:
  ScsiTransport(UserPrompts& prompts, const platform::SystemVersion& version);
  virtual ~ScsiTransport();
  ScsiTransport(const ScsiTransport&) = delete;
  ScsiTransport& operator=(const ScsiTransport&) = delete;

  // Loads libqorscsi (beside the program, then the library search path) and
  // binds its entry points. Returns 1 when bound; 0 after telling the user
  // "Unable to load the SCSI pass-through library libqorscsi.so: REASON
  // (error N)".
  int BindScsiLibrary();
  // The same for a library of another name.
  int BindScsiLibraryNamed(const std::string& fileName);
  // Releases the library; harmless when nothing is bound.
  void UnbindScsiLibrary();
  // Binds entry points that are already at hand (no library is loaded).
  void BindEntryPoints(const ScsiLibraryEntryPoints& entryPoints);
  bool IsBound() const { return entry_.SendASPI32Command != nullptr; }
  // Native requests (the library executes synchronously) or forwarding (the
  // 95/98-style path with a separate time-out request and completion event).
  bool IsWindowsNT() const { return isWindowsNT_; }

  // Executes one SCSI command in |block| and returns its outcome. |direction|
  // is kDirectionIn for data from the device; |timeout| in seconds (0: 30 s,
  // -1: long). Its result word goes to CommandStatus when |block| is
  // CommandBlock; its sense area to SenseData when it ended with a target
  // status other than GOOD. Unbound, nothing is sent: the result is
  // SS_FAILED_INIT and the result word kNoTargetStatus.
  CommandOutcome ExecuteScsiCommand(CommandRequestBlock* block, uint8_t port, uint8_t target,
                                    uint8_t lun, const uint8_t* cdb, int cdbLength, void* data,
                                    uint32_t dataLength, int direction, int timeout);
  // The command set's amendments of CommandStatus, made here so that nothing
  // else writes it. NotSentWithCommandBlock: a command it does not send (its
  // data would not fit the buffer): the not-sent outcome, whose result word
  // kNoTargetStatus CommandStatus takes. AcceptedAsGood: |outcome|, of the
  // last command sent with CommandBlock, taken as GOOD (a READ that met a
  // block of another length): its result word and CommandStatus become 0,
  // its category, sense and residue stay.
  [[nodiscard]] CommandOutcome NotSentWithCommandBlock();
  [[nodiscard]] CommandOutcome AcceptedAsGood(CommandOutcome outcome);
  // CommandBlock, CommandStatus, SenseData and the refusals of each device
  // as a transport starts with them: for a harness that runs many inputs on
  // one transport.
  void ForgetCommands();

  // The library's RescanPort for |port| kept to 8 bits: 1 or 0.
  int RescanScsiPort(int port);
  // INQUIRY of 6 bytes with a block of its own: 1 and the peripheral device
  // type, or the request status and type -1.
  int QueryDeviceType(uint8_t port, uint8_t target, uint8_t lun, int* type);
  // The device's stored INQUIRY data: type, vendor (8 characters), product
  // (16) and revision (4), each copied like strncpy into buffers one byte
  // longer that the caller has cleared. Returns the SendASPI32Command result.
  int GetStoredInquiry(uint8_t port, uint8_t target, uint8_t lun, int* type, char* vendor,
                       char* product, char* revision);
  // SC_HA_INQUIRY for |port|. Every output may be null; managerId,
  // identifier and unique receive 16 bytes each. Returns the request status,
  // or -1 when the request failed (nothing is filled then).
  int GetAdapterInfo(uint8_t port, int* count, int* ownId, uint8_t* managerId, uint8_t* identifier,
                     uint8_t* unique);

  // SC_HOLD_DEVICE: |action| kHoldTake makes this process the holder of the
  // device for a run of its own, kHoldRelease lets that take go, kHoldAsk
  // asks who holds it. Returns the request status: SS_COMP; SS_DEVICE_HELD
  // with the holder ("process N (NAME)") in |holder|; another status when
  // the library cannot hold devices (a host ASPI library) or cannot find
  // the device. Unbound: SS_FAILED_INIT.
  int HoldDevice(uint8_t port, uint8_t target, uint8_t lun, uint32_t action, std::string* holder);

  // SC_GET_DEV_NAMES: what the system calls the device. Empty names when
  // unbound, for a device the library does not know, or from a library
  // without the request.
  [[nodiscard]] SystemDeviceNames QueryDeviceNames(uint8_t port, uint8_t target, uint8_t lun);

  // The first request the system refused for the device at |port|,
  // |target|, |lun| since the transport was made (a node it would not open,
  // else a command); empty when it refused none. Unlike TakeRefusalFacts,
  // looking leaves it.
  [[nodiscard]] std::optional<SystemRefusal> RefusalOn(uint8_t port, uint8_t target,
                                                       uint8_t lun) const;

  // Whether a request was refused by the system (SS_ACCESS_DENIED: a device
  // node this process may not open; SS_COMMAND_REFUSED: a command Linux lets
  // only a process with CAP_SYS_RAWIO send) since the last call; clears the
  // mark.
  [[nodiscard]] bool TakeRefusal() { return TakeRefusalFacts().has_value(); }
  // The same with what was refused: the first refused node since the last
  // call, else the first refused command. Clears the mark.
  [[nodiscard]] std::optional<SystemRefusal> TakeRefusalFacts() {
    return std::exchange(refusal_, std::nullopt);
  }

  // The shared command state. CommandStatus and SenseData are read-only
  // views of what the transport keeps (see the file comment).
  CommandRequestBlock CommandBlock{};
  const int32_t& CommandStatus = commandStatus_;
  const std::array<uint8_t, kSenseDataSize>& SenseData = senseData_;
  std::vector<uint8_t> TransferBuffer = std::vector<uint8_t>(kTransferBufferSize);
  // Bytes of data the commands moved since the transport was made (see
  // BytesMovedBy): what a data rate is measured from.
  uint64_t DataBytesMoved = 0;
  // Told of each command in flight; none when null.
  CommandWatch* Watch = nullptr;

 protected:
  // Makes the completion event of a forwarded command; false when none can
  // be made (the command is then watched by polling its status).
  virtual bool CreateCompletionEvent(platform::CompletionEvent& event);

 private:
  int ExecuteNative(CommandRequestBlock* block, int timeout);
  int ExecuteForwarded(CommandRequestBlock* block, int timeout);
  void BuildRequest(CommandRequestBlock* block, uint8_t port, uint8_t target, uint8_t lun,
                    const uint8_t* cdb, int cdbLength, void* data, uint32_t dataLength,
                    int direction);
  // Fills |outcome| from what the library left in |block|.
  void EvaluateResult(const CommandRequestBlock& block, CommandOutcome& outcome);
  // Keeps |outcome| of a command sent in |block| where the shared state says.
  void Record(const CommandRequestBlock* block, const CommandOutcome& outcome);
  void ReportBindFailure(long errorCode);

  UserPrompts& prompts_;
  const platform::SystemVersion& version_;
  platform::DynamicLibrary library_;
  ScsiLibraryEntryPoints entry_;
  bool isWindowsNT_ = true;
  std::optional<SystemRefusal> refusal_;
  // The first refusal of each device, by port << 16 | target << 8 | LUN.
  std::map<uint32_t, SystemRefusal> refusals_;
  int32_t commandStatus_ = 0;
  std::array<uint8_t, kSenseDataSize> senseData_{};
};

}  // namespace veltr
