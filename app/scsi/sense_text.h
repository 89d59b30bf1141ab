// Sense data and command outcomes in words, for the test log, the reports and
// the messages. The words are the standard's as sg3_utils' libsgutils2 keeps
// them (sense keys, ASC/ASCQ texts, target statuses, operation codes); the
// fields are read by SenseView, fixed and descriptor format alike, and the
// sense bytes themselves are kept beside the words.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/scsi/command_outcome.h"

namespace veltr {

// One sense buffer, decoded.
struct SenseDescription {
  bool Present = false;     // the bytes hold sense of either format
  bool Descriptor = false;  // descriptor format (72h, 73h); else fixed (70h, 71h)
  bool Deferred = false;    // of an earlier command (71h, 73h)
  uint8_t Key = 0;
  std::string KeyName;  // the sense key's standard name, "HARDWARE ERROR"
  std::optional<uint8_t> Asc;
  std::optional<uint8_t> Ascq;
  // The standard's text of the ASC/ASCQ, "Diagnostic failure on component
  // [0x80]"; empty when the sense does not reach them.
  std::string Meaning;
  bool Filemark = false;
  bool EndOfMedium = false;
  bool IncorrectLength = false;
  bool InformationValid = false;
  std::optional<uint32_t> Information;
  // The bytes the sense declares (8 + its additional length, cut to the
  // buffer); all the bytes given when they hold no sense of a known format
  // but any byte that is not zero.
  std::vector<uint8_t> Bytes;
};

// Decodes |sense|. Reads nothing beyond it.
[[nodiscard]] SenseDescription DescribeSense(std::span<const uint8_t> sense);

// One line of words: "HARDWARE ERROR, ASC/ASCQ 40h/80h: Diagnostic failure on
// component [0x80]", with the format when it is descriptor or deferred and
// the stream flags ("filemark", "end of medium", "incorrect length") and the
// information field when set; "no sense data" when there is none.
[[nodiscard]] std::string SenseSummary(const SenseDescription& sense);

// The bytes as two hexadecimal digits each, separated by blanks.
[[nodiscard]] std::string SpacedHexBytes(std::span<const uint8_t> bytes);

// The standard name of the command with operation code |opcode| for a tape
// drive ("LOG SENSE", "WRITE(6)").
[[nodiscard]] std::string CommandName(uint8_t opcode);

// How |outcome| ended, in words: "GOOD"; "CHECK CONDITION: " and the sense
// summary; the target status by name ("BUSY"); or why the command got no
// status (the host adapter's status, the library's request status, the
// system's error).
[[nodiscard]] std::string DescribeOutcome(const CommandOutcome& outcome);

}  // namespace veltr
