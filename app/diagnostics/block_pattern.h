// The data the read/write test writes and expects back. Every block of a
// pass differs from the others, so a drive or a SCSI bus that hands back the
// wrong block, data of an earlier write, or bytes changed on the way without
// reporting an error (a bad cable or termination) is caught when the block is
// read back and compared.
//
// A block of a pass holds, big-endian:
//
//   bytes 0-7    its number in the pass, from 0
//   bytes 8-11   the stamp of the pass
//   bytes 12-15  the CRC-32 of the whole block with these four bytes zero
//   bytes 16-    a pseudo-random sequence holding every byte value, the same
//                in every block of every pass
//
// A block shorter than 16 bytes holds the start of that layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace veltr {

inline constexpr size_t kPatternHeaderLength = 16;

// How a block read back differs from the block written.
struct BlockMismatch {
  uint64_t Block = 0;  // the block of the pass that came back wrong
  size_t Offset = 0;   // its first byte that differs (or is missing or extra)
  // When a whole block of a pattern came back in its place (its checksum
  // holds): that block's number and whether it was written by this pass.
  std::optional<uint64_t> Returned;
  bool ReturnedThisPass = false;
  friend bool operator==(const BlockMismatch&, const BlockMismatch&) = default;
};

class BlockPattern {
 public:
  // The blocks of a pass of |blockLength| bytes each (at most one transfer
  // buffer) with |stamp|.
  BlockPattern(uint32_t stamp, size_t blockLength);

  [[nodiscard]] uint32_t Stamp() const { return stamp_; }
  [[nodiscard]] size_t BlockLength() const { return body_.size() + header_; }

  // Writes block |block| into the first BlockLength() bytes of |out| (as many
  // as fit).
  void Fill(uint64_t block, std::span<uint8_t> out) const;
  // Compares |read| with block |block|; nullopt when they are the same.
  [[nodiscard]] std::optional<BlockMismatch> Compare(uint64_t block,
                                                     std::span<const uint8_t> read) const;

 private:
  // The header of block |block|, checksum included.
  [[nodiscard]] std::vector<uint8_t> Header(uint64_t block) const;

  uint32_t stamp_;
  size_t header_;              // header bytes a block holds: up to 16
  std::vector<uint8_t> body_;  // bytes 16 on, the same in every block
  uint32_t bodyCrc_ = 0;
};

}  // namespace veltr
