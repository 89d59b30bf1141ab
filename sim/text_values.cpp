#include "sim/text_values.h"

namespace sim {
namespace {

constexpr int kDecimal = 10;
constexpr int kHexadecimal = 16;
constexpr uint64_t kMillisecondsPerSecond = 1000;
constexpr size_t kMaxDecimals = 3;

int DigitValue(char c, int base) {
  int digit = -1;
  if (c >= '0' && c <= '9') digit = c - '0';
  if (c >= 'a' && c <= 'f') digit = c - 'a' + kDecimal;
  if (c >= 'A' && c <= 'F') digit = c - 'A' + kDecimal;
  // A digit too large for the base is refused as well: 'b' is 11 in hexadecimal but -1 in decimal.
  return digit < base ? digit : -1;
}

}  // namespace

std::string LowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && LowerAscii(a) == LowerAscii(b);
}

bool ParseUnsigned(std::string_view text, uint64_t max, uint64_t* value) {
  int base = kDecimal;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = kHexadecimal;
    text.remove_prefix(2);
  }
  if (text.empty()) return false;
  uint64_t result = 0;
  for (const char c : text) {
    const int digit = DigitValue(c, base);
    if (digit < 0) return false;
    const auto d = static_cast<uint64_t>(digit);
    // Tests the limit before multiplying, so nothing overflows. With a limit of 255, "256" fails
    // at its last digit: 25 is more than (255 - 6) / 10 = 24. The first test keeps max - d from
    // wrapping.
    if (d > max || result > (max - d) / static_cast<uint64_t>(base)) return false;
    result = result * static_cast<uint64_t>(base) + d;
  }
  *value = result;
  return true;
}

bool ParseSeconds(std::string_view text, uint64_t maxSeconds, uint64_t* milliseconds) {
  const size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view decimals =
      point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
  if (point != std::string_view::npos && decimals.empty()) return false;
  if (decimals.size() > kMaxDecimals) return false;
  uint64_t seconds = 0;
  // ParseUnsigned would accept a hexadecimal whole part, so the prefix is refused here.
  if (whole.empty() || whole.starts_with("0x") || whole.starts_with("0X") ||
      !ParseUnsigned(whole, maxSeconds, &seconds)) {
    return false;
  }
  uint64_t fraction = 0;
  // Runs three times however many decimals there are, which scales them to milliseconds: "2.5"
  // gives 5, 50, 500 and a total of 2500.
  for (size_t i = 0; i < kMaxDecimals; ++i) {
    fraction *= kDecimal;
    if (i >= decimals.size()) continue;
    const int digit = DigitValue(decimals[i], kDecimal);
    if (digit < 0) return false;
    fraction += static_cast<uint64_t>(digit);
  }
  const uint64_t total = seconds * kMillisecondsPerSecond + fraction;
  // The whole part alone can be within the limit when the sum is not: with a limit of 5, "5.001"
  // gives 5001.
  if (total > maxSeconds * kMillisecondsPerSecond) return false;
  *milliseconds = total;
  return true;
}

}  // namespace sim
