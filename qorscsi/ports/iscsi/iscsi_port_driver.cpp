#include "qorscsi/ports/iscsi/iscsi_port_driver.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <span>
#include <utility>

#include "platform/terminal_text.h"
#include "platform/user_folder.h"
#include "qorscsi/ports/iscsi/libiscsi_network.h"
#include "qorscsi/scsi_status.h"

namespace qorscsi {
namespace {

constexpr uint8_t kUnknownInitiatorId = 0xFF;
constexpr uint8_t kBus = 0;
// The user's folder of the target ids (as of the library's drive holds).
constexpr char kTargetIdsFolder[] = "qorscsi";

// Sense as far as the driver reads it itself.
constexpr size_t kSenseKeyOffset = 2;
constexpr uint8_t kSenseKeyMask = 0x0F;
constexpr uint8_t kUnitAttention = 0x06;
constexpr uint8_t kFixedSenseCapacity = 18;
// The commands the driver sends itself, and how often each is tried while the
// target reports a unit attention (from the new login) instead of answering.
constexpr int kAttempts = 3;
constexpr uint32_t kOwnCommandSeconds = 10;

constexpr uint8_t kInquiryOpcode = 0x12;
constexpr size_t kInquiryLength = std::tuple_size_v<decltype(PortDevice::InquiryData)>;
constexpr uint8_t kQualifierShift = 5;
constexpr uint8_t kNoDeviceQualifier = 3;

constexpr uint8_t kReportLunsOpcode = 0xA0;
constexpr size_t kReportLunsCdbLength = 12;
constexpr size_t kReportLunsHeader = 8;
constexpr size_t kLunEntryLength = 8;
constexpr size_t kMaxLuns = 256;
constexpr size_t kReportLunsLength = kReportLunsHeader + kMaxLuns * kLunEntryLength;
constexpr size_t kAllocationOffset = 6;
// The first two bytes of a LUN: the address method in the top two bits.
constexpr unsigned kAddressMethodShift = 14;
constexpr uint16_t kPeripheralMethod = 0;
constexpr uint16_t kFlatMethod = 1;
constexpr uint16_t kAddressFieldMask = 0x3FFF;
constexpr uint16_t kMaxLunNumber = 0xFF;

// The errors of commands that did not complete, as every port driver gives
// them (port_driver.h) for the matching trouble: a broken connection is a
// link that is recovering, a target that cannot be logged in to again a link
// that is down.
constexpr int kTimedOutError = kErrorTimedOut;
constexpr int kDisruptedError = kErrorTryAgain;
constexpr int kLinkDownError = kErrorLinkDown;
constexpr int kResetError = kErrorReset;
constexpr int kNoTargetError = kErrorNoDevice;
constexpr int kFailedError = kErrorFailed;

uint32_t ReadBigEndian32(const uint8_t* bytes) {
  // The first byte is widened before the shift: as an int, a value of 0x80 or more would be
  // shifted into the sign bit.
  return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

// The LUN number (0..255) of a REPORT LUNS entry's first two bytes, for the
// peripheral (bus 0) and flat address methods; nothing for others.
std::optional<uint8_t> LunNumber(uint16_t lun) {
  // For example 0x0005 (method 0) and 0x4005 (method 1) both give 5, while 0x0100 has the field
  // 256 and gives nothing.
  const uint16_t method = lun >> kAddressMethodShift;
  const uint16_t field = lun & kAddressFieldMask;
  if ((method == kPeripheralMethod || method == kFlatMethod) && field <= kMaxLunNumber) {
    return static_cast<uint8_t>(field);
  }
  return std::nullopt;
}

bool IsUnitAttention(const IscsiResult& result,
                     const std::array<uint8_t, kFixedSenseCapacity>& sense) {
  return result.Outcome == IscsiOutcome::kCompleted && result.Status == kStatusCheckCondition &&
         result.SenseLength > kSenseKeyOffset &&
         (sense[kSenseKeyOffset] & kSenseKeyMask) == kUnitAttention;
}

// Masks every place |secret| stands in |text|, left to right; the search
// goes on after the mask, never into it (a secret of '*'s would otherwise be
// found in its own mask for ever).
void ReplaceAll(std::string& text, const std::string& secret) {
  // An empty string is found at every position, so without this return the loop would insert masks
  // without end.
  if (secret.empty()) return;
  constexpr std::string_view kMask = "***";
  for (size_t at = text.find(secret); at != std::string::npos;
       at = text.find(secret, at + kMask.size())) {
    text.replace(at, secret.size(), kMask);
  }
}

}  // namespace

// The index in Portal::Targets is the target id. Session is null until the first login and again
// after a login fails. Luns is rebuilt at each login.
struct IscsiPortDriver::Target {
  std::string Name;
  std::unique_ptr<IscsiSession> Session;
  // LUN number -> the LUN as the target addresses it.
  std::map<uint8_t, uint16_t> Luns;
};

struct IscsiPortDriver::Portal {
  explicit Portal(IscsiPortal portalConfig) : Config(std::move(portalConfig)) {}
  const IscsiPortal Config;
  std::mutex Mutex;  // one login or command of the portal at a time; guards the rest
  bool TargetsKnown = false;
  std::map<uint8_t, Target> Targets;  // by target id
  std::optional<PortInventory> Inventory;
  std::string LastProblem;  // the last trouble reported; empty after a success
};

IscsiPortDriver::IscsiPortDriver(IscsiNetwork& network, IscsiPortDriverOptions options)
    : network_(network),
      options_(std::move(options)),
      targetIds_(options_.TargetIds != nullptr ? *options_.TargetIds : ownTargetIds_) {
  for (const IscsiPortal& portal : options_.Portals)
    portals_.push_back(std::make_unique<Portal>(portal));
}

IscsiPortDriver::IscsiPortDriver(std::unique_ptr<IscsiNetwork> network,
                                 IscsiPortDriverOptions options)
    : ownedNetwork_(std::move(network)),
      network_(*ownedNetwork_),
      options_(std::move(options)),
      targetIds_(options_.TargetIds != nullptr ? *options_.TargetIds : ownTargetIds_) {
  for (const IscsiPortal& portal : options_.Portals)
    portals_.push_back(std::make_unique<Portal>(portal));
}

IscsiPortDriver::~IscsiPortDriver() {
  for (const auto& portal : portals_) {
    std::lock_guard lock(portal->Mutex);
    Forget(*portal);
  }
}

// Passwords are masked before the text goes anywhere, since a reason from the network layer is
// passed on as it came. Only the stderr line goes through TerminalText; the Log option gets the
// masked text itself.
void IscsiPortDriver::Log(const std::string& message) const {
  std::string text = message;
  if (options_.Chap) {
    ReplaceAll(text, options_.Chap->Password);
    ReplaceAll(text, options_.Chap->TargetPassword);
  }
  if (options_.Log) {
    options_.Log(text);
  } else {
    std::fprintf(stderr, "qorscsi: %s\n", platform::TerminalText(text).c_str());
  }
}

// Logs a problem once while it repeats: a portal that stays down gives one message, however many
// commands fail. A successful discovery or login clears LastProblem, so the same trouble is logged
// again if it comes back.
void IscsiPortDriver::Report(Portal& portal, const std::string& problem) const {
  if (problem == portal.LastProblem) return;
  portal.LastProblem = problem;
  Log("iscsi " + portal.Config.Address() + problem);
}

// Null for a handle that was never given out and for a closed one, whose entry is -1.
IscsiPortDriver::Portal* IscsiPortDriver::FindPortal(PortHandle handle) {
  std::lock_guard lock(mutex_);
  if (handle < 0 || static_cast<size_t>(handle) >= handles_.size()) return nullptr;
  const int port = handles_[static_cast<size_t>(handle)];
  return port < 0 ? nullptr : portals_[static_cast<size_t>(port)].get();
}

IscsiLogin IscsiPortDriver::LoginFor(const Portal& portal, const std::string& target) const {
  IscsiLogin login;
  login.Portal = portal.Config.Address();
  login.Target = target;
  login.Initiator = options_.Initiator;
  // Points into options_, so the login data must not be used after the driver is gone.
  login.Chap = options_.Chap ? &*options_.Chap : nullptr;
  login.TimeoutSeconds = kIscsiLoginSeconds;
  return login;
}

int IscsiPortDriver::FindTargets(Portal& portal) {
  if (portal.TargetsKnown) return 0;
  portal.Targets.clear();
  if (!portal.Config.Target.empty()) {
    portal.Targets.emplace(0, Target{portal.Config.Target, nullptr, {}});
  } else {
    std::vector<std::string> names;
    std::string reason;
    if (int error = network_.Discover(LoginFor(portal, ""), &names, &reason); error != 0) {
      Report(portal, ": cannot discover its targets: " + reason);
      return error;
    }
    portal.LastProblem.clear();
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    for (const auto& [name, id] : targetIds_.Assign(portal.Config.Address(), names))
      portal.Targets.emplace(id, Target{name, nullptr, {}});
    if (portal.Targets.size() < names.size()) {
      Report(portal, ": lists " + std::to_string(names.size()) + " targets; " +
                         std::to_string(names.size() - portal.Targets.size()) +
                         " of them get no target id (a portal has " +
                         std::to_string(kIscsiMaxTargets) + ")");
    }
  }
  portal.TargetsKnown = true;
  return 0;
}

// Makes target.Session ready for Run; the caller holds the portal's Mutex. It returns 0 once
// logged in, whatever ReadLuns finds, because ReadLuns always leaves at least one LUN.
int IscsiPortDriver::EnsureSession(Portal& portal, Target& target) {
  if (target.Session != nullptr && target.Session->Usable()) return 0;
  // The old session is destroyed before the new login, so the driver never holds two sessions with
  // one target.
  target.Session.reset();
  std::string reason;
  std::unique_ptr<IscsiSession> session;
  if (int error = network_.Login(LoginFor(portal, target.Name), &session, &reason); error != 0) {
    Report(portal, " target " + target.Name + ": cannot log in: " + reason);
    return error;
  }
  portal.LastProblem.clear();
  target.Session = std::move(session);
  ReadLuns(portal, target);
  return 0;
}

// Needs a session, so EnsureSession must have succeeded first. A return of 0 means that the target
// answered, not that the command worked: CHECK CONDITION is also 0, and callers must look at the
// status. A broken session is left in place, and the next EnsureSession replaces it when it is no
// longer usable.
int IscsiPortDriver::Run(Portal& portal, Target& target, const IscsiCommand& command,
                         IscsiResult* result) {
  *result = target.Session->Execute(command);
  switch (result->Outcome) {
    case IscsiOutcome::kCompleted:
      return 0;
    case IscsiOutcome::kTimedOut:
      Report(portal,
             " target " + target.Name + ": a command ran out of time; the connection is dropped");
      return kTimedOutError;
    case IscsiOutcome::kConnectionLost:
      Report(portal, " target " + target.Name + ": the connection was lost");
      return kDisruptedError;
    case IscsiOutcome::kReset:
      Report(portal, " target " + target.Name + ": the target reset the session");
      return kResetError;
    case IscsiOutcome::kFailed:
      return kFailedError;
  }
  return kFailedError;
}

bool IscsiPortDriver::ReadFromLun(Portal& portal, Target& target, uint16_t lun,
                                  std::span<const uint8_t> cdb, std::span<uint8_t> data) {
  std::array<uint8_t, kFixedSenseCapacity> sense{};
  IscsiCommand command;
  command.Lun = lun;
  command.Cdb = cdb.data();
  command.CdbLength = static_cast<uint8_t>(cdb.size());
  command.Direction = IscsiDirection::kIn;
  command.Data = data.data();
  command.DataLength = static_cast<uint32_t>(data.size());
  command.TimeoutSeconds = kOwnCommandSeconds;
  command.Sense = sense.data();
  command.SenseCapacity = static_cast<uint8_t>(sense.size());
  IscsiResult result;
  int error = 0;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    error = Run(portal, target, command, &result);
    if (!IsUnitAttention(result, sense)) break;
  }
  return error == 0 && result.Status == kStatusGood;
}

void IscsiPortDriver::ReadLuns(Portal& portal, Target& target) {
  std::vector<uint8_t> data(kReportLunsLength);
  std::array<uint8_t, kReportLunsCdbLength> cdb{kReportLunsOpcode};
  // The allocation length is 8 + 256 * 8 = 2056, or 0x0808, so bytes 6 to 9 of the command are 00
  // 00 08 08.
  cdb[kAllocationOffset] = static_cast<uint8_t>(kReportLunsLength >> 24);
  cdb[kAllocationOffset + 1] = static_cast<uint8_t>(kReportLunsLength >> 16);
  cdb[kAllocationOffset + 2] = static_cast<uint8_t>(kReportLunsLength >> 8);
  cdb[kAllocationOffset + 3] = static_cast<uint8_t>(kReportLunsLength);
  target.Luns.clear();
  if (ReadFromLun(portal, target, 0, cdb, data)) {
    // The answer starts with the length of the list in bytes, without the header: 24 means 3
    // entries.
    const size_t listed = ReadBigEndian32(data.data()) / kLunEntryLength;
    // The target's length may exceed what was asked for; the limit of 256 entries keeps the loop
    // inside the buffer.
    const size_t entries = std::min(listed, (data.size() - kReportLunsHeader) / kLunEntryLength);
    for (size_t i = 0; i < entries; ++i) {
      const uint8_t* entry = data.data() + kReportLunsHeader + i * kLunEntryLength;
      const uint16_t lun = static_cast<uint16_t>(entry[0] << 8 | entry[1]);
      // emplace keeps the first entry for a number: if 0x0005 and 0x4005 are both listed, the
      // earlier one is used for LUN 5.
      if (std::optional<uint8_t> number = LunNumber(lun)) target.Luns.emplace(*number, lun);
    }
  }
  // A target without REPORT LUNS still has LUN 0.
  if (target.Luns.empty()) target.Luns.emplace(0, 0);
}

PortInventory IscsiPortDriver::TakeInventory(Portal& portal) {
  PortInventory inventory;
  inventory.Buses.assign(1, PortBus{kUnknownInitiatorId});
  static constexpr std::array<uint8_t, 6> kInquiry{kInquiryOpcode, 0, 0, 0, kInquiryLength, 0};
  for (auto& [id, target] : portal.Targets) {
    if (EnsureSession(portal, target) != 0) continue;
    for (const auto& [number, lun] : target.Luns) {
      PortDevice device;
      device.PathId = kBus;
      device.TargetId = id;
      device.Lun = number;
      if (!ReadFromLun(portal, target, lun, kInquiry, device.InquiryData)) continue;
      if (device.InquiryData[0] >> kQualifierShift == kNoDeviceQualifier) continue;
      inventory.Devices.push_back(device);
    }
  }
  return inventory;
}

// The caller holds the portal's Mutex, as this destroys sessions that a command could be using.
// LastProblem stays, so trouble that outlasts a rescan is not logged twice.
void IscsiPortDriver::Forget(Portal& portal) {
  portal.Targets.clear();  // each session logs out as it goes
  portal.TargetsKnown = false;
  portal.Inventory.reset();
}

int IscsiPortDriver::OpenPort(int port, PortHandle* handle) {
  if (handle == nullptr) return EFAULT;
  if (port < 0 || static_cast<size_t>(port) >= portals_.size()) return ENOENT;
  std::lock_guard lock(mutex_);
  // Opening a port does not touch the network. The handle is the index of a new entry holding the
  // port number, so opening one port twice gives two handles that share its sessions.
  handles_.push_back(port);
  *handle = static_cast<PortHandle>(handles_.size() - 1);
  return 0;
}

int IscsiPortDriver::GetInquiryData(PortHandle port, PortInventory* inventory) {
  Portal* portal = FindPortal(port);
  if (portal == nullptr) return EBADF;
  if (inventory == nullptr) return EFAULT;
  std::lock_guard lock(portal->Mutex);
  // The stored inventory is returned until a rescan, so a target that was down when it was taken
  // stays missing until then.
  if (!portal->Inventory) {
    if (FindTargets(*portal) != 0) {
      // Unreachable now: no devices, and another try next time.
      *inventory = PortInventory{};
      inventory->Buses.assign(1, PortBus{kUnknownInitiatorId});
      return 0;
    }
    portal->Inventory = TakeInventory(*portal);
  }
  *inventory = *portal->Inventory;
  return 0;
}

PortNames IscsiPortDriver::ReadPortNames(int port) {
  if (port < 0 || static_cast<size_t>(port) >= portals_.size()) return {};
  // Takes no lock because Config is const.
  return PortNames{kIscsiDriverName, portals_[static_cast<size_t>(port)]->Config.Address()};
}

int IscsiPortDriver::RescanBus(PortHandle port) {
  Portal* portal = FindPortal(port);
  if (portal == nullptr) return EBADF;
  std::lock_guard lock(portal->Mutex);
  // Logs out of every target and starts again, holding the Mutex so that commands wait. If
  // discovery then fails, no inventory is left and the next GetInquiryData tries afresh.
  Forget(*portal);
  if (int error = FindTargets(*portal); error != 0) return error;
  portal->Inventory = TakeInventory(*portal);
  return 0;
}

// There are no class devices here, and the inventory leaves DeviceClaimed false, so the back end
// reaches these devices through the port's handle.
int IscsiPortDriver::OpenClassDevice(const std::string&, PortHandle*) {
  return ENOENT;
}

int IscsiPortDriver::GetAddress(PortHandle device, ScsiAddress*) {
  // An open handle stands for a whole port, which has no single device address, hence EINVAL.
  return FindPortal(device) == nullptr ? EBADF : EINVAL;
}

int IscsiPortDriver::PassThrough(PortHandle handle, const PassThroughRequest& request,
                                 PassThroughResult* result) {
  Portal* portal = FindPortal(handle);
  if (portal == nullptr) return EBADF;
  *result = {};

  std::lock_guard lock(portal->Mutex);
  if (FindTargets(*portal) != 0) return kLinkDownError;
  const auto found = portal->Targets.find(request.Address.TargetId);
  if (request.Address.PathId != kBus || found == portal->Targets.end()) return kNoTargetError;
  Target& target = found->second;
  if (EnsureSession(*portal, target) != 0) return kLinkDownError;

  IscsiCommand command;
  const auto lun = target.Luns.find(request.Address.Lun);
  command.Lun = lun != target.Luns.end() ? lun->second : request.Address.Lun;
  // The request keeps the rules of PassThroughRequest (the library checked it).
  command.Cdb = request.Cdb;
  command.CdbLength = std::min(request.CdbLength, kMaxCdbLength);
  command.Direction = request.DataLength == 0     ? IscsiDirection::kNone
                      : request.DataIn == kDataIn ? IscsiDirection::kIn
                                                  : IscsiDirection::kOut;
  if (command.Direction != IscsiDirection::kNone) {
    command.Data = static_cast<uint8_t*>(request.Data);
    command.DataLength = request.DataLength;
  }
  command.TimeoutSeconds =
      request.TimeoutSeconds != 0 ? request.TimeoutSeconds : kIscsiDefaultCommandSeconds;
  command.Sense = request.Sense;
  command.SenseCapacity = request.SenseCapacity;
  IscsiResult outcome;
  if (int error = Run(*portal, target, command, &outcome); error != 0) return error;
  result->ScsiStatus = outcome.Status;
  result->SenseLength = std::min(outcome.SenseLength, request.SenseCapacity);
  return 0;
}

std::string IscsiPortDriver::DeviceIdentity(const ScsiAddress& address) {
  if (address.PortNumber >= portals_.size()) return {};
  Portal& portal = *portals_[address.PortNumber];
  std::lock_guard lock(portal.Mutex);
  const auto target = portal.Targets.find(address.TargetId);
  if (address.PathId != kBus || target == portal.Targets.end()) return {};
  return "iscsi:" + portal.Config.Address() + "/" + target->second.Name + "/" +
         std::to_string(address.Lun);
}

void IscsiPortDriver::Close(PortHandle handle) {
  std::lock_guard lock(mutex_);
  if (handle < 0 || static_cast<size_t>(handle) >= handles_.size()) return;
  // The entry is marked and not used again, so an old handle cannot come to mean another port.
  // Sessions stay logged in for later handles.
  handles_[static_cast<size_t>(handle)] = -1;
}

namespace {

// The ids of the user's folder, made before the driver that uses them.
struct UserTargetIds {
  FileTargetIds ids{platform::UserRuntimeFolder(kTargetIdsFolder)};
};

class UserIscsiPortDriver final : private UserTargetIds, public IscsiPortDriver {
 public:
  UserIscsiPortDriver(std::unique_ptr<IscsiNetwork> network, IscsiPortDriverOptions options)
      : IscsiPortDriver(std::move(network), WithIds(std::move(options), ids)) {}

 private:
  static IscsiPortDriverOptions WithIds(IscsiPortDriverOptions options, IscsiTargetIds& ids) {
    options.TargetIds = &ids;
    return options;
  }
};

}  // namespace

std::unique_ptr<PortDriver> MakeIscsiPortDriver(const std::vector<IscsiPortal>& portals,
                                                std::string* error) {
  IscsiPortDriverOptions options;
  options.Portals = portals;
  options.Initiator = IscsiInitiatorName(std::getenv(kIscsiInitiatorVariable), LocalHostName());
  if (const char* path = std::getenv(kIscsiChapFileVariable); path != nullptr && path[0] != '\0') {
    ChapCredentials credentials;
    std::string reason;
    if (LoadChapFile(path, &credentials, &reason) != 0) {
      if (error != nullptr) *error = reason;
      return nullptr;
    }
    options.Chap = std::move(credentials);
  }
  return std::make_unique<UserIscsiPortDriver>(MakeLibiscsiNetwork(), std::move(options));
}

}  // namespace qorscsi
