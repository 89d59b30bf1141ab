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

// The length of the UTF-8 sequence that starts at |at| of |text|; 0 when
// no well-formed one does.
size_t Utf8SequenceLength(std::string_view text, size_t at) {
  const auto lead = static_cast<uint8_t>(text[at]);
  const size_t length = lead >= 0xF0 && lead <= 0xF4   ? 4
                        : lead >= 0xE0                 ? (lead <= 0xEF ? 3 : 0)
                        : lead >= 0xC2 && lead <= 0xDF ? 2
                                                       : 0;
  if (length == 0 || at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((static_cast<uint8_t>(text[at + i]) & 0xC0) != 0x80) return 0;
  }
  return length;
}

}  // namespace

std::string TerminalText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<uint8_t>(text[i]);
    if (ActsOnTerminal(byte)) {
      AppendEscape(out, byte);
    } else if (byte == kC1Lead && i + 1 < text.size() &&
               static_cast<uint8_t>(text[i + 1]) >= kFirstC1 &&
               static_cast<uint8_t>(text[i + 1]) <= kLastC1) {
      AppendEscape(out, byte);
      AppendEscape(out, static_cast<uint8_t>(text[++i]));
    } else if (const size_t sequence = byte >= 0x80 ? Utf8SequenceLength(text, i) : 0;
               sequence > 1) {
      out.append(text.substr(i, sequence));
      i += sequence - 1;
    } else if (byte >= kFirstC1 && byte <= kLastC1) {
      // A C1 control on its own (0x9B is CSI to a terminal that reads
      // bytes as 8-bit characters), outside any UTF-8 character.
      AppendEscape(out, byte);
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace platform
