#include "app/scsi/drive_hold.h"

namespace veltr {

DriveHold::DriveHold(ScsiTransport& transport, const DriveRecord& drive)
    : transport_(transport),
      port_(AddressOf(drive).Port),
      target_(AddressOf(drive).Target),
      lun_(AddressOf(drive).Lun) {
  const int status = transport_.HoldDevice(port_, target_, lun_, qorscsi::kHoldTake, &holder_);
  taken_ = status == qorscsi::SS_COMP;
  refused_ = status == qorscsi::SS_DEVICE_HELD;
  if (refused_ && holder_.empty()) holder_ = "another process";
}

DriveHold::~DriveHold() {
  if (taken_) (void)transport_.HoldDevice(port_, target_, lun_, qorscsi::kHoldRelease, nullptr);
}

std::string InUseByText(const std::string& holder) {
  return "in use by " + holder;
}

std::string DriveHeldText(uint8_t port, uint8_t target, uint8_t lun, const std::string& holder) {
  return "The drive at " + AddressText(DriveAddress{port, target, lun}) + " is " +
         InUseByText(holder) +
         ", which runs a test or a firmware download on it. Start again once that has ended.";
}

std::string HolderOfRefusal(ScsiTransport& transport, uint8_t port, uint8_t target, uint8_t lun,
                            const CommandOutcome& refused) {
  if (refused.RequestStatus != qorscsi::SS_DEVICE_HELD) return {};
  std::string holder;
  if (transport.HoldDevice(port, target, lun, qorscsi::kHoldAsk, &holder) !=
          qorscsi::SS_DEVICE_HELD ||
      holder.empty()) {
    return "another program";
  }
  return holder;
}

std::string DriveHold::RefusalText() const {
  return DriveHeldText(port_, target_, lun_, holder_);
}

}  // namespace veltr
