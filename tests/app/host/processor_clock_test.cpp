// Processor family detection and the clock measurement on injected
// processors: the CPUID path and the flag-register tests, the counter method
// with its passes, the loop method, and the arithmetic both share.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/host/host_probe.h"
#include "platform/fake_host_facts.h"

namespace {

using namespace veltr;
using platform::FakeHostFacts;

constexpr uint32_t kFrequency = 3579545;
constexpr uint32_t kFamilyShift = 8;

FakeHostFacts ProcessorWithCpuid(const std::string& vendor, uint32_t family, uint32_t features) {
  FakeHostFacts host;
  host.Vendor = vendor;
  host.Signature = family << kFamilyShift;
  host.Features = features;
  return host;
}

TEST(DetectProcessorFamily, CpuidFamilyAndVendor) {
  struct Case {
    const char* vendor;
    uint32_t family;
    uint16_t code;
  };
  const Case cases[] = {
      {"GenuineIntel", 5, 5},      {"GenuineIntel", 6, 6},
      {"GenuineIntel", 15, 15},    {"AuthenticAMD", 6, 0x8006},
      {"CyrixInstead", 5, 0x8005}, {"GenuineIntem", 6, 0x8006},  // one byte off
  };
  for (const Case& c : cases) {
    FakeHostFacts host = ProcessorWithCpuid(c.vendor, c.family, 0);
    EXPECT_EQ(DetectProcessorFamily(host), c.code) << c.vendor << " " << c.family;
  }
}

TEST(DetectProcessorFamily, FlagRegisterTestsWithoutCpuid) {
  struct Case {
    const char* name;
    bool divideZero, staysSet, staysClear, alignmentToggles;
    uint16_t code;
  };
  const Case cases[] = {
      {"8086", false, true, false, true, 0},
      {"286", false, false, true, true, 2},
      {"386", false, false, false, false, 3},
      {"486", false, false, false, true, 4},
      {"foreign 486", true, false, false, true, 0x8004},
      {"foreign 386", true, false, false, false, 0x8003},
  };
  for (const Case& c : cases) {
    FakeHostFacts host;
    host.HasCpuid = false;
    host.DivideZero = c.divideZero;
    host.HighBitsStaySet = c.staysSet;
    host.HighBitsStayClear = c.staysClear;
    host.AlignmentToggles = c.alignmentToggles;
    EXPECT_EQ(DetectProcessorFamily(host), c.code) << c.name;
    EXPECT_EQ(host.CpuidCalls, 0) << c.name;
  }
}

TEST(DetectProcessorFeatures, CpuidLeafOneOrNothing) {
  FakeHostFacts intel = ProcessorWithCpuid("GenuineIntel", 5, 0x0080'8011);
  bool foreign = false;
  EXPECT_EQ(DetectProcessorFeatures(intel, &foreign), 0x0080'8011u);
  EXPECT_FALSE(foreign);
  FakeHostFacts other = ProcessorWithCpuid("AuthenticAMD", 5, 0x10);
  EXPECT_EQ(DetectProcessorFeatures(other, &foreign), 0x10u);
  EXPECT_TRUE(foreign);
  FakeHostFacts old;
  old.HasCpuid = false;
  old.Features = 0x10;
  EXPECT_EQ(DetectProcessorFeatures(old), 0u);
}

TEST(QueryProcessorBrand, TrimmedWithSingleBlanks) {
  FakeHostFacts host = ProcessorWithCpuid("GenuineIntel", 6, 0);
  host.Brand = "       Intel(R) Core(TM)   i7-8700 CPU @ 3.20GHz  ";
  EXPECT_EQ(QueryProcessorBrand(host), "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz");
  host.Brand = std::string(48, 'x');  // all 48 bytes used, no zero
  EXPECT_EQ(QueryProcessorBrand(host), std::string(48, 'x'));
  host.Brand.clear();  // no brand leaves
  EXPECT_EQ(QueryProcessorBrand(host), "");
  FakeHostFacts old;
  old.HasCpuid = false;
  old.Brand = "anything";
  EXPECT_EQ(QueryProcessorBrand(old), "");
}

// ---- Arithmetic ----

TEST(ClockArithmetic, MicrosecondsOfTicksRoundToNearest) {
  struct Case {
    uint64_t ticks;
    uint32_t frequency, microseconds;
  };
  const Case cases[] = {
      {1000, kFrequency, 279},         // 279.37
      {1074, kFrequency, 300},         // 300.04
      {1076, kFrequency, 301},         // 300.60
      {3579545, kFrequency, 1000001},  // the divisor is 357954, a tenth cut short
      {1, kFrequency, 0},              // 0.28
      {2, kFrequency, 1},              // 0.56
      {100, 1000, 100000},
      {100, 9, 0},  // a frequency below 10 cannot be used
  };
  for (const Case& c : cases)
    EXPECT_EQ(TicksToMicroseconds(c.ticks, c.frequency), c.microseconds) << c.ticks;
}

TEST(ClockArithmetic, MegahertzRounding) {
  EXPECT_EQ(RoundedMegahertz(200'500, 1000), 200u);  // exactly half: down
  EXPECT_EQ(RoundedMegahertz(200'501, 1000), 201u);
  EXPECT_EQ(RoundedMegahertz(5, 0), 0u);
  struct Case {
    uint64_t cycles, microseconds;
    uint32_t mhz;
  };
  // The counter method's rounding looks at the tenths and hundredths digits.
  const Case cases[] = {
      {299'555, 100, 2995},  // 2995.55: tenths 5
      {299'556, 100, 2996},  // 2995.56: hundredths 6 lift the tenths to 6
      {299'559, 100, 2996},
      {299'550, 100, 2995},
      {299'560, 100, 2996},  // tenths 6
      {299'499, 100, 2994},  // 2994.99: tenths 9 + 1 = 10, digit 0
      {5, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CounterRoundedMegahertz(c.cycles, c.microseconds), c.mhz) << c.cycles;
}

// ---- Counter method ----

FakeHostFacts IntelWithCounter(uint64_t hz) {
  FakeHostFacts host = ProcessorWithCpuid("GenuineIntel", 6, kFeatureTimeStampCounter);
  host.ProcessorHz = hz;
  return host;
}

TEST(MeasureProcessorClock, CounterMethodStopsWhenThreePassesAgree) {
  FakeHostFacts host = IntelWithCounter(200'000'000);
  const ClockMeasurement m = MeasureProcessorClock(host);
  // Three passes of 1000 ticks: 279 microseconds each (truncated), 55,873
  // cycles each at 200 MHz.
  EXPECT_EQ(m.Microseconds, 3u * 279u);
  EXPECT_NEAR(m.Cycles, 3 * 55873, 3);
  EXPECT_EQ(m.WholeMhz, m.Cycles / m.Microseconds);
  EXPECT_EQ(m.RoundedMhz, 200u);
  EXPECT_EQ(host.TimingLoops, 0);
  // The thread is raised to time-critical and put back around each pass.
  EXPECT_EQ(host.PrioritiesSet, (std::vector<int>{15, 0, 15, 0, 15, 0}));
  EXPECT_EQ(host.Priority, 0);
}

TEST(MeasureClockByCounter, PassesRunUntilTheLastThreeAgreeOrTwenty) {
  struct Case {
    const char* name;
    std::vector<uint64_t> speeds;  // per pass, Hz
    uint32_t passes;
  };
  const Case cases[] = {
      {"steady", {300'000'000}, 3},
      {"settling", {100'000'000, 300'000'000, 200'000'000, 201'000'000, 200'000'000}, 5},
      // 200, 200, 203 MHz: 203 x 3 is 6 away from their sum; three passes
      // later the window holds 200s only.
      {"one too far apart", {200'000'000, 200'000'000, 202'500'000, 200'000'000}, 6},
      {"never agreeing",
       {100'000'000, 200'000'000, 300'000'000, 100'000'000, 200'000'000, 300'000'000,
        100'000'000, 200'000'000, 300'000'000, 100'000'000, 200'000'000, 300'000'000,
        100'000'000, 200'000'000, 300'000'000, 100'000'000, 200'000'000, 300'000'000,
        100'000'000, 200'000'000, 300'000'000, 100'000'000},
       20},
  };
  for (const Case& c : cases) {
    FakeHostFacts host = IntelWithCounter(0);
    host.SpeedByPass = c.speeds;
    uint32_t passes = 0;
    const ClockMeasurement m = MeasureClockByCounter(host, &passes);
    EXPECT_EQ(passes, c.passes) << c.name;
    EXPECT_EQ(m.Microseconds, passes * 279u) << c.name;
  }
}

TEST(MeasureClockByCounter, PriorityThatCannotBeReadIsLeftAlone) {
  FakeHostFacts host = IntelWithCounter(200'000'000);
  host.PriorityReadable = false;
  const ClockMeasurement m = MeasureClockByCounter(host);
  EXPECT_EQ(m.RoundedMhz, 200u);
  EXPECT_TRUE(host.PrioritiesSet.empty());
}

TEST(MeasureClockByCounter, WorksAcrossTheWrapOfThe32BitCounter) {
  FakeHostFacts host = IntelWithCounter(200'000'000);
  host.Ticks = (uint64_t{1} << 32) - 1500;
  const ClockMeasurement m = MeasureClockByCounter(host);
  EXPECT_EQ(m.Microseconds, 3u * 279u);
  EXPECT_EQ(m.RoundedMhz, 200u);
}

// ---- Loop method and the cases without a measurement ----

FakeHostFacts IntelWithoutCounter(uint32_t family, uint64_t loopTicks) {
  FakeHostFacts host = ProcessorWithCpuid("GenuineIntel", family, 0);
  host.TicksPerTimingLoop = loopTicks;
  return host;
}

TEST(MeasureProcessorClock, LoopMethodByTheFamilyLoopCost) {
  struct Case {
    uint32_t family;
    uint64_t loopTicks;
    ClockMeasurement expected;
  };
  // Each run reads the counter twice around the loop: the loop's ticks plus
  // one reading.
  const Case cases[] = {
      // 486: 47 x 4000 cycles in 3073 + 1 ticks = 858.77 -> 859 us.
      {4, 3073, {188000, 859, 218, 219}},
      // Pentium: 43 x 4000 cycles in the same 859 us.
      {5, 3073, {172000, 859, 200, 200}},
      // 386: 115 x 4000 cycles in 2863 + 1 ticks = 800.09 -> 800 us.
      {3, 2863, {460000, 800, 575, 575}},
  };
  for (const Case& c : cases) {
    FakeHostFacts host = IntelWithoutCounter(c.family, c.loopTicks);
    EXPECT_EQ(MeasureProcessorClock(host), c.expected) << c.family;
    EXPECT_EQ(host.TimingLoops, 10) << c.family;
  }
}

TEST(MeasureProcessorClock, NoMeasurement) {
  struct Case {
    const char* name;
    FakeHostFacts host;
  };
  std::vector<Case> cases;
  cases.push_back({"foreign vendor with a counter", ProcessorWithCpuid("AuthenticAMD", 6, 0x10)});
  cases.back().host.ProcessorHz = 200'000'000;
  cases.push_back({"foreign 486 without CPUID", FakeHostFacts()});
  cases.back().host.HasCpuid = false;
  cases.back().host.DivideZero = true;
  cases.back().host.TicksPerTimingLoop = 3000;
  cases.push_back({"286", FakeHostFacts()});
  cases.back().host.HasCpuid = false;
  cases.back().host.HighBitsStayClear = true;
  cases.back().host.TicksPerTimingLoop = 3000;
  cases.push_back({"family beyond the loop table", IntelWithoutCounter(12, 3000)});
  cases.push_back({"no performance counter", IntelWithCounter(200'000'000)});
  cases.back().host.Frequency = 0;
  cases.push_back({"no performance counter for the loop", IntelWithoutCounter(5, 3000)});
  cases.back().host.Frequency = 0;
  cases.push_back({"a loop of no measurable time", IntelWithoutCounter(5, 0)});
  cases.push_back({"a counter too slow for the formulas", IntelWithCounter(200'000'000)});
  cases.back().host.Frequency = 9;
  for (Case& c : cases) {
    const ClockMeasurement m = MeasureProcessorClock(c.host);
    EXPECT_TRUE(m.IsEmpty()) << c.name;
    EXPECT_EQ(m, ClockMeasurement{}) << c.name;
  }
}

}  // namespace
