// MiB/s of 32 KiB WRITE and READ blocks through the whole stack -- the
// command set, ExecuteScsiCommand, libqorscsi.so, the emulator's port driver
// -- to the emulated XR DDS drive of the built-in scenario, against the same
// commands given to an emulated drive directly, in one run. No delay is
// added anywhere, so the ratio is the cost of the path.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/common/console_prompts.h"
#include "app/common/drive_record.h"
#include "app/common/run_state.h"
#include "app/scsi/scsi_transport.h"
#include "app/scsi/tape_commands.h"
#include "bench/bench_support.h"
#include "bench/timing.h"
#include "platform/clock.h"
#include "platform/system_version.h"
#include "sim/default_scenario.h"
#include "sim/device_factory.h"
#include "sim/scenario.h"

namespace {

constexpr uint32_t kBlock = 32768;
constexpr double kMiB = 1024.0 * 1024.0;
constexpr int kBlocksPerPass = 2048;  // 64 MiB, then rewind

// Sends one 6-byte CDB to |device| directly.
uint8_t Direct(sim::ScsiDevice& device, std::vector<uint8_t> cdb, std::span<uint8_t> data,
               sim::DataDirection direction) {
  sim::CommandRequest request;
  request.Cdb = cdb;
  request.Data = data;
  request.Direction = direction;
  sim::CommandResult result;
  device.Execute(request, result);
  return result.Status;
}

std::vector<uint8_t> Cdb6(uint8_t opcode, uint32_t length) {
  return {opcode,
          0,
          static_cast<uint8_t>(length >> 16),
          static_cast<uint8_t>(length >> 8),
          static_cast<uint8_t>(length),
          0};
}

}  // namespace

int main() {
  setenv("QORSCSI_PORTS", "sim", 1);
  sim::Scenario scenario;
  const sim::DeviceConfig* xr = veltr_bench::FindDefaultDevice(
      scenario, [](const sim::DeviceConfig& c) { return c.Kind == sim::DeviceKind::kXrDds; });
  if (xr == nullptr) return 1;

  // The drive given commands directly.
  platform::SystemClock clock;
  std::unique_ptr<sim::ScsiDevice> device = sim::MakeDevice(*xr, clock);
  std::vector<uint8_t> buffer(kBlock);
  for (int i = 0; i < 4; ++i)
    Direct(*device, {0, 0, 0, 0, 0, 0}, {}, sim::DataDirection::kNone);

  // The drive of the library's emulated machine, through the command set.
  veltr::ConsolePrompts prompts;
  platform::HostSystemVersion version;
  veltr::ScsiTransport transport(prompts, version);
  if (transport.BindScsiLibrary() != 1) return 1;
  veltr::DriveRecord drive{};
  drive.DrivePort = xr->Address.Port;
  drive.DriveTarget = xr->Address.Target;
  drive.DriveLun = xr->Address.Lun;
  veltr::RunState run;
  veltr::TapeCommands commands(transport, drive, clock, run);
  for (int i = 0; i < 4 && !commands.TestUnitReady().Succeeded(); ++i) {
  }

  int written = 0;
  bool failed = false;
  auto writeDirect = [&] {
    if (written++ % kBlocksPerPass == 0)
      Direct(*device, {0x01, 0, 0, 0, 0, 0}, {}, sim::DataDirection::kNone);
    if (Direct(*device, Cdb6(0x0A, kBlock), buffer, sim::DataDirection::kOut) != 0) failed = true;
  };
  auto writeStack = [&] {
    if (written++ % kBlocksPerPass == 0) commands.Rewind();
    if (!commands.WriteData(kBlock).Succeeded()) failed = true;
  };
  auto readDirect = [&] {
    if (written++ % kBlocksPerPass == 0)
      Direct(*device, {0x01, 0, 0, 0, 0, 0}, {}, sim::DataDirection::kNone);
    if (Direct(*device, Cdb6(0x08, kBlock), buffer, sim::DataDirection::kIn) != 0) failed = true;
  };
  auto readStack = [&] {
    if (written++ % kBlocksPerPass == 0) commands.Rewind();
    if (!commands.ReadData(kBlock, veltr::BlockLengthCheck::kStrict).Succeeded()) failed = true;
  };

  std::printf("32 KiB blocks to the emulated XR DDS-4 drive\n");
  veltr_bench::PrintHeader("MiB/s");
  const double toMiB = kBlock / kMiB;
  written = 0;
  const double writeD = veltr_bench::OperationsPerSecond(writeDirect) * toMiB;
  written = 0;
  const double writeS = veltr_bench::OperationsPerSecond(writeStack) * toMiB;
  // Reads go over what the writes left: fill a pass first on both drives.
  written = 0;
  for (int i = 0; i < kBlocksPerPass; ++i)
    writeDirect();
  written = 0;
  for (int i = 0; i < kBlocksPerPass; ++i)
    writeStack();
  written = 0;
  const double readD = veltr_bench::OperationsPerSecond(readDirect) * toMiB;
  written = 0;
  const double readS = veltr_bench::OperationsPerSecond(readStack) * toMiB;
  if (failed) {
    std::fprintf(stderr, "a command failed\n");
    return 1;
  }
  veltr_bench::PrintComparison("WriteData", writeD, writeS);
  veltr_bench::PrintComparison("ReadData", readD, readS);
  std::printf("ratio = direct / stack: how many times slower a block is through the path\n");
  transport.UnbindScsiLibrary();
  return 0;
}
