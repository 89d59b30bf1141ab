// qorscsi-list: binds libqorscsi the way the program does and lists every
// adapter and device the library sees, with each device's INQUIRY identity.
//
//   qorscsi-list [--simulate[=SCENARIO] | --ports PORTS]
//
// --simulate uses the emulated buses (QORSCSI_PORTS=sim or sim:SCENARIO),
// --ports the ports given as QORSCSI_PORTS takes them.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "app/common/attached_option.h"
#include "app/common/console_prompts.h"
#include "app/drives/bus_scan.h"
#include "app/scsi/scsi_transport.h"
#include "platform/dynamic_library.h"
#include "platform/privileges.h"
#include "platform/system_version.h"
#include "platform/terminal_text.h"

namespace {

constexpr int kUsageExit = 2;

// A fixed-length text field of a device or adapter, trailing blanks dropped,
// ready for the terminal (a device's identity may carry escape sequences).
std::string Field(const uint8_t* data, size_t length) {
  std::string text(reinterpret_cast<const char*>(data), length);
  // Cuts at the first NUL. The length bound also covers a field that is filled completely and has
  // no terminator.
  text.resize(strnlen(text.c_str(), length));
  while (!text.empty() && text.back() == ' ')
    text.pop_back();
  return platform::TerminalText(text);
}

void ListDevice(veltr::ScsiTransport& transport, int port, int target, int lun) {
  int type = -1;
  const int status = transport.QueryDeviceType(
      static_cast<uint8_t>(port), static_cast<uint8_t>(target), static_cast<uint8_t>(lun), &type);
  char vendor[9] = {}, product[17] = {}, revision[5] = {};
  const char* note = "";
  if (type == -1 && status == qorscsi::SS_DEVICE_UNREACHABLE) {
    transport.GetStoredInquiry(static_cast<uint8_t>(port), static_cast<uint8_t>(target),
                               static_cast<uint8_t>(lun), &type, vendor, product, revision);
    note = "  (held by a class driver and not reachable: stored identity)";
  } else if (type == -1) {
    return;
  } else {
    static constexpr uint8_t kInquiry36[6] = {0x12, 0, 0, 0, 36, 0};
    veltr::CommandRequestBlock block{};
    if (transport
            .ExecuteScsiCommand(&block, static_cast<uint8_t>(port), static_cast<uint8_t>(target),
                                static_cast<uint8_t>(lun), kInquiry36, 6,
                                transport.TransferBuffer.data(), 36, veltr::kDirectionIn, 10)
            .Completed()) {
      std::memcpy(vendor, &transport.TransferBuffer[8], 8);
      std::memcpy(product, &transport.TransferBuffer[16], 16);
      std::memcpy(revision, &transport.TransferBuffer[32], 4);
    }
  }
  std::printf("  target %3d lun %d  type %2d  %-8s %-16s %-4s%s\n", target, lun, type,
              Field(reinterpret_cast<uint8_t*>(vendor), 8).c_str(),
              Field(reinterpret_cast<uint8_t*>(product), 16).c_str(),
              Field(reinterpret_cast<uint8_t*>(revision), 4).c_str(), note);
}

}  // namespace

int main(int argc, char** argv) {
  // Before the library is loaded: no borrowed privilege.
  if (platform::HoldsBorrowedPrivileges()) {
    std::fprintf(
        stderr, "%s\n",
        platform::BorrowedPrivilegesRefusal("qorscsi-list", platform::ProgramPath()).c_str());
    return 1;
  }
  CLI::App app(
      "Lists every adapter and device the SCSI pass-through library libqorscsi.so sees, with\n"
      "each device's INQUIRY identity. Exit codes: 0 listed, 1 the library could not be used,\n"
      "2 usage error.",
      "qorscsi-list");
  app.set_version_flag("--version", std::string("qorscsi-list ") + VELTR_VERSION);
  bool simulate = false;
  app.add_flag("--simulate", simulate,
               "the emulated buses: the built-in machine, or the scenario file's "
               "(--simulate=SCENARIO)");
  std::string ports;
  app.add_option("--ports", ports,
                 "the library's ports, as QORSCSI_PORTS takes them (linux, sim, sim:SCENARIO, "
                 "iscsi:PORTAL,...)")
      ->type_name("PORTS");
  std::vector<std::string> words(argv + 1, argv + argc);
  const std::optional<std::string> scenario = veltr::TakeAttachedValue(words, "--simulate");
  std::vector<std::string> reversed(words.rbegin(), words.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& error) {
    return app.exit(error) == 0 ? 0 : kUsageExit;
  }
  if (simulate && !ports.empty()) {
    std::fprintf(stderr, "qorscsi-list: --simulate and --ports both choose the ports: give one\n");
    return kUsageExit;
  }
  if (simulate) {
    setenv("QORSCSI_PORTS", scenario ? ("sim:" + *scenario).c_str() : "sim", 1);
  } else if (!ports.empty()) {
    setenv("QORSCSI_PORTS", ports.c_str(), 1);
  }
  veltr::ConsolePrompts prompts;
  platform::HostSystemVersion version;
  veltr::ScsiTransport transport(prompts, version);
  if (transport.BindScsiLibrary() != 1) return 1;

  int count = 0;
  if (transport.GetAdapterInfo(0, &count, nullptr, nullptr, nullptr, nullptr) != 1) count = 0;
  std::printf("%d host adapter(s)\n", count);
  for (int port = 0; port < count; ++port) {
    int ownId = 0;
    uint8_t manager[16] = {}, identifier[16] = {}, unique[16] = {};
    if (transport.GetAdapterInfo(static_cast<uint8_t>(port), nullptr, &ownId, manager, identifier,
                                 unique) != 1) {
      continue;
    }
    std::printf("port %d: manager \"%s\" identifier \"%s\" id %d targets %d\n", port,
                Field(manager, 16).c_str(), Field(identifier, 16).c_str(), ownId, unique[3]);
    for (int target = 0; target < veltr::TargetCount(unique[3]); ++target) {
      for (int lun = 0; lun < veltr::kLunsPerTarget; ++lun)
        ListDevice(transport, port, target, lun);
    }
  }
  transport.UnbindScsiLibrary();
  return 0;
}
