#include "sim/scenario.h"

#include <array>
#include <ext/stdio_filebuf.h>
#include <istream>

#include "platform/own_file.h"
#include "sim/scenario_parser.h"

namespace sim {
namespace {

constexpr size_t kMaxFileSize = size_t{1} << 20;

}  // namespace

// These words are both what the 'kind' key accepts and what messages print, so changing one
// changes the scenario format.
std::string_view KindName(DeviceKind kind) {
  switch (kind) {
    case DeviceKind::kXrDds:
      return "xr-dds";
    case DeviceKind::kTape:
      return "tape";
    case DeviceKind::kDisk:
      return "disk";
    case DeviceKind::kCdrom:
      return "cdrom";
    case DeviceKind::kChanger:
      return "changer";
    case DeviceKind::kScanner:
      return "scanner";
    case DeviceKind::kProcessor:
      return "processor";
  }
  // For a value outside the enumerators; a switch without a default leaves the compiler free to
  // warn about a kind with no case.
  return "unknown";
}

KindIdentity DefaultIdentity(DeviceKind kind) {
  switch (kind) {
    case DeviceKind::kXrDds:
      // CloseXrDrive replaces this product and revision with those of the drive's model, so of
      // these three the vendor is the one that lasts.
      return {"XR", "DDS4-DRIVE", "1.10"};
    case DeviceKind::kTape:
      return {"TAPEWRX", "DAT-24", "2.03"};
    case DeviceKind::kDisk:
      return {"DISKCO", "FIXED-9G", "0104"};
    case DeviceKind::kCdrom:
      return {"OPTICO", "CD-ROM 40X", "1.02"};
    case DeviceKind::kChanger:
      return {"LOADCO", "DAT AUTOLOADER", "3.00"};
    case DeviceKind::kScanner:
      return {"IMAGECO", "FLATBED 1200", "1.00"};
    case DeviceKind::kProcessor:
      return {"ENCLCO", "ENCLOSURE", "0.90"};
  }
  return {};
}

std::string ToString(const DeviceAddress& address) {
  // Gives the form that ParseDeviceAddress reads, such as 0:0:5:0. to_string turns the byte-sized
  // fields into digits, where streaming them would print characters.
  return std::to_string(address.Port) + ":" + std::to_string(address.Bus) + ":" +
         std::to_string(address.Target) + ":" + std::to_string(address.Lun);
}

bool ParseScenario(std::string_view text, const std::string& fileName, Scenario* out,
                   std::string* error) {
  scenario_reading::Parser parser(text, fileName);
  if (!parser.Run()) {
    if (error != nullptr) *error = parser.Error();
    return false;
  }
  if (out != nullptr) *out = std::move(parser.Result());
  return true;
}

bool LoadScenarioFile(const std::string& path, Scenario* out, std::string* error) {
  // The scenario decides what the emulated drives answer, and so the
  // verdicts on them: another user's file, or one others may write, is not
  // used. The checks are made on the file as opened.
  const platform::FileCheck trusted = platform::OpenTrustedFile(path);
  if (!trusted.Ok()) {
    if (error != nullptr) {
      switch (trusted.Refusal) {
        case platform::FileRefusal::kForeign:
        case platform::FileRefusal::kOthersWrite:
          *error = path + ": the scenario file is not used: " + trusted.Reason();
          break;
        case platform::FileRefusal::kNotRegular:
          *error = path + ": cannot read the scenario file";
          break;
        default:
          *error = path + ": cannot open the scenario file";
          break;
      }
    }
    return false;
  }
  __gnu_cxx::stdio_filebuf<char> opened(trusted.Fd, std::ios::in | std::ios::binary);
  std::istream file(&opened);
  std::string text;
  std::array<char, 4096> chunk{};
  while (file.read(chunk.data(), chunk.size()) || file.gcount() > 0) {
    text.append(chunk.data(), static_cast<size_t>(file.gcount()));
    if (text.size() > kMaxFileSize) {
      if (error != nullptr) {
        *error =
            path + ": the scenario file is larger than " + std::to_string(kMaxFileSize) + " bytes";
      }
      return false;
    }
  }
  if (file.bad()) {
    if (error != nullptr) *error = path + ": cannot read the scenario file";
    return false;
  }
  return ParseScenario(text, path, out, error);
}

}  // namespace sim
