// An option whose value may only be attached to it, as --simulate=SCENARIO:
// the word after a bare --simulate is never taken as its value. Before a
// parser sees the words, each "OPTION=VALUE" becomes the bare OPTION and the
// value is taken out (the last one given counts).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltr {

inline std::optional<std::string> TakeAttachedValue(std::vector<std::string>& words,
                                                    std::string_view option) {
  const std::string attached = std::string(option) + "=";
  std::optional<std::string> value;
  for (std::string& word : words) {
    if (!word.starts_with(attached)) continue;
    value = word.substr(attached.size());
    word = std::string(option);
  }
  return value;
}

}  // namespace veltr
