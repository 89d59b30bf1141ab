// INQUIRY data, from any bytes a device returns: the same bytes answer every
// INQUIRY and are the stored INQUIRY data the library keeps from its bus
// scan. They go through what the bus scan makes of a device (its type, the
// identity of a reachable drive and of one the library cannot reach, its
// tree entry) and the selection page's message for the drive. (A whole scan
// probes 128 addresses; the drive answers target runs it.)
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "app/drives/bus_scan.h"
#include "app/drives/drive_selection.h"
#include "fuzz/support/answer_stack.h"

using namespace veltr_fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static AnswerStack stack;
  std::array<uint8_t, 36> stored{};
  std::copy_n(data, std::min(size, stored.size()), stored.begin());
  stack.Begin(stored);
  stack.script.StartFixed(std::span<const uint8_t>(data, size));
  veltr::ScsiTransport& transport = stack.program.transport;
  veltr::TapeCommands& commands = stack.program.commands;

  int type = 0;
  (void)transport.QueryDeviceType(kAnsweringDrive.Port, kAnsweringDrive.Target, kAnsweringDrive.Lun,
                                  &type);
  if (type < -1 || type > 0x1F) __builtin_trap();
  veltr::SelectionPageState& page = stack.program.page;
  page.Tree.AddAdapterEntry(veltr::DriveAddress{0, 7, 0}, "adapter", true);
  for (const veltr::DriveAddress& address : {kAnsweringDrive, kHeldDrive}) {
    (void)veltr::IdentifyDevice(commands, address);
    // The identity strings always end in a NUL.
    if (commands.InquiryVendor.back() != '\0' || commands.InquiryProduct.back() != '\0' ||
        commands.InquiryRevision.back() != '\0') {
      __builtin_trap();
    }
    const std::string identity = std::string(commands.InquiryVendor.data()) + " " +
                                 commands.InquiryProduct.data() + " " +
                                 commands.InquiryRevision.data();
    page.Tree.AddDeviceEntry(address,
                             veltr::FormatDeviceEntry(veltr::kDefaultDeviceEntryFormat,
                                                      address.Target, address.Lun, identity),
                             type, false);
  }
  page.Tree.SelectEntry(page.Tree.AddDeviceEntry(kAnsweringDrive, "drive", type, true));
  veltr::ShowSelectedEntry(stack.program.services, page);
  return 0;
}
