#include "app/diagnostics/block_pattern.h"

#include <zlib.h>

#include <algorithm>
#include <array>

namespace veltr {
namespace {

constexpr size_t kNumberOffset = 0;
constexpr size_t kNumberBytes = 8;
constexpr size_t kStampOffset = 8;
constexpr size_t kStampBytes = 4;
constexpr size_t kChecksumOffset = 12;
constexpr size_t kChecksumBytes = 4;
// The body is the byte sequence of a 32-bit xorshift generator from this seed.
constexpr uint32_t kBodySeed = 0x2545F491;

void PutBigEndian(std::span<uint8_t> out, size_t offset, uint64_t value, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) {
    out[offset + i] = static_cast<uint8_t>(value >> (8 * (bytes - 1 - i)));
  }
}

uint64_t GetBigEndian(std::span<const uint8_t> in, size_t offset, size_t bytes) {
  uint64_t value = 0;
  for (size_t i = 0; i < bytes; ++i) {
    value = (value << 8) | in[offset + i];
  }
  return value;
}

uint32_t Crc(uint32_t crc, std::span<const uint8_t> bytes) {
  return static_cast<uint32_t>(crc32(crc, bytes.data(), static_cast<uInt>(bytes.size())));
}

}  // namespace

BlockPattern::BlockPattern(uint32_t stamp, size_t blockLength)
    : stamp_(stamp),
      header_(std::min(blockLength, kPatternHeaderLength)),
      body_(blockLength - header_) {
  uint32_t state = kBodySeed;
  for (size_t i = 0; i < body_.size(); i += 4) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    for (size_t b = 0; b < 4 && i + b < body_.size(); ++b) {
      body_[i + b] = static_cast<uint8_t>(state >> (8 * b));
    }
  }
  bodyCrc_ = Crc(0, body_);
}

std::vector<uint8_t> BlockPattern::Header(uint64_t block) const {
  std::vector<uint8_t> header(kPatternHeaderLength, 0);
  PutBigEndian(header, kNumberOffset, block, kNumberBytes);
  PutBigEndian(header, kStampOffset, stamp_, kStampBytes);
  uint32_t crc = Crc(0, std::span<const uint8_t>(header).first(header_));
  if (!body_.empty()) {
    crc = static_cast<uint32_t>(crc32_combine(crc, bodyCrc_, static_cast<z_off_t>(body_.size())));
  }
  PutBigEndian(header, kChecksumOffset, crc, kChecksumBytes);
  header.resize(header_);
  return header;
}

void BlockPattern::Fill(uint64_t block, std::span<uint8_t> out) const {
  const std::vector<uint8_t> header = Header(block);
  const size_t headerBytes = std::min(header.size(), out.size());
  std::copy_n(header.begin(), headerBytes, out.begin());
  if (out.size() <= header_) return;
  const size_t bodyBytes = std::min(body_.size(), out.size() - header_);
  std::copy_n(body_.begin(), bodyBytes, out.begin() + static_cast<std::ptrdiff_t>(header_));
}

std::optional<BlockMismatch> BlockPattern::Compare(uint64_t block,
                                                   std::span<const uint8_t> read) const {
  const std::vector<uint8_t> header = Header(block);
  const size_t common = std::min(read.size(), BlockLength());
  size_t offset = 0;
  // The header first, then the body in one sweep.
  while (offset < std::min(common, header_) && read[offset] == header[offset])
    ++offset;
  if (offset == std::min(common, header_) && common > header_) {
    const auto [differs, unused] =
        std::mismatch(body_.begin(), body_.begin() + static_cast<std::ptrdiff_t>(common - header_),
                      read.begin() + static_cast<std::ptrdiff_t>(header_));
    static_cast<void>(unused);
    offset = header_ + static_cast<size_t>(differs - body_.begin());
  }
  if (offset == common && read.size() == BlockLength()) return std::nullopt;

  BlockMismatch mismatch{block, offset, std::nullopt, false};
  // A whole block of a pattern in its place: the body is the fixed one and
  // the checksum holds over the rest.
  if (read.size() == BlockLength() && header_ == kPatternHeaderLength &&
      std::equal(body_.begin(), body_.end(),
                 read.begin() + static_cast<std::ptrdiff_t>(kPatternHeaderLength))) {
    constexpr std::array<uint8_t, kChecksumBytes> kZero{};
    uint32_t crc = Crc(0, read.first(kChecksumOffset));
    crc = Crc(crc, kZero);
    if (!body_.empty()) {
      crc = static_cast<uint32_t>(crc32_combine(crc, bodyCrc_, static_cast<z_off_t>(body_.size())));
    }
    if (crc == GetBigEndian(read, kChecksumOffset, kChecksumBytes)) {
      mismatch.Returned = GetBigEndian(read, kNumberOffset, kNumberBytes);
      mismatch.ReturnedThisPass = GetBigEndian(read, kStampOffset, kStampBytes) == stamp_;
    }
  }
  return mismatch;
}

}  // namespace veltr
