// The exported entry points of libqorscsi and its process attach and detach.
// Loading the library makes its tables in the process's own memory and finds
// the ports of the port driver QORSCSI_PORTS chooses: each process has tables
// of its own, for the ports it asks for, so processes run side by side and
// nothing is left behind when one ends, however it ends. A library that cannot
// start its port driver refuses its work: GetASPI32SupportInfo then reports
// SS_FAILED_INIT in bits 8-15 and leaves the system error number in errno,
// which is how the program tells a refused load from a good one.
//
// Which process holds which device for a run of its own (a test, a firmware
// download) the processes of the user tell each other through the lock files
// of the user's folder "qorscsi" (device_holds.h).
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/process.h"
#include "platform/system_version.h"
#include "platform/terminal_text.h"
#include "platform/user_folder.h"
#include "qorscsi/aspi_library.h"
#include "qorscsi/device_holds.h"
#include "qorscsi/port_selection.h"
#include "qorscsi/trace_port_driver.h"

namespace {

using namespace qorscsi;

struct LoadedLibrary {
  int attachError = 0;
  PortSelection selection;
  std::unique_ptr<PortDriver> driver;
  DynamicHostAspiLibrary host;
  platform::HostSystemVersion version;
  platform::SystemClock clock;
  SharedTables tables{};
  SharedSection section{};
  std::unique_ptr<DeviceHolds> holds;
  std::unique_ptr<AspiLibrary> aspi;
};

// The folder of the user's lock files.
constexpr char kHoldsFolder[] = "qorscsi";

LoadedLibrary* g_library = nullptr;

void Report(const std::string& message) {
  std::fprintf(stderr, "qorscsi: %s\n", platform::TerminalText(message).c_str());
}

int Attach(LoadedLibrary& library) {
  std::string error;
  if (!ParsePortSelection(std::getenv(kPortsVariable), &library.selection, &error)) {
    Report(error);
    return EINVAL;
  }
  library.driver = MakePortDriver(library.selection, &error);
  if (library.driver == nullptr) {
    Report(error.empty() ? "the port driver could not be started" : error);
    return EINVAL;
  }
  // Whichever driver it is, the trace wraps it.
  std::string note;
  library.driver =
      WithTrace(std::move(library.driver), std::getenv(kTraceVariable), library.clock, &note);
  if (!note.empty()) Report(note);
  std::string why;
  const std::string folder = platform::UserRuntimeFolder(kHoldsFolder, &why);
  if (folder.empty()) {
    Report("drives held by this process cannot be told to the user's other processes: " + why);
  } else {
    library.holds = std::make_unique<FileDeviceHolds>(folder, platform::ProcessText(getpid()));
  }
  library.aspi = std::make_unique<AspiLibrary>(
      library.tables, library.section,
      AspiLibrary::Services{*library.driver, library.host, library.version, library.clock, Report,
                            library.holds.get(), library.selection.canonical});
  library.aspi->InitialiseSystemTables();
  return 0;
}

__attribute__((constructor)) void ProcessAttach() {
  g_library = new LoadedLibrary;
  g_library->attachError = Attach(*g_library);
  if (g_library->attachError != 0) {
    g_library->aspi.reset();
    g_library->driver.reset();
  }
}

__attribute__((destructor)) void ProcessDetach() {
  if (g_library == nullptr) return;
  // The back end closes this process's device handles; then the driver goes.
  g_library->aspi.reset();
  delete g_library;
  g_library = nullptr;
}

AspiLibrary* Ready() {
  if (g_library != nullptr && g_library->aspi != nullptr) return g_library->aspi.get();
  errno = g_library != nullptr ? g_library->attachError : EINVAL;
  return nullptr;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) uint32_t SendASPI32Command(void* srb) {
  AspiLibrary* aspi = Ready();
  return aspi != nullptr ? aspi->SendASPI32Command(srb) : SS_FAILED_INIT;
}

__attribute__((visibility("default"))) uint32_t GetASPI32SupportInfo() {
  AspiLibrary* aspi = Ready();
  return aspi != nullptr ? aspi->GetASPI32SupportInfo() : uint32_t{SS_FAILED_INIT} << 8;
}

__attribute__((visibility("default"))) int RescanPort(int port) {
  AspiLibrary* aspi = Ready();
  return aspi != nullptr ? aspi->RescanPort(port) : 0;
}

}  // extern "C"
