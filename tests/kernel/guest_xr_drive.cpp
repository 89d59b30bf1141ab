// The emulated XR drive behind a Linux kernel's own SCSI target: the user
// back-store of target_core_user hands every command the kernel's target
// receives for the device to this process through a ring in memory shared
// with the kernel (the device's /dev/uioN, mmapped), and this process answers
// it from the emulator (sim/: the scenario's first XR DDS drive). With
// tcm_loop in front of the target, the guest's own SCSI stack (sg, st) sees
// the drive as one of its devices (guest-xr-drive sets it up through
// configfs and starts this program).
//
//   kernel_guest_xr_drive --uio /dev/uioN --scenario FILE [--ready FILE] [--trace]
//
// The ring (the kernel's Documentation/target/tcmu-design.rst): a mailbox at
// the start of the mapping gives the command ring's offset and size and the
// kernel's head; each entry is a command (its CDB and the data area's pieces
// as offsets into the mapping), a padding to the ring's end, or a task
// management notice. This process answers the entries from its tail up to
// the head in order, writes each answer (status, sense, the length read) over
// the entry, moves the tail and tells the kernel with a write to the uio
// node; a read of the node waits for the next commands.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "sim/emulated_system.h"
#include "sim/scenario.h"
#include "sim/scsi_device.h"

namespace {

// The ring's layout, version 2 (the kernel's uapi header
// linux/target_core_user.h, which C++ cannot include as it stands).
constexpr uint16_t kMailboxVersion = 2;
constexpr uint16_t kMailboxCanReadLength = 1 << 1;  // TCMU_MAILBOX_FLAG_CAP_READ_LEN
constexpr uint32_t kOpMask = 0x7;
constexpr uint32_t kOpCommand = 1;        // TCMU_OP_CMD (0 is padding, 2 a notice)
constexpr uint8_t kUserReadLength = 0x2;  // TCMU_UFLAG_READ_LEN
constexpr size_t kRingSenseBytes = 96;    // TCMU_SENSE_BUFFERSIZE

struct [[gnu::packed]] Mailbox {
  uint16_t version;
  uint16_t flags;
  uint32_t cmdr_off;
  uint32_t cmdr_size;
  uint32_t cmd_head;
  uint8_t pad[64 - 16];
  uint32_t cmd_tail;  // on a cache line of its own
};
static_assert(offsetof(Mailbox, cmd_tail) == 64);

struct [[gnu::packed]] EntryHeader {
  uint32_t len_op;
  uint16_t cmd_id;
  uint8_t kflags;
  uint8_t uflags;
};

struct RingPiece {
  uint64_t base;  // an offset into the mapping
  uint64_t length;
};

// Packed as a whole; the request and answer inside keep their natural
// alignment.
struct [[gnu::packed]] Entry {
  EntryHeader hdr;
  union {
    struct {
      uint32_t iov_cnt;
      uint32_t iov_bidi_cnt;
      uint32_t iov_dif_cnt;
      uint64_t cdb_off;
      uint64_t pad1;
      uint64_t pad2;
      RingPiece iov[1];  // iov_cnt of them
    } req;
    struct {
      uint8_t scsi_status;
      uint8_t pad1;
      uint16_t pad2;
      uint32_t read_len;
      uint8_t sense_buffer[kRingSenseBytes];
    } rsp;
  };
};
static_assert(offsetof(Entry, req.cdb_off) == 24);
static_assert(offsetof(Entry, req.iov) == 48);
static_assert(offsetof(Entry, rsp.sense_buffer) == 16);

struct Options {
  std::string Uio;       // /dev/uioN
  std::string Scenario;  // the emulator's scenario file
  std::string Ready;     // made once the ring is mapped
  bool Trace = false;    // one line per command on standard error
};

std::optional<Options> ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    const bool hasValue = i + 1 < argc;
    if (word == "--uio" && hasValue) {
      options.Uio = argv[++i];
    } else if (word == "--scenario" && hasValue) {
      options.Scenario = argv[++i];
    } else if (word == "--ready" && hasValue) {
      options.Ready = argv[++i];
    } else if (word == "--trace") {
      options.Trace = true;
    } else {
      return std::nullopt;
    }
  }
  if (options.Uio.empty() || options.Scenario.empty()) return std::nullopt;
  return options;
}

