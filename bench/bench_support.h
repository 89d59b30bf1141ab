// What the benchmarks share: message boxes on the console, and the devices of
// the emulator's built-in scenario.
#pragma once

#include <cstdio>
#include <string>

#include "app/common/user_prompts.h"
#include "sim/default_scenario.h"
#include "sim/scenario.h"

namespace veltr_bench {

class ConsolePrompts : public veltr::UserPrompts {
 public:
  int ShowMessage(const std::string& text, const std::string&, unsigned) override {
    std::fprintf(stderr, "%s\n", text.c_str());
    return veltr::IDOK;
  }
};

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
