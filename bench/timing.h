// A small timing tool for the benchmarks: runs an operation in batches for a
// while and reports the best rate seen, so that a stray pause of the machine
// does not count against it.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

namespace veltr_bench {

// Operations per second of |operation|, best of |rounds| rounds of about
// |roundSeconds| each.
inline double OperationsPerSecond(const std::function<void()>& operation, int rounds = 5,
                                  double roundSeconds = 0.2) {
  using Clock = std::chrono::steady_clock;
  double best = 0;
  for (int round = 0; round < rounds; ++round) {
    long count = 0;
    const auto start = Clock::now();
    std::chrono::duration<double> elapsed{};
    do {
      for (int i = 0; i < 64; ++i)
        operation();
      count += 64;
      elapsed = Clock::now() - start;
    } while (elapsed.count() < roundSeconds);
    best = std::max(best, static_cast<double>(count) / elapsed.count());
  }
  return best;
}

inline void PrintComparison(const char* what, double direct, double stack) {
  std::printf("%-28s %14.0f %14.0f %10.2f\n", what, direct, stack, direct / stack);
}

inline void PrintHeader(const char* unit) {
  std::printf("%-28s %14s %14s %10s\n", "", ("direct " + std::string(unit)).c_str(),
              ("stack " + std::string(unit)).c_str(), "ratio");
}

}  // namespace veltr_bench
