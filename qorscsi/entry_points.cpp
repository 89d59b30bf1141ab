// The exported entry points of libqorscsi and its process attach and detach.
// Loading the library creates or attaches the system-wide tables; the first
// process to load it finds the ports. A library whose tables cannot be made
// refuses its work: GetASPI32SupportInfo then reports SS_FAILED_INIT in bits
// 8-15 and leaves the system error number in errno, which is how the program
// tells a refused load from a good one.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/shared_memory.h"
#include "platform/system_version.h"
#include "qorscsi/aspi_library.h"
#include "qorscsi/port_selection.h"

namespace {

using namespace qorscsi;

struct LoadedLibrary {
  int attachError = 0;
  PortSelection selection;
  std::unique_ptr<PortDriver> driver;
  DynamicHostAspiLibrary host;
  platform::HostSystemVersion version;
  platform::SystemClock clock;
  platform::SystemSharedMemory shared;
  std::unique_ptr<AspiLibrary> aspi;
};

LoadedLibrary* g_library = nullptr;

void Report(const std::string& message) {
  std::fprintf(stderr, "qorscsi: %s\n", message.c_str());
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
  const std::string& canonical = library.selection.canonical;
  if (canonical.size() >= sizeof(SharedSection::PortDriver)) {
    Report("the scenario path is too long");
    return ENAMETOOLONG;
  }

  AspiLibrary* aspi = nullptr;
  auto makeLibrary = [&](uint8_t* section, uint8_t* tables) {
    library.aspi = std::make_unique<AspiLibrary>(
        *reinterpret_cast<SharedTables*>(tables), *reinterpret_cast<SharedSection*>(section),
        AspiLibrary::Services{*library.driver, library.host, library.version, library.clock});
    aspi = library.aspi.get();
  };
  const int result = library.shared.Attach(
      kSectionName, sizeof(SharedSection), kTablesName, sizeof(SharedTables),
      [&](uint8_t* section, uint8_t* tables) {
        makeLibrary(section, tables);
        auto* shared = reinterpret_cast<SharedSection*>(section);
        std::memcpy(shared->PortDriver, canonical.c_str(), canonical.size() + 1);
        aspi->InitialiseSystemTables();
        return 0;
      });
  if (result != 0) {
    library.aspi.reset();
    Report(std::string("the shared tables '") + kTablesName +
           "' cannot be used: " + std::strerror(result));
    return result;
  }
  if (!library.shared.Created()) {
    auto* shared = reinterpret_cast<SharedSection*>(library.shared.Section());
    if (shared->Initialised != 1 ||
        strncmp(shared->PortDriver, canonical.c_str(), sizeof(shared->PortDriver)) != 0) {
      Report(
          std::string("another running process made the shared tables for the ports '") +
          std::string(shared->PortDriver, strnlen(shared->PortDriver, sizeof(shared->PortDriver))) +
          "'; this process asked for '" + canonical + "'");
      library.shared.Detach();
      return EBUSY;
    }
    makeLibrary(library.shared.Section(), library.shared.Tables());
  }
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
  // The back end closes this process's device handles; then the tables go.
  g_library->aspi.reset();
  g_library->shared.Detach();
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
