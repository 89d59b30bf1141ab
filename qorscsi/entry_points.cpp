// The exported entry points of libqorscsi and its process attach and detach.
// Loading the library creates or attaches the user's shared tables; the first
// process to load them finds the ports. A library whose tables cannot be made
// refuses its work: GetASPI32SupportInfo then reports SS_FAILED_INIT in bits
// 8-15 and leaves the system error number in errno, which is how the program
// tells a refused load from a good one.
#include <pwd.h>
#include <unistd.h>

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
#include "platform/terminal_text.h"
#include "qorscsi/aspi_library.h"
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
  platform::SystemSharedMemory shared;
  std::unique_ptr<AspiLibrary> aspi;
};

LoadedLibrary* g_library = nullptr;

void Report(const std::string& message) {
  std::fprintf(stderr, "qorscsi: %s\n", platform::TerminalText(message).c_str());
}

// "user 'name' (uid N)", or "uid N" for a user without a name.
std::string UserText(uint32_t uid) {
  passwd entry{};
  passwd* found = nullptr;
  char buffer[1024];
  if (getpwuid_r(uid, &entry, buffer, sizeof(buffer), &found) == 0 && found != nullptr &&
      found->pw_name != nullptr) {
    return "user '" + std::string(found->pw_name) + "' (uid " + std::to_string(uid) + ")";
  }
  return "uid " + std::to_string(uid);
}

// "process N (name)" for a running process, or "process N" alone.
std::string ProcessText(uint32_t pid) {
  std::string text = "process " + std::to_string(pid);
  if (FILE* comm = std::fopen(("/proc/" + std::to_string(pid) + "/comm").c_str(), "r")) {
    char name[64] = {};
    if (std::fgets(name, sizeof(name), comm) != nullptr) {
      name[strcspn(name, "\n")] = '\0';
      text += " (" + std::string(name) + ")";
    }
    std::fclose(comm);
  }
  return text;
}

// Why the shared tables |names| could not be attached with |error|: whose
// they are, their mode and size, and what would let this process go on.
std::string DescribeRefusal(int error, const TablesNames& names) {
  constexpr uint32_t kOwnMode = 0600;
  const bool foreignOnly = error == EACCES || error == EPERM;
  std::string text;
  for (const std::string& name : {names.Tables, names.Section}) {
    const platform::SharedObjectFacts facts = platform::SystemSharedMemory::Describe(name);
    if (!facts.Exists) continue;
    // For a refused owner or mode, the objects at fault.
    if (foreignOnly && facts.Owner == geteuid() && facts.Mode == kOwnMode) continue;
    char mode[8];
    std::snprintf(mode, sizeof(mode), "%04o", facts.Mode);
    text += (text.empty() ? "" : "; ") + platform::SystemSharedMemory::ObjectPath(name) +
            " belongs to " + UserText(facts.Owner) + " with mode " + mode + " and " +
            std::to_string(facts.Size) + " bytes";
  }
  const std::string self = UserText(geteuid());
  switch (error) {
    case EACCES:
    case EPERM:
      text += (text.empty() ? "" : "; ") + std::string("this process runs as ") + self +
              " and uses only tables of its own with mode 0600: their owner (or root) must "
              "remove them";
      break;
    case EINVAL:
      text += (text.empty() ? "" : "; ") + std::string("another process of ") + self +
              " holds them with another size (another version of the library?): end it first";
      break;
    default:
      break;
  }
  return text;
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
  const std::string& canonical = library.selection.canonical;
  if (canonical.size() >= sizeof(SharedSection::PortDriver)) {
    Report("the scenario path is too long");
    return ENAMETOOLONG;
  }

  const char* testName = std::getenv(kTestTablesVariable);
  if (testName != nullptr && *testName != '\0' && !IsPlainTablesName(testName)) {
    Report(std::string(kTestTablesVariable) + "='" + testName +
           "' is not a plain name (1 to 32 letters, digits, '-' and '_')");
    return EINVAL;
  }
  const TablesNames names = TablesNamesFor(geteuid(), testName != nullptr ? testName : "");

  AspiLibrary* aspi = nullptr;
  auto makeLibrary = [&](uint8_t* section, uint8_t* tables) {
    library.aspi = std::make_unique<AspiLibrary>(
        *reinterpret_cast<SharedTables*>(tables), *reinterpret_cast<SharedSection*>(section),
        AspiLibrary::Services{*library.driver, library.host, library.version, library.clock,
                              Report});
    aspi = library.aspi.get();
  };
  const int result = library.shared.Attach(
      names.Section, sizeof(SharedSection), names.Tables, sizeof(SharedTables),
      [&](uint8_t* section, uint8_t* tables) {
        makeLibrary(section, tables);
        auto* shared = reinterpret_cast<SharedSection*>(section);
        std::memcpy(shared->PortDriver, canonical.c_str(), canonical.size() + 1);
        shared->CreatorPid = static_cast<uint32_t>(getpid());
        aspi->InitialiseSystemTables();
        return 0;
      });
  if (result != 0) {
    library.aspi.reset();
    const std::string why = DescribeRefusal(result, names);
    Report("the shared tables '" + names.Tables + "' cannot be used: " + std::strerror(result) +
           (why.empty() ? "" : ": " + why));
    return result;
  }
  if (!library.shared.Created()) {
    auto* shared = reinterpret_cast<SharedSection*>(library.shared.Section());
    if (shared->Initialised != 1 ||
        strncmp(shared->PortDriver, canonical.c_str(), sizeof(shared->PortDriver)) != 0) {
      Report(
          "another running " + ProcessText(shared->CreatorPid) + " of " + UserText(geteuid()) +
          " made the shared tables for the ports '" +
          std::string(shared->PortDriver, strnlen(shared->PortDriver, sizeof(shared->PortDriver))) +
          "'; this process asked for '" + canonical +
          "' (one set of ports at a time: end that process first)");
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
