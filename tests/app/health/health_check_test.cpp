// The health check on the emulated drive: the verdict and the cleaning state
// as a table over the drive's conditions, what it reads of the counter
// pages, and that it sends only the commands Linux lets a user without
// CAP_SYS_RAWIO send (TEST UNIT READY, INQUIRY, LOG SENSE): through the
// kernel's filter nothing is refused and the verdicts stay the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/health/health_check.h"
#include "tests/support/emulated_stack.h"
#include "tests/support/unprivileged_filter.h"

namespace veltr_test {
namespace {

using veltr::CleaningState;
using veltr::HealthVerdict;

constexpr veltr::DriveAddress kDrive{0, 5, 0};

std::string Machine(const std::string& deviceKeys, const std::string& sections = "") {
  return "[port 0]\n[device 0:0:5:0]\nkind = xr-dds\n" + deviceKeys + "\n" + sections;
}

// Keeps the operation code of every command that passes it.
class OpcodeRecorder final : public qorscsi::ForwardingPortDriver {
 public:
  OpcodeRecorder(std::unique_ptr<qorscsi::PortDriver> inner, std::set<uint8_t>& opcodes)
      : ForwardingPortDriver(std::move(inner)), opcodes_(opcodes) {}
  int PassThrough(qorscsi::PortHandle handle, const qorscsi::PassThroughRequest& request,
                  qorscsi::PassThroughResult* result) override {
    if (request.Cdb != nullptr && request.CdbLength > 0) opcodes_.insert(request.Cdb[0]);
    return ForwardingPortDriver::PassThrough(handle, request, result);
  }

