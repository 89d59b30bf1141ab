/*
 * Binds the entry points of a host ASPI library at run time and passes calls through the stored
 * pointers, answering SS_FAILED_INIT while none are bound.
 */
#include "qorscsi/host_aspi.h"

namespace qorscsi {

namespace {
constexpr char kHostLibraryName[] = "libwnaspi32.so";
}

bool DynamicHostAspiLibrary::Load() {
  if (library_.Load(kHostLibraryName) != 0) return false;
  auto send = reinterpret_cast<SendASPI32CommandFn>(library_.Symbol("SendASPI32Command"));
  auto info = reinterpret_cast<GetASPI32SupportInfoFn>(library_.Symbol("GetASPI32SupportInfo"));
  if (send == nullptr || info == nullptr) {
    library_.Free();
    return false;
  }
  send_ = send;
  supportInfo_ = info;
  return true;
}

bool DynamicHostAspiLibrary::Free() {
  if (!library_.Free()) return false;
  // One load dropped may leave others, so the pointers stay usable until the library is really
  // gone.
  if (!library_.IsLoaded()) {
    send_ = nullptr;
    supportInfo_ = nullptr;
  }
  return true;
}

uint32_t DynamicHostAspiLibrary::SendASPI32Command(void* srb) {
  return send_ != nullptr ? send_(srb) : SS_FAILED_INIT;
}

uint32_t DynamicHostAspiLibrary::GetASPI32SupportInfo() {
  return supportInfo_ != nullptr ? supportInfo_() : uint32_t{SS_FAILED_INIT} << 8;
}

}  // namespace qorscsi
