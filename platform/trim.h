// Trimming text read from files, the user and the system: the one helper.
#pragma once

#include <string_view>

namespace platform {

// The ASCII white space a trim removes: blank, tab, CR, LF, VT and FF.
inline constexpr std::string_view kWhiteSpace = " \t\r\n\v\f";

// Returns |text| without the white space at its start and its end.
[[nodiscard]] constexpr std::string_view TrimWhiteSpace(std::string_view text) {
  const size_t first = text.find_first_not_of(kWhiteSpace);
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(kWhiteSpace);
  return text.substr(first, last - first + 1);
}

}  // namespace platform
