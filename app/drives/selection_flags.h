// Two program-wide flags of the drive selection: the scan that runs by itself
// the first time the mouse moves over the selection page, and the identity
// lines that the identity page writes to the test log once after each scan.
#pragma once

#include <cstdint>

namespace veltr {

struct SelectionFlags {
  uint8_t AutoScanPending = 1;
  uint8_t IdentityReloadPending = 1;

  // The next mouse movement over the selection page scans the buses again.
  void ArmAutoScan() { AutoScanPending = 1; }
  // Whether a scan has run since the identity page last asked; clears it.
  bool TakeIdentityReload() {
    const bool pending = IdentityReloadPending != 0;
    IdentityReloadPending = 0;
    return pending;
  }
};

}  // namespace veltr
