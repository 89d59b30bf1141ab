// An emulated XR DDS drive on a virtual clock, built from a few scenario
// lines, with CDB builders and a decoded view of each command's outcome.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "sim/cdb.h"
#include "sim/scenario.h"
#include "sim/sense.h"
#include "sim/xr_dds_drive.h"

namespace sim_test {

inline constexpr uint8_t kCanary = 0xA5;
inline constexpr uint32_t kSecond = 1000;

// What one command did.
struct Outcome {
  uint8_t Status = 0xEE;
  std::optional<sim::FixedSense> Sense;  // after CHECK CONDITION
  std::vector<uint8_t> Data;             // the bytes moved in (data-in commands)
  size_t Transferred = 0;
  bool BufferIntact = true;  // nothing written past the bytes moved
  sim::HostError Host = sim::HostError::kNone;

  [[nodiscard]] bool Good() const {
    return Status == sim::kStatusGood && Host == sim::HostError::kNone;
  }
  // Returns whether the command ended in CHECK CONDITION with |key| and |code|.
  [[nodiscard]] bool Is(sim::SenseKey key, sim::AdditionalSense code) const {
    return Status == sim::kStatusCheckCondition && Sense.has_value() && Sense->Key == key &&
           Sense->Code == code;
  }
  // Returns key/ASC/ASCQ as text for messages, or "GOOD".
  [[nodiscard]] std::string Text() const {
    if (Good()) return "GOOD";
    if (!Sense.has_value()) return "status " + std::to_string(Status);
    char text[32];
    std::snprintf(text, sizeof text, "%X/%02X/%02X", static_cast<unsigned>(Sense->Key),
                  Sense->Code.Asc, Sense->Code.Ascq);
    return text;
  }
};

// The scenario of one drive at 0:0:5:0: |deviceKeys| go into its section,
// |sections| follow it (cartridges, faults).
inline std::string DriveScenario(std::string_view deviceKeys, std::string_view sections = "") {
  return "[port 0]\n[device 0:0:5:0]\nkind = xr-dds\n" + std::string(deviceKeys) + "\n" +
         std::string(sections);
}

class DriveFixture {
 public:
  // A drive from |deviceKeys| and |sections| (see DriveScenario).
  explicit DriveFixture(std::string_view deviceKeys, std::string_view sections = "") {
    sim::Scenario scenario;
    std::string error;
    const std::string text = DriveScenario(deviceKeys, sections);
    EXPECT_TRUE(sim::ParseScenario(text, "drive.ini", &scenario, &error)) << error;
    if (!scenario.Devices.empty()) config = scenario.Devices[0];
    drive = std::make_unique<sim::XrDdsDrive>(config, clock);
  }

  // Runs |cdb| with a data-in buffer of |bufferSize| bytes.
  Outcome In(std::span<const uint8_t> cdb, size_t bufferSize) {
    std::vector<uint8_t> buffer(bufferSize, kCanary);
    return Run(cdb, sim::DataDirection::kIn, buffer);
  }
  // Runs |cdb| without data.
  Outcome None(std::span<const uint8_t> cdb) {
    std::vector<uint8_t> buffer;
    return Run(cdb, sim::DataDirection::kNone, buffer);
  }
  // Runs |cdb| sending |data|.
  Outcome Out(std::span<const uint8_t> cdb, std::span<const uint8_t> data) {
    std::vector<uint8_t> buffer(data.begin(), data.end());
    return Run(cdb, sim::DataDirection::kOut, buffer);
  }

  // Sends TEST UNIT READY until it is GOOD, |stepMs| apart on the clock, at
  // most |limitMs|; returns whether the drive became ready.
  bool WaitReady(uint32_t stepMs = 2 * kSecond, uint64_t limitMs = 600 * kSecond);
  // Consumes the power-on unit attention; fails the test when there is none.
  void TakePowerOnAttention();

  platform::VirtualClock clock;
  sim::DeviceConfig config;
  std::unique_ptr<sim::XrDdsDrive> drive;

