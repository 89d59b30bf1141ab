#include "qorscsi/device_holds.h"

#include <cerrno>
#include <utility>

namespace qorscsi {
namespace {

constexpr size_t kHolderTextLimit = 256;
constexpr char kSomeoneElse[] = "another process";

// Operation codes of the commands ChangesTheDrive names.
constexpr uint8_t kRewind = 0x01;
constexpr uint8_t kFormatMedium = 0x04;
constexpr uint8_t kRead6 = 0x08;
constexpr uint8_t kWrite6 = 0x0A;
constexpr uint8_t kReadReverse6 = 0x0F;
constexpr uint8_t kWriteFilemarks6 = 0x10;
constexpr uint8_t kSpace6 = 0x11;
constexpr uint8_t kVerify6 = 0x13;
constexpr uint8_t kRecoverBufferedData = 0x14;
constexpr uint8_t kModeSelect6 = 0x15;
constexpr uint8_t kErase6 = 0x19;
constexpr uint8_t kLoadUnload = 0x1B;
constexpr uint8_t kSendDiagnostic = 0x1D;
constexpr uint8_t kLocate10 = 0x2B;
constexpr uint8_t kWriteBuffer = 0x3B;
constexpr uint8_t kLogSelect = 0x4C;
constexpr uint8_t kModeSelect10 = 0x55;
constexpr uint8_t kWriteFilemarks16 = 0x80;
constexpr uint8_t kRead16 = 0x88;
constexpr uint8_t kWrite16 = 0x8A;
constexpr uint8_t kVerify16 = 0x8F;
constexpr uint8_t kSpace16 = 0x91;
constexpr uint8_t kLocate16 = 0x92;
constexpr uint8_t kErase16 = 0x93;
// SEND DIAGNOSTIC's self-test bit (byte 1); without it the command only sets
// up a diagnostic page to be read back.
constexpr uint8_t kSelfTestBit = 0x04;

}  // namespace

bool ChangesTheDrive(const uint8_t* cdb, size_t length) {
  if (cdb == nullptr || length == 0) return false;
  switch (cdb[0]) {
    case kRewind:
    case kFormatMedium:
    case kRead6:
    case kWrite6:
    case kReadReverse6:
    case kWriteFilemarks6:
    case kSpace6:
    case kVerify6:
    case kRecoverBufferedData:
    case kModeSelect6:
    case kErase6:
    case kLoadUnload:
    case kLocate10:
    case kWriteBuffer:
    case kLogSelect:
    case kModeSelect10:
    case kWriteFilemarks16:
    case kRead16:
    case kWrite16:
    case kVerify16:
    case kSpace16:
    case kLocate16:
    case kErase16:
      return true;
    case kSendDiagnostic:
      return length > 1 && (cdb[1] & kSelfTestBit) != 0;
    default:
      return false;
  }
}

FileDeviceHolds::FileDeviceHolds(std::string folder, std::string self)
    : folder_(std::move(folder)), self_(std::move(self)) {}

std::string FileDeviceHolds::PathOf(const std::string& identity) const {
  return folder_ + "/" + platform::FileNameFor("hold", identity);
}

std::string FileDeviceHolds::HolderOf(const std::string& path) {
  std::string text = platform::ReadSmallFile(path, kHolderTextLimit);
  const size_t line = text.find('\n');
  if (line != std::string::npos) text.resize(line);
  return text.empty() ? kSomeoneElse : text;
}

bool FileDeviceHolds::Take(const std::string& identity, std::string* holder) {
  if (held_.count(identity) != 0) return true;
  const std::string path = PathOf(identity);
  platform::LockedFile file;
  const int error = file.TakeAlone(path);
  if (error == EWOULDBLOCK) {
    if (holder != nullptr) *holder = HolderOf(path);
    return false;
  }
  // A folder that will not take the file leaves the device to this process's
  // own rule: nobody else can be told, and nobody else is refused.
  if (error != 0) return true;
  (void)file.Write(self_ + "\n" + identity + "\n");
  held_.emplace(identity, std::move(file));
  return true;
}

void FileDeviceHolds::Release(const std::string& identity) {
  const auto held = held_.find(identity);
  if (held == held_.end()) return;
  held->second.Release();
  held_.erase(held);
}

bool FileDeviceHolds::HeldElsewhere(const std::string& identity, std::string* holder) {
  if (held_.count(identity) != 0) return false;
  const std::string path = PathOf(identity);
  if (!platform::LockedFile::HeldAlone(path)) return false;
  if (holder != nullptr) *holder = HolderOf(path);
  return true;
}

}  // namespace qorscsi
