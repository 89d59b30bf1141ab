// Message boxes for programs without a window (the benchmarks, qorscsi-list,
// the screenshot tool): each message goes to standard error, or nowhere for a
// silent stand-in, and the box is answered with its first button, as a user
// who agrees to everything would answer it.
#pragma once

#include <cstdio>
#include <string>

#include "app/common/user_prompts.h"

namespace veltr {

class ConsolePrompts final : public UserPrompts {
 public:
  // |out| receives each message on a line of its own; null shows nothing.
  explicit ConsolePrompts(std::FILE* out = stderr) : out_(out) {}

  int ShowMessage(const std::string& text, const std::string&, unsigned style) override {
    if (out_ != nullptr) std::fprintf(out_, "%s\n", text.c_str());
    switch (style & kButtonMask) {
      case MB_OK:
      case MB_OKCANCEL:
        return IDOK;
      case MB_YESNO:
        return IDYES;
      case MB_RETRYCANCEL:
        return IDRETRY;
      default:
        return kNoAnswer;
    }
  }

 private:
  static constexpr unsigned kButtonMask = 0x000F;
  std::FILE* out_;
};

}  // namespace veltr
