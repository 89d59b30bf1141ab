// Pure decoders of what a drive returns: log parameters, the text of the
// vendor's vital product data pages, the serial number, and the error rate of
// a pass. Each reads only inside the bytes it is given and inside the length
// fields of the data itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace veltr {

// Log pages: a 4-byte header with the page length in bytes 2-3, then
// parameters of a 2-byte code, a control byte, a length byte and that many
// value bytes.
inline constexpr size_t kLogPageHeaderLength = 4;
inline constexpr size_t kLogParameterHeaderLength = 4;

// Returns the value of the first parameter with |code| in the log page
// |page|: its value bytes as a big-endian number, of which the low-order 4
// bytes are kept when it has more. Only parameters that lie wholly inside
// both |page| and the page's own length are read; the walk stops at the
// first one that does not. nullopt when there is no such parameter.
[[nodiscard]] std::optional<uint32_t> FindLogParameter(std::span<const uint8_t> page,
                                                       uint16_t code);

// Vital product data pages: byte 1 is the page code, bytes 2-3 the length of
// what follows the 4-byte header.
inline constexpr size_t kVpdHeaderLength = 4;

// Returns the text of the vendor page |page| that follows the first "=" at
// or after byte |searchFrom|: the characters from two bytes after it (after
// "= "), at most |maxLength|, stopping at a NUL. Only bytes inside |page|
// and inside the page's own length are read. nullopt when |page| is not the
// page |pageCode| or holds no "=" there; an empty text when the "=" ends the
// page.
[[nodiscard]] std::optional<std::string> VpdTextAfterEquals(std::span<const uint8_t> page,
                                                            uint8_t pageCode, size_t searchFrom,
                                                            size_t maxLength);

// Where the serial number lies in the drive's vendor buffer 1.
enum class SerialLocation : uint8_t {
  kShort,  // 7 bytes at offset 184h
  kLong,   // 10 bytes at offset 1D1h, for product code "0x00030007"
};

// The product code whose drives keep the serial number at the long location.
inline constexpr char kLongSerialProductCode[] = "0x00030007";
inline constexpr size_t kSerialNumberLength = 10;

// Returns the location of the serial number for a drive whose product code
// is the NUL-terminated text in |productCode| (read no further than its size).
[[nodiscard]] SerialLocation SerialLocationFor(std::span<const char> productCode);

// Returns the serial number (at most 10 characters, cut at a NUL) built from
// |answer|, the bytes READ BUFFER returned from |location|. The short
// location gives "xxx" and its 7 bytes when byte 6 is a decimal digit, else
// "xxxx" and its first 6 bytes; nullopt when any of its first 6 bytes is FFh
// (no serial number stored) or |answer| is shorter than the location.
[[nodiscard]] std::optional<std::string> SerialNumberFrom(std::span<const uint8_t> answer,
                                                          SerialLocation location);

// The error rate of a pass, from the drive's error counter log page and the
// density code of its mode data.
struct ErrorRateReading {
  float Rate = 0.0F;
  int32_t MediumGeneration = 0;  // 1 to 4
};

// Density codes of DDS generations 1 to 3; any other code counts as 4.
inline constexpr uint8_t kDensityDds1 = 0x13;
inline constexpr uint8_t kDensityDds2 = 0x24;
inline constexpr uint8_t kDensityDds3 = 0x25;

// Returns the DDS generation (1 to 4) of a tape with |densityCode|.
[[nodiscard]] int32_t MediumGenerationOf(uint8_t densityCode);

// Returns the rate and generation from |counters| (the LOG SENSE answer of
// page 34h or 35h: three 32-bit counters P1, P2, P3 at offsets 8, 16, 24) and
// |modeData| (MODE SENSE of page 0: the density code at byte 4). With K =
// 128 for generations 1-2 and 192 for 3-4, Q2 = P2 / (K P1) and Q3 = P3 /
// (K P1) in 32-bit floating point; the rate is Q2 when Q2 > Q3, else Q3 (so
// a rate of 0/0 is not a number). nullopt when either answer is too short to
// hold its fields.
[[nodiscard]] std::optional<ErrorRateReading> DecodeErrorRate(std::span<const uint8_t> counters,
                                                              std::span<const uint8_t> modeData);

}  // namespace veltr