 private:
  Outcome Run(std::span<const uint8_t> cdb, sim::DataDirection direction,
              std::vector<uint8_t>& buffer) {
    sim::CommandRequest request;
    request.Cdb = cdb;
    request.Direction = direction;
    request.Data = buffer;
    sim::CommandResult result;
    result.Transferred = 999999;  // the drive must set it
    drive->Execute(request, result);
    Outcome outcome;
    outcome.Status = result.Status;
    outcome.Transferred = result.Transferred;
    outcome.Host = result.Host;
    EXPECT_LE(result.Transferred, buffer.size());
    EXPECT_LE(result.SenseLength, result.Sense.size());
    // Only an injected fault ends a command in CHECK CONDITION without sense.
    if (result.Status == sim::kStatusCheckCondition && result.SenseLength > 0) {
      outcome.Sense =
          sim::DecodeFixedSense(std::span<const uint8_t>(result.Sense.data(), result.SenseLength));
      EXPECT_TRUE(outcome.Sense.has_value()) << "CHECK CONDITION without fixed-format sense";
    } else if (result.Status != sim::kStatusCheckCondition) {
      EXPECT_EQ(result.SenseLength, 0u);
    }
    if (direction == sim::DataDirection::kIn && result.Transferred <= buffer.size()) {
      outcome.Data.assign(buffer.begin(), buffer.begin() + static_cast<long>(result.Transferred));
      outcome.BufferIntact = std::all_of(buffer.begin() + static_cast<long>(result.Transferred),
                                         buffer.end(), [](uint8_t b) { return b == kCanary; });
    }
    return outcome;
  }
};

inline bool DriveFixture::WaitReady(uint32_t stepMs, uint64_t limitMs) {
  const std::array<uint8_t, 6> tur{};
  for (uint64_t waited = 0; waited <= limitMs; waited += stepMs) {
    if (None(tur).Good()) return true;
    clock.Sleep(stepMs);
  }
  return false;
}

inline void DriveFixture::TakePowerOnAttention() {
  const std::array<uint8_t, 6> tur{};
  const Outcome first = None(tur);
  EXPECT_TRUE(first.Is(sim::SenseKey::kUnitAttention, sim::asc::kPowerOnOrReset)) << first.Text();
}

// ---- CDB builders ----

using Cdb6 = std::array<uint8_t, 6>;
using Cdb10 = std::array<uint8_t, 10>;

inline Cdb6 Six(uint8_t opcode, uint8_t byte1, uint32_t length24, uint8_t byte5 = 0) {
  return {opcode,
          byte1,
          static_cast<uint8_t>(length24 >> 16),
          static_cast<uint8_t>(length24 >> 8),
          static_cast<uint8_t>(length24),
          byte5};
}
inline Cdb6 TestUnitReady() {
  return {};
}
inline Cdb6 Read(uint32_t length, uint8_t flags = 0) {
  return Six(sim::op::kRead6, flags, length);
}
inline Cdb6 Write(uint32_t length, uint8_t flags = 0) {
  return Six(sim::op::kWrite6, flags, length);
}
inline Cdb6 WriteFilemarks(uint32_t count) {
  return Six(sim::op::kWriteFilemarks, 0, count);
}
inline Cdb6 Rewind() {
  return {sim::op::kRewind, 0, 0, 0, 0, 0};
}
inline Cdb6 LoadUnload(uint8_t flags, uint8_t byte1 = 0) {
  return {sim::op::kLoadUnload, byte1, 0, 0, flags, 0};
}
inline Cdb6 ModeSense(uint8_t pageByte, uint8_t allocation = 0xFF, uint8_t byte1 = 0) {
  return {sim::op::kModeSense6, byte1, pageByte, 0, allocation, 0};
}
inline Cdb6 ModeSelect(uint8_t length, uint8_t byte1 = 0x10) {
  return {sim::op::kModeSelect6, byte1, 0, 0, length, 0};
}
inline Cdb6 Inquiry(uint8_t flags, uint8_t page, uint16_t allocation) {
  return {sim::op::kInquiry,
          flags,
          page,
          static_cast<uint8_t>(allocation >> 8),
          static_cast<uint8_t>(allocation),
          0};
}
inline Cdb6 SendDiagnostic(uint8_t byte1, uint16_t length) {
  return {sim::op::kSendDiagnostic,     byte1, 0, static_cast<uint8_t>(length >> 8),
          static_cast<uint8_t>(length), 0};
}
// RECEIVE DIAGNOSTIC RESULTS with bytes 3 and 4 as given.
inline Cdb6 ReceiveDiagnostic(uint8_t byte3, uint8_t byte4) {
  return {sim::op::kReceiveDiagnosticResults, 0, 0, byte3, byte4, 0};
}
inline Cdb10 Locate(uint32_t block, uint8_t byte1 = 0x02, uint8_t partition = 0) {
  return {sim::op::kLocate,
          byte1,
          0,
          static_cast<uint8_t>(block >> 24),
          static_cast<uint8_t>(block >> 16),
          static_cast<uint8_t>(block >> 8),
          static_cast<uint8_t>(block),
          0,
          partition,
          0};
}
inline Cdb10 ReadPosition() {
  return {sim::op::kReadPosition, 0, 0, 0, 0, 0, 0, 0, 0, 0};
}
inline Cdb10 Buffer(uint8_t opcode, uint8_t mode, uint8_t id, uint32_t offset, uint32_t length) {
  return {opcode,
          mode,
          id,
          static_cast<uint8_t>(offset >> 16),
          static_cast<uint8_t>(offset >> 8),
          static_cast<uint8_t>(offset),
          static_cast<uint8_t>(length >> 16),
          static_cast<uint8_t>(length >> 8),
          static_cast<uint8_t>(length),
          0};
}
// LOG SELECT without a parameter list; |byte1| holds PCR (02h) and SP.
inline Cdb10 LogSelect(uint8_t byte1) {
  return {sim::op::kLogSelect, byte1, 0, 0, 0, 0, 0, 0, 0, 0};
}
inline Cdb10 LogSense(uint8_t page, uint8_t pageControl, uint16_t allocation,
                      uint16_t pointer = 0) {
  return {sim::op::kLogSense,
          0,
          static_cast<uint8_t>((pageControl << 6) | page),
          0,
          0,
          static_cast<uint8_t>(pointer >> 8),
          static_cast<uint8_t>(pointer),
          static_cast<uint8_t>(allocation >> 8),
          static_cast<uint8_t>(allocation),
          0};
}

// The block object position READ POSITION reports; nullopt when it fails.
inline std::optional<uint32_t> Position(DriveFixture& f) {
  const Outcome position = f.In(ReadPosition(), 20);
  if (!position.Good() || position.Data.size() < 8) return std::nullopt;
  return sim::GetBe32(position.Data, 4);
}

// The error rate the program computes from LOG SENSE page 34h (write) or
// 35h (read) and the density code of MODE SENSE page 0.
inline double MeasuredErrorRate(DriveFixture& f, bool afterWrite) {
  const Outcome log = f.In(LogSense(afterWrite ? 0x34 : 0x35, 1, 100), 100);
  const Outcome mode = f.In(ModeSense(0x00), 255);
  EXPECT_TRUE(log.Good()) << log.Text();
  EXPECT_TRUE(mode.Good()) << mode.Text();
  if (log.Data.size() < 28 || mode.Data.size() < 5) return -1;
  const double p1 = sim::GetBe32(log.Data, 8);
  const double p2 = sim::GetBe32(log.Data, 16);
  const double p3 = sim::GetBe32(log.Data, 24);
  const uint8_t density = mode.Data[4];
  const double k = density == 0x13 || density == 0x24 ? 128.0 : 192.0;
  const double q2 = p2 / (k * p1);
  const double q3 = p3 / (k * p1);
  return q2 > q3 ? q2 : q3;
}

}  // namespace sim_test
