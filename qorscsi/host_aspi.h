// The host's own ASPI library, to which the forwarding path hands every
// request unchanged.
#pragma once

#include <cstdint>

#include "platform/dynamic_library.h"
#include "qorscsi/srb.h"

namespace qorscsi {

class HostAspiLibrary {
 public:
  virtual ~HostAspiLibrary() = default;
  // Loads the library and looks up its SendASPI32Command and
  // GetASPI32SupportInfo; false when it does not load or lacks either.
  virtual bool Load() = 0;
  // Drops one load of the library; false once it is no longer loaded.
  virtual bool Free() = 0;
  virtual uint32_t SendASPI32Command(void* srb) = 0;
  virtual uint32_t GetASPI32SupportInfo() = 0;
};

// The host library loaded by name ("libwnaspi32.so": beside the program, then
// on the library search path).
class DynamicHostAspiLibrary final : public HostAspiLibrary {
 public:
  bool Load() override;
  bool Free() override;
  uint32_t SendASPI32Command(void* srb) override;
  uint32_t GetASPI32SupportInfo() override;

 private:
  platform::DynamicLibrary library_;
  SendASPI32CommandFn send_ = nullptr;
  GetASPI32SupportInfoFn supportInfo_ = nullptr;
};

}  // namespace qorscsi
