// Sense data, as a drive returns it after CHECK CONDITION: every field of the
// sense view (fixed and descriptor format), the sense in words, and the sense
// entry of the test log.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "app/drives/templog.h"
#include "app/scsi/sense_text.h"
#include "app/scsi/sense_view.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> sense(data, size);
  const veltr::SenseView view(sense);
  const size_t declared = view.DeclaredLength();
  if (declared > size) __builtin_trap();
  if (!view.HoldsSense() && (declared != 0 || view.Key().has_value())) __builtin_trap();
  (void)view.Asc();
  (void)view.Ascq();
  (void)view.Filemark();
  (void)view.EndOfMedium();
  (void)view.IncorrectLength();
  (void)view.InformationValid();
  (void)view.Information();
  const veltr::SenseDescription words = veltr::DescribeSense(sense);
  if (words.Bytes.size() > size) __builtin_trap();
  (void)veltr::SenseSummary(words);

  // SenseData is the 128 bytes of the last target error.
  std::array<uint8_t, 128> senseData{};
  std::copy_n(data, std::min(size, senseData.size()), senseData.begin());
  (void)veltr::FormatSenseEntry(senseData);
  return 0;
}
