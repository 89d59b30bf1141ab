#include "sim/default_scenario.h"

#include "sim/default_scenario_data.h"  // generated: kDefaultScenarioBytes

namespace sim {

std::string_view DefaultScenarioText() {
  // The generated array ends with a NUL that is not part of the text.
  return std::string_view(reinterpret_cast<const char*>(kDefaultScenarioBytes),
                          sizeof(kDefaultScenarioBytes) - 1);
}

bool LoadDefaultScenario(Scenario* out, std::string* error) {
  return ParseScenario(DefaultScenarioText(), std::string(kDefaultScenarioName), out, error);
}

}  // namespace sim
