// The scenario built into the library: the machine the emulator shows when no
// scenario file is named. Its text is sim/scenarios/default.ini, taken in at
// build time.
#pragma once

#include <string>
#include <string_view>

#include "sim/scenario.h"

namespace sim {

// The name messages give the built-in scenario in place of a file name.
inline constexpr std::string_view kDefaultScenarioName = "<default>";

// Returns the text of the built-in scenario.
[[nodiscard]] std::string_view DefaultScenarioText();

// Reads the built-in scenario into |out|; returns what ParseScenario returns.
[[nodiscard]] bool LoadDefaultScenario(Scenario* out, std::string* error);

}  // namespace sim
