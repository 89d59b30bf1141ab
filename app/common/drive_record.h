// The drive record: 1232 bytes, little-endian integers, 32-bit floats,
// NUL-terminated strings. One layout serves three uses: a record of the drive
// profile file veltr.dat, the program's current drive record CurrentDrive, and
// the configuration dump config.bin. Offsets are part of those file formats;
// bytes no field names stay zero.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace veltr {

static_assert(std::endian::native == std::endian::little, "the drive record is little-endian");

inline constexpr size_t kDriveRecordSize = 1232;
inline constexpr size_t kUsageLimitCount = 5;
inline constexpr size_t kErrorRateLimitCount = 4;
inline constexpr size_t kLogSectionCount = 10;
inline constexpr size_t kFirstCounterBlock = 7;
inline constexpr size_t kSecondCounterBlock = 8;
inline constexpr size_t kHostDescriptionSize = 885;

// A drive's address on the host: host adapter (port), target id and LUN.
struct DriveAddress {
  uint8_t Port = 0;
  uint8_t Target = 0;
  uint8_t Lun = 0;

  friend bool operator==(const DriveAddress&, const DriveAddress&) = default;
};

// "P:T:L", as the program shows and takes an address.
[[nodiscard]] inline std::string AddressText(const DriveAddress& address) {
  return std::to_string(address.Port) + ":" + std::to_string(address.Target) + ":" +
         std::to_string(address.Lun);
}

#pragma pack(push, 1)
struct DriveRecord {
  uint8_t Reserved0[8];                         // 0
  uint32_t UsageLimits[kUsageLimitCount];       // 8: per tape type 1..5; 0 hides the row
  uint32_t BlockWatchSeconds;                   // 28: watchdog allowance per block command
  uint8_t Reserved32[16];                       // 32
  float ErrorRateLimit[kErrorRateLimitCount];   // 48: by medium generation 1..4
  int32_t GenerationIndex;                      // 64: 2..5 once a drive is chosen
  uint8_t Reserved68[4];                        // 68
  int32_t ExerciseBufferKiB;                    // 72: KiB per buffer exercise pass
  int32_t RequiredDataMB;                       // 76: named in the read check's prompt
  int32_t TestDataMB;                           // 80: MiB per media test pass
  int32_t TestBlockSize;                        // 84: bytes per written block
  int32_t CommandTimeout;                       // 88: seconds for tape motion; 0 is 30 s
  int16_t DdsGenerationCode;                    // 92: 1..4
  uint8_t DiagnosticByte;                       // 94: byte 4 of diagnostic page 4B
  uint8_t DriveValid;                           // 95: a drive has been chosen and captured
  uint8_t HasSerialNumber;                      // 96
  uint8_t CountersByDiagnostic;                 // 97
  uint8_t CountersByBuffer;                     // 98
  uint8_t LogSections[kLogSectionCount];        // 99..108: drive log file sections
  char ProfileVendor[9];                        // 109: profile key prefixes
  char ProfileProduct[17];                      // 118
  char ProfileCode[11];                         // 135
  uint8_t Reserved146[2];                       // 146
  int32_t DrivePort;                            // 148: address of the chosen drive
  int32_t DriveTarget;                          // 152
  int32_t DriveLun;                             // 156
  int32_t UsageCounters1[kFirstCounterBlock];   // 160: -1 when unknown
  uint8_t Reserved188[50];                      // 188
  char DriveVendor[9];                          // 238: INQUIRY vendor
  char DriveProduct[17];                        // 247: INQUIRY product
  char ProductCode[11];                         // 264: vital product data page C0
  char DriveRevision[9];                        // 275: INQUIRY revision
  char ServoRevision[8];                        // 284: page C1, or "No Servo"
  char SerialNumber[11];                        // 292
  char HostDescription[kHostDescriptionSize];   // 303..1187: host texts
  int32_t UsageCounters2[kSecondCounterBlock];  // 1188: -1 when unknown
  float ReadErrorRate;                          // 1220
  float WriteErrorRate;                         // 1224
  int32_t MediumGeneration;                     // 1228: 1..4 from the tape's density code
};
#pragma pack(pop)

