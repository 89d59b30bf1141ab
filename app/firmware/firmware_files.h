// The files of a firmware download: the firmware list file (".xr"), a text
// file naming the image files one per line, and the image files themselves,
// each one piece of the firmware sent to the drive in one WRITE BUFFER.
//
// The list is read as the drive's maker writes it: plain 8-bit text (a CR LF
// line end reads as one line end), at most 79 characters taken at a time (the
// rest of a longer line is the next entry), every character below 32 made a
// blank and trailing blanks dropped. The list ends at the end of the file or
// at an entry shorter than 3 characters before its trailing blanks are
// dropped (so an empty line, whose line end became one blank, ends it). The
// names are relative to the list file's own folder.
//
// The list and the images decide what is sent to a drive, so each is read
// only when it belongs to the user or root and no one else can write it
// (platform::OpenTrustedFile); the check is made on the open file, every
// time it is read.
#pragma once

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
// The longest image path the download composes.
inline constexpr size_t kMaxImagePathLength = 255;
// The largest image: one WRITE BUFFER of the whole transfer buffer.
inline constexpr size_t kMaxImageLength = 65536;

struct FirmwareList {
  bool Opened = false;               // false: the list file could not be read
  std::vector<std::string> Entries;  // the image names, in list order
  std::string Refusal;               // why it was not trusted, in words; else empty
};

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
  kFits,        // a regular file of at most kMaxImageLength bytes
  kCannotOpen,  // missing, not a regular file, unreadable, or not to be trusted
  kTooLarge,    // longer than kMaxImageLength bytes: it would be sent cut short
};

// Checks the image file at |path| without reading it. |reason|, when given,
// receives why it was not trusted.
[[nodiscard]] ImageCheck CheckFirmwareImage(const std::string& path, std::string* reason = nullptr);

// Reads the image file at |path| into the start of |buffer| and sets
// |length| to the bytes read. Returns kTooLarge, with |length| 0, when the
// file holds more bytes than |buffer| takes (the bytes of |buffer| are then
// unspecified and must not be sent), and kCannotOpen, with |length| 0, when
// it cannot be read or may not be trusted (|reason| then says why).
[[nodiscard]] ImageCheck ReadFirmwareImage(const std::string& path, std::span<uint8_t> buffer,
                                           size_t& length, std::string* reason = nullptr);

}  // namespace veltr
