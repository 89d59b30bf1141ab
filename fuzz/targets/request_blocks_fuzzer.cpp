// Request blocks handed to the library's three entry points, over tables of
// its own made afresh for every input (the machine-wide tables are never
// touched), on a machine of three ports whose devices answer from the input
// (fuzz/support/answer_device.h). The input is a sequence of calls:
//
//   0  SendASPI32Command: request code:1, then the block's bytes after its
//      first (the record of that code; SC_EXEC_SCSI_CMD also its sense area
//      of SRB_SenseLen bytes), then for a request with a data buffer a byte
//      whose bit 0 asks for none and the buffer's bytes; a command that
//      reaches a device takes that device's answer next
//   1  GetASPI32SupportInfo
//   2  RescanPort: port:4 (any int)
//
// (the call byte taken modulo 3). Each block is allocated at exactly its
// record's size, and a data buffer at exactly SRB_BufLen bytes (up to 64 KiB;
// beyond that the pointer is null), so a read or write past either is
// caught. Every request must end with a status: the value returned, also in
// SRB_Status but for SC_GET_DEV_INQUIRY, whose record has no status the
// library writes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/support/answer_device.h"
#include "fuzz/support/fuzz_input.h"
#include "platform/clock.h"
#include "platform/system_version.h"
#include "qorscsi/aspi_library.h"
#include "qorscsi/ports/sim/sim_port_driver.h"
#include "qorscsi/srb.h"
#include "sim/emulated_system.h"
#include "tests/support/no_host_aspi.h"

using namespace veltr_fuzz;
using namespace qorscsi;
using L = HostSrbLayout;

namespace {

constexpr size_t kMaxDataBuffer = 65536;
constexpr size_t kMaxCalls = 64;

// The size of the record a request code names; a code the library does not
// know is at least addressed (the library finds the device before refusing
// it).
size_t RecordSize(uint8_t code, uint8_t senseLength) {
  switch (code) {
    case SC_HA_INQUIRY:
      return L::kHaInquirySize;
    case SC_GET_DEV_TYPE:
      return L::kDevTypeSize;
    case SC_EXEC_SCSI_CMD:
      return L::kSenseArea + senseLength;
    case SC_RESCAN_SCSI_BUS:
      return L::kHeaderSize;
    case SC_GETSET_TIMEOUTS:
      return L::kTimeoutsSize;
    case SC_GET_DEV_INQUIRY:
    case SC_HOLD_DEVICE:
    case SC_GET_DEV_NAMES:
      return L::kDevInquirySize;
    default:
      return L::kDevLun + 1;
  }
}

// Puts |pointer| into the pointer field at |offset| of |block|.
void PutPointer(std::vector<uint8_t>& block, size_t offset, const void* pointer) {
  std::memcpy(block.data() + offset, &pointer, sizeof(pointer));
}

void Send(AspiLibrary& library, FuzzInput& input) {
  const uint8_t code = input.Byte();
  // The fixed part first, for the sense length it carries.
  std::vector<uint8_t> fixed(L::kSenseArea);
  fixed[L::kCmd] = code;
  input.Fill(std::span<uint8_t>(fixed).subspan(1));
  const size_t size = RecordSize(code, fixed[L::kSenseLen]);
  // Exactly the record's bytes, on the heap.
  std::vector<uint8_t> block(size);
  std::copy_n(fixed.begin(), std::min(size, fixed.size()), block.begin());
  if (size > fixed.size()) input.Fill(std::span<uint8_t>(block).subspan(fixed.size()));

  std::unique_ptr<uint8_t[]> data;
  if (code == SC_EXEC_SCSI_CMD || code == SC_GET_DEV_INQUIRY || code == SC_HOLD_DEVICE ||
      code == SC_GET_DEV_NAMES) {
    uint32_t length = 0;
    std::memcpy(&length, block.data() + L::kBufLen, sizeof(length));
    const bool nullBuffer = (input.Byte() & 1) != 0;
    if (!nullBuffer && length > 0 && length <= kMaxDataBuffer) {
      data = std::make_unique<uint8_t[]>(length);
      input.Fill(std::span<uint8_t>(data.get(), length));
    }
    PutPointer(block, L::kBufPointer, data.get());
  }

  const uint32_t status = library.SendASPI32Command(block.data());
  if (status > 0xFF) __builtin_trap();
  if (code != SC_GET_DEV_INQUIRY && block[L::kStatus] != status) __builtin_trap();
}

// Devices held by class drivers and reached through a port, one the library
// cannot reach, two buses with flattened targets, and a port whose device
// list cannot be read.
constexpr char kMachine[] = R"(
[port 0]
driver = aic7xxx
name = host0
[device 0:0:0:0]
kind = disk
claimed = yes
class = PhysicalDrive0
[device 0:0:4:0]
kind = cdrom
claimed = yes
class = D:
[device 0:0:5:0]
kind = xr-dds
claimed = yes
class = Tape0
[device 0:0:5:1]
kind = xr-dds
[device 0:0:6:0]
kind = xr-dds
claimed = yes
[port 1]
driver = lp6nds35
name = host1
buses = 2
[device 1:1:3:0]
kind = tape
[device 1:0:2:0]
kind = xr-dds
[port 2]
driver = atapi
listing = fail
)";

// The machine, made once: its devices keep no state between inputs.
struct Machine {
  Machine() : system(Parsed(), clock, script.Factory()), driver(system) {}
  static sim::Scenario Parsed() {
    sim::Scenario scenario;
    std::string error;
    if (!sim::ParseScenario(kMachine, "blocks.ini", &scenario, &error)) __builtin_trap();
    return scenario;
  }
  AnswerScript script;
  platform::VirtualClock clock;
  sim::EmulatedSystem system;
  SimPortDriver driver;
  veltr_test::NoHostAspi host;
  platform::FixedSystemVersion version{platform::PlatformFamily::kNative};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  static Machine machine;
  FuzzInput input(bytes, size);
  machine.script.Start(&input);
  const auto tables = std::make_unique<SharedTables>();
  SharedSection section{};
  AspiLibrary library(
      *tables, section,
      AspiLibrary::Services{machine.driver, machine.host, machine.version, machine.clock});
  library.InitialiseSystemTables();
  for (size_t call = 0; call < kMaxCalls && !input.Empty(); ++call) {
    switch (input.Byte() % 3) {
      case 0:
        Send(library, input);
        break;
      case 1:
        if ((library.GetASPI32SupportInfo() >> 8) != SS_COMP) __builtin_trap();
        break;
      case 2: {
        const int result = library.RescanPort(static_cast<int>(input.Be32()));
        if (result != 0 && result != 1) __builtin_trap();
        break;
      }
    }
  }
  if (library.SendASPI32Command(nullptr) != SS_INVALID_SRB) __builtin_trap();
  return 0;
}
