// The files of a firmware download: the firmware list file (".xr"), a text
// file naming the image files one per line, and the image files themselves,
// each one piece of the firmware sent to the drive in one WRITE BUFFER.
//
// The list is read as the drive's maker writes it: plain 8-bit text (a CR LF
// line end reads as one line end), one entry a line of at most 79
// characters, every character below 32 made a blank and trailing blanks
// dropped. The list ends at the end of the file or at an entry shorter than 3
// characters with its line end (so an empty line ends it). The names are
// relative to the list file's own folder.
//
// A list that would not send what it names is refused before anything is
// sent, naming the line: one that names no image, one whose end (a blank or
// short line) comes before lines that follow it, and one with a line longer
// than 79 characters (whose rest would otherwise be read as the next entry).
//
// The list and the images decide what is sent to a drive, so each is read
// only when it belongs to the user or root and no one else can write it
// (platform::OpenTrustedFile); the check is made on the open file, every
// time it is read.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace veltr {

// Characters of one entry of the list (its 80-byte line buffer less the NUL).
inline constexpr size_t kMaxListEntryLength = 79;
// A shorter entry ends the list.
inline constexpr size_t kMinListEntryLength = 3;
// The longest image path the download composes: the system's limit of a
// path (PATH_MAX, with its NUL).
inline constexpr size_t kMaxImagePathLength = PATH_MAX - 1;
// The largest image: one WRITE BUFFER of the whole transfer buffer.
inline constexpr size_t kMaxImageLength = 65536;

// What makes a list's content unfit to send.
enum class ListProblem : uint8_t {
  kNone,
  kNoImage,      // the list names no image
  kEndsEarly,    // a blank or short line ends the list, and lines follow it
  kLineTooLong,  // a line longer than kMaxListEntryLength
};

struct FirmwareList {
  bool Opened = false;               // false: the list file could not be read
  std::vector<std::string> Entries;  // the image names, in list order
  std::vector<int> Lines;            // the line of each entry, from 1
  ListProblem Problem = ListProblem::kNone;
  int ProblemLine = 0;  // the line of the problem, from 1
  std::string Refusal;  // why it was not trusted, in words; else empty
};

// Returns the entries of a list whose text is |text|, with their lines and
// what is wrong with it (Opened is true).
[[nodiscard]] FirmwareList ParseFirmwareListText(std::string_view text);
// Returns the image names of a list whose text is |text|.
[[nodiscard]] std::vector<std::string> ParseFirmwareList(std::string_view text);

// Reads the list file at |path|. A path that names no regular file, a file
// that may not be trusted (Refusal says why), or one that cannot be read,
// gives Opened false and no entries.
[[nodiscard]] FirmwareList ReadFirmwareList(const std::string& path);

// Returns the path of image |entry| of the list at |listPath|: the list's
// folder (everything up to its last '/') followed directly by the entry.
// Returns nothing when that path would be longer than kMaxImagePathLength:
// such a path is refused, never cut.
[[nodiscard]] std::optional<std::string> ComposeImagePath(std::string_view listPath,
                                                          std::string_view entry);

enum class ImageCheck : uint8_t {
  kFits,        // a regular file of 1 to kMaxImageLength bytes
  kCannotOpen,  // missing, not a regular file, unreadable, or not to be trusted
  kTooLarge,    // longer than kMaxImageLength bytes: it would be sent cut short
  kEmpty,       // 0 bytes: no firmware at all
};

// Checks the image file at |path| without reading it. |reason|, when given,
// receives why it was not trusted; |size|, when given, its size in bytes.
[[nodiscard]] ImageCheck CheckFirmwareImage(const std::string& path, std::string* reason = nullptr,
                                            uint64_t* size = nullptr);

// Reads the image file at |path| into the start of |buffer| and sets
// |length| to the bytes read. Returns kTooLarge, with |length| 0, when the
// file holds more bytes than |buffer| takes (the bytes of |buffer| are then
// unspecified and must not be sent), kEmpty when it holds none, and
// kCannotOpen, with |length| 0, when it cannot be read or may not be
// trusted (|reason| then says why).
[[nodiscard]] ImageCheck ReadFirmwareImage(const std::string& path, std::span<uint8_t> buffer,
                                           size_t& length, std::string* reason = nullptr);

}  // namespace veltr
