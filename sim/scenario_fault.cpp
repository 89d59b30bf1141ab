// The [fault NAME] section of a scenario: a fault injected into an XR DDS
// drive.
#include "sim/scenario_parser.h"

#include <algorithm>

#include "platform/trim.h"
#include "sim/cdb.h"

namespace sim::scenario_reading {
namespace {

FaultConfig& CurrentFault(Parser& parser) {
  return parser.Result().Faults.back();
}

bool SetFaultDevice(Parser& parser, std::string_view value, std::string* why) {
  if (!ParseDeviceAddress(value, &CurrentFault(parser).Device, why)) {
    if (*why == "malformed") *why = "expected port:bus:target:lun";
    return false;
  }
  parser.faultDeviceLines.back() = parser.Line();
  return true;
}

// Commands a fault may name, besides a number.
struct CommandWord {
  std::string_view Word;
  uint8_t Opcode;
};
constexpr std::array<CommandWord, 21> kCommandWords{{
    {"test-unit-ready", op::kTestUnitReady},
    {"rewind", op::kRewind},
    {"request-sense", op::kRequestSense},
    {"read-block-limits", op::kReadBlockLimits},
    {"read", op::kRead6},
    {"write", op::kWrite6},
    {"write-filemarks", op::kWriteFilemarks},
    {"space", op::kSpace},
    {"inquiry", op::kInquiry},
    {"mode-select", op::kModeSelect6},
    {"mode-sense", op::kModeSense6},
    {"load-unload", op::kLoadUnload},
    {"receive-diagnostic-results", op::kReceiveDiagnosticResults},
    {"send-diagnostic", op::kSendDiagnostic},
    {"prevent-allow-medium-removal", op::kPreventAllowMediumRemoval},
    {"locate", op::kLocate},
    {"read-position", op::kReadPosition},
    {"write-buffer", op::kWriteBuffer},
    {"read-buffer", op::kReadBuffer},
    {"log-select", op::kLogSelect},
    {"log-sense", op::kLogSense},
}};

bool SetFaultCommand(Parser& parser, std::string_view value, std::string* why) {
  FaultConfig& fault = CurrentFault(parser);
  if (EqualsIgnoringCase(value, "any")) {
    fault.Opcode.reset();
    return true;
  }
  for (const CommandWord& word : kCommandWords) {
    if (EqualsIgnoringCase(value, word.Word)) {
      fault.Opcode = word.Opcode;
      return true;
    }
  }
  uint64_t opcode = 0;
  if (!ParseUnsigned(value, kMaxByteValue, &opcode)) {
    *why =
        "expected an operation code from 0 to 255, a command name such as read, write or "
        "test-unit-ready, or any";
    return false;
  }
  fault.Opcode = static_cast<uint8_t>(opcode);
  return true;
}

constexpr uint64_t kMaxFaultCount = uint64_t{1} << 40;

bool SetFaultAfter(Parser& parser, std::string_view value, std::string* why) {
  if (!ParseUnsigned(value, kMaxFaultCount, &CurrentFault(parser).After)) {
    *why = RangeText(0, kMaxFaultCount);
    return false;
  }
  return true;
}

bool SetFaultTimes(Parser& parser, std::string_view value, std::string* why) {
  uint64_t times = 0;
  if (EqualsIgnoringCase(value, "always")) {
    times = kFaultAlways;
  } else if (!ParseUnsigned(value, kMaxFaultCount, &times) || times == 0) {
    *why = RangeText(1, kMaxFaultCount) + " or always";
    return false;
  }
  CurrentFault(parser).Times = times;
  return true;
}

constexpr std::array<Choice<FaultStatus>, 3> kFaultStatuses{
    {{"check-condition", FaultStatus::kCheckCondition},
     {"busy", FaultStatus::kBusy},
     {"reservation-conflict", FaultStatus::kReservationConflict}}};

bool SetFaultStatus(Parser& parser, std::string_view value, std::string* why) {
  FaultStatus status = FaultStatus::kCheckCondition;
  if (!ParseChoice(value, kFaultStatuses, &status, why)) return false;
  CurrentFault(parser).Status = status;
  return true;
}

constexpr uint64_t kMaxSenseKey = 0xF;

bool SetFaultSense(Parser& parser, std::string_view value, std::string* why) {
  if (EqualsIgnoringCase(value, "none")) {
    CurrentFault(parser).NoSense = true;
    return true;
  }
  std::array<uint64_t, 3> fields{};
  std::string_view rest = value;
  size_t count = 0;
  bool valid = true;
  while (valid) {
    const size_t slash = rest.find('/');
    std::string_view field = platform::TrimWhiteSpace(rest.substr(0, slash));
    if (field.size() > 2 && field[0] == '0' && (field[1] == 'x' || field[1] == 'X')) {
      field.remove_prefix(2);
    }
    const uint64_t max = count == 0 ? kMaxSenseKey : kMaxByteValue;
    valid = count < fields.size() && !field.empty() &&
            ParseUnsigned("0x" + std::string(field), max, &fields[count]);
    ++count;
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  if (!valid || count != fields.size()) {
    *why = "expected KEY/ASC/ASCQ in hexadecimal, such as 3/11/00, or none";
    return false;
  }
  CurrentFault(parser).Sense =
      FaultSense{static_cast<uint8_t>(fields[0]), static_cast<uint8_t>(fields[1]),
                 static_cast<uint8_t>(fields[2])};
  return true;
}

bool SetFaultDelay(Parser& parser, std::string_view value, std::string* why) {
  uint64_t milliseconds = 0;
  constexpr uint64_t kMaxSeconds = kMaxFaultDelayMilliseconds / kMillisecondsPerSecond;
  if (!ParseSeconds(value, kMaxSeconds, &milliseconds)) {
    *why = "expected seconds from 0 to " + std::to_string(kMaxSeconds) + " (up to 3 decimals)";
    return false;
  }
  CurrentFault(parser).DelayMilliseconds = static_cast<uint32_t>(milliseconds);
  return true;
}

bool SetFaultHead(Parser& parser, std::string_view value, std::string* why) {
  if (!EqualsIgnoringCase(value, "dirty")) {
    *why = "expected dirty";
    return false;
  }
  CurrentFault(parser).DirtiesHead = true;
  return true;
}

bool SetFaultSelfTest(Parser& parser, std::string_view value, std::string* why) {
  if (!EqualsIgnoringCase(value, "fail")) {
    *why = "expected fail";
    return false;
  }
  CurrentFault(parser).SelfTest = true;
  return true;
}

constexpr std::array<Choice<HostError>, 4> kHostErrors{
    {{"time-out", HostError::kTimeout},
     {"connection-lost", HostError::kConnectionLost},
     {"device-gone", HostError::kDeviceGone},
     {"selection-time-out", HostError::kSelectionTimeout}}};

bool SetFaultHost(Parser& parser, std::string_view value, std::string* why) {
  HostError error = HostError::kTimeout;
  if (!ParseChoice(value, kHostErrors, &error, why)) return false;
  CurrentFault(parser).Host = error;
  return true;
}

constexpr std::array<Choice<TransferFault>, 2> kTransferFaults{
    {{"short", TransferFault::kShort}, {"over-long", TransferFault::kOverLong}}};

bool SetFaultTransfer(Parser& parser, std::string_view value, std::string* why) {
  TransferFault transfer = TransferFault::kShort;
  if (!ParseChoice(value, kTransferFaults, &transfer, why)) return false;
  CurrentFault(parser).Transfer = transfer;
  return true;
}

constexpr std::array<KeyRule, 11> kFaultKeys{{
    {"device", &SetFaultDevice},
    {"command", &SetFaultCommand},
    {"after", &SetFaultAfter},
    {"times", &SetFaultTimes},
    {"status", &SetFaultStatus},
    {"sense", &SetFaultSense},
    {"delay", &SetFaultDelay},
    {"head", &SetFaultHead},
    {"self-test", &SetFaultSelfTest},
    {"host", &SetFaultHost},
    {"transfer", &SetFaultTransfer},
}};

bool OpenFault(Parser& parser, std::string_view argument, std::string* why) {
  if (!CheckItemName(argument, why)) {
    *why = "invalid fault name '" + Echo(argument) + "' in [fault " + Echo(argument) + "]: " + *why;
    return false;
  }
  const std::string label = "[fault " + std::string(argument) + "]";
  const auto [existing, added] =
      parser.faultIndex.emplace(std::string(argument), parser.Result().Faults.size());
  if (!added) {
    const int first = parser.Result().Faults[existing->second].Line;
    *why = "duplicate section " + label + " (first at line " + std::to_string(first) + ")";
    return false;
  }
  FaultConfig fault;
  fault.Name = std::string(argument);
  fault.Line = parser.Line();
  parser.Result().Faults.push_back(std::move(fault));
  parser.faultDeviceLines.push_back(0);
  parser.SetLabel(label);
  return true;
}

// The sense of a failed self-test unless the fault gives one: HARDWARE ERROR,
// DIAGNOSTIC FAILURE ON COMPONENT 80h.
constexpr FaultSense kSelfTestFailure{0x4, 0x40, 0x80};

bool CloseFault(Parser& parser) {
  FaultConfig& fault = CurrentFault(parser);
  if (parser.KeyLine("device") == 0) {
    return parser.Fail(parser.SectionLine(), "missing key 'device' in " + parser.Label());
  }
  const bool hasSense = parser.KeyLine("sense") != 0;
  if (fault.SelfTest && parser.KeyLine("command") != 0) {
    return parser.Fail(parser.KeyLine("command"),
                       "'command' on " + parser.Label() +
                           ": a self-test fault hits SEND DIAGNOSTIC self-tests only");
  }
  // A command that does not complete, or whose data a transfer fault cuts,
  // ends with no status of the fault's own.
  for (const char* key : {"host", "transfer"}) {
    const int line = parser.KeyLine(key);
    if (line == 0) continue;
    for (const char* other : {"status", "sense", "self-test", "host", "transfer"}) {
      if (std::string_view(other) != key && parser.KeyLine(other) != 0) {
        return parser.Fail(std::max(line, parser.KeyLine(other)),
                           "'" + std::string(key) + "' and '" + other + "' on " + parser.Label() +
                               ": a fault takes only one of them");
      }
    }
  }
  if ((fault.Status == FaultStatus::kBusy || fault.Status == FaultStatus::kReservationConflict) &&
      hasSense) {
    const char* status = fault.Status == FaultStatus::kBusy ? "BUSY" : "RESERVATION CONFLICT";
    return parser.Fail(parser.KeyLine("sense"), "'sense' on " + parser.Label() + ": a " + status +
                                                    " status carries no sense");
  }
  if (fault.SelfTest) {
    fault.Status = FaultStatus::kCheckCondition;
    if (!hasSense) fault.Sense = kSelfTestFailure;
  }
  if (hasSense && !fault.Status.has_value()) fault.Status = FaultStatus::kCheckCondition;
  if (fault.Status == FaultStatus::kCheckCondition && !hasSense && !fault.SelfTest) {
    return parser.Fail(
        parser.KeyLine("status"),
        "'status' on " + parser.Label() + ": check-condition needs a 'sense' (or sense = none)");
  }
  if (!fault.Status.has_value() && !fault.Host.has_value() && !fault.Transfer.has_value() &&
      fault.DelayMilliseconds == 0 && !fault.DirtiesHead) {
    return parser.Fail(parser.SectionLine(),
                       parser.Label() +
                           " does nothing: give it a sense, a status, a host error, a transfer, a "
                           "delay, head = dirty or self-test = fail");
  }
  return true;
}

// Every kind of section. A new section is a row here with its key table.

}  // namespace

constexpr SectionRule kFaultSection{"fault", &OpenFault, kFaultKeys, &CloseFault};

}  // namespace sim::scenario_reading
