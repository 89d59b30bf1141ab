// Byte order of the fields sent to and read from a drive. Every multi-byte
// field in a CDB, in parameter data and in returned data is big-endian; the
// program's integers are little-endian. SwapByteOrder is the one conversion;
// the put/get helpers below are built on it and check their bounds.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

namespace veltr {

static_assert(std::endian::native == std::endian::little,
              "the byte-order conversion assumes a little-endian host");

// The widest field the helpers move: a 32-bit integer.
inline constexpr size_t kMaxFieldWidth = 4;

// Clears the |destinationLength| bytes at |destination|, then copies
// n = min(sourceLength, destinationLength) bytes of |source| in reverse order
// (destination byte i = source byte n-1-i). So SwapByteOrder(data, 3, &value,
// 4) reads a 3-byte big-endian field into an integer, and SwapByteOrder(&value,
// 4, cdb, 3) places its low 3 bytes big-endian. Source and destination must
// not overlap.
void SwapByteOrder(const void* source, size_t sourceLength, void* destination,
                   size_t destinationLength);

// Writes the low |width| bytes (1 to 4) of |value| big-endian at |at|.
// Returns false and writes nothing when the field does not fit in |bytes| or
// |width| is out of range.
bool PutBigEndian(std::span<uint8_t> bytes, size_t at, size_t width, uint32_t value);

// Returns the |width|-byte (1 to 4) big-endian number at |at|; 0 when the
// field does not fit in |bytes| or |width| is out of range.
[[nodiscard]] uint32_t GetBigEndian(std::span<const uint8_t> bytes, size_t at, size_t width);

// Returns whether |width| bytes at |at| lie inside a buffer of |size| bytes.
[[nodiscard]] constexpr bool FieldFits(size_t size, size_t at, size_t width) {
  return at <= size && size - at >= width;
}

}  // namespace veltr
