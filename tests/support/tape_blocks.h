// Tape blocks and commands for tests that talk to a real tape (tgt's, or one
// behind a guest's kernel): a data pattern and the 6-byte tape CDBs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace veltr_test {

// |length| bytes that differ from block to block with |seed|.
inline std::vector<uint8_t> Pattern(size_t length, uint8_t seed) {
  std::vector<uint8_t> bytes(length);
  for (size_t i = 0; i < length; ++i)
    bytes[i] = static_cast<uint8_t>(seed + i * 7 + i / 251);
  return bytes;
}

// A 6-byte tape CDB with a 24-bit length (variable blocks: FIXED bit clear).
inline std::vector<uint8_t> Cdb6(uint8_t opcode, uint32_t length) {
  return {opcode,
          0,
          static_cast<uint8_t>(length >> 16),
          static_cast<uint8_t>(length >> 8),
          static_cast<uint8_t>(length),
          0};
}

}  // namespace veltr_test