// The length of a CDB from its operation code's group, as the kernel counts
// it (scsi_command_size); the variable-length group has it in byte 7.
size_t CdbLength(const uint8_t* cdb) {
  constexpr std::array<size_t, 8> kGroupLengths = {6, 10, 10, 0, 16, 12, 0, 0};
  constexpr uint8_t kVariableLength = 0x7F;
  if (cdb[0] == kVariableLength) return size_t{cdb[7]} + 8;
  const size_t length = kGroupLengths[cdb[0] >> 5];
  return length == 0 ? 6 : length;
}

// The commands whose data go from the initiator to the device. The ring does
// not say which way a command's data go (the kernel copies them into the
// data area before it queues a command that sends data, and out of it after
// one that reads); every other command with data reads.
bool SendsData(uint8_t opcode) {
  switch (opcode) {
    case 0x0A:  // WRITE (6)
    case 0x15:  // MODE SELECT (6)
    case 0x1D:  // SEND DIAGNOSTIC
    case 0x2A:  // WRITE (10)
    case 0x3B:  // WRITE BUFFER
    case 0x4C:  // LOG SELECT
    case 0x55:  // MODE SELECT (10)
      return true;
    default:
      return false;
  }
}

// The sysfs size of the uio node's first map ("0x..." in hexadecimal).
std::optional<size_t> MapSize(const std::string& uio) {
  const std::string name = uio.substr(uio.find_last_of('/') + 1);
  std::ifstream in("/sys/class/uio/" + name + "/maps/map0/size");
  std::string text;
  if (!(in >> text)) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const unsigned long long size = std::strtoull(text.c_str(), &end, 16);
  if (errno != 0 || end == text.c_str() || size == 0) return std::nullopt;
  return static_cast<size_t>(size);
}

class Ring {
 public:
  Ring(uint8_t* base, size_t size, sim::EmulatedDevice& drive, platform::Clock& clock, bool trace)
      : base_(base),
        size_(size),
        mailbox_(reinterpret_cast<Mailbox*>(base)),
        drive_(drive),
        clock_(clock),
        trace_(trace) {}

  // The mailbox is one the ring's version speaks, and it fits the mapping.
  [[nodiscard]] bool Valid(std::string* error) const {
    if (mailbox_->version != kMailboxVersion) {
      *error = "mailbox version " + std::to_string(mailbox_->version);
      return false;
    }
    if (size_t{mailbox_->cmdr_off} + mailbox_->cmdr_size > size_) {
      *error = "the command ring lies beyond the mapping";
      return false;
    }
    if ((mailbox_->flags & kMailboxCanReadLength) == 0) {
      *error = "the kernel takes no length read (TCMU_MAILBOX_FLAG_CAP_READ_LEN)";
      return false;
    }
    return true;
  }

  // Answers every entry up to the kernel's head; true when it answered any.
  bool AnswerPending() {
    uint8_t* ring = base_ + mailbox_->cmdr_off;
    const uint32_t ringSize = mailbox_->cmdr_size;
    uint32_t tail = mailbox_->cmd_tail;
    bool answered = false;
    for (;;) {
      const uint32_t head = __atomic_load_n(&mailbox_->cmd_head, __ATOMIC_ACQUIRE);
      if (tail == head) break;
      auto* entry = reinterpret_cast<Entry*>(ring + tail);
      const uint32_t length = entry->hdr.len_op & ~kOpMask;
      // The kernel pads the ring's end rather than let an entry wrap.
      if (length == 0 || length > ringSize - tail) {
        std::fprintf(stderr, "xr drive: an entry of %u bytes at %u: the ring is broken\n", length,
                     tail);
        return answered;
      }
      if ((entry->hdr.len_op & kOpMask) == kOpCommand) Answer(entry, length);
      // Padding and task management notices (the kernel has ended their
      // commands itself) are only passed over.
      tail = (tail + length) % ringSize;
      __atomic_store_n(&mailbox_->cmd_tail, tail, __ATOMIC_RELEASE);
      answered = true;
    }
    return answered;
  }

