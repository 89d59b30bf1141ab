/*
 * Reverses bytes between little-endian integers and big-endian fields; the put and get helpers
 * check width and bounds, then leave the copying to SwapByteOrder.
 */
#include "app/scsi/byte_order.h"

#include <algorithm>
#include <cstring>

namespace veltr {

void SwapByteOrder(const void* source, size_t sourceLength, void* destination,
                   size_t destinationLength) {
  auto* out = static_cast<uint8_t*>(destination);
  const auto* in = static_cast<const uint8_t*>(source);
  // Bytes beyond n stay zero, which zero-extends a narrow field.
  if (destinationLength > 0) std::memset(out, 0, destinationLength);
  const size_t n = std::min(sourceLength, destinationLength);
  for (size_t i = 0; i < n; ++i)
    out[i] = in[n - 1 - i];
}

bool PutBigEndian(std::span<uint8_t> bytes, size_t at, size_t width, uint32_t value) {
  if (width == 0 || width > kMaxFieldWidth || !FieldFits(bytes.size(), at, width)) return false;
  // For 0x00012345 and width 3, memory holds 45 23 01 00 and the field becomes 01 23 45.
  SwapByteOrder(&value, sizeof(value), bytes.data() + at, width);
  return true;
}

uint32_t GetBigEndian(std::span<const uint8_t> bytes, size_t at, size_t width) {
  uint32_t value = 0;
  if (width == 0 || width > kMaxFieldWidth || !FieldFits(bytes.size(), at, width)) return 0;
  SwapByteOrder(bytes.data() + at, width, &value, sizeof(value));
  return value;
}

}  // namespace veltr
