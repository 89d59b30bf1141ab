#include "app/firmware/firmware_files.h"

#include <ext/stdio_filebuf.h>

#include <istream>
#include <memory>
#include <optional>
#include <sstream>

#include "platform/own_file.h"

namespace veltr {
namespace {

constexpr unsigned char kFirstPrintable = 32;

// Reads the list line by line (CR LF reads as one line end).
FirmwareList ParseEntries(std::istream& in) {
  FirmwareList list;
  list.Opened = true;
  std::string line;
  int number = 0;
  std::optional<int> ended;  // the line that ended the list
  while (std::getline(in, line)) {
    ++number;
    const bool lineEnd = !in.eof();
    if (!line.empty() && line.back() == '\r' && lineEnd) line.pop_back();
    for (char& c : line) {
      if (static_cast<unsigned char>(c) < kFirstPrintable) c = ' ';
    }
    if (ended.has_value()) {
      // Lines after the end of the list: only blanks may follow it.
      if (line.find_first_not_of(' ') != std::string::npos) {
        list.Problem = ListProblem::kEndsEarly;
        list.ProblemLine = *ended;
        break;
      }
      continue;
    }
    if (line.size() > kMaxListEntryLength) {
      list.Problem = ListProblem::kLineTooLong;
      list.ProblemLine = number;
      break;
    }
    // The line end counts as the blank it becomes.
    if (line.size() + (lineEnd ? 1 : 0) < kMinListEntryLength) {
      ended = number;
      continue;
    }
    line.erase(line.find_last_not_of(' ') + 1);
    list.Entries.push_back(line);
    list.Lines.push_back(number);
  }
  if (list.Problem == ListProblem::kNone && list.Entries.empty()) {
    list.Problem = ListProblem::kNoImage;
    list.ProblemLine = 1;
  }
  return list;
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

FirmwareList ParseFirmwareListText(std::string_view text) {
  std::istringstream in{std::string(text)};
  return ParseEntries(in);
}

std::vector<std::string> ParseFirmwareList(std::string_view text) {
  return ParseFirmwareListText(text).Entries;
}

FirmwareList ReadFirmwareList(const std::string& path) {
  FirmwareList refused;
  std::unique_ptr<__gnu_cxx::stdio_filebuf<char>> file;
  const std::unique_ptr<std::istream> in = OpenTrusted(path, &refused.Refusal, file);
  if (in == nullptr) return refused;
  FirmwareList list = ParseEntries(*in);
  if (in->bad()) return FirmwareList{};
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

ImageCheck CheckFirmwareImage(const std::string& path, std::string* reason, uint64_t* size) {
  std::unique_ptr<__gnu_cxx::stdio_filebuf<char>> file;
  const std::unique_ptr<std::istream> opened = OpenTrusted(path, reason, file);
  if (opened == nullptr) return ImageCheck::kCannotOpen;
  std::istream& in = *opened;
  in.seekg(0, std::ios::end);
  const std::streamoff end = in.tellg();
  if (end < 0) return ImageCheck::kCannotOpen;
  const auto bytes = static_cast<uint64_t>(end);
  if (size != nullptr) *size = bytes;
  if (bytes == 0) return ImageCheck::kEmpty;
  return bytes > kMaxImageLength ? ImageCheck::kTooLarge : ImageCheck::kFits;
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
  if (read == 0) return ImageCheck::kEmpty;
  length = read;
  return ImageCheck::kFits;
}

}  // namespace veltr
