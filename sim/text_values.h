// Small text helpers shared by the readers of scenario values: trimming,
// case-insensitive comparison and numbers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sim {

// Returns |text| with ASCII upper-case letters made lower-case.
[[nodiscard]] std::string LowerAscii(std::string_view text);

// Returns whether |a| and |b| are equal ignoring the case of ASCII letters.
[[nodiscard]] bool EqualsIgnoringCase(std::string_view a, std::string_view b);

// Reads a decimal or 0x-prefixed hexadecimal number no greater than |max|;
// returns false (leaving |value| alone) when |text| is not one.
[[nodiscard]] bool ParseUnsigned(std::string_view text, uint64_t max, uint64_t* value);

// Reads a decimal number of seconds with up to three decimals ("5", "2.5",
// "0.125") no greater than |maxSeconds|, as milliseconds; returns false when
// |text| is not one.
[[nodiscard]] bool ParseSeconds(std::string_view text, uint64_t maxSeconds, uint64_t* milliseconds);

}  // namespace sim