 private:
  // The data area's pieces of a command entry |entryLength| bytes long;
  // false when they do not fit the entry or one lies outside the mapping.
  bool Pieces(const Entry* entry, uint32_t entryLength,
              std::vector<std::pair<size_t, size_t>>* pieces) const {
    constexpr size_t kFirstPiece = offsetof(Entry, req.iov);
    if (entryLength < kFirstPiece ||
        entry->req.iov_cnt > (entryLength - kFirstPiece) / sizeof(RingPiece))
      return false;
    for (uint32_t i = 0; i < entry->req.iov_cnt; ++i) {
      const uint64_t offset = entry->req.iov[i].base;
      const uint64_t length = entry->req.iov[i].length;
      if (offset > size_ || length > size_ - offset) return false;
      pieces->emplace_back(offset, length);
    }
    return true;
  }

  void Answer(Entry* entry, uint32_t entryLength) {
    std::vector<std::pair<size_t, size_t>> pieces;
    const bool piecesFit = entry->req.cdb_off < size_ && Pieces(entry, entryLength, &pieces);
    std::array<uint8_t, 32> cdb{};
    size_t cdbLength = 0;
    if (piecesFit) {
      const uint8_t* where = base_ + entry->req.cdb_off;
      cdbLength = std::min<size_t>({CdbLength(where), cdb.size(), size_ - entry->req.cdb_off});
      std::copy_n(where, cdbLength, cdb.begin());
    }
    size_t total = 0;
    for (const auto& piece : pieces)
      total += piece.second;

    sim::CommandResult result;
    sim::DataDirection direction = sim::DataDirection::kNone;
    std::vector<uint8_t> data(total);
    if (!piecesFit) {
      std::fprintf(stderr, "xr drive: a command whose CDB or data lie beyond the mapping\n");
      result.Status = sim::kStatusCheckCondition;
      result.Sense = {0x70, 0, 0x0B, 0, 0, 0, 0, 10};  // ABORTED COMMAND
      result.SenseLength = 18;
    } else {
      direction = total == 0          ? sim::DataDirection::kNone
                  : SendsData(cdb[0]) ? sim::DataDirection::kOut
                                      : sim::DataDirection::kIn;
      if (direction == sim::DataDirection::kOut) {
        size_t at = 0;
        for (const auto& [offset, length] : pieces) {
          std::memcpy(data.data() + at, base_ + offset, length);
          at += length;
        }
      }
      sim::CommandRequest request;
      request.Cdb = std::span<const uint8_t>(cdb.data(), cdbLength);
      request.Direction = direction;
      request.Data = std::span<uint8_t>(data);
      drive_.Execute(request, result);
    }

    // A command the emulator did not complete (a host error, its time-out)
    // has no status; the ring can only give one: the target is busy.
    if (result.Host != sim::HostError::kNone || result.TimedOut) {
      result.Status = sim::kStatusBusy;
      result.SenseLength = 0;
      result.Transferred = 0;
    }
    const size_t moved = std::min(result.Transferred, total);
    if (direction == sim::DataDirection::kIn) {
      // The whole area, so that nothing of an earlier command's data shows
      // beyond what this one read.
      size_t at = 0;
      for (const auto& [offset, length] : pieces) {
        std::memcpy(base_ + offset, data.data() + at, length);
        at += length;
      }
    }

    if (trace_) {
      std::fprintf(stderr,
                   "xr drive: %.3f %02X len %zu %s -> status %02X moved %zu sense %02X/%02X/%02X\n",
                   static_cast<double>(clock_.TickCount()) / 1000, cdb[0], total,
                   direction == sim::DataDirection::kIn    ? "in"
                   : direction == sim::DataDirection::kOut ? "out"
                                                           : "-",
                   result.Status, moved, result.SenseLength > 2 ? result.Sense[2] & 0x0F : 0,
                   result.SenseLength > 12 ? result.Sense[12] : 0,
                   result.SenseLength > 13 ? result.Sense[13] : 0);
    }

    // The answer takes the place of the request in the entry.
    std::memset(&entry->rsp, 0, sizeof(entry->rsp));
    entry->rsp.scsi_status = result.Status;
    if (result.Status == sim::kStatusCheckCondition) {
      std::memcpy(entry->rsp.sense_buffer, result.Sense.data(),
                  std::min({result.SenseLength, result.Sense.size(), kRingSenseBytes}));
    }
    if (direction == sim::DataDirection::kIn) {
      // The bytes read, so that the initiator learns the residue. The kernel
      // passes over a length of 0: it then returns the whole area after GOOD,
      // and after CHECK CONDITION no data and no residue.
      entry->hdr.uflags |= kUserReadLength;
      entry->rsp.read_len = static_cast<uint32_t>(moved);
    }
  }

