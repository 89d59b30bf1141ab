// Wall time of the processor clock measurement on this computer: the counter
// method (passes of 1000 performance-counter ticks until three agree, at most
// 20) as the Computer and identity pages run it, and the timing-loop method
// for comparison. Prints the spread of the wall time, the passes taken and
// the speeds measured.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <vector>

#include "app/host/host_probe.h"
#include "app/host/host_texts.h"
#include "bench/timing.h"
#include "platform/linux_host_facts.h"

namespace {

constexpr int kRuns = 200;
// Turns a rate into a time per call: at 50 calls per second, 1000 / 50 gives 20 ms.
constexpr double kMillisecondsPerSecond = 1000.0;

struct Spread {
  double least, median, most;
};

// Takes its own copy, so sorting leaves the caller's values in the order they were measured. The
// list must not be empty, since front() and back() need an element. With an even count the median
// is the upper of the two middle values: for 200 runs it is index 100, the 101st smallest.
Spread SpreadOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return {values.front(), values[values.size() / 2], values.back()};
}

}  // namespace

int main() {
  platform::LinuxHostFacts host;
  using Clock = std::chrono::steady_clock;

  std::vector<double> wall;
  // Ordered maps, so the tallies print from the lowest key up; a key seen for the first time
  // starts at zero.
  std::map<uint32_t, int> passCounts;
  std::map<uint32_t, int> speeds;
  for (int run = 0; run < kRuns; ++run) {
    uint32_t passes = 0;
    const auto start = Clock::now();
    const veltr::ClockMeasurement m = veltr::MeasureClockByCounter(host, &passes);
    // The clock is read before push_back runs, so growth of the vector stays out of this run's
    // time.
    wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    ++passCounts[passes];
    ++speeds[m.RoundedMhz];
  }
  const Spread counter = SpreadOf(wall);

  // The vector is reused, so the counter method's spread has to be taken before this clears it.
  wall.clear();
  for (int run = 0; run < kRuns; ++run) {
    const auto start = Clock::now();
    (void)veltr::MeasureClockByLoop(host,
                                    veltr::kLoopCostByFamily[6] * platform::kTimingLoopIterations);
    wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  const Spread loop = SpreadOf(wall);

  // Yields a rate rather than a time, hence the division when it is printed.
  const double pagesPerSecond =
      veltr_bench::OperationsPerSecond([&] { (void)veltr::QueryProcessorFacts(host); }, 3, 0.2);

  const veltr::ProcessorFacts processor = veltr::QueryProcessorFacts(host);
  std::printf("Processor clock measurement, %d runs each\n", kRuns);
  std::printf("processor: %s\n", veltr::ProcessorText(processor).c_str());
  std::printf("%-34s %10s %10s %10s\n", "wall time (ms)", "least", "median", "most");
  std::printf("%-34s %10.3f %10.3f %10.3f\n", "counter method (<= 20 passes)", counter.least,
              counter.median, counter.most);
  std::printf("%-34s %10.3f %10.3f %10.3f\n", "loop method (10 loops)", loop.least, loop.median,
              loop.most);
  std::printf("%-34s %10.3f\n", "processor facts of a page (best)",
              kMillisecondsPerSecond / pagesPerSecond);
  std::printf("passes taken:");
  // Each entry is a value and the runs that gave it; the counts add up to kRuns.
  for (const auto& [passes, count] : passCounts)
    std::printf(" %u x%d", passes, count);
  std::printf("\nspeeds measured (MHz):");
  for (const auto& [mhz, count] : speeds)
    std::printf(" %u x%d", mhz, count);
  std::printf("\n");
  return 0;
}
