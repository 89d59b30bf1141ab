#include "app/firmware/firmware_files.h"

#include <ext/stdio_filebuf.h>

#include <istream>
#include <memory>
#include <sstream>

#include "platform/own_file.h"

namespace veltr {
namespace {

constexpr unsigned char kFirstPrintable = 32;

// Reads one entry as a text-mode line read into an 80-byte buffer does: up
// to kMaxListEntryLength characters, through the first line end (CR LF
// reads as one LF). Returns false when the input ended before any character.
bool ReadRawEntry(std::istream& in, std::string& raw) {
  raw.clear();
  while (raw.size() < kMaxListEntryLength) {
    int c = in.get();
    if (c == std::char_traits<char>::eof()) break;
    if (c == '\r' && in.peek() == '\n') c = in.get();
    raw.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  return !raw.empty();
}

std::vector<std::string> ParseEntries(std::istream& in) {
  std::vector<std::string> entries;
  std::string raw;
  while (ReadRawEntry(in, raw)) {
    for (char& c : raw) {
      if (static_cast<unsigned char>(c) < kFirstPrintable) c = ' ';
    }
    if (raw.size() < kMinListEntryLength) break;
    raw.erase(raw.find_last_not_of(' ') + 1);
    entries.push_back(raw);
  }
  return entries;
}

// Opens |path| as a file the program may trust, as a stream; null when it
// cannot be opened or is not to be trusted, and in the second case the
// reason in |reason| when given (a file that is simply not there or no
// regular file is said as before, without one).
std::unique_ptr<std::istream> OpenTrusted(const std::string& path, std::string* reason,
                                          std::unique_ptr<__gnu_cxx::stdio_filebuf<char>>& file) {
  const platform::FileCheck trusted = platform::OpenTrustedFile(path);
  if (!trusted.Ok()) {
    const bool distrusted = trusted.Refusal == platform::FileRefusal::kForeign ||
                            trusted.Refusal == platform::FileRefusal::kOthersWrite;
    if (reason != nullptr && distrusted) *reason = trusted.Reason();
    return nullptr;
  }
  file =
      std::make_unique<__gnu_cxx::stdio_filebuf<char>>(trusted.Fd, std::ios::in | std::ios::binary);
  return std::make_unique<std::istream>(file.get());
}

}  // namespace

std::vector<std::string> ParseFirmwareList(std::string_view text) {
  std::istringstream in{std::string(text)};
  return ParseEntries(in);
}

FirmwareList ReadFirmwareList(const std::string& path) {
  FirmwareList list;
  std::unique_ptr<__gnu_cxx::stdio_filebuf<char>> file;
  const std::unique_ptr<std::istream> in = OpenTrusted(path, &list.Refusal, file);
  if (in == nullptr) return list;
  list.Entries = ParseEntries(*in);
  list.Opened = !in->bad();
  if (!list.Opened) list.Entries.clear();
  return list;
}

std::optional<std::string> ComposeImagePath(std::string_view listPath, std::string_view entry) {
  const size_t slash = listPath.rfind('/');
  const std::string_view folder =
      slash == std::string_view::npos ? std::string_view() : listPath.substr(0, slash + 1);
  if (folder.size() + entry.size() > kMaxImagePathLength) return std::nullopt;
  std::string path(folder);
  path += entry;
  return path;
}

ImageCheck CheckFirmwareImage(const std::string& path, std::string* reason) {
  std::unique_ptr<__gnu_cxx::stdio_filebuf<char>> file;
  const std::unique_ptr<std::istream> opened = OpenTrusted(path, reason, file);
  if (opened == nullptr) return ImageCheck::kCannotOpen;
  std::istream& in = *opened;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0) return ImageCheck::kCannotOpen;
  return static_cast<uint64_t>(size) > kMaxImageLength ? ImageCheck::kTooLarge : ImageCheck::kFits;
}

ImageCheck ReadFirmwareImage(const std::string& path, std::span<uint8_t> buffer, size_t& length,
                             std::string* reason) {
  length = 0;
  std::unique_ptr<__gnu_cxx::stdio_filebuf<char>> file;
  const std::unique_ptr<std::istream> opened = OpenTrusted(path, reason, file);
  if (opened == nullptr) return ImageCheck::kCannotOpen;
  std::istream& in = *opened;
  in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
  const auto read = static_cast<size_t>(in.gcount());
  if (in.bad()) return ImageCheck::kCannotOpen;
  if (read == buffer.size() && in.peek() != std::char_traits<char>::eof()) {
    return ImageCheck::kTooLarge;
  }
  if (in.bad()) return ImageCheck::kCannotOpen;
  length = read;
  return ImageCheck::kFits;
}

}  // namespace veltr
