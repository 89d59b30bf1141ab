#include "app/support/log_page_decoder.h"

#include <algorithm>

#include "app/scsi/byte_order.h"
#include "app/scsi/tape_decoders.h"

namespace veltr {
namespace {

constexpr size_t kPageLengthByte = 2;
constexpr size_t kPageLengthWidth = 2;
// The two high bits of byte 0 are not part of the page code: 0xAE and 0x2E both give page 2Eh.
constexpr uint8_t kPageCodeMask = 0x3F;
// Eight bytes are what the uint64_t of ParameterNumber can hold.
constexpr size_t kMaxNumberBytes = 8;
constexpr uint8_t kFlagBit = 0x01;
constexpr char kFirstPrintable = 0x20;
constexpr char kLastPrintable = 0x7E;

// Names and severities as the SCSI stream commands give them (the severity
// letter of each flag for a tape drive: I, W or C); meanings in plain words.
constexpr TapeAlertFlagInfo kTapeAlertFlags[kTapeAlertFlagCount] = {
    {0x01, TapeAlertSeverity::kWarning, "Read warning",
     "The drive has trouble reading the tape. No data is lost yet, but reading is slower."},
    {0x02, TapeAlertSeverity::kWarning, "Write warning",
     "The drive has trouble writing the tape. No data is lost yet, but the tape holds less."},
    {0x03, TapeAlertSeverity::kWarning, "Hard error",
     "A read or write failed and the operation was stopped. Another flag usually tells why."},
    {0x04, TapeAlertSeverity::kCritical, "Media",
     "The tape is damaged or worn and its data is at risk. Copy what it holds to a new tape "
     "and stop using it."},
    {0x05, TapeAlertSeverity::kCritical, "Read failure",
     "The drive cannot read the tape: either the tape is bad or the drive needs service."},
    {0x06, TapeAlertSeverity::kCritical, "Write failure",
     "The drive cannot write the tape: either the tape is bad or the drive needs service."},
    {0x07, TapeAlertSeverity::kWarning, "Media life",
     "The tape has reached the end of its rated life. Replace it."},
    {0x08, TapeAlertSeverity::kWarning, "Not data grade",
     "The tape is not certified for data. Use a data-grade cartridge instead."},
    {0x09, TapeAlertSeverity::kCritical, "Write protect",
     "A write was asked of a write-protected tape."},
    {0x0A, TapeAlertSeverity::kInformation, "No removal",
     "The tape cannot be ejected because the host has locked it in the drive."},
    {0x0B, TapeAlertSeverity::kInformation, "Cleaning media",
     "A cleaning cartridge is in the drive; it holds no data."},
    {0x0C, TapeAlertSeverity::kInformation, "Unsupported format",
     "The tape is in a format this drive does not support, or is of another generation."},
    {0x0D, TapeAlertSeverity::kCritical, "Recoverable mechanical cartridge failure",
     "A mechanical fault of the cartridge was overcome; the tape was ejected. Copy its data "
     "and discard it."},
    {0x0E, TapeAlertSeverity::kCritical, "Unrecoverable mechanical cartridge failure",
     "The cartridge has a mechanical fault the drive cannot overcome. Do not put it in again; "
     "the drive may need service."},
    {0x0F, TapeAlertSeverity::kWarning, "Memory chip in cartridge failure",
     "The memory chip of the cartridge failed, which slows the tape down. Copy its data and "
     "discard it."},
    {0x10, TapeAlertSeverity::kCritical, "Forced eject",
     "The tape was ejected by hand while the drive was using it."},
    {0x11, TapeAlertSeverity::kWarning, "Read only format",
     "The tape is of a format this drive can read but not write."},
    {0x12, TapeAlertSeverity::kWarning, "Tape directory corrupted on load",
     "The directory kept on the tape was found damaged at load; searching will be slow until "
     "all data has been read once."},
    {0x13, TapeAlertSeverity::kInformation, "Nearing media life",
     "The tape is near the end of its rated life. Plan to replace it."},
    {0x14, TapeAlertSeverity::kCritical, "Clean now",
     "The drive's heads need cleaning now. Run a cleaning cartridge."},
    {0x15, TapeAlertSeverity::kWarning, "Clean periodic",
     "The drive is due for its routine cleaning. Run a cleaning cartridge soon."},
    {0x16, TapeAlertSeverity::kCritical, "Expired cleaning media",
     "The cleaning cartridge is used up and did not clean. Use a new one."},
    {0x17, TapeAlertSeverity::kCritical, "Invalid cleaning tape",
     "The cartridge the drive was given for cleaning is not a cleaning cartridge."},
    {0x18, TapeAlertSeverity::kWarning, "Retension requested",
     "The drive asks for the tape to be retensioned (wound to its end and back)."},
    {0x19, TapeAlertSeverity::kWarning, "Dual-port interface error",
     "One of the drive's interface ports failed; the other may still work."},
    {0x1A, TapeAlertSeverity::kWarning, "Cooling fan failure",
     "A cooling fan of the drive has failed."},
    {0x1B, TapeAlertSeverity::kWarning, "Power supply failure",
     "A power supply of the drive has failed."},
    {0x1C, TapeAlertSeverity::kWarning, "Power consumption",
     "The drive draws more power than it should and may be about to fail."},
    {0x1D, TapeAlertSeverity::kWarning, "Drive maintenance",
     "The drive is due for preventive maintenance."},
    {0x1E, TapeAlertSeverity::kCritical, "Hardware A",
     "The drive has a hardware fault that needs a reset: switch it off and on, then retry. "
     "A failed self test also sets it."},
    {0x1F, TapeAlertSeverity::kCritical, "Hardware B",
     "The drive found a hardware fault in its own tests. It needs service if switching it off "
     "and on does not help."},
    {0x20, TapeAlertSeverity::kWarning, "Interface",
     "The drive found a fault on its host interface: check cables and "
     "terminators."},
    {0x21, TapeAlertSeverity::kCritical, "Eject media",
     "The current operation failed; eject the tape and load it again."},
    {0x22, TapeAlertSeverity::kWarning, "Download fail",
     "A firmware download failed. Check that the image is meant for this drive and try again."},
    {0x23, TapeAlertSeverity::kWarning, "Drive humidity",
     "The drive is outside its humidity range."},
    {0x24, TapeAlertSeverity::kWarning, "Drive temperature",
     "The drive is outside its temperature range."},
    {0x25, TapeAlertSeverity::kWarning, "Drive voltage",
     "The drive's supply voltage is outside its range."},
    {0x26, TapeAlertSeverity::kCritical, "Predictive failure",
     "The drive predicts a hardware failure of its own soon."},
    {0x27, TapeAlertSeverity::kWarning, "Diagnostics required",
     "The drive may have a fault; its diagnostics should be run to tell."},
    {0x28, TapeAlertSeverity::kCritical, "Obsolete (loader hardware A)",
     "Once a changer flag: the changer had trouble talking to the drive. Unused by drives."},
    {0x29, TapeAlertSeverity::kCritical, "Obsolete (loader stray tape)",
     "Once a changer flag: a tape was left in the drive after an error. Unused by drives."},
    {0x2A, TapeAlertSeverity::kWarning, "Obsolete (loader hardware B)",
     "Once a changer flag: the loader mechanism had a fault. Unused by drives."},
    {0x2B, TapeAlertSeverity::kCritical, "Obsolete (loader door)",
     "Once a changer flag: the loader door was open. Unused by drives."},
    {0x2C, TapeAlertSeverity::kCritical, "Obsolete (loader hardware C)",
     "Once a changer flag: the loader had a fault not of its mechanism. Unused by drives."},
    {0x2D, TapeAlertSeverity::kCritical, "Obsolete (loader magazine)",
     "Once a changer flag: the loader's magazine was missing. Unused by drives."},
    {0x2E, TapeAlertSeverity::kWarning, "Obsolete (loader predictive failure)",
     "Once a changer flag: the loader predicted its own failure. Unused by drives."},
    {0x2F, TapeAlertSeverity::kWarning, "External data encryption control - communication failure",
     "The drive could not reach the device that manages its encryption keys."},
    {0x30, TapeAlertSeverity::kWarning,
     "External data encryption control - key manager returned an error",
     "The device that manages the drive's encryption keys refused a request."},
    {0x31, TapeAlertSeverity::kInformation, "Diminished native capacity",
     "The tape holds less than its native capacity, for example after being reformatted."},
    {0x32, TapeAlertSeverity::kWarning, "Lost statistics",
     "The tape's usage statistics were lost at some time, for example when the drive lost "
     "power with the tape in it."},
    {0x33, TapeAlertSeverity::kWarning, "Tape directory invalid at unload",
     "The tape's directory could not be updated at unload; searching will be slow until all "
     "data has been read once."},
    {0x34, TapeAlertSeverity::kCritical, "Tape system area write failure",
     "The tape's system area could not be written at unload. Copy its data and discard it."},
    {0x35, TapeAlertSeverity::kCritical, "Tape system area read failure",
     "The tape's system area could not be read at load. Copy its data and discard it."},
    {0x36, TapeAlertSeverity::kCritical, "No start of data",
     "The start of the recorded data could not be found on the tape."},
    {0x37, TapeAlertSeverity::kCritical, "Loading failure",
     "The tape could not be loaded or threaded."},
    {0x38, TapeAlertSeverity::kCritical, "Unrecoverable unload failure",
     "The tape could not be unloaded; it may need to be taken out by a technician."},
    {0x39, TapeAlertSeverity::kCritical, "Automation interface failure",
     "The interface between the drive and the library it sits in failed."},
    {0x3A, TapeAlertSeverity::kWarning, "Firmware failure",
     "The drive's firmware failed; the drive reset itself."},
    {0x3B, TapeAlertSeverity::kWarning, "WORM medium - integrity check failed",
     "A write-once tape failed its integrity check: it may have been tampered with."},
    {0x3C, TapeAlertSeverity::kWarning, "WORM medium - overwrite attempted",
     "A write that would overwrite data on a write-once tape was refused."},
    {0x3D, TapeAlertSeverity::kInformation, "Reserved",
     "Not defined by the standard; a drive should not set it."},
    {0x3E, TapeAlertSeverity::kInformation, "Reserved",
     "Not defined by the standard; a drive should not set it."},
    {0x3F, TapeAlertSeverity::kInformation, "Reserved",
     "Not defined by the standard; a drive should not set it."},
    {0x40, TapeAlertSeverity::kInformation, "Reserved",
     "Not defined by the standard; a drive should not set it."},
};

}  // namespace

// Walks the parameters up to the nearer of block end and page end. Take a 20-byte block whose
// length field says 24: the page would end at 28, so end is 20 and MissingBytes 8. A parameter at
// 4 with length 4 fills bytes 4 to 11; the next, at 12 with length 8, has its value at 16 and gets
// 4 of its 8 bytes. It is kept but not Complete, and LooseBytes is 0.
DecodedLogPage DecodeLogPage(std::span<const uint8_t> block) {
  DecodedLogPage page;
  // Without a full header there is no length to go by, so the whole block counts as loose. One
  // byte is enough to give the page code; an empty block leaves it 0.
  if (block.size() < kLogPageHeaderLength) {
    if (!block.empty()) page.PageCode = block[0] & kPageCodeMask;
    page.LooseBytes = block.size();
    return page;
  }
  page.HeaderComplete = true;
  page.PageCode = block[0] & kPageCodeMask;
  page.PageLength = static_cast<uint16_t>(GetBigEndian(block, kPageLengthByte, kPageLengthWidth));
  // The sum is formed in size_t, so a PageLength near 65535 does not wrap around.
  const size_t pageEnd = kLogPageHeaderLength + page.PageLength;
  // Bytes of the block after the page's end are left out, so the zeros that fill up a fixed-length
  // block are not taken for parameters.
  const size_t end = std::min(block.size(), pageEnd);
  page.MissingBytes = pageEnd - end;
  size_t at = kLogPageHeaderLength;
  // The unsigned difference cannot go below zero: end is at least the header length at the start,
  // and each pass leaves at no greater than end. Each pass also moves on by at least a parameter
  // header, so the loop ends even when all lengths are 0.
  while (end - at >= kLogParameterHeaderLength) {
    LogParameterEntry& parameter = page.Parameters.emplace_back();
    parameter.Offset = at;
    parameter.Code = static_cast<uint16_t>(GetBigEndian(block, at, 2));
    parameter.Control = block[at + 2];
    parameter.Length = block[at + 3];
    const size_t value = at + kLogParameterHeaderLength;
    // The length byte may claim more than is there; the value is cut at end, and Complete() then
    // reports false because Length keeps the claimed count.
    const size_t held = std::min<size_t>(parameter.Length, end - value);
    parameter.Value.assign(block.begin() + static_cast<std::ptrdiff_t>(value),
                           block.begin() + static_cast<std::ptrdiff_t>(value + held));
    // Advancing by the bytes held, not by Length, puts a cut parameter's successor exactly at end,
    // which stops the loop.
    at = value + held;
  }
  // What remains is shorter than a parameter header, or 0 when the last parameter ended at end.
  page.LooseBytes = end - at;
  return page;
}

// Unlike ParameterNumber, this accepts a value that was cut short and gives the text that is
// there. An ASCII parameter with no bytes gives an empty string, while nullopt means that it is
// not ASCII.
std::optional<std::string> ParameterText(const LogParameterEntry& parameter) {
  if (!parameter.Ascii()) return std::nullopt;
  std::string text;
  for (const uint8_t byte : parameter.Value) {
    const char c = static_cast<char>(byte);
    if (c == '\0') break;
    // Bytes from 0x80 up become '.' whether char is signed or not: as negative numbers they fall
    // below the first bound, as positive ones they lie above the last.
    text += c >= kFirstPrintable && c <= kLastPrintable ? c : '.';
  }
  // Blanks are dropped after the loop, so those in front of a NUL go as well: "LTO  " followed by
  // NUL gives "LTO".
  while (!text.empty() && text.back() == ' ')
    text.pop_back();
  return text;
}

// A value that was cut short is refused, because without its low bytes it would read as a
// different, smaller number: 01 2C is 300, but 01 alone would be 1.
std::optional<uint64_t> ParameterNumber(const LogParameterEntry& parameter) {
  if (parameter.Ascii() || !parameter.Complete() || parameter.Value.empty() ||
      parameter.Value.size() > kMaxNumberBytes) {
    return std::nullopt;
  }
  uint64_t number = 0;
  // The first byte is the most significant: 01 2C gives 1 * 256 + 44 = 300.
  for (const uint8_t byte : parameter.Value)
    number = (number << 8) | byte;
  return number;
}

std::span<const TapeAlertFlagInfo, kTapeAlertFlagCount> TapeAlertFlagTable() {
  return kTapeAlertFlags;
}

const char* SeverityName(TapeAlertSeverity severity) {
  switch (severity) {
    case TapeAlertSeverity::kInformation:
      return "information";
    case TapeAlertSeverity::kWarning:
      return "warning";
    case TapeAlertSeverity::kCritical:
      return "critical";
  }
  return "information";
}

// Looks the flag up by position, so the table must stay in order without gaps: flag 14h (20) is
// entry 19, "Clean now". An entry added or moved out of turn would give other flags the wrong
// name.
const TapeAlertFlagInfo* FindTapeAlertFlag(uint16_t flag) {
  // Flag 0 has to be refused before the subtraction, which would otherwise point in front of the
  // table.
  if (flag < 1 || flag > kTapeAlertFlagCount) return nullptr;
  return &kTapeAlertFlags[flag - 1];
}

// Sorts the flags into set, clear and not held. The page code is not checked, so the caller has to
// pass a TapeAlert page; parameters of another page with codes 1 to 64 would be read as flags.
TapeAlertReading ReadTapeAlertFlags(const DecodedLogPage& page) {
  TapeAlertReading reading;
  // Indexed by the flag number itself, hence one more element than there are flags; element 0
  // stays unused.
  std::vector<bool> seen(kTapeAlertFlagCount + 1, false);
  for (const LogParameterEntry& parameter : page.Parameters) {
    // The range check comes first because it guards the index into seen. Of several parameters
    // with the same code the first complete one counts; one that was cut short is not marked as
    // seen, so a later complete one can still supply the flag.
    if (FindTapeAlertFlag(parameter.Code) == nullptr || !parameter.Complete() ||
        parameter.Value.empty() || seen[parameter.Code]) {
      continue;
    }
    seen[parameter.Code] = true;
    // Just bit 0 of the first value byte decides; other bits and further bytes are ignored.
    if ((parameter.Value[0] & kFlagBit) != 0) {
      reading.Active.push_back(static_cast<uint8_t>(parameter.Code));
    }
  }
  // A flag that was held but clear appears in neither list, so a caller can tell "not set" from
  // "not known".
  for (int flag = 1; flag <= kTapeAlertFlagCount; ++flag) {
    if (!seen[static_cast<size_t>(flag)]) reading.NotInFile.push_back(static_cast<uint8_t>(flag));
  }
  return reading;
}

}  // namespace veltr
