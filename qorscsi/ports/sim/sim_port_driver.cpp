#include "qorscsi/ports/sim/sim_port_driver.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <span>
#include <utility>

#include "qorscsi/port_driver.h"
#include "sim/default_scenario.h"

namespace qorscsi {
namespace {

// Everything but the two transfer directions becomes kNone. PassThrough has already refused
// unknown values, and unspecified direction with data, before it calls this.
sim::DataDirection DirectionOf(uint8_t dataIn) {
  if (dataIn == kDataIn) return sim::DataDirection::kIn;
  if (dataIn == kDataOut) return sim::DataDirection::kOut;
  return sim::DataDirection::kNone;
}

}  // namespace

int ErrnoOfHostError(sim::HostError error) {
  switch (error) {
    case sim::HostError::kNone:
      return 0;
    case sim::HostError::kTimeout:
      return kErrorTimedOut;
    case sim::HostError::kConnectionLost:
      return kErrorLinkDown;
    case sim::HostError::kDeviceGone:
    case sim::HostError::kSelectionTimeout:
      return kErrorNoDevice;
    case sim::HostError::kDataOverrun:
      return kErrorFailed;
  }
  return kErrorFailed;
}

SimPortDriver::SimPortDriver(sim::EmulatedSystem& system, PortHandle handleBase)
    : system_(system), next_(std::max<PortHandle>(handleBase, 0)) {}

int SimPortDriver::AddHandle(const OpenHandle& entry, PortHandle* handle) {
  const std::lock_guard lock(mutex_);
  // The largest number is never handed out: next_ stops there, so the increment below cannot
  // overflow and every later open also gets EMFILE.
  if (next_ == std::numeric_limits<PortHandle>::max()) return EMFILE;
  const PortHandle number = next_++;
  handles_.emplace(number, entry);
  ++totalOpens_;
  *handle = number;
  return 0;
}

// Copies the entry under the lock, so the caller can go on using it after another thread has
// closed the handle. Closing removes the table entry only; it does not delete the device the copy
// points to.
bool SimPortDriver::FindHandle(PortHandle handle, OpenHandle* entry) const {
  const std::lock_guard lock(mutex_);
  const auto found = handles_.find(handle);
  if (found == handles_.end()) return false;
  *entry = found->second;
  return true;
}

int SimPortDriver::PortOf(PortHandle handle, int* port) const {
  OpenHandle entry;
  if (!FindHandle(handle, &entry)) return EBADF;
  switch (entry.Kind) {
    case HandleKind::kPort:
      *port = entry.Port;
      return 0;
    case HandleKind::kClassDevice:
      return EINVAL;
  }
  return EINVAL;
}

int SimPortDriver::OpenPort(int port, PortHandle* handle) {
  if (handle == nullptr) return EINVAL;
  // The count is an exclusive bound: with two consecutive ports, 0 and 1 open and 2 gives ENOENT.
  if (port < 0 || port >= system_.ConsecutivePortCount()) return ENOENT;
  return AddHandle(OpenHandle{HandleKind::kPort, port, nullptr}, handle);
}

int SimPortDriver::GetInquiryData(PortHandle port, PortInventory* inventory) {
  if (inventory == nullptr) return EINVAL;
  int number = 0;
  if (const int error = PortOf(port, &number); error != 0) return error;
  // A handle stores just the port number, so the configuration is looked up again on each call.
  const sim::PortConfig* config = system_.FindPort(number);
  if (config == nullptr) return ENODEV;
  switch (config->Listing) {
    case sim::ListingPolicy::kFail:
      return EIO;
    case sim::ListingPolicy::kOk:
      break;
  }
  PortInventory result;
  // One entry per bus, all with the port's single initiator id: 2 buses and initiator 7 give two
  // entries holding 7.
  result.Buses.assign(config->Buses, PortBus{config->Initiator});
  for (sim::EmulatedDevice* device : system_.PresentDevices(number)) {
    const sim::DeviceAddress& address = device->Address();
    result.Devices.push_back(PortDevice{address.Bus, address.Target, address.Lun,
                                        device->Config().Claimed, device->StandardInquiry()});
  }
  *inventory = std::move(result);
  return 0;
}

PortNames SimPortDriver::ReadPortNames(int port) {
  // The same bound as in OpenPort, so a port beyond the consecutive ones gets empty names even if
  // FindPort knows it.
  if (port < 0 || port >= system_.ConsecutivePortCount()) return {};
  const sim::PortConfig* config = system_.FindPort(port);
  if (config == nullptr) return {};
  return PortNames{config->Driver, config->Name};
}

int SimPortDriver::RescanBus(PortHandle port) {
  int number = 0;
  if (const int error = PortOf(port, &number); error != 0) return error;
  switch (system_.Rescan(number)) {
    case sim::RescanOutcome::kDone:
      return 0;
    case sim::RescanOutcome::kRefused:
      return EIO;
    case sim::RescanOutcome::kNoPort:
      return ENODEV;
  }
  return EIO;
}

int SimPortDriver::OpenClassDevice(const std::string& name, PortHandle* handle) {
  if (handle == nullptr) return EINVAL;
  sim::EmulatedDevice* device = system_.FindClassDevice(name);
  if (device == nullptr) return ENOENT;
  // The port number is stored for completeness of the entry; GetAddress and PassThrough go by the
  // device pointer for this kind of handle.
  return AddHandle(OpenHandle{HandleKind::kClassDevice, device->Address().Port, device}, handle);
}

int SimPortDriver::GetAddress(PortHandle device, ScsiAddress* address) {
  if (address == nullptr) return EINVAL;
  OpenHandle entry;
  if (!FindHandle(device, &entry)) return EBADF;
  switch (entry.Kind) {
    case HandleKind::kPort:
      return EINVAL;
    case HandleKind::kClassDevice:
      break;
  }
  // Only class device entries get this far, and OpenClassDevice stores none without a device, so
  // the pointer is not null.
  const sim::DeviceAddress& where = entry.Device->Address();
  *address = ScsiAddress{where.Port, where.Bus, where.Target, where.Lun};
  return 0;
}

int SimPortDriver::PassThrough(PortHandle handle, const PassThroughRequest& request,
                               PassThroughResult* result) {
  OpenHandle entry;
  if (!FindHandle(handle, &entry)) return EBADF;

  sim::EmulatedDevice* device = nullptr;
  switch (entry.Kind) {
    case HandleKind::kClassDevice:
      device = entry.Device;
      break;
    case HandleKind::kPort:
      device = system_.FindPresentDevice(
          sim::DeviceAddress{static_cast<uint8_t>(entry.Port), request.Address.PathId,
                             request.Address.TargetId, request.Address.Lun});
      break;
  }
  if (device == nullptr) return kErrorNoDevice;

  sim::CommandRequest command;
  command.Cdb =
      std::span<const uint8_t>(request.Cdb, std::min<size_t>(request.CdbLength, kMaxCdbLength));
  command.Direction = DirectionOf(request.DataIn);
  if (request.DataLength > 0) {
    command.Data = std::span<uint8_t>(static_cast<uint8_t*>(request.Data), request.DataLength);
  }
  command.TimeoutSeconds = request.TimeoutSeconds;
  sim::CommandResult outcome;
  device->Execute(command, outcome);
  if (outcome.Host != sim::HostError::kNone) return ErrnoOfHostError(outcome.Host);
  // As SG_IO reports a command the time-out ended.
  if (outcome.TimedOut) return kErrorTimedOut;

  const size_t senseLength =
      std::min({outcome.SenseLength, outcome.Sense.size(), size_t{request.SenseCapacity}});
  std::copy_n(outcome.Sense.begin(), senseLength, request.Sense);
  result->ScsiStatus = outcome.Status;
  result->SenseLength = static_cast<uint8_t>(senseLength);
  return 0;
}

void SimPortDriver::Close(PortHandle handle) {
  const std::lock_guard lock(mutex_);
  // Erasing an unknown number does nothing. The number does not go back to next_, so a stale
  // handle cannot match a later open.
  handles_.erase(handle);
}

size_t SimPortDriver::OpenHandleCount() const {
  const std::lock_guard lock(mutex_);
  return handles_.size();
}

// Closing does not lower this count: after two opens and one close it is 2, while OpenHandleCount
// is 1.
uint64_t SimPortDriver::TotalOpens() const {
  const std::lock_guard lock(mutex_);
  return totalOpens_;
}

namespace {

// What a driver made by MakeSimPortDriver owns; a base class so that it is
// built before the driver that refers to it.
struct OwnedMachine {
  // Members are built in declaration order, so |clock| must stay declared before |system|, which
  // is constructed with it.
  explicit OwnedMachine(const sim::Scenario& scenario) : system(scenario, clock) {}
  platform::SystemClock clock;
  sim::EmulatedSystem system;
};

// OwnedMachine must stay the first base. Destruction runs in reverse, so the driver part goes
// before the system it refers to.
class OwningSimPortDriver final : private OwnedMachine, public SimPortDriver {
 public:
  explicit OwningSimPortDriver(const sim::Scenario& scenario)
      : OwnedMachine(scenario), SimPortDriver(OwnedMachine::system) {}
};

}  // namespace

std::unique_ptr<PortDriver> MakeSimPortDriver(const std::string& scenarioPath, std::string* error) {
  sim::Scenario scenario;
  std::string reason;
  const bool loaded = scenarioPath.empty()
                          ? sim::LoadDefaultScenario(&scenario, &reason)
                          : sim::LoadScenarioFile(scenarioPath, &scenario, &reason);
  // The reason is gathered in a local so that |error| may be null; on success |*error| is left
  // alone.
  if (!loaded) {
    if (error != nullptr) *error = reason;
    return nullptr;
  }
  // No base is passed on, so the handles of this driver start at kDefaultSimHandleBase.
  return std::make_unique<OwningSimPortDriver>(scenario);
}

}  // namespace qorscsi