  uint8_t* const base_;
  const size_t size_;
  Mailbox* const mailbox_;
  sim::EmulatedDevice& drive_;
  platform::Clock& clock_;
  const bool trace_;
};

// The scenario's first XR DDS drive.
sim::EmulatedDevice* FirstXrDrive(sim::EmulatedSystem& system) {
  for (int port = 0; port < system.ConsecutivePortCount(); ++port) {
    for (sim::EmulatedDevice* device : system.PresentDevices(port)) {
      if (device->Config().Kind == sim::DeviceKind::kXrDds) return device;
    }
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = ParseOptions(argc, argv);
  if (!options) {
    std::fprintf(stderr,
                 "usage: kernel_guest_xr_drive --uio /dev/uioN --scenario FILE [--ready FILE] "
                 "[--trace]\n");
    return 2;
  }
  sim::Scenario scenario;
  std::string error;
  if (!sim::LoadScenarioFile(options->Scenario, &scenario, &error)) {
    std::fprintf(stderr, "xr drive: %s\n", error.c_str());
    return 1;
  }
  platform::SystemClock clock;
  sim::EmulatedSystem system(scenario, clock);
  sim::EmulatedDevice* drive = FirstXrDrive(system);
  if (drive == nullptr) {
    std::fprintf(stderr, "xr drive: the scenario %s has no XR DDS drive\n",
                 options->Scenario.c_str());
    return 1;
  }

  const std::optional<size_t> size = MapSize(options->Uio);
  if (!size) {
    std::fprintf(stderr, "xr drive: no map size for %s\n", options->Uio.c_str());
    return 1;
  }
  const int fd = open(options->Uio.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "xr drive: %s: %s\n", options->Uio.c_str(), std::strerror(errno));
    return 1;
  }
  void* mapped = mmap(nullptr, *size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (mapped == MAP_FAILED) {
    std::fprintf(stderr, "xr drive: mmap of %zu bytes: %s\n", *size, std::strerror(errno));
    return 1;
  }
  Ring ring(static_cast<uint8_t*>(mapped), *size, *drive, clock, options->Trace);
  if (!ring.Valid(&error)) {
    std::fprintf(stderr, "xr drive: %s\n", error.c_str());
    return 1;
  }
  if (!options->Ready.empty()) std::ofstream(options->Ready) << getpid() << "\n";

  // Commands queued before the node was opened raised no event this process
  // can wait for: the ring is read first, then after every event.
  for (;;) {
    if (ring.AnswerPending()) {
      const uint32_t any = 0;
      if (write(fd, &any, sizeof(any)) != sizeof(any)) {
        std::fprintf(stderr, "xr drive: telling the kernel: %s\n", std::strerror(errno));
        return 1;
      }
    }
    uint32_t events = 0;
    const ssize_t n = read(fd, &events, sizeof(events));
    if (n < 0 && errno == EINTR) continue;
    if (n != sizeof(events)) {
      std::fprintf(stderr, "xr drive: waiting for commands: %s\n",
                   n < 0 ? std::strerror(errno) : "short read");
      return 1;
    }
  }
}
