#include "app/scsi/sense_text.h"

#include <scsi/sg_lib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "app/scsi/scsi_transport.h"
#include "app/scsi/sense_view.h"
#include "qorscsi/scsi_status.h"
#include "qorscsi/srb.h"

namespace veltr {
namespace {

constexpr int kTextSize = 256;
constexpr uint8_t kTapeDeviceType = 0x01;  // sequential access, for the names of the commands
// Bytes kept of a buffer that holds no sense of a known format: as much as
// fixed-format sense has.
constexpr size_t kUnknownSenseBytes = 18;

// libsgutils2's text of the ASC/ASCQ begins with this.
constexpr std::string_view kAdditionalSensePrefix = "Additional sense: ";

// The standard writes sense keys, statuses and commands in capitals;
// libsgutils2 in mixed case. A hexadecimal "0x" stays as it is.
std::string Capitals(std::string text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const bool hexPrefix = text[i] == 'x' && i > 0 && text[i - 1] == '0';
    if (!hexPrefix) text[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
  }
  return text;
}

std::string Hex(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof(text), "%02Xh", value & 0xFFu);
  return text;
}

std::string SenseKeyName(uint8_t key) {
  std::array<char, kTextSize> text{};
  sg_get_sense_key_str(key, static_cast<int>(text.size()), text.data());
  return Capitals(text.data());
}

std::string AdditionalSenseText(uint8_t asc, uint8_t ascq) {
  std::array<char, kTextSize> text{};
  sg_get_asc_ascq_str(asc, ascq, static_cast<int>(text.size()), text.data());
  std::string_view words = text.data();
  if (words.starts_with(kAdditionalSensePrefix)) words.remove_prefix(kAdditionalSensePrefix.size());
  return std::string(words);
}

std::string TargetStatusName(uint8_t status) {
  std::array<char, kTextSize> text{};
  sg_get_scsi_status_str(status, static_cast<int>(text.size()), text.data());
  return Capitals(text.data());
}

// Why a command that got no target status got none, from the library's
// request status: one of its own statuses, else the system's error number
// (its low byte), which the port drivers report there.
std::string RequestStatusText(uint8_t status) {
  using namespace qorscsi;
  switch (status) {
    case SS_PENDING:
      return "the library did not complete the request";
    case SS_ABORTED:
      return "the request was aborted";
    case SS_INVALID_CMD:
      return "the library does not know the request";
    case SS_INVALID_HA:
      return "there is no such adapter";
    case SS_NO_DEVICE:
      return "no device answers at this address";
    case SS_INVALID_SRB:
      return "the request was malformed";
    case SS_FAILED_INIT:
      return "the SCSI pass-through library did not start";
    case SS_SYSTEM_ERROR:
      return "the system reported an error";
    case SS_DEVICE_UNREACHABLE:
      return "the library cannot reach the device: the system holds it";
    case SS_ACCESS_DENIED:
      return "the system does not let this process open the device";
    case SS_COMMAND_REFUSED:
      return "the system refused the command: Linux lets only a process with CAP_SYS_RAWIO "
             "send it";
    case SS_DEVICE_HELD:
      return "another process holds the drive for a run of its own";
    default:
      break;
  }
  // The errors of a command that did not complete, the same from every port
  // driver.
  const auto is = [status](int error) { return status == static_cast<uint8_t>(error & 0xFF); };
  if (is(ETIMEDOUT)) return "no answer within the command's time-out";
  if (is(ENOLINK)) return "the connection to the drive was lost";
  if (is(EAGAIN)) return "the connection to the drive was interrupted";
  if (is(ECONNRESET)) return "a reset of the drive or its bus ended the command";
  if (is(ENODEV)) return "the drive is gone: nothing answers at its address";
  return std::strerror(status);
}

}  // namespace

