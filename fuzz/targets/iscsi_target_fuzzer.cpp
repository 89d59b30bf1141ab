// What the iSCSI port driver reads from outside: the portal list of
// QORSCSI_PORTS=iscsi:..., the CHAP credential file, and everything a target
// on the network says -- the names its discovery lists, whether a login
// passes, and how each command ends (outcome, status, data, sense). The
// input is read front to back (fuzz_input.h):
//
//   portal list: a length byte and that many bytes
//   CHAP file:   a length byte and that many bytes, written to a file of the
//                user's own with mode 0600
//   then the driver's entry points, in an order the input picks (a byte
//   each, then its arguments), with the network's answers taken from the
//   input as the driver asks for them.
//
// Whatever the network says, the driver lists only devices of the targets it
// knows (bus 0, target ids below 32, LUNs 0-255, each once, never one that
// reports no device), hands the network a command within the request's
// buffers and writes no more sense than the request has room for, answers
// with one of its documented errors, and never logs the password (one that
// holds no '*', which its mask could spell).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/scratch_folder.h"
#include "qorscsi/ports/iscsi/iscsi_credentials.h"
#include "qorscsi/ports/iscsi/iscsi_network.h"
#include "qorscsi/ports/iscsi/iscsi_port_driver.h"
#include "qorscsi/ports/iscsi/iscsi_portals.h"
#include "qorscsi/request_check.h"

using veltr_fuzz::FuzzInput;

namespace {

constexpr size_t kMaxActions = 48;
constexpr size_t kMaxListedTargets = 40;  // more than the driver takes
constexpr size_t kMaxText = 40;
constexpr uint32_t kMaxDataLength = 4096;
constexpr size_t kMaxCdbBytes = 20;  // more than a command has
constexpr uint8_t kCheckCondition = 0x02;
constexpr uint8_t kNoDeviceQualifier = 3;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

std::string Text(FuzzInput& in, size_t limit = kMaxText) {
  const std::span<const uint8_t> bytes = in.Bytes(in.Byte() % (limit + 1));
  return std::string(bytes.begin(), bytes.end());
}

// The errors a network reports for a failed discovery or login.
constexpr std::array<int, 6> kNetworkErrors{ECONNREFUSED, EACCES,     ETIMEDOUT,
                                            EHOSTUNREACH, ECONNRESET, EIO};

int NetworkError(uint8_t pick) {
  return kNetworkErrors[pick % kNetworkErrors.size()];
}

// A session whose commands end as the input says. It keeps to what the
// interface promises of a real one: data only within DataLength, sense only
// within SenseCapacity, and a lost connection for every command once it is
// gone.
class PlayedSession final : public qorscsi::IscsiSession {
 public:
  explicit PlayedSession(FuzzInput& in) : in_(in) {}

  qorscsi::IscsiResult Execute(const qorscsi::IscsiCommand& command) override {
    qorscsi::IscsiResult result;
    if (!usable_) {  // as a real session whose connection is gone
      result.Outcome = qorscsi::IscsiOutcome::kConnectionLost;
      return result;
    }
    Check(command.Cdb != nullptr && command.CdbLength >= 1 &&
          command.CdbLength <= qorscsi::kMaxCdbLength);
    Check(command.SenseCapacity == 0 || command.Sense != nullptr);
    const bool hasData = command.Direction != qorscsi::IscsiDirection::kNone;
    Check(!hasData || command.DataLength == 0 || command.Data != nullptr);
    // The whole buffer, as a target may fill it or the network send it.
    if (hasData && command.DataLength > 0) {
      volatile uint8_t touched = command.Data[0];
      touched = command.Data[command.DataLength - 1];
      (void)touched;
    }

    result.Outcome = static_cast<qorscsi::IscsiOutcome>(in_.Byte() % 5);
    if (result.Outcome != qorscsi::IscsiOutcome::kCompleted) {
      if (result.Outcome != qorscsi::IscsiOutcome::kFailed) usable_ = false;
      return result;
    }
    result.Status = in_.Byte();
    if (command.Direction == qorscsi::IscsiDirection::kIn && command.DataLength > 0) {
      const uint32_t length = std::min<uint32_t>(in_.Be16(), command.DataLength);
      in_.Fill(std::span<uint8_t>(command.Data, length));
    }
    if (result.Status == kCheckCondition) {
      const uint8_t length = std::min(in_.Byte(), command.SenseCapacity);
      in_.Fill(std::span<uint8_t>(command.Sense, length));
      result.SenseLength = length;
    }
    return result;
  }

  bool Usable() override {
    // The target may have closed an idle connection.
    if (usable_ && in_.Byte() % 8 == 0) usable_ = false;
    return usable_;
  }

