// The outcome of one SCSI command: everything the program learns of it, in one
// value. ExecuteScsiCommand makes it from the request block the library
// answered, and the command routines hand it on: the result word, the target,
// host adapter and request statuses, this command's own sense (never an
// earlier command's), the residue of a length mismatch, and the category one
// sorter (SortOutcome) gives it. Callers judge a command by its category and,
// where a rule reads sense bits, by its sense; nobody writes an outcome's
// fields after the transport made it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "app/scsi/sense_view.h"

namespace veltr {

inline constexpr size_t kSenseDataSize = 128;

// The result word (CommandStatus): 0 success, a target status (for example
// kStatusCheckCondition), or one of these two.
inline constexpr int32_t kHostAdapterError = 90;  // the host adapter reported an error
inline constexpr int32_t kNoTargetStatus = -1;    // the request failed without a target status

// ExecuteScsiCommand's result for a command that completed.
inline constexpr int kCommandExecuted = 1;
// The result of a command the program did not send (ExecuteScsiCommand's
// own results are never negative).
inline constexpr int kCommandNotSent = -1;

// What a command's outcome means. The ones sorted from sense need CHECK
// CONDITION; among them an ASC/ASCQ pair of sense_codes.h comes first, then
// the flags and the sense key, in the order listed.
enum class OutcomeCategory : uint8_t {
  kGood,                // GOOD: the command did its work (a TEST UNIT READY: ready)
  kBecomingReady,       // 04h/01h: a tape is loading
  kNoMedium,            // 3Ah/00h: ready, without a tape
  kCleaningCartridge,   // 30h/03h
  kWriteProtected,      // 27h/00h
  kIncompatibleMedium,  // 30h/00h
  kCleaningFailed,      // 30h/07h or 30h/13h: the cleaning cartridge did not clean
  kFilemark,            // the filemark bit: a READ met a filemark
  kEndOfData,           // BLANK CHECK, or the end-of-medium bit
  kMediumError,         // sense key MEDIUM ERROR
  kHardwareError,       // sense key HARDWARE ERROR
  kUnitAttention,       // sense key UNIT ATTENTION: a reset, a tape changed, ...
  kAbortedCommand,      // sense key ABORTED COMMAND: the drive gave the command up
  kIncorrectLength,     // the ILI bit: a block of another length than asked for
  kOtherSense,          // CHECK CONDITION with any other sense, or none readable
  kOtherStatus,         // a target status other than GOOD and CHECK CONDITION (BUSY, ...)
  kDataUnderrun,        // the host adapter's data overrun or underrun (SRB_HaStat 12h)
  kUnreachable,         // the library cannot reach the device (request status 20h)
  kRefused,             // the system refused this process the node or the command
  kTransport,           // any other failure before a target status: adapter, port, connection
  kNotSent,             // the program did not send it (its data would not fit the buffer)
};

// Whether |category| is an end without a target status: the drive gave no
// answer (a lost connection, a device gone, a time-out, a refusal by the
// system, a command never sent). Such an end says nothing of the tape, the
// head or the drive's work.
[[nodiscard]] constexpr bool WithoutTargetStatus(OutcomeCategory category) {
  return category == OutcomeCategory::kUnreachable || category == OutcomeCategory::kRefused ||
         category == OutcomeCategory::kTransport || category == OutcomeCategory::kNotSent;
}

struct CommandOutcome {
  // ExecuteScsiCommand's own result: kCommandExecuted (1) when the command
  // completed; otherwise the host adapter status, or the request status.
  int Result = kCommandNotSent;
  // The result word: 0 success; a target status; kHostAdapterError;
  // kNoTargetStatus. A READ that accepts a block of another length has 0
  // here while its category stays kIncorrectLength.
  int32_t Status = kNoTargetStatus;
  uint8_t RequestStatus = 0;  // SRB_Status
  uint8_t TargetStatus = 0;   // SRB_TargStat
  uint8_t HostStatus = 0;     // SRB_HaStat
  // This command's sense after CHECK CONDITION (the bytes its request's sense
  // area holds); all zeros after any other end.
  std::array<uint8_t, kSenseDataSize> Sense{};
  // The information field of sense with the ILI bit: the requested length
  // minus the length of the block met (negative for a longer block); 0
  // without that bit.
  int32_t Residue = 0;
  OutcomeCategory Category = OutcomeCategory::kNotSent;
  // The command's operation code (the first byte of its CDB); nullopt for a
  // command the program did not send.
  std::optional<uint8_t> Opcode;

  // Whether the result word is 0.
  [[nodiscard]] bool Succeeded() const { return Status == 0; }
  // Whether the command delivered its data: it succeeded, or the adapter
  // reported a data underrun (a page shorter than the allocation length).
  [[nodiscard]] bool Delivered() const {
    return Succeeded() || Category == OutcomeCategory::kDataUnderrun;
  }
  // Whether ExecuteScsiCommand's result is kCommandExecuted.
  [[nodiscard]] bool Completed() const { return Result == kCommandExecuted; }
  // The fields of Sense.
  [[nodiscard]] SenseView SenseFields() const { return SenseView(std::span<const uint8_t>(Sense)); }
};

// Returns the category of |outcome| from its statuses and sense (its
// Category field is not read).
[[nodiscard]] OutcomeCategory SortOutcome(const CommandOutcome& outcome);

// Returns the outcome of a command the program did not send.
[[nodiscard]] CommandOutcome NotSentOutcome();

}  // namespace veltr
