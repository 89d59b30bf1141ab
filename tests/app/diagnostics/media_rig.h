// The diagnostic tests' procedures over the whole in-process request path:
// an emulated XR drive at 0:0:5:0 (or a scripted one, TapeBench), a virtual
// clock, and the services a test procedure uses, with a drive record for a
// pass of 1 MiB in 32 KiB blocks.
#pragma once

#include <map>
#include <string>

#include "app/common/string_source.h"
#include "app/diagnostics/media_operations.h"
#include "app/diagnostics/procedure.h"
#include "app/drives/templog.h"
#include "sim/device_factory.h"
#include "sim/xr_dds_drive.h"
#include "tests/support/emulated_stack.h"
#include "tests/support/tape_command_bench.h"

namespace veltr_test {

// Texts that name their ids ("<473>"), but those a test gives.
class IdStrings : public veltr::StringSource {
 public:
  std::string String(int id) const override {
    const auto given = texts.find(id);
    return given != texts.end() ? given->second : "<" + std::to_string(id) + ">";
  }
  std::map<int, std::string> texts;
};

inline constexpr float kRateLimit = 2e-3F;
inline constexpr uint32_t kTestBlock = 32768;

// The profile values of the test passes.
inline void SetPassProfile(veltr::DriveRecord& drive) {
  drive.DrivePort = 0;
  drive.DriveTarget = 5;
  drive.DriveLun = 0;
  drive.TestDataMB = 1;
  drive.TestBlockSize = static_cast<int32_t>(kTestBlock);
  drive.CommandTimeout = 300;
  drive.BlockWatchSeconds = 60;
  drive.ExerciseBufferKiB = 128;
  for (float& limit : drive.ErrorRateLimit)
    limit = kRateLimit;
}

// The services of a test procedure over a transport, a drive record and a
// clock; the log goes to |logPath| (empty: nowhere).
struct ProcedureServices {
  ProcedureServices(veltr::ScsiTransport& transport, veltr::DriveRecord& drive,
                    platform::Clock& clock, veltr::UserPrompts& prompts)
      : commands(transport, drive, clock, run), services{transport, commands, drive,   run,
                                                         log,       prompts,  strings, pump,
                                                         clock,     rawAccess} {}

  // Every command reaches the drives unless a test says otherwise.
  veltr::RawAccessFacts rawAccess{[] { return true; }, [] { return false; },
                                  [] { return std::string("veltr"); }};
  veltr::RunState run;
  veltr::TapeCommands commands;
  veltr::TestLog log;
  IdStrings strings;
  CountingPump pump;
  veltr::TestServices services;
};

// An emulated XR drive from |driveKeys| and |sections| (scenario lines),
// past its power-on unit attention, with the media operations over it.
class EmulatedDriveRig {
 public:
  // |wrap| may put a port driver of the test's own around the emulator's;
  // |holds| says which process holds which drive.
  explicit EmulatedDriveRig(const std::string& driveKeys, const std::string& sections = "",
                            const DriverWrapper& wrap = {}, qorscsi::DeviceHolds* holds = nullptr)
      : stack(
            "[port 0]\n[device 0:0:5:0]\nkind = xr-dds\n" + driveKeys + "\n" + sections,
            [this](const sim::DeviceConfig& config, platform::Clock& clock) {
              std::unique_ptr<sim::ScsiDevice> device = sim::MakeDevice(config, clock);
              if (config.Kind == sim::DeviceKind::kXrDds) {
                xr = static_cast<sim::XrDdsDrive*>(device.get());
              }
              return device;
            },
            wrap, holds) {
    SetPassProfile(drive);
    (void)procedure.commands.TestUnitReady();  // the power-on unit attention
  }

  // The tape in the drive.
  const sim::TapeMedium& Tape() const { return *xr->Medium(); }
  veltr::ScsiTransport& Transport() { return stack.transport; }

  sim::XrDdsDrive* xr = nullptr;
  EmulatedStack stack;
  veltr::DriveRecord drive{};
  ProcedureServices procedure{stack.transport, drive, stack.clock, stack.prompts};
  veltr::RunState& run = procedure.run;
  CountingPump& pump = procedure.pump;
  veltr::WatchdogHandle watchdog;
  veltr::MediaOperations media{procedure.services, watchdog};
};

// A scripted drive (TapeBench) with the media operations over it.
struct ScriptedDriveRig {
  ScriptedDriveRig() { SetPassProfile(bench.drive); }

  TapeBench bench;
  ProcedureServices procedure{bench.transport, bench.drive, bench.stack.clock, bench.stack.prompts};
  veltr::WatchdogHandle watchdog;
  veltr::MediaOperations media{procedure.services, watchdog};
  CountingPump& pump = procedure.pump;
};

}  // namespace veltr_test
