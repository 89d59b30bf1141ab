// veltr-cli: the command line of VELTR, for machines without a display.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/cli/command_line.h"
#include "app/cli/error_tap.h"
#include "app/cli/rcc_strings.h"
#include "app/drives/drive_profiles.h"
#include "platform/dynamic_library.h"
#include "platform/privileges.h"
#include "platform/system_version.h"

namespace {

constexpr char kResourceFile[] = "RESDLL.rcc";

// The program's own services: the resource file, the library and the
// profile table beside the program, the system's clock and host.
class ProgramPlatform final : public veltr::CliPlatform {
 public:
  ~ProgramPlatform() override {
    if (transport_ != nullptr) transport_->UnbindScsiLibrary();
  }

  const veltr::StringSource* Strings() override {
    return strings_.Load(platform::ProgramDirectory() + kResourceFile) ? &strings_ : nullptr;
  }

  veltr::ScsiTransport* BindTransport(const veltr::CliOptions& options,
                                      veltr::UserPrompts& prompts) override {
    if (options.Simulate) {
      const std::string ports = options.Scenario.empty() ? "sim" : "sim:" + options.Scenario;
      setenv("QORSCSI_PORTS", ports.c_str(), 1);
    } else if (!options.Ports.empty()) {
      setenv("QORSCSI_PORTS", options.Ports.c_str(), 1);
    }
    transport_ = std::make_unique<veltr::ScsiTransport>(prompts, version_);
    if (transport_->BindScsiLibrary() != 1) return nullptr;
    return transport_.get();
  }

  platform::Clock& Clock() override { return clock_; }
  platform::HostFacts& Host() override { return platform::RunningHost(); }

  // The table in the current folder, as the window reads it; else the one
  // beside the program.
  veltr::ProfileFileChoice ProfileFile() override {
    return veltr::ChooseProfileFile(platform::ProgramDirectory());
  }

  std::string ProgramPath() override { return platform::ProgramPath(); }
  void ReleaseTransport() override {
    if (transport_ != nullptr) transport_->UnbindScsiLibrary();
    transport_.reset();
  }

  std::vector<std::string> LibraryMessages() override { return tap_.TakeLibraryLines(); }

  std::string Version() override {
#ifdef VELTR_VERSION
    if (std::string(VELTR_VERSION).size() > 0) return VELTR_VERSION;
#endif
    return "Version Unknown";
  }

 private:
  // The error stream through the tap from the start, before the library can
  // say anything there.
  veltr::ErrorStreamTap tap_;
  veltr::RccStrings strings_;
  platform::SystemClock clock_;
  platform::HostSystemVersion version_;
  std::unique_ptr<veltr::ScsiTransport> transport_;
};

}  // namespace

int main(int argc, char** argv) {
  // Before anything can load code a user names: no borrowed privilege.
  if (platform::HoldsBorrowedPrivileges()) {
    std::fprintf(stderr, "%s\n",
                 platform::BorrowedPrivilegesRefusal("veltr-cli", platform::ProgramPath()).c_str());
    return veltr::kExitNoDrive;
  }
  platform::KeepHomeToOwnUser();
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  veltr::Console console = veltr::Console::Standard();
  ProgramPlatform platform;
  return veltr::RunCommandLine(arguments, console, platform);
}
