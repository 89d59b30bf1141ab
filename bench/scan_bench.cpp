// The bus scan against the bare INQUIRY loop over the same addresses, in one
// run, through the whole request path (libqorscsi.so and the emulator's port
// driver): 8 ports of 8 buses with 16 targets each, so 128 target ids and 8
// LUNs per port, 8192 probes per scan. The ratio is what the scan adds to
// its probes: the rescan and adapter requests, identifying the devices that
// answer, the profile lookup and the tree.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/common/console_prompts.h"
#include "app/drives/bus_scan.h"
#include "app/drives/drive_selection.h"
#include "platform/clock.h"
#include "platform/dynamic_library.h"
#include "platform/system_version.h"

namespace {

constexpr int kPorts = 8;
constexpr int kTargets = 128;
constexpr int kLuns = 8;
constexpr int kRounds = 7;

class FixedStrings : public veltr::StringSource {
 public:
  std::string String(int id) const override {
    return id == 5000 ? "Target %3d LUN %2d: %s" : "text " + std::to_string(id);
  }
};

class NoPump : public veltr::MessagePump {
 public:
  void PumpMessages() override {}
};

// Eight ports of eight buses; on each an XR drive, a disk and a CD-ROM at
// LUN 1 of a target without LUN 0.
std::string Scenario() {
  const char* models[] = {"DDS1", "DDS2", "DDS3", "DDS3X", "DDS4"};
  std::string text;
  for (int port = 0; port < kPorts; ++port) {
    const std::string p = std::to_string(port);
    text += "[port " + p + "]\ndriver = aic7xxx\nname = host" + p + "\nbuses = 8\n";
    text += "[device " + p + ":0:0:0]\nkind = disk\n";
    text += "[device " + p + ":3:4:1]\nkind = cdrom\n";
    text += "[device " + p + ":7:5:0]\nkind = xr-dds\nmodel = " + models[port % 5] + "\n";
  }
  return text;
}

// The best time of |rounds| runs of |work|, in milliseconds.
template <typename Work>
double BestMilliseconds(Work&& work) {
  using Clock = std::chrono::steady_clock;
  double best = 1e30;
  for (int round = 0; round < kRounds; ++round) {
    const auto start = Clock::now();
    work();
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main() {
  const std::string scenarioPath = (std::filesystem::temp_directory_path() /
                                    ("veltr-scan-bench-" + std::to_string(::getpid()) + ".ini"))
                                       .string();
  {
    std::ofstream file(scenarioPath);
    file << Scenario();
  }
  setenv("QORSCSI_PORTS", ("sim:" + scenarioPath).c_str(), 1);

  veltr::ConsolePrompts prompts;
  platform::HostSystemVersion version;
  platform::SystemClock clock;
  veltr::ScsiTransport transport(prompts, version);
  if (transport.BindScsiLibrary() != 1) return 1;

  veltr::DriveRecord drive{};
  veltr::RunState run;
  veltr::TapeCommands commands(transport, drive, clock, run);
  int32_t driveSelected = 0;
  veltr::SelectionFlags selection;
  veltr::TestLog log;
  FixedStrings strings;
  veltr::QuietSelectionDisplay display;
  NoPump pump;
  veltr::SelectionPageState page;
  page.Profiles = veltr::DriveProfiles(platform::ProgramDirectory() + veltr::kProfileFileName);
  const size_t profiles = page.Profiles.LoadProfiles().Loaded;
  veltr::DiscoveryServices services{transport, commands, drive,   driveSelected, selection,
                                    log,       prompts,  strings, display,       pump};
  veltr::BusScan scan(services, page);

  int found = 0;
  const auto bareLoop = [&] {
    found = 0;
    for (int port = 0; port < kPorts; ++port) {
      for (int target = 0; target < kTargets; ++target) {
        for (int lun = 0; lun < kLuns; ++lun) {
          int type = -1;
          (void)transport.QueryDeviceType(static_cast<uint8_t>(port), static_cast<uint8_t>(target),
                                          static_cast<uint8_t>(lun), &type);
          found += type >= 0 ? 1 : 0;
        }
      }
    }
  };
  // Alternate the two so that a pause of the machine hits both alike.
  double scanMs = 1e30, bareMs = 1e30;
  for (int i = 0; i < 3; ++i) {
    scanMs = std::min(scanMs, BestMilliseconds([&] { scan.ScanBuses(); }));
    bareMs = std::min(bareMs, BestMilliseconds(bareLoop));
  }
  const veltr::ScanSummary& summary = scan.LastScan();
  std::printf("Bus scan of %d ports x %d targets x %d LUNs on the emulator (%zu profiles)\n",
              kPorts, kTargets, kLuns, profiles);
  std::printf("  probes per scan      %8d   (bare loop: %d)\n", summary.Probes,
              kPorts * kTargets * kLuns);
  std::printf("  devices listed       %8d   (bare loop found %d), supported drives %d\n",
              summary.Devices, found, summary.SupportedDrives);
  std::printf("  full scan            %8.2f ms\n", scanMs);
  std::printf("  bare INQUIRY loop    %8.2f ms\n", bareMs);
  std::printf("  ratio scan / bare    %8.2f\n", scanMs / bareMs);
  transport.UnbindScsiLibrary();
  std::remove(scenarioPath.c_str());
  return summary.Probes == kPorts * kTargets * kLuns && found == summary.Devices ? 0 : 1;
}
