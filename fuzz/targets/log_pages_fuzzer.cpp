// Log pages, as LOG SENSE returns them: the search for a parameter (the tape
// counter of page 30h, and every parameter the page itself names), the size
// a support reader takes from the page, and the error rate of pages 34h and
// 35h against the mode data of each tape generation.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "app/scsi/byte_order.h"
#include "app/scsi/tape_decoders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> page(data, size);
  (void)veltr::FindLogParameter(page, 0x000D);
  // The codes of the parameters as a walk over the page finds them, also
  // those that run past its end.
  for (size_t at = veltr::kLogPageHeaderLength;
       at + veltr::kLogParameterHeaderLength <= size && at < 64 * veltr::kLogPageHeaderLength;
       at += veltr::kLogParameterHeaderLength + data[at + 3]) {
    const auto code = static_cast<uint16_t>(veltr::GetBigEndian(page, at, 2));
    (void)veltr::FindLogParameter(page, code);
  }
  (void)veltr::GetBigEndian(page, 2, 2);

  for (const uint8_t density :
       {veltr::kDensityDds1, veltr::kDensityDds2, veltr::kDensityDds3, uint8_t{0x26}}) {
    std::array<uint8_t, 12> modeData{};
    modeData[4] = density;
    const auto reading = veltr::DecodeErrorRate(page, modeData);
    if (reading.has_value() && (reading->MediumGeneration < 1 || reading->MediumGeneration > 4)) {
      __builtin_trap();
    }
  }
  return 0;
}
