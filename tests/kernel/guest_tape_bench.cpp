// kernel_guest_tape_bench MIB: the guest's half of kernel-bed-bench. Writes
// MIB MiB of a fixed pattern to /tmp/pattern.bin, then the same bytes to the
// tape in 32 KiB WRITE blocks through the whole stack (ExecuteScsiCommand ->
// libqorscsi.so -> the Linux port driver -> sg -> virtio-scsi -> tgt),
// rewinding before and after, holding the tape as a test holds its drive for
// its passes (the library then sends every command through one descriptor
// of the sg node), and prints "stack SECONDS".
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/common/user_prompts.h"
#include "app/scsi/scsi_transport.h"
#include "platform/system_version.h"

namespace {

constexpr uint32_t kBlock = 32 * 1024;

// Answers every message box with OK and prints it.
class PrintedPrompts : public veltr::UserPrompts {
 public:
  int ShowMessage(const std::string& text, const std::string&, unsigned) override {
    std::fprintf(stderr, "%s\n", text.c_str());
    return veltr::IDOK;
  }
};

}  // namespace

int main(int argc, char** argv) {
  const long mebibytes = argc > 1 ? std::atol(argv[1]) : 32;
  if (mebibytes <= 0) return 2;
  const size_t blocks = static_cast<size_t>(mebibytes) * 1024 * 1024 / kBlock;
  std::vector<uint8_t> data(blocks * kBlock);
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<uint8_t>(i * 7 + i / 4099);
  std::ofstream("/tmp/pattern.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));

  PrintedPrompts prompts;
  platform::HostSystemVersion version;
  veltr::ScsiTransport transport(prompts, version);
  if (transport.BindScsiLibrary() != 1) return 1;
  auto send = [&](std::vector<uint8_t> cdb, void* buffer, uint32_t length) {
    veltr::CommandRequestBlock block{};
    return transport
        .ExecuteScsiCommand(&block, 0, 0, 0, cdb.data(), static_cast<int>(cdb.size()), buffer,
                            length, veltr::kDirectionOut, 60)
        .Result;
  };
  std::string holder;
  if (transport.HoldDevice(0, 0, 0, qorscsi::kHoldTake, &holder) != qorscsi::SS_COMP) {
    std::fprintf(stderr, "the tape is held by %s\n", holder.c_str());
    return 1;
  }
  const std::vector<uint8_t> testUnitReady = {0, 0, 0, 0, 0, 0};
  const std::vector<uint8_t> rewind = {0x01, 0, 0, 0, 0, 0};
  for (int attempt = 0; attempt < 3 && send(testUnitReady, nullptr, 0) != 1; ++attempt) {
  }
  if (send(rewind, nullptr, 0) != 1) {
    std::fprintf(stderr, "REWIND failed\n");
    return 1;
  }
  const std::vector<uint8_t> write = {0x0A,
                                      0,
                                      static_cast<uint8_t>(kBlock >> 16),
                                      static_cast<uint8_t>(kBlock >> 8),
                                      static_cast<uint8_t>(kBlock),
                                      0};
  const auto started = std::chrono::steady_clock::now();
  for (size_t i = 0; i < blocks; ++i) {
    if (send(write, data.data() + i * kBlock, kBlock) != 1) {
      std::fprintf(stderr, "WRITE %zu failed\n", i);
      return 1;
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (send(rewind, nullptr, 0) != 1) return 1;
  (void)transport.HoldDevice(0, 0, 0, qorscsi::kHoldRelease, nullptr);
  transport.UnbindScsiLibrary();
  std::printf("stack %.3f\n", seconds);
  return 0;
}
