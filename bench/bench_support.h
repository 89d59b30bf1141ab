// What the benchmarks share: the devices of the emulator's built-in scenario.
// Their message boxes are veltr::ConsolePrompts.
#pragma once

#include <cstdio>
#include <string>

#include "sim/default_scenario.h"
#include "sim/scenario.h"

namespace veltr_bench {

// Loads the built-in scenario into |scenario| and returns its first device
// that |match| accepts; null, after saying why, when there is none.
template <typename Match>
const sim::DeviceConfig* FindDefaultDevice(sim::Scenario& scenario, Match match) {
  std::string error;
  if (!sim::LoadDefaultScenario(&scenario, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return nullptr;
  }
  for (const sim::DeviceConfig& config : scenario.Devices) {
    if (match(config)) return &config;
  }
  std::fprintf(stderr, "the built-in scenario has no such device\n");
  return nullptr;
}

}  // namespace veltr_bench
