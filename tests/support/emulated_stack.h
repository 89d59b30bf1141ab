// The whole request path in one process for tests (request_path.h), built
// from a scenario's text; a text that does not parse fails the test.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "tests/support/request_path.h"

namespace veltr_test {

class EmulatedStack : public RequestPath {
 public:
  // Builds the stack for |scenarioText| (the scenario format); |factory|
  // makes the devices (the emulator's own unless a test plants another);
  // |wrap| may put a driver around the emulator's port driver; |holds|
  // says which process holds which drive.
  explicit EmulatedStack(const std::string& scenarioText,
                         const sim::DeviceFactory& factory = sim::MakeDevice,
                         const DriverWrapper& wrap = {}, qorscsi::DeviceHolds* holds = nullptr)
      : RequestPath(Parsed(scenarioText), factory, wrap, holds) {}

  // Returns the scenario |text| describes; fails the test when it does not
  // parse.
  static sim::Scenario Parsed(const std::string& text) {
    sim::Scenario scenario;
    std::string error;
    if (!sim::ParseScenario(text, "test.ini", &scenario, &error)) ADD_FAILURE() << error;
    return scenario;
  }
};

}  // namespace veltr_test
