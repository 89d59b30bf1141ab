// The emulator's command handling: any CDB bytes and lengths, any direction
// and buffer, to a freshly made device of kMachine, with time passing between
// commands. The input:
//
//   device:1  then commands of
//   wait:1  cdbLength:1  cdb[cdbLength % 33]  direction:1  length:3  data
//
// wait² × 10 ms pass on the clock before the command; the direction (modulo
// 3) is none, in or out; length is the host's buffer (up to 65 KiB), which
// a data-out command fills from the input. Every command must end with a
// status whose sense decodes, and move no more than the buffer holds (the
// buffer is allocated at exactly its length, so a write past it is caught).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/support/fuzz_input.h"
#include "platform/clock.h"
#include "sim/device_factory.h"
#include "sim/scenario.h"
#include "sim/sense.h"

using namespace veltr_fuzz;

namespace {

constexpr size_t kMaxCommands = 32;
constexpr size_t kMaxCdbLength = 32;
// Beyond the longest transfer the program makes (64 KiB), and small enough
// that a buffer of it is no mapping of its own for the sanitizer's
// allocator, which would make each command ten times slower.
constexpr uint32_t kMaxBuffer = 65536 + 1024;
constexpr uint64_t kWaitUnitMilliseconds = 10;

// Drives of every model in every state, one with faults, and a disk.
constexpr char kMachine[] = R"(
[port 0]
[device 0:0:0:0]
kind = disk
[device 0:0:1:0]
kind = xr-dds
model = DDS1
loaded = old
queue = cleaner, blank
[device 0:0:2:0]
kind = xr-dds
model = DDS3X
queue = worn, incompatible
cycle = yes
operator-delay = 0.5
[device 0:0:3:0]
kind = xr-dds
model = DDS4
head = dirty
loaded = work
queue = protected, spent
cycle = yes
[device 0:0:4:0]
kind = xr-dds
model = DDS2
loaded = cleaning
[device 0:0:5:0]
kind = xr-dds
model = DDS3
loaded = small
[cartridge old]
media = DDS1-60
content = 40 x 512, filemark, 3 x 64K, 2 x filemark, 100
[cartridge cleaner]
type = cleaning
uses = 2
[cartridge blank]
type = blank
media = DDS1
[cartridge worn]
media = DDS3
worn = yes
content = 10 x 32K
[cartridge incompatible]
incompatible = yes
content = 1
[cartridge work]
content = 100 x 32768, filemark
loads = 90
[cartridge protected]
write-protect = yes
content = 5 x 1K
[cartridge spent]
type = cleaning
uses = 0
[cartridge cleaning]
type = cleaning
[cartridge small]
media = DDS3
capacity = 300K
content = 2 x 64K
[fault short-reads]
device = 0:0:5:0
command = read
after = 1
times = 2
transfer = short
[fault overrun]
device = 0:0:5:0
command = log-sense
transfer = over-long
[fault unplugged]
device = 0:0:5:0
after = 6
times = 2
host = device-gone
[fault conflict]
device = 0:0:5:0
command = mode-select
status = reservation-conflict
[fault bare]
device = 0:0:5:0
command = write
after = 1
sense = none
)";

const sim::Scenario& Machine() {
  static const sim::Scenario scenario = [] {
    sim::Scenario parsed;
    std::string error;
    if (!sim::ParseScenario(kMachine, "cdbs.ini", &parsed, &error)) __builtin_trap();
    return parsed;
  }();
  return scenario;
}

void Check(bool holds) {
  if (!holds) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<sim::DeviceConfig>& devices = Machine().Devices;
  FuzzInput input(data, size);
  const sim::DeviceConfig& config = devices[input.Byte() % devices.size()];
  const bool faulty = !config.Xr.Faults.empty();
  platform::VirtualClock clock;
  const std::unique_ptr<sim::ScsiDevice> device = sim::MakeDevice(config, clock);
  Check(device != nullptr);
  (void)device->StandardInquiry();

  for (size_t i = 0; i < kMaxCommands && !input.Empty(); ++i) {
    const uint64_t wait = input.Byte();
    clock.Advance(wait * wait * kWaitUnitMilliseconds);
    const std::span<const uint8_t> cdbBytes = input.Bytes(input.Byte() % (kMaxCdbLength + 1));
    // The CDB alone on the heap: a read past it is caught.
    const std::vector<uint8_t> cdb(cdbBytes.begin(), cdbBytes.end());
    sim::CommandRequest request;
    request.Cdb = cdb;
    request.Direction = static_cast<sim::DataDirection>(input.Byte() % 3);
    // Not cleared: what a data-in command leaves of it is never read.
    const size_t length = input.Be24() % (kMaxBuffer + 1);
    const auto buffer = std::make_unique_for_overwrite<uint8_t[]>(length);
    request.Data = std::span<uint8_t>(buffer.get(), length);
    if (request.Direction == sim::DataDirection::kOut) input.Fill(request.Data);
    request.TimeoutSeconds = 30;

    sim::CommandResult result;
    device->Execute(request, result);
    Check(result.Transferred <= length);
    Check(result.SenseLength <= result.Sense.size());
    Check(faulty || result.Host == sim::HostError::kNone);
    if (result.Host != sim::HostError::kNone) continue;
    if (result.Status == sim::kStatusCheckCondition && result.SenseLength > 0) {
      Check(sim::DecodeFixedSense(std::span<const uint8_t>(result.Sense.data(), result.SenseLength))
                .has_value());
    } else {
      Check(result.SenseLength == 0);
    }
  }
  return 0;
}
