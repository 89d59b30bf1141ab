// INQUIRY data, from any bytes a device returns: the same bytes answer every
// INQUIRY and are the stored INQUIRY data the library keeps from its bus
// scan. They go through the device type query, the identity of a reachable
// drive and of one the library cannot reach, the selection page's message
// for the drive, and a whole bus scan with its tree entries.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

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
  for (const veltr::DriveAddress& address : {kAnsweringDrive, kHeldDrive}) {
    (void)veltr::IdentifyDevice(commands, address);
    // The identity strings always end in a NUL.
    if (commands.InquiryVendor.back() != '\0' || commands.InquiryProduct.back() != '\0' ||
        commands.InquiryRevision.back() != '\0') {
      __builtin_trap();
    }
  }

  veltr::SelectionPageState& page = stack.program.page;
  page.Tree.AddAdapterEntry(veltr::DriveAddress{0, 7, 0}, "adapter", true);
  page.Tree.SelectEntry(page.Tree.AddDeviceEntry(kAnsweringDrive, "drive", type, true));
  veltr::ShowSelectedEntry(stack.program.services, page);

  veltr::BusScan scan(stack.program.services, page);
  scan.ScanBuses();
  return 0;
}
