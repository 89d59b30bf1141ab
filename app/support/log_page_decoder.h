// Decoding the LOG SENSE pages of a tape log file without a drive: the page
// header, every parameter as far as the block holds it, and the TapeAlert
// flags of page 2Eh by their standard names. Reads only inside the bytes it
// is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace veltr {

// One log parameter: a 2-byte code, a control byte, a length byte and that
// many value bytes.
struct LogParameterEntry {
  uint16_t Code = 0;
  uint8_t Control = 0;
  uint8_t Length = 0;          // the parameter's length byte
  size_t Offset = 0;           // of its header, from the start of the page
  std::vector<uint8_t> Value;  // the value bytes the block holds

  // Whether the block holds all of its value.
  [[nodiscard]] bool Complete() const { return Value.size() == Length; }
  // Whether the control byte's format bits (1-0) say ASCII (01b).
  [[nodiscard]] bool Ascii() const { return (Control & 0x03) == 0x01; }
};

struct DecodedLogPage {
  bool HeaderComplete = false;  // the block holds the 4 header bytes
  uint8_t PageCode = 0;         // bits 5-0 of byte 0
  uint16_t PageLength = 0;      // bytes 2-3: bytes of parameters after the header
  std::vector<LogParameterEntry> Parameters;
  // Bytes of the page (by its length field) the block does not hold.
  size_t MissingBytes = 0;
  // Bytes at the end of what the block holds of the page that are too few
  // for a parameter header.
  size_t LooseBytes = 0;
};

// Decodes the log page at the start of |block|. Parameters are read up to the
// end of the block or of the page, whichever comes first; the last one may
// be cut short (see LogParameterEntry::Complete).
[[nodiscard]] DecodedLogPage DecodeLogPage(std::span<const uint8_t> block);

// The value of |parameter| in words: its text for an ASCII parameter (up to
// the first NUL, blanks at the end left out, other bytes outside printable
// ASCII as '.'); for a binary one of 1 to 8 complete bytes, its big-endian
// number; else nullopt (show its bytes).
[[nodiscard]] std::optional<std::string> ParameterText(const LogParameterEntry& parameter);
[[nodiscard]] std::optional<uint64_t> ParameterNumber(const LogParameterEntry& parameter);

// ---- TapeAlert ----

inline constexpr uint8_t kTapeAlertPageCode = 0x2E;
inline constexpr int kTapeAlertFlagCount = 64;

// The standard severity of a TapeAlert flag: information (nothing to do),
// warning (act soon: the drive works, its data is not yet at risk) or
// critical (act now: an operation failed or data is at risk).
enum class TapeAlertSeverity : uint8_t { kInformation, kWarning, kCritical };

// "information", "warning" or "critical".
[[nodiscard]] const char* SeverityName(TapeAlertSeverity severity);

// A TapeAlert flag of the SCSI stream commands: its number (the parameter
// code, 01h to 40h), its standard severity for a tape drive, its standard
// name and what it means in plain words.
struct TapeAlertFlagInfo {
  uint8_t Flag;
  TapeAlertSeverity Severity;
  const char* Name;
  const char* Meaning;
};

// The 64 flags in order.
[[nodiscard]] std::span<const TapeAlertFlagInfo, kTapeAlertFlagCount> TapeAlertFlagTable();
// Flag |flag| (1 to 64); null for any other number.
[[nodiscard]] const TapeAlertFlagInfo* FindTapeAlertFlag(uint16_t flag);

struct TapeAlertReading {
  std::vector<uint8_t> Active;     // flags whose bit 0 is set, in page order
  std::vector<uint8_t> NotInFile;  // flags 1 to 64 the page held no complete value for
};

// The flags of a decoded TapeAlert page.
[[nodiscard]] TapeAlertReading ReadTapeAlertFlags(const DecodedLogPage& page);

}  // namespace veltr
