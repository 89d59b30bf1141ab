// A host ASPI library that is never there: the native request path only.
#pragma once

#include "qorscsi/host_aspi.h"

namespace veltr_test {

class NoHostAspi : public qorscsi::HostAspiLibrary {
 public:
  bool Load() override { return false; }
  bool Free() override { return false; }
  uint32_t SendASPI32Command(void*) override { return qorscsi::SS_FAILED_INIT; }
  uint32_t GetASPI32SupportInfo() override { return 0; }
};

}  // namespace veltr_test
