// The outcome sorter: which category each way a command can end gets, and
// which wins where a sense holds several conditions at once; the bytes a
// command moved.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include <string>

#include "app/scsi/command_outcome.h"
#include "app/scsi/scsi_transport.h"
#include "qorscsi/srb.h"
#include "tests/support/tape_command_bench.h"

namespace {

using veltr::CommandOutcome;
using veltr::OutcomeCategory;
using veltr_test::FixedSense;
using veltr_test::kEndOfMedium;
using veltr_test::kFilemark;
using veltr_test::kIncorrectLength;

// An outcome as the transport makes it for a command that reached the target.
CommandOutcome Ended(int32_t status, const std::vector<uint8_t>& sense = {},
                     uint8_t hostStatus = 0) {
  CommandOutcome outcome;
  outcome.Result = status == 0 ? veltr::kCommandExecuted : qorscsi::SS_ERR;
  outcome.RequestStatus = status == 0 ? qorscsi::SS_COMP : qorscsi::SS_ERR;
  outcome.TargetStatus = static_cast<uint8_t>(status);
  outcome.HostStatus = hostStatus;
  outcome.Status = status;
  std::copy_n(sense.begin(), std::min(sense.size(), outcome.Sense.size()), outcome.Sense.begin());
  return outcome;
}

CommandOutcome CheckCondition(const std::vector<uint8_t>& sense) {
  return Ended(2, sense);
}

// An outcome of a request that ended without a target status.
CommandOutcome Failed(uint8_t requestStatus, int32_t word = veltr::kNoTargetStatus,
                      uint8_t hostStatus = 0) {
  CommandOutcome outcome;
  outcome.Result = hostStatus != 0 ? hostStatus : requestStatus;
  outcome.RequestStatus = requestStatus;
  outcome.HostStatus = hostStatus;
  outcome.Status = word;
  return outcome;
}

TEST(SortOutcome, EveryEndHasItsCategory) {
  struct Case {
    const char* name;
    CommandOutcome outcome;
    OutcomeCategory category;
  };
  const Case kCases[] = {
      {"Good", Ended(0), OutcomeCategory::kGood},
      {"BecomingReady", CheckCondition(FixedSense(0x2, 0x04, 0x01)),
       OutcomeCategory::kBecomingReady},
      {"NotReadyForAnotherReason", CheckCondition(FixedSense(0x2, 0x04, 0x02)),
       OutcomeCategory::kOtherSense},
      {"MediumNotPresent", CheckCondition(FixedSense(0x2, 0x3A, 0x00)), OutcomeCategory::kNoMedium},
      {"CleaningCartridge", CheckCondition(FixedSense(0x2, 0x30, 0x03)),
       OutcomeCategory::kCleaningCartridge},
      {"WriteProtected", CheckCondition(FixedSense(0x7, 0x27, 0x00)),
       OutcomeCategory::kWriteProtected},
      {"IncompatibleMedium", CheckCondition(FixedSense(0x3, 0x30, 0x00)),
       OutcomeCategory::kIncompatibleMedium},
      {"Filemark", CheckCondition(FixedSense(0x0, 0x00, 0x01, kFilemark)),
       OutcomeCategory::kFilemark},
      {"BlankCheck", CheckCondition(FixedSense(0x8, 0x00, 0x05)), OutcomeCategory::kEndOfData},
      {"EndOfMedium", CheckCondition(FixedSense(0x0, 0x00, 0x02, kEndOfMedium)),
       OutcomeCategory::kEndOfData},
      {"IncorrectLength", CheckCondition(FixedSense(0x0, 0, 0, kIncorrectLength, 512, true)),
       OutcomeCategory::kIncorrectLength},
      {"MediumError", CheckCondition(FixedSense(0x3, 0x11, 0x00)), OutcomeCategory::kMediumError},
      {"HardwareError", CheckCondition(FixedSense(0x4, 0x44, 0x00)),
       OutcomeCategory::kHardwareError},
      {"IllegalRequest", CheckCondition(FixedSense(0x5, 0x24, 0x00)), OutcomeCategory::kOtherSense},
      {"UnitAttention", CheckCondition(FixedSense(0x6, 0x29, 0x00)),
       OutcomeCategory::kUnitAttention},
      {"AbortedCommand", CheckCondition(FixedSense(0xB, 0x47, 0x00)),
       OutcomeCategory::kAbortedCommand},
      {"CleaningVolumeExpired", CheckCondition(FixedSense(0x3, 0x30, 0x13)),
       OutcomeCategory::kCleaningFailed},
      {"CleaningFailure", CheckCondition(FixedSense(0x2, 0x30, 0x07)),
       OutcomeCategory::kCleaningFailed},
      // The sense area a driver left unwritten keeps the FFh fill.
      {"CheckConditionWithoutSense", CheckCondition(std::vector<uint8_t>(32, 0xFF)),
       OutcomeCategory::kOtherSense},
      {"Busy", Ended(0x08), OutcomeCategory::kOtherStatus},
      {"ReservationConflict", Ended(0x18), OutcomeCategory::kOtherStatus},
      {"HostAdapterError", Failed(qorscsi::SS_ERR, veltr::kHostAdapterError, 0x11),
       OutcomeCategory::kTransport},
      {"DataUnderrun", Failed(qorscsi::SS_ERR, veltr::kHostAdapterError, qorscsi::HASTAT_DO_DU),
       OutcomeCategory::kDataUnderrun},
      // The forwarding path takes an underrun as GOOD; it is still one.
      {"DataUnderrunTakenAsGood", Ended(0, {}, qorscsi::HASTAT_DO_DU),
       OutcomeCategory::kDataUnderrun},
      {"Unreachable", Failed(qorscsi::SS_DEVICE_UNREACHABLE), OutcomeCategory::kUnreachable},
      {"NodeRefused", Failed(qorscsi::SS_ACCESS_DENIED), OutcomeCategory::kRefused},
      {"CommandRefused", Failed(qorscsi::SS_COMMAND_REFUSED), OutcomeCategory::kRefused},
      {"NoDevice", Failed(qorscsi::SS_NO_DEVICE), OutcomeCategory::kTransport},
      {"SystemError", Failed(qorscsi::SS_SYSTEM_ERROR), OutcomeCategory::kTransport},
      {"NotBound", Failed(qorscsi::SS_FAILED_INIT), OutcomeCategory::kTransport},
      {"NotSent", veltr::NotSentOutcome(), OutcomeCategory::kNotSent},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(veltr::SortOutcome(c.outcome), c.category);
  }
}

TEST(SortOutcome, ANamedPairComesBeforeTheFlagsAndTheFlagsBeforeTheKey) {
  struct Case {
    const char* name;
    std::vector<uint8_t> sense;
    OutcomeCategory category;
  };
  const Case kCases[] = {
      {"BecomingReadyWithAFilemark", FixedSense(0x2, 0x04, 0x01, kFilemark),
       OutcomeCategory::kBecomingReady},
      {"FilemarkAtTheEndOfMedium", FixedSense(0x0, 0, 0, kFilemark | kEndOfMedium),
       OutcomeCategory::kFilemark},
      {"BlankCheckOfAShortBlock", FixedSense(0x8, 0x00, 0x05, kIncorrectLength),
       OutcomeCategory::kEndOfData},
      {"MediumErrorOfAShortBlock", FixedSense(0x3, 0x11, 0x00, kIncorrectLength),
       OutcomeCategory::kMediumError},
      {"HardwareErrorOfAShortBlock", FixedSense(0x4, 0x44, 0x00, kIncorrectLength),
       OutcomeCategory::kHardwareError},
      {"IllegalRequestOfAShortBlock", FixedSense(0x5, 0x24, 0x00, kIncorrectLength),
       OutcomeCategory::kIncorrectLength},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(veltr::SortOutcome(CheckCondition(c.sense)), c.category);
  }
}

// A sense that declares fewer bytes than the ASC and ASCQ need names no pair.
TEST(SortOutcome, ASenseTooShortForItsPairIsSortedByItsKey) {
  std::vector<uint8_t> sense = FixedSense(0x3, 0x30, 0x03);
  sense[7] = 4;  // bytes 8-11 only
  EXPECT_EQ(veltr::SortOutcome(CheckCondition(sense)), OutcomeCategory::kMediumError);
}

}  // namespace