 private:
  FuzzInput& in_;
  bool usable_ = true;
};

class PlayedNetwork final : public qorscsi::IscsiNetwork {
 public:
  explicit PlayedNetwork(FuzzInput& in) : in_(in) {}

  int Discover(const qorscsi::IscsiLogin& login, std::vector<std::string>* targets,
               std::string* reason) override {
    Check(login.Target.empty() && !login.Portal.empty());
    const uint8_t answer = in_.Byte();
    if (answer % 4 == 0) {
      *reason = Text(in_);
      return NetworkError(answer / 4);
    }
    const size_t count = in_.Byte() % (kMaxListedTargets + 1);
    for (size_t i = 0; i < count; ++i)
      targets->push_back(Text(in_));
    return 0;
  }

  int Login(const qorscsi::IscsiLogin& login, std::unique_ptr<qorscsi::IscsiSession>* session,
            std::string* reason) override {
    Check(!login.Portal.empty());
    const uint8_t answer = in_.Byte();
    if (answer % 5 == 0) {
      *reason = Text(in_);
      return NetworkError(answer / 5);
    }
    *session = std::make_unique<PlayedSession>(in_);
    return 0;
  }

 private:
  FuzzInput& in_;
};

// The credentials of the CHAP file |text|, read as the driver reads them.
std::optional<qorscsi::ChapCredentials> LoadChap(std::span<const uint8_t> text) {
  static const std::string path = veltr_fuzz::ScratchFolder() + "/chap";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || fchmod(fd, 0600) != 0) std::abort();
  if (!text.empty() && write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    std::abort();
  }
  close(fd);
  qorscsi::ChapCredentials credentials;
  std::string error;
  if (qorscsi::LoadChapFile(path, &credentials, &error) != 0) {
    Check(!error.empty());
    Check(credentials.Username.empty() && credentials.Password.empty());
    return std::nullopt;
  }
  Check(!credentials.Username.empty() && !credentials.Password.empty());
  Check(credentials.TargetUsername.empty() == credentials.TargetPassword.empty());
  return credentials;
}

// The driver's entry points on the played network, and what they may answer.
class DriverCalls {
 public:
  DriverCalls(FuzzInput& in, std::vector<qorscsi::IscsiPortal> portals,
              std::optional<qorscsi::ChapCredentials> chap)
      : in_(in), network_(in), portalCount_(portals.size()) {
    if (chap) {
      for (const std::string* secret : {&chap->Password, &chap->TargetPassword}) {
        if (!secret->empty() && secret->find('*') == std::string::npos) secrets_.push_back(*secret);
      }
    }
    qorscsi::IscsiPortDriverOptions options;
    options.Portals = std::move(portals);
    options.Initiator = "iqn.2024-01.org.veltr:fuzz";
    options.Chap = std::move(chap);
    options.Log = [this](const std::string& line) {
      for (const std::string& secret : secrets_)
        Check(line.find(secret) == std::string::npos);
    };
    driver_ = std::make_unique<qorscsi::IscsiPortDriver>(network_, std::move(options));
  }

  void Act() {
    switch (in_.Byte() % 6) {
      case 0:
        Open();
        break;
      case 1:
        List();
        break;
      case 2:
        Send();
        break;
      case 3: {
        const auto [handle, open] = PickHandle();
        const int error = driver_->RescanBus(handle);
        if (!open)
          Check(error == EBADF);
        else
          Check(error == 0 || IsNetworkError(error));
        break;
      }
      case 4: {
        const auto [handle, open] = PickHandle();
        driver_->Close(handle);
        if (open) handles_[static_cast<size_t>(handle)] = false;
        break;
      }
      default: {
        const int port = static_cast<int>(in_.Byte() % (portalCount_ + 2)) - 1;
        const qorscsi::PortNames names = driver_->ReadPortNames(port);
        Check((port >= 0 && static_cast<size_t>(port) < portalCount_) == !names.Driver.empty());
        break;
      }
    }
  }

 private:
  static bool IsNetworkError(int error) {
    return std::find(kNetworkErrors.begin(), kNetworkErrors.end(), error) != kNetworkErrors.end();
  }

  void Open() {
    const int port = static_cast<int>(in_.Byte() % (portalCount_ + 2)) - 1;
    qorscsi::PortHandle handle = qorscsi::kInvalidPortHandle;
    const int error = driver_->OpenPort(port, &handle);
    if (port < 0 || static_cast<size_t>(port) >= portalCount_) {
      Check(error == ENOENT);
      return;
    }
    Check(error == 0 && handle == static_cast<qorscsi::PortHandle>(handles_.size()));
    handles_.push_back(true);
  }

