// The whole request path in one process: a scenario's emulated machine, the
// emulator's port driver, the library's request interface over tables of its
// own, and a ScsiTransport bound to it. Time runs on a virtual clock. The
// bound entry points are plain functions: they reach the newest path, and
// the one before it again once the newest is gone. Free of any test
// framework, so that the fuzz targets build it too.
#pragma once

#include <functional>
#include <memory>

#include "app/scsi/scsi_transport.h"
#include "platform/clock.h"
#include "platform/system_version.h"
#include "qorscsi/aspi_library.h"
#include "qorscsi/ports/sim/sim_port_driver.h"
#include "sim/emulated_system.h"
#include "sim/scenario.h"
#include "tests/support/no_host_aspi.h"
#include "tests/support/scripted_prompts.h"

namespace veltr_test {

// Puts a port driver of a caller's own around the emulator's (none: as it is).
using DriverWrapper =
    std::function<std::unique_ptr<qorscsi::PortDriver>(std::unique_ptr<qorscsi::PortDriver>)>;

class RequestPath {
 public:
  // Builds the path for |scenario|; |factory| makes the devices (the
  // emulator's own unless a caller plants another); |wrap| may put a driver
  // around the emulator's port driver; |holds| says which process holds
  // which drive (none: this process alone). The ports are "sim", so the
  // drive at 0:0:5:0 is "sim:0:0:5:0" to |holds|.
  explicit RequestPath(const sim::Scenario& scenario,
                       const sim::DeviceFactory& factory = sim::MakeDevice,
                       const DriverWrapper& wrap = {}, qorscsi::DeviceHolds* holds = nullptr)
      : version_(platform::PlatformFamily::kNative), transport(prompts, version_) {
    system_ = std::make_unique<sim::EmulatedSystem>(scenario, clock, factory);
    driver_ = std::make_unique<qorscsi::SimPortDriver>(*system_);
    if (wrap) driver_ = wrap(std::move(driver_));
    tables_ = std::make_unique<qorscsi::SharedTables>();
    library_ = std::make_unique<qorscsi::AspiLibrary>(
        *tables_, section_,
        qorscsi::AspiLibrary::Services{*driver_, host_, version_, clock, {}, holds, "sim"});
    library_->InitialiseSystemTables();
    previous_ = current_;
    current_ = library_.get();
    transport.BindEntryPoints({&Send, &SupportInfo, &Rescan});
  }
  ~RequestPath() {
    if (current_ == library_.get()) current_ = previous_;
  }
  RequestPath(const RequestPath&) = delete;
  RequestPath& operator=(const RequestPath&) = delete;

  sim::EmulatedSystem& System() { return *system_; }
  qorscsi::AspiLibrary& Library() { return *library_; }

  platform::VirtualClock clock;
  ScriptedPrompts prompts;

 private:
  static uint32_t Send(void* srb) { return current_->SendASPI32Command(srb); }
  static uint32_t SupportInfo() { return current_->GetASPI32SupportInfo(); }
  static int Rescan(int port) { return current_->RescanPort(port); }
  static inline qorscsi::AspiLibrary* current_ = nullptr;
  qorscsi::AspiLibrary* previous_ = nullptr;

  platform::FixedSystemVersion version_;
  std::unique_ptr<sim::EmulatedSystem> system_;
  std::unique_ptr<qorscsi::PortDriver> driver_;
  std::unique_ptr<qorscsi::SharedTables> tables_;
  qorscsi::SharedSection section_{};
  NoHostAspi host_;
  std::unique_ptr<qorscsi::AspiLibrary> library_;

 public:
  veltr::ScsiTransport transport;
};

}  // namespace veltr_test
