// Scenario files, from any text: the parser either accepts a scenario or
// names the file and line of the first error; an accepted one builds its
// emulated machine, whose ports and devices then answer a bus scan.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "sim/emulated_system.h"
#include "sim/scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  sim::Scenario scenario;
  std::string error;
  if (!sim::ParseScenario(text, "fuzz.ini", &scenario, &error)) {
    if (error.rfind("fuzz.ini:", 0) != 0) __builtin_trap();
    return 0;
  }
  platform::VirtualClock clock;
  sim::EmulatedSystem system(scenario, clock);
  for (int port = 0; port < system.ConsecutivePortCount(); ++port) {
    (void)system.Rescan(port);
    for (sim::EmulatedDevice* device : system.PresentDevices(port)) {
      (void)device->StandardInquiry();
    }
  }
  return 0;
}
