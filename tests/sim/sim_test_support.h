// Small helpers shared by the emulator's tests.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "sim/cdb.h"
#include "sim/scenario.h"

namespace sim_test {

inline constexpr char kTestFileName[] = "t.ini";

// Returns the scenario |text| describes; fails the test when it does not parse.
inline sim::Scenario MustParse(std::string_view text) {
  sim::Scenario scenario;
  std::string error;
  EXPECT_TRUE(sim::ParseScenario(text, kTestFileName, &scenario, &error)) << error;
  return scenario;
}

// Returns the text of the scenario file |name| beside the tests; fails the
// test when it cannot be read.
inline std::string TestScenarioText(const std::string& name) {
  const std::string path = std::string(VELTR_SIM_TEST_SCENARIOS) + "/" + name;
  std::ifstream file(path);
  EXPECT_TRUE(file) << "cannot read " << path;
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Returns an INQUIRY CDB asking for |allocation| bytes.
inline std::array<uint8_t, 6> InquiryCdb(uint16_t allocation, uint8_t flags = 0, uint8_t page = 0) {
  return {sim::op::kInquiry,
          flags,
          page,
          static_cast<uint8_t>(allocation >> 8),
          static_cast<uint8_t>(allocation),
          0};
}

// The 28 bytes of names in standard INQUIRY data (bytes 8..35).
inline std::string InquiryNames(const uint8_t* inquiry) {
  return std::string(reinterpret_cast<const char*>(inquiry) + 8, 28);
}

}  // namespace sim_test