  // An open handle, a closed one or one never given out.
  std::pair<qorscsi::PortHandle, bool> PickHandle() {
    const uint8_t pick = in_.Byte();
    const auto handle = static_cast<qorscsi::PortHandle>(pick % (handles_.size() + 2)) - 1;
    const bool open = handle >= 0 && static_cast<size_t>(handle) < handles_.size() &&
                      handles_[static_cast<size_t>(handle)];
    return {handle, open};
  }

  void List() {
    const auto [handle, open] = PickHandle();
    qorscsi::PortInventory inventory;
    const int error = driver_->GetInquiryData(handle, &inventory);
    if (!open) {
      Check(error == EBADF);
      return;
    }
    Check(error == 0 && inventory.Buses.size() == 1);
    std::set<std::pair<uint32_t, uint32_t>> seen;
    for (const qorscsi::PortDevice& device : inventory.Devices) {
      Check(device.PathId == 0 && device.TargetId < qorscsi::kIscsiMaxTargets &&
            device.Lun <= 0xFF && !device.DeviceClaimed);
      Check(device.InquiryData[0] >> 5 != kNoDeviceQualifier);
      Check(seen.emplace(device.TargetId, device.Lun).second);
    }
  }

  void Send() {
    const auto [handle, open] = PickHandle();
    qorscsi::PassThroughRequest request;
    request.Address.PortNumber = in_.Byte();
    request.Address.PathId = in_.Byte() % 2;
    request.Address.TargetId = in_.Byte() % (qorscsi::kIscsiMaxTargets + 8);
    request.Address.Lun = in_.Byte();
    const uint8_t flags = in_.Byte();
    // Every buffer at exactly its size, so that a use past it is caught.
    std::vector<uint8_t> cdb(in_.Byte() % (kMaxCdbBytes + 1));
    in_.Fill(cdb);
    request.Cdb = (flags & 1) != 0 ? nullptr : cdb.data();
    request.CdbLength = static_cast<uint8_t>(cdb.size());
    request.DataIn = in_.Byte() % 4;
    std::vector<uint8_t> data(in_.Be16() % (kMaxDataLength + 1));
    in_.Fill(data);
    request.Data = (flags & 2) != 0 ? nullptr : data.data();
    request.DataLength = static_cast<uint32_t>(data.size());
    request.TimeoutSeconds = in_.Byte();
    std::vector<uint8_t> sense(in_.Byte());
    request.Sense = (flags & 4) != 0 ? nullptr : sense.data();
    request.SenseCapacity = static_cast<uint8_t>(sense.size());

    qorscsi::PassThroughResult result;
    result.SenseLength = 0xEE;
    // As the library sends it: through the one request check.
    const int malformed = qorscsi::CheckPassThroughRequest(request, &result);
    const int error = qorscsi::PassThroughChecked(*driver_, handle, request, &result);
    if (malformed != 0) {
      Check(error == malformed && result.SenseLength == 0xEE);
      return;
    }
    if (!open) {
      Check(error == EBADF);
      return;
    }
    if (error == 0) {
      Check(result.SenseLength <= request.SenseCapacity);
      return;
    }
    Check(error == qorscsi::kErrorTimedOut || error == qorscsi::kErrorTryAgain ||
          error == qorscsi::kErrorLinkDown || error == qorscsi::kErrorReset ||
          error == qorscsi::kErrorNoDevice || error == qorscsi::kErrorFailed);
  }

  FuzzInput& in_;
  PlayedNetwork network_;
  size_t portalCount_;
  std::vector<std::string> secrets_;
  std::vector<bool> handles_;  // by handle: still open
  std::unique_ptr<qorscsi::IscsiPortDriver> driver_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  const std::span<const uint8_t> listBytes = in.Bytes(in.Byte());
  const std::string list(listBytes.begin(), listBytes.end());
  std::vector<qorscsi::IscsiPortal> portals;
  std::string error;
  if (qorscsi::ParseIscsiPortals(list, &portals, &error)) {
    Check(!portals.empty());
    for (const qorscsi::IscsiPortal& portal : portals) {
      Check(!portal.Host.empty() && portal.Port != 0);
      Check(portal.Text().starts_with(portal.Address()));
    }
  } else {
    Check(!error.empty());
    portals = {qorscsi::IscsiPortal{"tapes.example", qorscsi::kIscsiDefaultPort, ""}};
  }
  std::optional<qorscsi::ChapCredentials> chap = LoadChap(in.Bytes(in.Byte()));

  DriverCalls calls(in, std::move(portals), std::move(chap));
  for (size_t action = 0; action < kMaxActions && !in.Empty(); ++action)
    calls.Act();
  return 0;
}
