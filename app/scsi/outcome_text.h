// A command and its outcome in words, for the test log and the user: which
// command it was ("WRITE (0Ah)") and how it ended ("the connection to the
// drive was lost", "CHECK CONDITION, HARDWARE ERROR 44h/00h").
#pragma once

#include <cstdint>
#include <string>

#include "app/scsi/command_outcome.h"

namespace veltr {

// "REWIND (01h)"; a command without a name of its own is "operation code
// XXh".
[[nodiscard]] std::string CommandName(uint8_t opcode);

// How |outcome| ended, in words: for an end without a target status what
// the library or the connection said (a time-out, a lost connection, a
// device gone, ...), for CHECK CONDITION the sense key by name with the
// ASC/ASCQ pair, for any other target status its name.
[[nodiscard]] std::string OutcomeText(const CommandOutcome& outcome);

// The command of |outcome| and how it ended: "WRITE (0Ah): the connection to
// the drive was lost"; a command the program did not send has no name.
[[nodiscard]] std::string CommandOutcomeText(const CommandOutcome& outcome);

}  // namespace veltr
