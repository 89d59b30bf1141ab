// Message boxes, as the procedures see them: a text, a caption and a style in;
// the button the user pressed out. The shell shows real dialogs; tests answer
// from a script.
#pragma once

#include <string>

namespace veltr {

// Styles (combined with |), with the values of the original message boxes.
inline constexpr unsigned MB_OK = 0x0000;
inline constexpr unsigned MB_OKCANCEL = 0x0001;
inline constexpr unsigned MB_YESNO = 0x0004;
inline constexpr unsigned MB_RETRYCANCEL = 0x0005;
inline constexpr unsigned MB_ICONERROR = 0x0010;
inline constexpr unsigned MB_ICONQUESTION = 0x0020;
inline constexpr unsigned MB_ICONWARNING = 0x0030;
inline constexpr unsigned MB_ICONINFORMATION = 0x0040;
inline constexpr unsigned MB_SYSTEMMODAL = 0x1000;

// Answers. 0 means the box could not be shown (an unknown style): callers
// take it as neither OK, Yes nor Retry.
inline constexpr int kNoAnswer = 0;
// Nobody was there to answer: a question of an unattended run that no one
// can answer. Callers take it as neither OK, Yes nor Retry; a test ends its
// run as needing an operator.
inline constexpr int kNobodyAnswered = -1;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDRETRY = 4;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

class UserPrompts {
 public:
  virtual ~UserPrompts() = default;
  // Shows |text| under |caption| (empty: the program's default caption) and
  // returns the button pressed (IDOK, IDCANCEL, IDRETRY, IDYES, IDNO),
  // kNoAnswer when |style| names buttons the box does not know, or
  // kNobodyAnswered when nobody is there to answer.
  virtual int ShowMessage(const std::string& text, const std::string& caption, unsigned style) = 0;
};

}  // namespace veltr
