// The drive profile file veltr.dat, from any bytes: the table the program
// loads from it, the lookup of a drive by its keys, and what the identity and
// usage pages make of a record that a lookup copied into the current drive.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/common/drive_record.h"
#include "app/drives/drive_profiles.h"
#include "app/drives/identity_view.h"
#include "fuzz/support/scratch_folder.h"

namespace {

// The file the profiles are read from: written anew for each input.
const std::string& ProfileFile() {
  static const std::string path = veltr_fuzz::ScratchFolder() + "/veltr.dat";
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* file = std::fopen(ProfileFile().c_str(), "wb");
  if (file == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);

  veltr::DriveProfiles profiles(ProfileFile());
  const veltr::ProfileLoadResult loaded = profiles.LoadProfiles();
  // Every byte is a record taken, a record refused, or ignored.
  if ((loaded.Loaded + loaded.Refused) * sizeof(veltr::DriveRecord) + loaded.IgnoredBytes != size) {
    __builtin_trap();
  }

  const auto text = [](int id) { return std::to_string(id); };
  for (const veltr::DriveRecord& record : profiles.Records()) {
    // A record taken holds a test size a test can use.
    if (record.TestDataMB < 0 || record.TestDataMB > veltr::kMaxTestDataMB) __builtin_trap();
    // The record's own keys find it, or an earlier record.
    veltr::DriveRecord current{};
    const std::string vendor(veltr::FieldText(record.ProfileVendor));
    const std::string product(veltr::FieldText(record.ProfileProduct));
    const std::string code(veltr::FieldText(record.ProfileCode));
    if (!profiles.FindDriveProfile(vendor, product, code, current)) __builtin_trap();
    (void)veltr::IdentityLogLines(veltr::ReadIdentityTexts(current));
    (void)veltr::ComputeUsageView(current, text);
    for (int bit = 0; bit < veltr::kLampCount; ++bit)
      (void)veltr::LampLit(current.DiagnosticByte, bit);
  }
  veltr::DriveRecord current{};
  (void)profiles.FindDriveProfile("XR", "DDS4-DRIVE", "0x00040001", current);
  return 0;
}
