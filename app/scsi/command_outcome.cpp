#include "app/scsi/command_outcome.h"

#include <optional>

#include "app/scsi/sense_codes.h"
#include "qorscsi/scsi_status.h"
#include "qorscsi/srb.h"

namespace veltr {
namespace {

// The ASC/ASCQ pairs with a category of their own.
struct NamedSense {
  AdditionalSense Sense;
  OutcomeCategory Category;
};
constexpr NamedSense kNamedSense[] = {
    {kSenseBecomingReady, OutcomeCategory::kBecomingReady},
    {kSenseMediumNotPresent, OutcomeCategory::kNoMedium},
    {kSenseCleaningCartridge, OutcomeCategory::kCleaningCartridge},
    {kSenseWriteProtected, OutcomeCategory::kWriteProtected},
    {kSenseIncompatibleMedium, OutcomeCategory::kIncompatibleMedium},
    {kSenseCleaningFailure, OutcomeCategory::kCleaningFailed},
    {kSenseCleaningExpired, OutcomeCategory::kCleaningFailed},
};

// The category of the sense of a command that ended with CHECK CONDITION.
OutcomeCategory SortSense(const SenseView& sense) {
  const std::optional<SenseKey> key = sense.Key();
  if (!key.has_value()) return OutcomeCategory::kOtherSense;
  if (const std::optional<AdditionalSense> additional = sense.Additional()) {
    for (const NamedSense& named : kNamedSense) {
      if (*additional == named.Sense) return named.Category;
    }
  }
  if (sense.Filemark()) return OutcomeCategory::kFilemark;
  if (*key == SenseKey::kBlankCheck || sense.EndOfMedium()) return OutcomeCategory::kEndOfData;
  if (*key == SenseKey::kMediumError) return OutcomeCategory::kMediumError;
  if (*key == SenseKey::kHardwareError) return OutcomeCategory::kHardwareError;
  if (*key == SenseKey::kUnitAttention) return OutcomeCategory::kUnitAttention;
  if (*key == SenseKey::kAbortedCommand) return OutcomeCategory::kAbortedCommand;
  if (sense.IncorrectLength()) return OutcomeCategory::kIncorrectLength;
  return OutcomeCategory::kOtherSense;
}

}  // namespace

OutcomeCategory SortOutcome(const CommandOutcome& outcome) {
  if (outcome.Result == kCommandNotSent) return OutcomeCategory::kNotSent;
  // Checked before the result word: the forwarding path reports such a
  // command with the result word 0.
  if (outcome.HostStatus == qorscsi::HASTAT_DO_DU) return OutcomeCategory::kDataUnderrun;
  if (outcome.Status == 0) return OutcomeCategory::kGood;
  switch (outcome.Status) {
    case kNoTargetStatus:
      if (outcome.RequestStatus == qorscsi::SS_DEVICE_UNREACHABLE) {
        return OutcomeCategory::kUnreachable;
      }
      if (outcome.RequestStatus == qorscsi::SS_ACCESS_DENIED ||
          outcome.RequestStatus == qorscsi::SS_COMMAND_REFUSED) {
        return OutcomeCategory::kRefused;
      }
      return OutcomeCategory::kTransport;
    case kHostAdapterError:
      return OutcomeCategory::kTransport;
    case qorscsi::kStatusCheckCondition:
      return SortSense(outcome.SenseFields());
    default:
      return OutcomeCategory::kOtherStatus;
  }
}

CommandOutcome NotSentOutcome() {
  return CommandOutcome{};
}

}  // namespace veltr
