// Commands per second through the whole request path -- ExecuteScsiCommand,
// libqorscsi.so, the emulator's port driver -- against calling the same
// emulated device directly, in one run. The device answers at once, so the
// ratio is the cost of the path itself.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/common/console_prompts.h"
#include "app/scsi/scsi_transport.h"
#include "bench/bench_support.h"
#include "bench/timing.h"
#include "platform/clock.h"
#include "platform/system_version.h"
#include "sim/default_scenario.h"
#include "sim/device_factory.h"
#include "sim/scenario.h"

namespace {

struct Command {
  const char* name;
  std::vector<uint8_t> cdb;
  uint32_t length;
  sim::DataDirection direction;
};

}  // namespace

int main() {
  setenv("QORSCSI_PORTS", "sim", 1);
  // The system disk of the default scenario: port 0, target 0, reached
  // through its class device.
  sim::Scenario scenario;
  const sim::DeviceConfig* disk =
      veltr_bench::FindDefaultDevice(scenario, [](const sim::DeviceConfig& c) {
        return c.Address == sim::DeviceAddress{0, 0, 0, 0};
      });
  if (disk == nullptr) return 1;
  platform::SystemClock clock;
  std::unique_ptr<sim::ScsiDevice> device = sim::MakeDevice(*disk, clock);

  veltr::ConsolePrompts prompts;
  platform::HostSystemVersion version;
  veltr::ScsiTransport transport(prompts, version);
  if (transport.BindScsiLibrary() != 1) return 1;

  const Command commands[] = {
      {"TEST UNIT READY", {0x00, 0, 0, 0, 0, 0}, 0, sim::DataDirection::kNone},
      {"INQUIRY (36 bytes)", {0x12, 0, 0, 0, 36, 0}, 36, sim::DataDirection::kIn},
  };
  std::printf("Commands per second to an emulated device that answers at once\n");
  veltr_bench::PrintHeader("cmd/s");
  for (const Command& command : commands) {
    std::vector<uint8_t> buffer(command.length);
    const double direct = veltr_bench::OperationsPerSecond([&] {
      sim::CommandRequest request;
      request.Cdb = command.cdb;
      request.Direction = command.direction;
      request.Data = buffer;
      sim::CommandResult result;
      device->Execute(request, result);
    });
    const int direction =
        command.direction == sim::DataDirection::kIn ? veltr::kDirectionIn : veltr::kDirectionOut;
    bool failed = false;
    const double stack = veltr_bench::OperationsPerSecond([&] {
      if (!transport
               .ExecuteScsiCommand(&transport.CommandBlock, 0, 0, 0, command.cdb.data(),
                                   static_cast<int>(command.cdb.size()),
                                   transport.TransferBuffer.data(), command.length, direction, 10)
               .Completed()) {
        failed = true;
      }
    });
    if (failed) {
      std::fprintf(stderr, "%s failed through the library\n", command.name);
      return 1;
    }
    veltr_bench::PrintComparison(command.name, direct, stack);
  }
  std::printf("ratio = direct / stack: how many times slower a command is through the path\n");
  transport.UnbindScsiLibrary();
  return 0;
}