namespace {

TEST(SortOutcome, EndsWithoutATargetStatusAreTheOnesTheDriveGaveNoAnswerTo) {
  for (const OutcomeCategory category : {OutcomeCategory::kUnreachable, OutcomeCategory::kRefused,
                                         OutcomeCategory::kTransport, OutcomeCategory::kNotSent}) {
    EXPECT_TRUE(veltr::WithoutTargetStatus(category));
  }
  for (const OutcomeCategory category :
       {OutcomeCategory::kGood, OutcomeCategory::kHardwareError, OutcomeCategory::kOtherStatus,
        OutcomeCategory::kDataUnderrun, OutcomeCategory::kCleaningFailed}) {
    EXPECT_FALSE(veltr::WithoutTargetStatus(category));
  }
}

TEST(BytesMovedBy, CountsWhatTheBlockHeld) {
  struct Case {
    const char* name;
    CommandOutcome outcome;
    uint64_t moved;
  };
  const auto ili = [](int32_t residue, uint8_t key = 0) {
    CommandOutcome outcome = CheckCondition(
        FixedSense(key, 0, 0, kIncorrectLength, static_cast<uint32_t>(residue), true));
    outcome.Residue = residue;
    return outcome;
  };
  const Case kCases[] = {
      {"Good", Ended(0), 65536},
      {"ShorterBlock", ili(32768), 32768},
      {"LongerBlock", ili(-4464), 65536},
      {"ResidueBeyondTheRequest", ili(70000), 0},
      {"MediumError", CheckCondition(FixedSense(0x3, 0x11, 0x00)), 0},
      {"NoAnswer", Failed(qorscsi::SS_SYSTEM_ERROR), 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(veltr::BytesMovedBy(c.outcome, 65536), c.moved);
  }
}

}  // namespace
