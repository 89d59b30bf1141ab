// The window's texts as veltr-cli shows them: a box's buttons are answers
// typed on a terminal ("click OK" is "answer ok", as its [ok/cancel] asks),
// the Rescan button is a scan of its own, and a control's accelerator mark
// ("&Download") is left out. Everything else of the texts stays as it is.
#pragma once

#include <string>
#include <string_view>

#include "app/common/string_source.h"

namespace veltr {

// |text| with the window's words put in the terminal's.
[[nodiscard]] std::string TerminalWords(std::string_view text);

// The texts of |window| through TerminalWords.
class TerminalStrings final : public StringSource {
 public:
  explicit TerminalStrings(const StringSource& window) : window_(window) {}
  std::string String(int id) const override { return TerminalWords(window_.String(id)); }

 private:
  const StringSource& window_;
};

}  // namespace veltr
