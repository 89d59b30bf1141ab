// Small, careful readers and writers for the kernel's sysfs attribute files
// and folders. They never follow a file that is not a regular file (a FIFO or
// a device node planted in an odd tree cannot block or surprise them), read
// no more than asked, and report every failure as a system error number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qorscsi::sysfs {

// The most any text attribute can hold: sysfs hands out one page at most.
inline constexpr size_t kMaxAttributeBytes = 4096;

// Reads at most |maxBytes| from the start of the regular file |path| into
// |contents|. Returns 0, or the errno of the failed open/read (EINVAL when
// |path| is not a regular file).
[[nodiscard]] int ReadFile(const std::filesystem::path& path, size_t maxBytes,
                           std::string* contents);

// Writes |text| in one write to the existing regular file |path| (never
// creating it). Returns 0, or the errno of the failed open/write (EINVAL when
// |path| is not a regular file, EIO when the write was cut short).
[[nodiscard]] int WriteFile(const std::filesystem::path& path, std::string_view text);

// The names of the entries of folder |path|, without "." and "..", in no
// particular order. Returns 0 or the errno of the failed opendir/readdir.
[[nodiscard]] int ListFolder(const std::filesystem::path& path, std::vector<std::string>* names);

// Parses a decimal number written the way the kernel writes numbers in
// names: digits only, no sign, no leading zero (except "0" itself), at most
// |maximum|. Returns nullopt for anything else.
[[nodiscard]] std::optional<uint32_t> ParseDecimal(std::string_view text, uint32_t maximum);

}  // namespace qorscsi::sysfs
