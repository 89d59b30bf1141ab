// The firmware list file (".xr") from any bytes: the image names the download
// takes from it, read from the text and from a file, and the image paths it
// composes from them. Every entry must be one the list's rules allow: no
// longer than a line buffer takes, no character below a blank, no trailing
// blank; the file gives the same entries as the text; a composed path is
// never longer than the limit and always ends with its entry.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/firmware/firmware_files.h"
#include "fuzz/support/scratch_folder.h"

namespace {

const std::string& ListFile() {
  static const std::string path = veltr_fuzz::ScratchFolder() + "/firmware.xr";
  return path;
}

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> entries = veltr::ParseFirmwareList(text);
  for (const std::string& entry : entries) {
    Check(entry.size() <= veltr::kMaxListEntryLength);
    for (const char c : entry)
      Check(static_cast<unsigned char>(c) >= 32);
    Check(entry.empty() || entry.back() != ' ');
  }

  FILE* file = std::fopen(ListFile().c_str(), "wb");
  if (file == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);
  const veltr::FirmwareList list = veltr::ReadFirmwareList(ListFile());
  Check(list.Opened);
  Check(list.Entries == entries);

  for (const std::string& entry : entries) {
    for (const std::string_view listPath : {std::string_view(ListFile()), std::string_view("a.xr"),
                                            std::string_view(text.substr(0, 300))}) {
      const auto path = veltr::ComposeImagePath(listPath, entry);
      if (!path.has_value()) continue;
      Check(path->size() <= veltr::kMaxImagePathLength);
      Check(std::string_view(*path).ends_with(entry));
    }
  }
  return 0;
}
