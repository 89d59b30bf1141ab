// A write pass and a read pass of the media tests -- WritePass and ReadPass
// with the watchdog armed around every block, through the whole stack
// (ExecuteScsiCommand, libqorscsi.so, the emulator's port driver) -- on an
// emulated XR DDS-4 drive paced at its native rate of 3 MB/s, against the
// pure data time of the same bytes (bytes / rate). The ratio is what the
// program adds to the time the tape itself needs; the goal is at most 1.05.
//
//   media_bench [MiB]   (default 64; the DDS-4 profile's TestDataMB is 384)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/common/console_prompts.h"
#include "app/common/drive_record.h"
#include "app/common/message_pump.h"
#include "app/common/run_state.h"
#include "app/common/string_source.h"
#include "app/diagnostics/media_operations.h"
#include "app/diagnostics/watchdog.h"
#include "app/drives/drive_profiles.h"
#include "app/drives/raw_access.h"
#include "app/drives/templog.h"
#include "app/scsi/scsi_transport.h"
#include "app/scsi/tape_commands.h"
#include "bench/bench_support.h"
#include "platform/clock.h"
#include "platform/system_version.h"

namespace {

constexpr int32_t kDefaultMiB = 64;
constexpr int32_t kBlock = 32768;
constexpr double kNativeBytesPerSecond = 3'000'000;  // the emulated DDS-4 drive

constexpr char kScenario[] = R"([port 0]
driver = aic7xxx
[device 0:0:5:0]
kind = xr-dds
model = DDS4
pace = native
loaded = tape
[cartridge tape]
type = blank
media = DDS4
)";

class NoPump final : public veltr::MessagePump {
 public:
  void PumpMessages() override {}
};

class Texts final : public veltr::StringSource {
 public:
  std::string String(int) const override { return "VELTR"; }
};

class ConsoleNotice final : public veltr::WatchdogNotice {
 public:
  void ShowNotice(const std::string&, const std::string&) override {
    std::fprintf(stderr, "watchdog: a block command took long\n");
  }
};

// Seconds |pass| takes.
template <typename Pass>
double Seconds(Pass pass, veltr::MediaResult& result) {
  const auto start = std::chrono::steady_clock::now();
  result = pass();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int32_t mib = argc > 1 ? std::atoi(argv[1]) : kDefaultMiB;
  if (mib < 1 || mib > veltr::kMaxTestDataMB) {
    std::fprintf(stderr, "usage: %s [MiB from 1 to %d]\n", argv[0], veltr::kMaxTestDataMB);
    return 2;
  }
  const std::filesystem::path scenario = std::filesystem::temp_directory_path() /
                                         ("media-bench-" + std::to_string(::getpid()) + ".ini");
  std::ofstream(scenario) << kScenario;
  setenv("QORSCSI_PORTS", ("sim:" + scenario.string()).c_str(), 1);

  veltr::ConsolePrompts prompts;
  platform::HostSystemVersion version;
  veltr::ScsiTransport transport(prompts, version);
  if (transport.BindScsiLibrary() != 1) return 1;
  std::filesystem::remove(scenario);

  veltr::DriveRecord drive{};
  drive.DrivePort = 0;
  drive.DriveTarget = 5;
  drive.TestDataMB = mib;
  drive.TestBlockSize = kBlock;
  drive.CommandTimeout = 300;
  drive.BlockWatchSeconds = 60;
  for (float& limit : drive.ErrorRateLimit)
    limit = 2e-3F;
  platform::SystemClock clock;
  veltr::RunState run;
  veltr::TapeCommands commands(transport, drive, clock, run);
  (void)commands.TestUnitReady();  // the power-on unit attention
  veltr::TestLog log;
  Texts texts;
  NoPump pump;
  const veltr::RawAccessFacts rawAccess = veltr::ProcessRawAccessFacts();
  veltr::TestServices services{transport, commands, drive, run,   log,
                               prompts,   texts,    pump,  clock, rawAccess};
  ConsoleNotice notice;
  veltr::WatchdogService watchdogs(clock, notice, texts);
  const veltr::WatchdogHandle watchdog = watchdogs.StartWatchdog();
  veltr::MediaOperations media(services, watchdog);

  const double bytes = static_cast<double>(mib) * 1048576;
  const double dataSeconds = bytes / kNativeBytesPerSecond;
  veltr::MediaResult written = veltr::MediaResult::DriveError;
  veltr::MediaResult read = veltr::MediaResult::DriveError;
  std::printf("%d MiB in %d-byte blocks on the emulated XR DDS-4 drive at 3 MB/s\n", mib, kBlock);
  const double writeSeconds = Seconds([&] { return media.WritePass(); }, written);
  const double readSeconds = Seconds([&] { return media.ReadPass(); }, read);
  veltr::StopWatchdog(watchdog);
  transport.UnbindScsiLibrary();
  if (written != veltr::MediaResult::Done || read != veltr::MediaResult::Done) {
    std::fprintf(stderr, "a pass failed: write %d, read %d\n", static_cast<int>(written),
                 static_cast<int>(read));
    return 1;
  }
  std::printf("%-12s %12s %12s %8s\n", "", "data s", "pass s", "ratio");
  std::printf("%-12s %12.2f %12.2f %8.3f\n", "WritePass", dataSeconds, writeSeconds,
              writeSeconds / dataSeconds);
  std::printf("%-12s %12.2f %12.2f %8.3f\n", "ReadPass", dataSeconds, readSeconds,
              readSeconds / dataSeconds);
  std::printf("%-12s %12.2f %12.2f %8.3f\n", "both", 2 * dataSeconds, writeSeconds + readSeconds,
              (writeSeconds + readSeconds) / (2 * dataSeconds));
  std::printf("ratio = pass time / data time (bytes / native rate); goal: at most 1.05\n");
  return 0;
}