static_assert(sizeof(DriveRecord) == kDriveRecordSize);
static_assert(offsetof(DriveRecord, UsageLimits) == 8);
static_assert(offsetof(DriveRecord, BlockWatchSeconds) == 28);
static_assert(offsetof(DriveRecord, ErrorRateLimit) == 48);
static_assert(offsetof(DriveRecord, GenerationIndex) == 64);
static_assert(offsetof(DriveRecord, ExerciseBufferKiB) == 72);
static_assert(offsetof(DriveRecord, RequiredDataMB) == 76);
static_assert(offsetof(DriveRecord, TestDataMB) == 80);
static_assert(offsetof(DriveRecord, TestBlockSize) == 84);
static_assert(offsetof(DriveRecord, CommandTimeout) == 88);
static_assert(offsetof(DriveRecord, DdsGenerationCode) == 92);
static_assert(offsetof(DriveRecord, DiagnosticByte) == 94);
static_assert(offsetof(DriveRecord, DriveValid) == 95);
static_assert(offsetof(DriveRecord, HasSerialNumber) == 96);
static_assert(offsetof(DriveRecord, CountersByDiagnostic) == 97);
static_assert(offsetof(DriveRecord, CountersByBuffer) == 98);
static_assert(offsetof(DriveRecord, LogSections) == 99);
static_assert(offsetof(DriveRecord, ProfileVendor) == 109);
static_assert(offsetof(DriveRecord, ProfileProduct) == 118);
static_assert(offsetof(DriveRecord, ProfileCode) == 135);
static_assert(offsetof(DriveRecord, DrivePort) == 148);
static_assert(offsetof(DriveRecord, DriveTarget) == 152);
static_assert(offsetof(DriveRecord, DriveLun) == 156);
static_assert(offsetof(DriveRecord, UsageCounters1) == 160);
static_assert(offsetof(DriveRecord, DriveVendor) == 238);
static_assert(offsetof(DriveRecord, DriveProduct) == 247);
static_assert(offsetof(DriveRecord, ProductCode) == 264);
static_assert(offsetof(DriveRecord, DriveRevision) == 275);
static_assert(offsetof(DriveRecord, ServoRevision) == 284);
static_assert(offsetof(DriveRecord, SerialNumber) == 292);
static_assert(offsetof(DriveRecord, HostDescription) == 303);
static_assert(offsetof(DriveRecord, UsageCounters2) == 1188);
static_assert(offsetof(DriveRecord, ReadErrorRate) == 1220);
static_assert(offsetof(DriveRecord, WriteErrorRate) == 1224);
static_assert(offsetof(DriveRecord, MediumGeneration) == 1228);

// Returns the address of the drive in |drive| (DrivePort, DriveTarget,
// DriveLun), each kept to 8 bits as a request block holds it.
[[nodiscard]] inline DriveAddress AddressOf(const DriveRecord& drive) {
  return DriveAddress{static_cast<uint8_t>(drive.DrivePort & 0xFF),
                      static_cast<uint8_t>(drive.DriveTarget & 0xFF),
                      static_cast<uint8_t>(drive.DriveLun & 0xFF)};
}

// Returns the text of a record field: its bytes up to the first NUL, or all
// of them when the field is full (ServoRevision may hold "No Servo" in all 8
// bytes). Never reads past the field.
template <size_t N>
[[nodiscard]] std::string_view FieldText(const char (&field)[N]) {
  return std::string_view(field, strnlen(field, N));
}

// The text of a field of an INQUIRY answer or the record without the blanks
// that pad it on the right.
[[nodiscard]] inline std::string UnpaddedText(std::string_view text) {
  const size_t end = text.find_last_not_of(' ');
  return std::string(text.substr(0, end == std::string_view::npos ? 0 : end + 1));
}
template <size_t N>
[[nodiscard]] std::string FieldString(const char (&field)[N]) {
  return UnpaddedText(FieldText(field));
}
template <size_t N>
[[nodiscard]] std::string FieldString(const std::array<char, N>& field) {
  return UnpaddedText(std::string_view(field.data(), strnlen(field.data(), N)));
}

// Copies |text| into |field|, cut to N - 1 characters, and fills the rest of
// the field with NULs, so the field always ends in a NUL.
template <size_t N>
void SetFieldText(char (&field)[N], std::string_view text) {
  static_assert(N > 0);
  const size_t length = std::min(text.size(), N - 1);
  if (length > 0) std::memcpy(field, text.data(), length);
  std::memset(field + length, 0, N - length);
}

}  // namespace veltr
