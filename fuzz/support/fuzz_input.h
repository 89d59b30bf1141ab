// A fuzzer's input read front to back. Reads past its end give zeros (or
// fewer bytes), so every input is a complete one and the same bytes always
// mean the same thing.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace veltr_fuzz {

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : bytes_(data, size) {}

  [[nodiscard]] bool Empty() const { return at_ >= bytes_.size(); }
  [[nodiscard]] size_t Remaining() const { return bytes_.size() - at_; }

  // Returns the next byte; 0 past the end.
  uint8_t Byte() { return Empty() ? 0 : bytes_[at_++]; }
  // Returns the next two or four bytes as a big-endian number.
  uint16_t Be16() { return static_cast<uint16_t>(BigEndian(2)); }
  uint32_t Be24() { return BigEndian(3); }
  uint32_t Be32() { return BigEndian(4); }
  // Returns the next |count| bytes, fewer at the end.
  std::span<const uint8_t> Bytes(size_t count) {
    const size_t taken = std::min(count, Remaining());
    const std::span<const uint8_t> part = bytes_.subspan(at_, taken);
    at_ += taken;
    return part;
  }
  // Copies the next bytes into |out|, zeros where the input has ended.
  void Fill(std::span<uint8_t> out) {
    const std::span<const uint8_t> part = Bytes(out.size());
    std::copy(part.begin(), part.end(), out.begin());
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(part.size()), out.end(), uint8_t{0});
  }
  // Returns what is left.
  std::span<const uint8_t> Rest() { return Bytes(Remaining()); }

 private:
  uint32_t BigEndian(int width) {
    uint32_t value = 0;
    for (int i = 0; i < width; ++i)
      value = (value << 8) | Byte();
    return value;
  }

  std::span<const uint8_t> bytes_;
  size_t at_ = 0;
};

}  // namespace veltr_fuzz
