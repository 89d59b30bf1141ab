// Vital product data pages and the vendor buffer's serial number: the product
// code of page C0h, the servo revision of page C1h, and the serial number at
// both of its locations, from any bytes a drive returns for them.
#include <cstddef>
#include <cstdint>
#include <span>

#include "app/scsi/tape_decoders.h"

namespace {

// The routines' page lengths, search starts and text limits.
struct VpdPage {
  uint8_t Code;
  size_t Length;
  size_t SearchFrom;
  size_t MaxLength;
};
constexpr VpdPage kPages[] = {{0xC0, 94, 73, 10}, {0xC1, 25, 5, 7}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  for (const VpdPage& vpd : kPages) {
    // As the drive returned it, and cut to what the routine asks for.
    for (const std::span<const uint8_t> page : {bytes, bytes.first(std::min(size, vpd.Length))}) {
      const auto text = veltr::VpdTextAfterEquals(page, vpd.Code, vpd.SearchFrom, vpd.MaxLength);
      if (text.has_value() && text->size() > vpd.MaxLength) __builtin_trap();
    }
  }
  for (const auto location : {veltr::SerialLocation::kShort, veltr::SerialLocation::kLong}) {
    const auto serial = veltr::SerialNumberFrom(bytes, location);
    if (serial.has_value() && serial->size() > veltr::kSerialNumberLength) __builtin_trap();
  }
  (void)veltr::SerialLocationFor(
      std::span<const char>(reinterpret_cast<const char*>(data), std::min<size_t>(size, 11)));
  return 0;
}
