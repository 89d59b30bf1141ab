/*
 * Asks the kernel for the caller's capability sets and tests one bit of the effective set.
 */
#include "platform/capabilities.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

bool HasEffectiveCapability(int capability) {
  constexpr int kBitsPerWord = 32;
  if (capability < 0 || capability >= kBitsPerWord * _LINUX_CAPABILITY_U32S_3) return false;
  __user_cap_header_struct header{};
  header.version = _LINUX_CAPABILITY_VERSION_3;
  header.pid = 0;  // this process
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  // The set is spread over 32-bit words: capability 17 is bit 17 of word 0, and 33 would be bit 1
  // of word 1.
  const auto word = static_cast<unsigned>(capability / kBitsPerWord);
  const auto bit = static_cast<unsigned>(capability % kBitsPerWord);
  return (data[word].effective >> bit & 1U) != 0;
}

}  // namespace platform