 private:
  std::set<uint8_t>& opcodes_;
};

struct Case {
  const char* name;
  std::string machine;
  HealthVerdict verdict;
  CleaningState cleaning;
  std::vector<uint8_t> flags;
  size_t problems;
};

const std::string kTape = "[cartridge t]\ncontent = 512\n";

std::vector<Case> Cases() {
  return {
      {"Healthy",
       Machine("loaded = t", kTape),
       HealthVerdict::kHealthy,
       CleaningState::kNotNeeded,
       {},
       0},
      {"HealthyWithoutATape",
       Machine(""),
       HealthVerdict::kHealthy,
       CleaningState::kNotNeeded,
       {},
       0},
      // Media life (07h) is a warning.
      {"WarningFlag",
       Machine("loaded = t", "[cartridge t]\ncontent = 512\nworn = yes\n"),
       HealthVerdict::kWarning,
       CleaningState::kNotNeeded,
       {0x07},
       0},
      // Clean now (14h) is critical, clean periodic (15h) a warning.
      {"CriticalFlag",
       Machine("loaded = t\nhead = dirty", kTape),
       HealthVerdict::kCritical,
       CleaningState::kNow,
       {0x14, 0x15},
       0},
      {"CleaningDue",
       Machine("loaded = t\nhead = due", kTape),
       HealthVerdict::kWarning,
       CleaningState::kDue,
       {0x15},
       0},
      {"CleaningCartridgeRunning",
       Machine("loaded = c\nhead = dirty", "[cartridge c]\ntype = cleaning\n"),
       HealthVerdict::kCritical,
       CleaningState::kRunning,
       {0x14, 0x15},
       0},
      // A drive that reports HARDWARE ERROR to TEST UNIT READY is critical
      // whatever its flags say (the emulated drive sets hard error, 03h, a
      // warning).
      {"HardwareErrorOnTestUnitReady",
       Machine("loaded = t", kTape +
                                 "[fault f]\ndevice = 0:0:5:0\ncommand = test-unit-ready\nsense = "
                                 "4/44/00\n"),
       HealthVerdict::kCritical,
       CleaningState::kNotNeeded,
       {0x03},
       1},
      // Without its TapeAlert flags nothing can be judged.
      {"TapeAlertRefused",
       Machine("loaded = t", kTape + "[fault f]\ndevice = 0:0:5:0\ncommand = log-sense\ntimes = "
                                     "always\nsense = 5/24/00\n"),
       HealthVerdict::kUnknown,
       CleaningState::kNotNeeded,
       {},
       1},
  };
}

TEST(HealthCheck, VerdictAndCleaningOverTheDrivesConditions) {
  for (const Case& c : Cases()) {
    for (const bool filtered : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (filtered ? " through the kernel's filter" : ""));
      std::set<uint8_t> opcodes;
      UnprivilegedFilter* filter = nullptr;
      EmulatedStack stack(c.machine, sim::MakeDevice, [&](std::unique_ptr<qorscsi::PortDriver> d) {
        std::unique_ptr<qorscsi::PortDriver> recorded =
            std::make_unique<OpcodeRecorder>(std::move(d), opcodes);
        if (!filtered) return recorded;
        auto wrapped = std::make_unique<UnprivilegedFilter>(std::move(recorded));
        filter = wrapped.get();
        return std::unique_ptr<qorscsi::PortDriver>(std::move(wrapped));
      });
      const veltr::HealthReading reading =
          veltr::ReadDriveHealth(stack.transport, stack.clock, kDrive);
      EXPECT_EQ(reading.Verdict, c.verdict) << veltr::VerdictName(reading.Verdict);
      EXPECT_EQ(reading.Cleaning, c.cleaning) << veltr::CleaningName(reading.Cleaning);
      if (c.verdict != HealthVerdict::kUnknown) {
        EXPECT_TRUE(reading.TapeAlertRead);
        EXPECT_EQ(reading.ActiveFlags, c.flags);
      }
      EXPECT_EQ(reading.Problems.size(), c.problems);
      EXPECT_EQ(reading.Vendor, "XR");
      EXPECT_EQ(reading.Product, "DDS4-DRIVE");
      EXPECT_EQ(reading.Serial, "4102233");
      EXPECT_EQ(opcodes, (std::set<uint8_t>{0x00, 0x12, 0x4D}))
          << "TEST UNIT READY, INQUIRY and LOG SENSE only";
      if (filter != nullptr) {
        EXPECT_EQ(filter->refused, 0);
      }
    }
  }
}

TEST(HealthCheck, ProblemsSayWhichCommandAndHowItEnded) {
  EmulatedStack stack(
      Machine("loaded = t", kTape + "[fault f]\ndevice = 0:0:5:0\ncommand = log-sense\ntimes = "
                                    "always\nsense = 5/24/00\n"));
  const veltr::HealthReading reading = veltr::ReadDriveHealth(stack.transport, stack.clock, kDrive);
  ASSERT_EQ(reading.Problems.size(), 1u);
  EXPECT_EQ(reading.Problems[0].Command, "LOG SENSE of page 2Eh (TapeAlert)");
  EXPECT_EQ(reading.Problems[0].Outcome,
            "CHECK CONDITION: ILLEGAL REQUEST, ASC/ASCQ 24h/00h: Invalid field in cdb");
  EXPECT_FALSE(reading.WriteErrors.Read) << "pages the drive does not list are not asked for";
}

TEST(HealthCheck, ReadsTheStandardErrorCountersAndTheCleaningFlag) {
  EmulatedStack stack(Machine("loaded = t\nhead = dirty",
                              "[cartridge t]\ncontent = 3 x 512\n"
                              "bad-block = 2\n"));
  veltr::DriveRecord drive{};
  drive.DriveTarget = 5;
  veltr::RunState run;
  veltr::TapeCommands commands(stack.transport, drive, stack.clock, run);
  (void)commands.TestUnitReady();  // the power-on unit attention
  for (int block = 0; block < 3; ++block)
    (void)commands.ReadData(512, veltr::BlockLengthCheck::kStrict);
  const veltr::HealthReading reading = veltr::ReadDriveHealth(stack.transport, stack.clock, kDrive);
  ASSERT_TRUE(reading.ReadErrors.Read);
  EXPECT_EQ(reading.ReadErrors[veltr::ErrorCounter::kBytes], 1024u);
  EXPECT_EQ(reading.ReadErrors[veltr::ErrorCounter::kUncorrected], 1u);
  EXPECT_TRUE(reading.ReadErrors[veltr::ErrorCounter::kRetries].has_value());
  EXPECT_EQ(reading.WriteErrors[veltr::ErrorCounter::kBytes], 0u);
  EXPECT_EQ(reading.CleaningRequired, true);
  EXPECT_EQ(reading.SupportedPages.size(), 13u);
}

// Every command of the check failing in each way a drive or its adapter
// fails: the check ends, judges nothing it could not read (no "healthy"
// without the TapeAlert flags), and names each command that did not give
// what it asked for with how it ended.
TEST(HealthCheck, EveryFaultAtEveryCommand) {
  struct At {
    const char* command;
    int after;
    bool tapeAlert;  // the TapeAlert page's own LOG SENSE
  };
  const At commands[] = {{"inquiry", 0, false},         {"inquiry", 1, false},
                         {"test-unit-ready", 0, false}, {"log-sense", 0, false},
                         {"log-sense", 1, true},        {"log-sense", 2, false},
                         {"log-sense", 3, false},       {"log-sense", 4, false}};
  const char* faults[] = {"sense = 3/11/00",  "sense = 4/44/00",     "sense = 5/24/00",
                          "sense = 2/04/01",  "sense = 6/29/00",     "sense = none",
                          "status = busy",    "host = time-out",     "host = device-gone",
                          "transfer = short", "transfer = over-long"};
  for (const At& at : commands) {
    for (const char* fault : faults) {
      SCOPED_TRACE(std::string(at.command) + " after " + std::to_string(at.after) + ": " + fault);
      EmulatedStack stack(
          Machine("loaded = t", kTape + "[fault f]\ndevice = 0:0:5:0\ncommand = " + at.command +
                                    "\nafter = " + std::to_string(at.after) + "\n" + fault + "\n"));
      const veltr::HealthReading reading =
          veltr::ReadDriveHealth(stack.transport, stack.clock, kDrive);
      for (const veltr::HealthProblem& problem : reading.Problems) {
        EXPECT_FALSE(problem.Command.empty());
        EXPECT_FALSE(problem.Outcome.empty());
      }
      if (!reading.TapeAlertRead) {
        EXPECT_NE(reading.Verdict, HealthVerdict::kHealthy);
        EXPECT_NE(reading.Verdict, HealthVerdict::kWarning);
        EXPECT_FALSE(reading.Problems.empty()) << "an unknown verdict says why";
      }
      const bool dataFault = std::string(fault).starts_with("transfer");
      if (at.tapeAlert && !dataFault) {
        EXPECT_FALSE(reading.TapeAlertRead);
        EXPECT_TRUE(std::any_of(reading.Problems.begin(), reading.Problems.end(),
                                [](const veltr::HealthProblem& problem) {
                                  return problem.Command == "LOG SENSE of page 2Eh (TapeAlert)";
                                }));
      }
      if (reading.Verdict == HealthVerdict::kHealthy) {
        EXPECT_TRUE(reading.ActiveFlags.empty());
      }
    }
  }
}

// The decoders read only inside what the drive gave.
TEST(HealthCheck, DecodersStayInsideTheirBytes) {
  using Bytes = std::vector<uint8_t>;
  EXPECT_EQ(veltr::UnitSerialNumber(Bytes{0x01, 0x80, 0x00, 0x0A, ' ', 'S', 'N', '1', 0x07, ' '}),
            "SN1.")
      << "the length byte says more than there is; control bytes as '.'";
  EXPECT_EQ(veltr::UnitSerialNumber(Bytes{0x01, 0x83, 0x00, 0x02, 'A', 'B'}), "") << "another page";
  EXPECT_EQ(veltr::SupportedLogPages(Bytes{0x00, 0x00, 0x00, 0x09, 0x00, 0x02, 0x2E}),
            (Bytes{0x00, 0x02, 0x2E}));
  EXPECT_TRUE(veltr::SupportedLogPages(Bytes{0x2E, 0x00, 0x00, 0x01, 0x00}).empty());
  // A counter page with a parameter cut short and one of nine bytes.
  const Bytes counters = {0x03, 0x00, 0x00, 0x15, 0x00, 0x06, 0x00, 0x02, 0x00,
                          0x05, 0x00, 0x05, 0x00, 0x09, 1,    2,    3,    4,
                          5,    6,    7,    8,    9,    0x00, 0x03};
  const veltr::ErrorCounterPage page = veltr::DecodeErrorCounters(counters);
  EXPECT_TRUE(page.Read);
  EXPECT_EQ(page[veltr::ErrorCounter::kUncorrected], 5u);
  EXPECT_EQ(page[veltr::ErrorCounter::kBytes], std::nullopt) << "nine bytes are no number";
  EXPECT_EQ(page[veltr::ErrorCounter::kCorrected], std::nullopt) << "cut short";
  EXPECT_EQ(veltr::DecodeCleaningRequired(Bytes{0x0C, 0, 0, 5, 0x01, 0x00, 0x00, 0x01, 0x00}),
            false);
  EXPECT_EQ(veltr::DecodeCleaningRequired(Bytes{0x0C, 0, 0, 4, 0x00, 0x00, 0x00, 0x01}),
            std::nullopt);
}

}  // namespace
}  // namespace veltr_test
