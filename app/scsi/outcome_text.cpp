#include "app/scsi/outcome_text.h"

#include <cerrno>
#include <cstdio>
#include <optional>

#include "qorscsi/scsi_status.h"
#include "qorscsi/srb.h"

namespace veltr {
namespace {

// The commands the program sends, by operation code.
struct CommandNameEntry {
  uint8_t Opcode;
  const char* Name;
};
constexpr CommandNameEntry kCommandNames[] = {
    {0x00, "TEST UNIT READY"},
    {0x01, "REWIND"},
    {0x03, "REQUEST SENSE"},
    {0x08, "READ"},
    {0x0A, "WRITE"},
    {0x10, "WRITE FILEMARKS"},
    {0x11, "SPACE"},
    {0x12, "INQUIRY"},
    {0x15, "MODE SELECT"},
    {0x19, "ERASE"},
    {0x1A, "MODE SENSE"},
    {0x1B, "LOAD UNLOAD"},
    {0x1C, "RECEIVE DIAGNOSTIC RESULTS"},
    {0x1D, "SEND DIAGNOSTIC"},
    {0x1E, "PREVENT ALLOW MEDIUM REMOVAL"},
    {0x2B, "LOCATE"},
    {0x34, "READ POSITION"},
    {0x3B, "WRITE BUFFER"},
    {0x3C, "READ BUFFER"},
    {0x4C, "LOG SELECT"},
    {0x4D, "LOG SENSE"},
};

constexpr const char* kSenseKeyNames[16] = {
    "NO SENSE",       "RECOVERED ERROR", "NOT READY",      "MEDIUM ERROR",
    "HARDWARE ERROR", "ILLEGAL REQUEST", "UNIT ATTENTION", "DATA PROTECT",
    "BLANK CHECK",    "VENDOR SPECIFIC", "COPY ABORTED",   "ABORTED COMMAND",
    "EQUAL",          "VOLUME OVERFLOW", "MISCOMPARE",     "RESERVED",
};

std::string Hex(uint8_t value) {
  char text[8];
  std::snprintf(text, sizeof(text), "%02Xh", value);
  return text;
}

// A target status other than GOOD and CHECK CONDITION.
std::string StatusName(uint8_t status) {
  switch (status) {
    case qorscsi::kStatusBusy:
      return "BUSY";
    case qorscsi::kStatusReservationConflict:
      return "RESERVATION CONFLICT";
    case qorscsi::kStatusTaskSetFull:
      return "TASK SET FULL";
    case qorscsi::kStatusTaskAborted:
      return "TASK ABORTED";
    default:
      return "status " + Hex(status);
  }
}

// A command that got no target status. The library reports a port driver's
// failure as the low byte of its error number; the errors of a command that
// did not complete are the same from every driver.
std::string NoAnswerText(const CommandOutcome& outcome) {
  switch (outcome.Category) {
    case OutcomeCategory::kUnreachable:
      return "the drive cannot be reached (it is held elsewhere or has no device node)";
    case OutcomeCategory::kRefused:
      return "the system refused the command to this process";
    case OutcomeCategory::kNotSent:
      return "not sent: its data does not fit the program's buffer";
    default:
      break;
  }
  if (outcome.Status == kHostAdapterError) {
    return "the host adapter reported an error (adapter status " + Hex(outcome.HostStatus) + ")";
  }
  const uint8_t status = outcome.RequestStatus;
  const auto is = [status](int error) { return status == static_cast<uint8_t>(error & 0xFF); };
  if (status == qorscsi::SS_NO_DEVICE) return "no device answers at the drive's address";
  if (status == qorscsi::SS_FAILED_INIT) return "the SCSI pass-through library is not usable";
  if (is(ETIMEDOUT)) return "no answer within the command's time-out";
  if (is(ENOLINK)) return "the connection to the drive was lost";
  if (is(EAGAIN)) return "the connection to the drive was interrupted";
  if (is(ECONNRESET)) return "a reset of the drive or its bus ended the command";
  if (is(ENODEV)) return "the drive is gone: nothing answers at its address";
  return "the command did not complete (request status " + Hex(status) + ")";
}

}  // namespace

std::string CommandName(uint8_t opcode) {
  for (const CommandNameEntry& entry : kCommandNames) {
    if (entry.Opcode == opcode) return std::string(entry.Name) + " (" + Hex(opcode) + ")";
  }
  return "operation code " + Hex(opcode);
}

std::string OutcomeText(const CommandOutcome& outcome) {
  if (WithoutTargetStatus(outcome.Category)) return NoAnswerText(outcome);
  if (outcome.Category == OutcomeCategory::kDataUnderrun) {
    return "the host adapter reported a data overrun or underrun";
  }
  if (outcome.Status == 0) return "GOOD";
  if (outcome.Status != qorscsi::kStatusCheckCondition) {
    return StatusName(static_cast<uint8_t>(outcome.Status));
  }
  const SenseView sense = outcome.SenseFields();
  const std::optional<SenseKey> key = sense.Key();
  if (!key.has_value()) return "CHECK CONDITION without sense data";
  std::string text = std::string("CHECK CONDITION, ") + kSenseKeyNames[static_cast<uint8_t>(*key)];
  if (const std::optional<AdditionalSense> additional = sense.Additional()) {
    text += " " + Hex(additional->Asc) + "/" + Hex(additional->Ascq);
  }
  return text;
}

std::string CommandOutcomeText(const CommandOutcome& outcome) {
  const std::string how = OutcomeText(outcome);
  return outcome.Opcode.has_value() ? CommandName(*outcome.Opcode) + ": " + how : how;
}

}  // namespace veltr