SenseDescription DescribeSense(std::span<const uint8_t> sense) {
  SenseDescription description;
  const SenseView view(sense);
  if (!view.HoldsSense()) {
    if (!sense.empty() && sense[0] != 0 && sense[0] != kSensePrefillByte) {
      const std::span<const uint8_t> kept = sense.first(std::min(sense.size(), kUnknownSenseBytes));
      description.Bytes.assign(kept.begin(), kept.end());
    }
    return description;
  }
  description.Present = true;
  description.Descriptor = view.IsDescriptorFormat();
  description.Deferred = view.IsDeferred();
  const std::span<const uint8_t> declared = sense.first(view.DeclaredLength());
  description.Bytes.assign(declared.begin(), declared.end());
  if (const std::optional<SenseKey> key = view.Key(); key.has_value()) {
    description.Key = static_cast<uint8_t>(*key);
    description.KeyName = SenseKeyName(description.Key);
  }
  description.Asc = view.Asc();
  description.Ascq = view.Ascq();
  if (description.Asc.has_value() && description.Ascq.has_value()) {
    description.Meaning = AdditionalSenseText(*description.Asc, *description.Ascq);
  }
  description.Filemark = view.Filemark();
  description.EndOfMedium = view.EndOfMedium();
  description.IncorrectLength = view.IncorrectLength();
  description.InformationValid = view.InformationValid();
  description.Information = view.Information();
  return description;
}

std::string SenseSummary(const SenseDescription& sense) {
  if (!sense.Present) {
    return sense.Bytes.empty() ? "no sense data"
                               : "sense data of an unknown format: " + SpacedHexBytes(sense.Bytes);
  }
  std::string text = sense.KeyName.empty() ? "sense without a sense key" : sense.KeyName;
  if (sense.Asc.has_value() && sense.Ascq.has_value()) {
    text += ", ASC/ASCQ " + Hex(*sense.Asc) + "/" + Hex(*sense.Ascq) + ": " + sense.Meaning;
  }
  if (sense.Filemark) text += "; filemark";
  if (sense.EndOfMedium) text += "; end of medium";
  if (sense.IncorrectLength) text += "; incorrect length";
  if (sense.InformationValid && sense.Information.has_value()) {
    char information[32];
    std::snprintf(information, sizeof(information), "; information %Xh", *sense.Information);
    text += information;
  }
  if (sense.Descriptor) text += "; descriptor format";
  if (sense.Deferred) text += "; deferred: of an earlier command";
  return text;
}

std::string SpacedHexBytes(std::span<const uint8_t> bytes) {
  std::string text;
  char byte[4];
  for (const uint8_t value : bytes) {
    std::snprintf(byte, sizeof(byte), "%02X", value);
    if (!text.empty()) text += ' ';
    text += byte;
  }
  return text;
}

std::string CommandName(uint8_t opcode) {
  std::array<char, kTextSize> text{};
  sg_get_opcode_name(opcode, kTapeDeviceType, static_cast<int>(text.size()), text.data());
  return Capitals(text.data());
}

std::string DescribeOutcome(const CommandOutcome& outcome) {
  const std::string sense = SenseSummary(DescribeSense(outcome.Sense));
  switch (outcome.Category) {
    case OutcomeCategory::kGood:
      return "GOOD";
    case OutcomeCategory::kNotSent:
      return "not sent: its data would not fit the transfer buffer";
    case OutcomeCategory::kOtherStatus:
      return TargetStatusName(outcome.TargetStatus);
    case OutcomeCategory::kDataUnderrun:
      return "a data overrun or underrun (host adapter status " + Hex(outcome.HostStatus) + ")";
    case OutcomeCategory::kUnreachable:
    case OutcomeCategory::kRefused:
    case OutcomeCategory::kTransport:
      if (outcome.HostStatus != qorscsi::HASTAT_OK &&
          (outcome.RequestStatus == qorscsi::SS_COMP || outcome.RequestStatus == qorscsi::SS_ERR)) {
        return "no status from the drive: host adapter status " + Hex(outcome.HostStatus);
      }
      return "no status from the drive: " + RequestStatusText(outcome.RequestStatus) +
             " (request status " + Hex(outcome.RequestStatus) + ")";
    default:
      break;
  }
  // The categories sorted from sense: CHECK CONDITION, or a length mismatch
  // the command set took as GOOD.
  if (outcome.Status == 0) return "GOOD, after " + sense;
  if (outcome.TargetStatus != qorscsi::kStatusCheckCondition)
    return TargetStatusName(outcome.TargetStatus);
  return "CHECK CONDITION: " + sense;
}

}  // namespace veltr
