/*
 * Copies text byte by byte, turning control characters into visible \xHH escapes, while newline,
 * tab and everything else pass unchanged.
 */
#include "platform/terminal_text.h"

#include <cstdint>

namespace platform {
namespace {

constexpr uint8_t kFirstPrintable = 0x20;
constexpr uint8_t kDelete = 0x7F;
// U+0080 to U+009F in UTF-8: C2 followed by 80 to 9F.
constexpr uint8_t kC1Lead = 0xC2;
constexpr uint8_t kFirstC1 = 0x80;
constexpr uint8_t kLastC1 = 0x9F;

bool ActsOnTerminal(uint8_t byte) {
  return (byte < kFirstPrintable && byte != '\n' && byte != '\t') || byte == kDelete;
}

void AppendEscape(std::string& out, uint8_t byte) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out += "\\x";
  // High half first: 0x1B becomes \x1B.
  out += kDigits[byte >> 4];
  out += kDigits[byte & 0x0F];
}

}  // namespace

std::string TerminalText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Where char is signed, an uncast C2 byte would be negative and never equal kC1Lead.
    const auto byte = static_cast<uint8_t>(text[i]);
    if (ActsOnTerminal(byte)) {
      AppendEscape(out, byte);
    } else if (byte == kC1Lead && i + 1 < text.size() &&
               static_cast<uint8_t>(text[i + 1]) >= kFirstC1 &&
               static_cast<uint8_t>(text[i + 1]) <= kLastC1) {
      // U+009B, stored as C2 9B, becomes \xC2\x9B; C2 A9 is an ordinary character and is kept.
      AppendEscape(out, byte);
      // Advancing i here keeps the loop from handling the second byte again.
      AppendEscape(out, static_cast<uint8_t>(text[++i]));
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace platform
