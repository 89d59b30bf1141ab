// qorscsi_command_loop PORT TARGET LUN inquiry|unload COUNT: a process of its
// own that loads libqorscsi.so the way the program does and sends one command
// COUNT times to one device, for the tests of several processes on one
// drive. With "hold FILE" instead, it holds the device as a test run does,
// writes "held PID" (or "refused HOLDER") to FILE and keeps the hold until a
// signal ends it. "inquiry" checks every answer (GOOD with the standard INQUIRY data
// of an XR tape drive) and, at the end, that its drive still has its tape
// loaded (TEST UNIT READY is GOOD); it prints how many answers were its own
// and how many were not, and exits 1 when any was not or the tape is gone.
// "unload" sends LOAD UNLOAD (unload) and prints how many it sent.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "app/common/console_prompts.h"
#include "app/scsi/scsi_transport.h"
#include "platform/system_version.h"

namespace {

constexpr uint8_t kInquiry[6] = {0x12, 0, 0, 0, 36, 0};
constexpr uint8_t kUnload[6] = {0x1B, 0, 0, 0, 0, 0};
constexpr uint8_t kTestUnitReady[6] = {0x00, 0, 0, 0, 0, 0};
constexpr uint8_t kTapeType = 0x01;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr,
                 "usage: qorscsi_command_loop PORT TARGET LUN inquiry|unload COUNT\n"
                 "       qorscsi_command_loop PORT TARGET LUN hold FILE\n");
    return 2;
  }
  const auto port = static_cast<uint8_t>(std::atoi(argv[1]));
  const auto target = static_cast<uint8_t>(std::atoi(argv[2]));
  const auto lun = static_cast<uint8_t>(std::atoi(argv[3]));
  const bool inquiry = std::strcmp(argv[4], "inquiry") == 0;
  const int count = std::atoi(argv[5]);

  veltr::ConsolePrompts prompts;
  platform::HostSystemVersion version;
  veltr::ScsiTransport transport(prompts, version);
  if (transport.BindScsiLibrary() != 1) return 3;
  if (std::strcmp(argv[4], "hold") == 0) {
    std::string holder;
    const int status = transport.HoldDevice(port, target, lun, qorscsi::kHoldTake, &holder);
    const std::string file = argv[5];
    {
      std::ofstream out(file + ".new");
      out << (status == qorscsi::SS_COMP ? "held " + std::to_string(::getpid())
                                         : "refused " + holder)
          << "\n";
    }
    std::rename((file + ".new").c_str(), file.c_str());
    while (status == qorscsi::SS_COMP)
      ::pause();
    return 1;
  }
  int own = 0;
  int foreign = 0;
  for (int i = 0; i < count; ++i) {
    veltr::CommandRequestBlock block{};
    std::memset(transport.TransferBuffer.data(), 0xEE, 36);
    const veltr::CommandOutcome outcome = transport.ExecuteScsiCommand(
        &block, port, target, lun, inquiry ? kInquiry : kUnload, 6,
        inquiry ? transport.TransferBuffer.data() : nullptr, inquiry ? 36 : 0,
        inquiry ? veltr::kDirectionIn : veltr::kDirectionOut, 0);
    const int result = outcome.Result;
    const int32_t status = outcome.Status;
    if (!inquiry) {
      ++own;
      continue;
    }
    const uint8_t* data = transport.TransferBuffer.data();
    const bool answered = result == 1 && status == 0 && (data[0] & 0x1F) == kTapeType &&
                          std::memcmp(data + 8, "XR      ", 8) == 0;
    ++(answered ? own : foreign);
  }
  // The first TEST UNIT READY may report the power-on unit attention.
  bool loaded = !inquiry;
  for (int attempt = 0; attempt < 3 && !loaded; ++attempt) {
    veltr::CommandRequestBlock block{};
    loaded = transport
                 .ExecuteScsiCommand(&block, port, target, lun, kTestUnitReady, 6, nullptr, 0,
                                     veltr::kDirectionOut, 0)
                 .Completed();
  }
  if (inquiry) {
    std::printf("own %d foreign %d loaded %s\n", own, foreign, loaded ? "yes" : "no");
  } else {
    std::printf("sent %d\n", own);
  }
  transport.UnbindScsiLibrary();
  return foreign == 0 && loaded ? 0 : 1;
}
