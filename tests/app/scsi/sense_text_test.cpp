// Sense data and outcomes in words: libsgutils2's texts for the sense key and
// the ASC/ASCQ, fixed and descriptor format, the raw bytes kept, and every
// way a command can end.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "app/scsi/command_outcome.h"
#include "app/scsi/sense_text.h"
#include "qorscsi/srb.h"

namespace {

using veltr::CommandOutcome;
using veltr::OutcomeCategory;
using Bytes = std::vector<uint8_t>;

const Bytes kHardwareFixed = {0x70, 0, 0x04, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x40, 0x80, 0, 0, 0, 0};
const Bytes kMediumDescriptor = {0x72, 0x03, 0x11, 0x00, 0, 0, 0,    16,   0x00, 0x0A, 0x80, 0,
                                 0,    0,    0,    0,    0, 0, 0x12, 0x34, 0x04, 0x02, 0,    0x20};

TEST(SenseText, FixedAndDescriptorFormatInTheStandardsWords) {
  const veltr::SenseDescription hardware = veltr::DescribeSense(kHardwareFixed);
  EXPECT_TRUE(hardware.Present);
  EXPECT_FALSE(hardware.Descriptor);
  EXPECT_EQ(hardware.Key, 0x4);
  EXPECT_EQ(hardware.KeyName, "HARDWARE ERROR");
  EXPECT_EQ(hardware.Meaning, "Diagnostic failure on component [0x80]");
  EXPECT_EQ(hardware.Bytes, kHardwareFixed);
  EXPECT_EQ(veltr::SenseSummary(hardware),
            "HARDWARE ERROR, ASC/ASCQ 40h/80h: Diagnostic failure on component [0x80]");

  // In a 128-byte sense area, only the bytes the sense declares are kept.
  Bytes area(128, 0xEE);
  std::copy(kMediumDescriptor.begin(), kMediumDescriptor.end(), area.begin());
  const veltr::SenseDescription medium = veltr::DescribeSense(area);
  EXPECT_TRUE(medium.Descriptor);
  EXPECT_EQ(medium.Bytes, kMediumDescriptor);
  EXPECT_TRUE(medium.IncorrectLength);
  EXPECT_EQ(medium.Information, 0x1234u);
  EXPECT_EQ(veltr::SenseSummary(medium),
            "MEDIUM ERROR, ASC/ASCQ 11h/00h: Unrecovered read error; incorrect length; "
            "information 1234h; descriptor format");

  Bytes deferred = kHardwareFixed;
  deferred[0] = 0x71;
  EXPECT_EQ(veltr::SenseSummary(veltr::DescribeSense(deferred)),
            "HARDWARE ERROR, ASC/ASCQ 40h/80h: Diagnostic failure on component [0x80]; deferred: "
            "of an earlier command");
  // A vendor's own code: libsgutils2 says so.
  Bytes vendor = kHardwareFixed;
  vendor[12] = 0x80;
  vendor[13] = 0x01;
  EXPECT_EQ(veltr::DescribeSense(vendor).Meaning, "vendor specific ASC=80, ASCQ=01 (hex)");
}

TEST(SenseText, NoSenseOrAnUnknownFormat) {
  EXPECT_EQ(veltr::SenseSummary(veltr::DescribeSense(Bytes(128, 0))), "no sense data");
  EXPECT_EQ(veltr::SenseSummary(veltr::DescribeSense(Bytes(128, 0xFF))), "no sense data")
      << "the request path's pre-fill";
  EXPECT_EQ(veltr::SenseSummary(veltr::DescribeSense(Bytes{0x7F, 0x01})),
            "sense data of an unknown format: 7F 01");
  EXPECT_EQ(veltr::SenseSummary(veltr::DescribeSense(Bytes{})), "no sense data");
}

TEST(SenseText, EveryEndOfACommandInWords) {
  const auto outcome = [](int result, int32_t status, uint8_t request, uint8_t target, uint8_t host,
                          const Bytes& sense = {}) {
    CommandOutcome o;
    o.Result = result;
    o.Status = status;
    o.RequestStatus = request;
    o.TargetStatus = target;
    o.HostStatus = host;
    std::copy(sense.begin(), sense.end(), o.Sense.begin());
    o.Category = veltr::SortOutcome(o);
    return o;
  };
  using namespace qorscsi;
  struct Case {
    const char* name;
    CommandOutcome outcome;
    std::string words;
  };
  const Case kCases[] = {
      {"Good", outcome(1, 0, SS_COMP, 0, 0), "GOOD"},
      {"CheckCondition", outcome(4, 2, SS_ERR, 2, 0, kHardwareFixed),
       "CHECK CONDITION: HARDWARE ERROR, ASC/ASCQ 40h/80h: Diagnostic failure on component "
       "[0x80]"},
      {"CheckConditionWithoutSense", outcome(4, 2, SS_ERR, 2, 0), "CHECK CONDITION: no sense data"},
      {"Busy", outcome(4, 8, SS_ERR, 8, 0), "BUSY"},
      {"ReservationConflict", outcome(4, 0x18, SS_ERR, 0x18, 0), "RESERVATION CONFLICT"},
      {"Underrun", outcome(4, 90, SS_ERR, 0, HASTAT_DO_DU),
       "a data overrun or underrun (host adapter status 12h)"},
      {"HostAdapter", outcome(4, 90, SS_ERR, 0, 0x11),
       "no status from the drive: host adapter status 11h"},
      {"TimedOut", outcome(ETIMEDOUT, -1, ETIMEDOUT, 0, 0),
       "no status from the drive: no answer within the command's time-out (request status 6Eh)"},
      {"ConnectionLost", outcome(ENOLINK, -1, ENOLINK, 0, 0),
       "no status from the drive: the connection to the drive was lost (request status 43h)"},
      {"DeviceGone", outcome(ENODEV, -1, ENODEV, 0, 0),
       "no status from the drive: the drive is gone: nothing answers at its address (request "
       "status 13h)"},
      {"OtherSystemError", outcome(EIO, -1, EIO, 0, 0),
       "no status from the drive: Input/output error (request status 05h)"},
      {"Refused", outcome(SS_COMMAND_REFUSED, -1, SS_COMMAND_REFUSED, 0, 0),
       "no status from the drive: the system refused the command: Linux lets only a process "
       "with CAP_SYS_RAWIO send it (request status E8h)"},
      {"NodeDenied", outcome(SS_ACCESS_DENIED, -1, SS_ACCESS_DENIED, 0, 0),
       "no status from the drive: the system does not let this process open the device "
       "(request status 0Dh)"},
      {"NotSent", veltr::NotSentOutcome(), "not sent: its data would not fit the transfer buffer"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(veltr::DescribeOutcome(c.outcome), c.words);
  }
}

TEST(SenseText, CommandNamesAreTheStandards) {
  EXPECT_EQ(veltr::CommandName(0x4D), "LOG SENSE");
  EXPECT_EQ(veltr::CommandName(0x12), "INQUIRY");
  EXPECT_EQ(veltr::CommandName(0x08), "READ(6)");
  EXPECT_EQ(veltr::CommandName(0xC1), "VENDOR SPECIFIC [0xC1]");
}

}  // namespace
