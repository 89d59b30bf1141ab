// The XR DDS drive's identity, mode and log pages: INQUIRY with its vital
// product data, MODE SENSE / MODE SELECT (block descriptor and the data
// compression page) and LOG SENSE / LOG SELECT.
#include <algorithm>
#include <cmath>
#include <string_view>

#include "sim/basic_device.h"
#include "sim/cdb.h"
#include "sim/xr_dds_drive.h"
#include "sim/xr_dds_internal.h"

namespace sim {
namespace {

using namespace xr_internal;

// ---- INQUIRY ----

constexpr uint8_t kEvpdBit = 0x01;
constexpr uint8_t kCmdDtBit = 0x02;
constexpr size_t kInquiryPageByte = 2;
constexpr size_t kInquiryAllocationByte = 3;  // 16 bits
constexpr size_t kStandardInquiryFullLength = 96;
constexpr size_t kInquiryFlagsByte7 = 7;
constexpr uint8_t kSynchronousBit = 0x10;
constexpr size_t kInquiryVendorSpecificOffset = 36;
constexpr size_t kInquiryVendorSpecificLength = 20;
constexpr size_t kAdditionalLengthByte = 4;

// Vital product data pages.
constexpr uint8_t kVpdSupportedPages = 0x00;
constexpr uint8_t kVpdUnitSerial = 0x80;
constexpr uint8_t kVpdProductCode = 0xC0;
constexpr uint8_t kVpdServoRevision = 0xC1;
constexpr size_t kVpdHeaderLength = 4;
// Page C0: a description, then "Product Code = <code>" whose "=" falls on
// byte 73; 94 bytes in all.
constexpr size_t kProductCodePageLength = 94;
// The description fills bytes 4 to 59, and "=" is character 13 of the label, so it lands on byte
// 60 + 13 = 73.
constexpr size_t kProductCodeLabelOffset = 60;
constexpr std::string_view kProductCodeLabel = "Product Code = ";
// Page C1: "Servo = <revision>" with "=" on byte 10; 25 bytes in all.
constexpr size_t kServoPageLength = 25;
// "=" is character 6 of this label, which starts after the 4-byte header, hence byte 10.
constexpr std::string_view kServoLabel = "Servo = ";

// ---- MODE SENSE / MODE SELECT ----

constexpr uint8_t kDisableBlockDescriptorsBit = 0x08;
constexpr uint8_t kPageControlShift = 6;
constexpr uint8_t kPageCodeMask = 0x3F;
constexpr uint8_t kPageFormatBit = 0x10;
constexpr uint8_t kSavePagesBit = 0x01;
constexpr size_t kModeAllocationByte = 4;
constexpr size_t kModeHeaderLength = 4;
constexpr size_t kBlockDescriptorLength = 8;
constexpr uint8_t kWriteProtectBit = 0x80;
constexpr uint8_t kBufferedModeShift = 4;
constexpr uint8_t kBufferedModeMask = 0x70;
constexpr uint8_t kSpeedMask = 0x0F;
constexpr uint8_t kPageSavableBit = 0x80;
constexpr uint8_t kModePageNone = 0x00;
constexpr uint8_t kModePageCompression = 0x0F;
constexpr uint8_t kModePageAll = 0x3F;
constexpr size_t kCompressionPageLength = 16;  // 2-byte header and 0Eh bytes
constexpr uint8_t kDceBit = 0x80;              // byte 2
constexpr uint8_t kDccBit = 0x40;              // byte 2
constexpr uint8_t kDdeBit = 0x80;              // byte 3
constexpr uint32_t kDclzAlgorithm = 0x20;

// The order matters: the two top bits of CDB byte 2 are cast straight to this type, so each
// enumerator must keep its numeric value.
enum class PageControl : uint8_t { kCurrent, kChangeable, kDefault, kSaved };
// Cast from the same two bits as PageControl, so the order is fixed here too.
enum class LogPageControl : uint8_t {
  kThreshold,
  kCumulative,
  kDefaultThreshold,
  kDefaultCumulative,
};

// ---- LOG SENSE ----

constexpr uint8_t kParameterCodeResetBit = 0x02;  // LOG SELECT byte 1 (PCR)
constexpr uint8_t kPpcBit = 0x02;                 // LOG SENSE byte 1
constexpr uint8_t kSaveParametersBit = 0x01;
constexpr size_t kLogPointerByte = 5;
constexpr size_t kLogAllocationByte = 7;
constexpr size_t kLogHeaderLength = 4;
constexpr size_t kLogParameterHeaderLength = 4;
constexpr uint8_t kControlBinary = 0x00;
constexpr uint8_t kControlAscii = 0x01;  // format and linking: ASCII list
constexpr uint8_t kLogSupportedPages = 0x00;
constexpr uint8_t kLogWriteErrorCounters = 0x02;
constexpr uint8_t kLogReadErrorCounters = 0x03;
constexpr uint8_t kLogSequentialAccess = 0x0C;
constexpr uint8_t kLogTapeAlert = 0x2E;
constexpr uint8_t kLogUsage = 0x30;
constexpr uint8_t kLogErrorHistory = 0x32;
constexpr uint8_t kLogTapeLog = 0x33;
constexpr uint8_t kLogWriteErrors = 0x34;
constexpr uint8_t kLogReadErrors = 0x35;
constexpr uint8_t kLogEventTrace = 0x3A;
constexpr uint8_t kLogMechanism = 0x3B;
constexpr uint8_t kLogFirmware = 0x3C;
constexpr std::array<uint8_t, 13> kLogPages{kLogSupportedPages,    kLogWriteErrorCounters,
                                            kLogReadErrorCounters, kLogSequentialAccess,
                                            kLogTapeAlert,         kLogUsage,
                                            kLogErrorHistory,      kLogTapeLog,
                                            kLogWriteErrors,       kLogReadErrors,
                                            kLogEventTrace,        kLogMechanism,
                                            kLogFirmware};
constexpr uint16_t kTapeCounterParameter = 0x000D;
// Page 0Ch: the sequential-access device page's cleaning-required flag.
constexpr uint16_t kCleaningRequiredParameter = 0x0100;
constexpr double kPerMille = 1000.0;

// Writes the characters without a terminator or padding and doesn't grow |out|, so the caller must
// size the buffer first.
void PutText(std::vector<uint8_t>& out, size_t at, std::string_view text) {
  std::copy(text.begin(), text.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
}

// One log parameter.
struct LogParameter {
  uint16_t Code;
  uint8_t Control;
  std::vector<uint8_t> Value;
};

// Makes a 4-byte big-endian counter that sticks at its maximum instead of wrapping: 0x100000005 is
// sent as 0xFFFFFFFF, not as 5.
LogParameter Counter(uint16_t code, uint64_t value) {
  constexpr uint32_t kMax = 0xFFFFFFFF;
  std::vector<uint8_t> bytes(4);
  PutBe32(bytes, 0, static_cast<uint32_t>(std::min<uint64_t>(value, kMax)));
  return LogParameter{code, kControlBinary, std::move(bytes)};
}

// A counter of 8 bytes, for counts of bytes.
LogParameter WideCounter(uint16_t code, uint64_t value) {
  std::vector<uint8_t> bytes(8);
  PutBe32(bytes, 0, static_cast<uint32_t>(value >> 32));
  PutBe32(bytes, 4, static_cast<uint32_t>(value));
  return LogParameter{code, kControlBinary, std::move(bytes)};
}

// The text goes out unpadded. It must stay within 255 bytes, because EncodeLogPage stores its
// length in a single byte.
LogParameter Text(uint16_t code, std::string_view text) {
  return LogParameter{code, kControlAscii, std::vector<uint8_t>(text.begin(), text.end())};
}

// Lays out the 4-byte page header and then each parameter as code, control byte, length and value,
// in the order given. Five 4-byte counters make 5 * (4 + 4) = 40 bytes after the header.
std::vector<uint8_t> EncodeLogPage(uint8_t page, const std::vector<LogParameter>& parameters) {
  std::vector<uint8_t> data(kLogHeaderLength);
  data[0] = page;
  for (const LogParameter& parameter : parameters) {
    // An index rather than an iterator, since the resize below may move the storage.
    const size_t at = data.size();
    data.resize(at + kLogParameterHeaderLength + parameter.Value.size());
    PutBe16(data, at, parameter.Code);
    data[at + 2] = parameter.Control;
    data[at + 3] = static_cast<uint8_t>(parameter.Value.size());
    std::copy(parameter.Value.begin(), parameter.Value.end(),
              data.begin() + static_cast<std::ptrdiff_t>(at + kLogParameterHeaderLength));
  }
  // Filled in last, when the size is known; the page length leaves out the header itself.
  PutBe16(data, 2, static_cast<uint16_t>(data.size() - kLogHeaderLength));
  return data;
}

// Turns a fraction into a rounded whole number of thousandths: 0.75 becomes 750. Negative values
// become 0, but values above 1 aren't capped, so 1.2 gives 1200.
uint64_t PerMille(double value) {
  return static_cast<uint64_t>(std::llround(std::max(0.0, value) * kPerMille));
}

}  // namespace

// ---- INQUIRY ----

std::vector<uint8_t> XrDdsDrive::StandardInquiryData() const {
  const InquiryIdentity identity{kPeripheralSequential, true, vendor_, product_, CurrentRevision()};
  const auto first = BuildStandardInquiry(identity);
  std::vector<uint8_t> data(kStandardInquiryFullLength);
  std::copy(first.begin(), first.end(), data.begin());
  // This field counts the bytes that follow it, so 96 bytes in all give 91.
  data[kAdditionalLengthByte] = static_cast<uint8_t>(kStandardInquiryFullLength - 5);
  data[kInquiryFlagsByte7] = kSynchronousBit;
  // "BUILT " and a ten-character date take 16 of the 20 bytes; the rest stay zero. The cut below
  // keeps a longer date inside the field.
  const std::string build = "BUILT " + std::string(model_->BuildDate);
  PutText(data, kInquiryVendorSpecificOffset,
          std::string_view(build).substr(0, kInquiryVendorSpecificLength));
  return data;
}

// Answers with the standard data or, when EVPD is set, with one vital product data page. Each page
// case fills in the body, and the common code at the end completes the header.
void XrDdsDrive::Inquiry(Command& c) {
  const uint8_t flags = c.Cdb[1];
  const uint8_t page = c.Cdb[kInquiryPageByte];
  const uint16_t allocation = GetBe16(c.Cdb, kInquiryAllocationByte);
  if ((flags & kCmdDtBit) != 0) {
    FailInCdb(c, 1, 1);
    return;
  }
  if ((flags & kEvpdBit) == 0) {
    // A page code means something only with EVPD set, so a nonzero one without it is an error in
    // the CDB.
    if (page != 0) {
      FailInCdb(c, kInquiryPageByte);
      return;
    }
    ReturnDataIn(c.Request, StandardInquiryData(), allocation, c.Result);
    return;
  }
  std::vector<uint8_t> data;
  switch (page) {
    case kVpdSupportedPages:
      data = {kPeripheralSequential, kVpdSupportedPages, 0, 4, kVpdSupportedPages, kVpdUnitSerial,
              kVpdProductCode,       kVpdServoRevision};
      break;
    case kVpdUnitSerial:
      // The page is as long as the serial number: seven characters make 11 bytes with a page
      // length of 7.
      data.assign(kVpdHeaderLength + serial_.size(), 0);
      PutText(data, kVpdHeaderLength, serial_);
      break;
    case kVpdProductCode: {
      data.assign(kProductCodePageLength, 0);
      std::string description = vendor_ + " " + product_ + " FIRMWARE " + CurrentRevision() +
                                " DDS-" + std::to_string(model_->Generation);
      // Pads with blanks or cuts to exactly 56 characters, so the description ends right before
      // the label at byte 60 whatever the lengths of the names.
      description.resize(kProductCodeLabelOffset - kVpdHeaderLength, ' ');
      PutText(data, kVpdHeaderLength, description);
      PutText(data, kProductCodeLabelOffset, kProductCodeLabel);
      // The code starts at byte 75 and is cut to 10 characters, so it ends by byte 84, inside the
      // 94-byte page.
      PutText(data, kProductCodeLabelOffset + kProductCodeLabel.size(),
              std::string_view(productCode_).substr(0, kMaxProductCodeLength));
      break;
    }
    case kVpdServoRevision:
      data.assign(kServoPageLength, 0);
      PutText(data, kVpdHeaderLength, kServoLabel);
      // The revision starts at byte 12 and takes at most 7 bytes of the 25-byte page.
      PutText(data, kVpdHeaderLength + kServoLabel.size(),
              std::string_view(servoRevision_).substr(0, kMaxServoRevisionLength));
      break;
    default:
      FailInCdb(c, kInquiryPageByte);
      return;
  }
  data[0] = kPeripheralSequential;
  data[1] = page;
  // Computed from the full page before the allocation length comes into play, so it tells the host
  // the real size: 90 for page C0, 21 for page C1.
  data[3] = static_cast<uint8_t>(data.size() - kVpdHeaderLength);
  ReturnDataIn(c.Request, data, allocation, c.Result);
}

// ---- MODE SENSE / MODE SELECT ----

void XrDdsDrive::ModeSense(Command& c) {
  const bool noDescriptor = (c.Cdb[1] & kDisableBlockDescriptorsBit) != 0;
  const auto control = static_cast<PageControl>(c.Cdb[2] >> kPageControlShift);
  const uint8_t page = c.Cdb[2] & kPageCodeMask;
  bool withCompression = false;
  switch (page) {
    case kModePageNone:
      break;
    case kModePageCompression:
    // The compression page is the only mode page here, so asking for all pages gives the same
    // answer as asking for it by name.
    case kModePageAll:
      withCompression = true;
      break;
    default:
      FailInCdb(c, 2, 5);
      return;
  }
  bool current = false;
  bool changeable = false;
  switch (control) {
    // Nothing is kept as saved values, so this request fails for each page that passed the check
    // above.
    case PageControl::kSaved:
      Fail(c, SenseKey::kIllegalRequest, asc::kSavingParametersNotSupported);
      return;
    case PageControl::kCurrent:
      current = true;
      break;
    case PageControl::kChangeable:
      changeable = true;
      break;
    case PageControl::kDefault:
      break;
  }
  std::vector<uint8_t> data(kModeHeaderLength);
  // HasReadyTape comes first because |cartridge_| may be empty; a cartridge that isn't ready also
  // reports no write protection.
  const bool writeProtected = HasReadyTape() && cartridge_->Config.WriteProtected;
  const bool buffered = current ? bufferedMode_ : true;  // changeable, and on by default
  // Buffered mode alone gives 0x10; a write-protected tape makes it 0x90. Protection is a state of
  // the tape, so it shows only among the current values.
  data[2] = static_cast<uint8_t>((writeProtected && current ? kWriteProtectBit : 0) |
                                 (buffered ? 1 << kBufferedModeShift : 0));
  if (!noDescriptor) {
    data[3] = kBlockDescriptorLength;
    data.resize(data.size() + kBlockDescriptorLength, 0);
    // The block count and block length stay zero, the latter meaning variable-length blocks. The
    // density can't be changed, so it is 0 in the changeable mask.
    data[kModeHeaderLength] = changeable ? 0 : DensityCode();
  }
  if (withCompression) {
    const size_t at = data.size();
    data.resize(at + kCompressionPageLength, 0);
    data[at] = kModePageCompression;
    data[at + 1] = kCompressionPageLength - 2;
    if (changeable) {
      // In the changeable mask a set bit marks a field MODE SELECT may alter, and DCE is the only
      // one in this page.
      data[at + 2] = kDceBit;
    } else {
      // DCE drops out only for current values with compression off, which gives 0x40; current
      // values with it on and the defaults both give 0xC0.
      data[at + 2] = static_cast<uint8_t>((current && !compression_ ? 0 : kDceBit) | kDccBit);
      data[at + 3] = kDdeBit;
      PutBe32(data, at + 4, kDclzAlgorithm);
      PutBe32(data, at + 8, kDclzAlgorithm);
    }
  }
  // Set last, and without counting itself: header, descriptor and page make 4 + 8 + 16 = 28 bytes,
  // so 27 is stored.
  data[0] = static_cast<uint8_t>(data.size() - 1);
  ReturnDataIn(c.Request, data, c.Cdb[kModeAllocationByte], c.Result);
}

// Checks the whole parameter list before it stores anything, so a list that fails at any point
// leaves both settings as they were. Keep the assignments at the end when adding checks.
void XrDdsDrive::ModeSelect(Command& c) {
  if ((c.Cdb[1] & kSavePagesBit) != 0) {
    FailInCdb(c, 1, 0);
    return;
  }
  const size_t length = c.Cdb[kModeAllocationByte];
  // An empty parameter list is no error and changes nothing.
  if (length == 0) return;
  const auto list = ParameterList(c, length);
  if (!list.has_value()) return;
  const std::span<const uint8_t> p = *list;
  // The header bytes are read without further checks below, so all four must be there.
  if (length < kModeHeaderLength) {
    Fail(c, SenseKey::kIllegalRequest, asc::kParameterListLengthError);
    return;
  }
  // The header: mode data length and medium type are reserved here.
  if (p[0] != 0) return FailInParameters(c, 0);
  if (p[1] != 0) return FailInParameters(c, 1);
  // The top bit, write protect in MODE SENSE data, is ignored here, so a host can send back the
  // 0x90 it read. Only modes 0 and 1 are accepted.
  const uint8_t buffered = (p[2] & kBufferedModeMask) >> kBufferedModeShift;
  if (buffered > 1) return FailInParameters(c, 2, 4);
  if ((p[2] & kSpeedMask) != 0) return FailInParameters(c, 2, 0);
  const uint8_t descriptorLength = p[3];
  if (descriptorLength != 0 && descriptorLength != kBlockDescriptorLength) {
    return FailInParameters(c, 3);
  }
  // The descriptor must fit in the list before it is read: a list of 10 bytes that announces a
  // descriptor would need 4 + 8 = 12.
  if (kModeHeaderLength + descriptorLength > length) {
    return Fail(c, SenseKey::kIllegalRequest, asc::kParameterListLengthError);
  }
  if (descriptorLength != 0) {
    const uint8_t density = p[kModeHeaderLength];
    // Density 0 is accepted as no particular choice; another value must match the density the
    // drive reports.
    if (density != 0 && density != DensityCode()) return FailInParameters(c, kModeHeaderLength);
    if (GetBe24(p, kModeHeaderLength + 1) != 0) {
      return FailInParameters(c, kModeHeaderLength + 1);
    }
    if (GetBe24(p, kModeHeaderLength + 5) != 0) {  // fixed-block mode is not supported
      return FailInParameters(c, kModeHeaderLength + 5);
    }
  }
  // Stays empty when the list carries no compression page, so a header alone doesn't touch the
  // compression setting.
  std::optional<bool> compression;
  size_t at = kModeHeaderLength + descriptorLength;
  // Takes pages until the list is used up. If the compression page comes twice, both copies must
  // pass the checks and the last one counts.
  while (at < length) {
    if ((c.Cdb[1] & kPageFormatBit) == 0) return FailInParameters(c, static_cast<uint16_t>(at));
    // Both the page code and the page length are read next, so a single leftover byte is a length
    // error.
    if (length - at < 2) return Fail(c, SenseKey::kIllegalRequest, asc::kParameterListLengthError);
    const auto pageByte = static_cast<uint16_t>(at);
    if ((p[at] & kPageSavableBit) != 0) return FailInParameters(c, pageByte, 7);
    if ((p[at] & kPageCodeMask) != kModePageCompression) return FailInParameters(c, pageByte);
    if (p[at + 1] != kCompressionPageLength - 2) return FailInParameters(c, pageByte + 1);
    // Comes after the check of the stated page length: a page that names the right length but is
    // cut short gets a list length error. It also keeps the reads up to offset 15 inside the list.
    if (length - at < kCompressionPageLength) {
      return Fail(c, SenseKey::kIllegalRequest, asc::kParameterListLengthError);
    }
    // Only DCE may change; the other fields must keep their values.
    if ((p[at + 2] & ~kDceBit) != kDccBit) return FailInParameters(c, pageByte + 2);
    if (p[at + 3] != kDdeBit) return FailInParameters(c, pageByte + 3);
    if (GetBe32(p, at + 4) != kDclzAlgorithm) return FailInParameters(c, pageByte + 4);
    if (GetBe32(p, at + 8) != kDclzAlgorithm) return FailInParameters(c, pageByte + 8);
    if (GetBe32(p, at + 12) != 0) return FailInParameters(c, pageByte + 12);
    compression = (p[at + 2] & kDceBit) != 0;
    at += kCompressionPageLength;
  }
  // The header always carries this setting, so each successful nonempty MODE SELECT sets it, even
  // one without pages.
  bufferedMode_ = buffered == 1;
  if (compression.has_value()) compression_ = *compression;
}

// ---- LOG SENSE / LOG SELECT ----

uint64_t XrDdsDrive::TapeAlertFlags() const {
  uint64_t flags = latchedAlerts_;
  if (HasReadyTape() && cartridge_->Config.Worn) flags |= AlertBit(alert::kMediaLife);
  if (HasReadyTape() && !MediumCompatible()) flags |= AlertBit(alert::kUnsupportedFormat);
  // The two cleaning thresholds stack: dirt of 0.6 raises only the periodic flag, 0.8 raises both.
  if (headDirt_ >= kCleanNowDirt) flags |= AlertBit(alert::kCleanNow);
  if (headDirt_ >= kCleanPeriodicDirt) flags |= AlertBit(alert::kCleanPeriodic);
  return flags;
}

void XrDdsDrive::LogSense(Command& c) {
  if ((c.Cdb[1] & kPpcBit) != 0) return FailInCdb(c, 1, 1);
  if ((c.Cdb[1] & kSaveParametersBit) != 0) return FailInCdb(c, 1, 0);
  const auto control = static_cast<LogPageControl>(c.Cdb[2] >> kPageControlShift);
  const uint8_t page = c.Cdb[2] & kPageCodeMask;
  const uint16_t pointer = GetBe16(c.Cdb, kLogPointerByte);
  const uint16_t allocation = GetBe16(c.Cdb, kLogAllocationByte);
  // Threshold and cumulative values are the drive's current values; the
  // default values of its counters are zero.
  bool defaults = false;
  switch (control) {
    case LogPageControl::kThreshold:
    case LogPageControl::kCumulative:
      break;
    case LogPageControl::kDefaultThreshold:
    case LogPageControl::kDefaultCumulative:
      defaults = true;
      break;
  }
  const auto value = [defaults](uint64_t v) { return defaults ? 0 : v; };
  const std::array<uint32_t, kUsageCounterCount> counters = LiveCounters(c.Now);
  const bool dataTape = HasReadyTape();
  std::vector<LogParameter> parameters;
  switch (page) {
    case kLogSupportedPages: {
      std::vector<uint8_t> data(kLogHeaderLength);
      data.insert(data.end(), kLogPages.begin(), kLogPages.end());
      PutBe16(data, 2, static_cast<uint16_t>(kLogPages.size()));
      ReturnDataIn(c.Request, data, allocation, c.Result);
      return;
    }
    case kLogWriteErrorCounters:
    case kLogReadErrorCounters: {
      // The standard counters since power-on: errors corrected without
      // delay (0000h) and with (0001h), rewrites or rereads (0002h), errors
      // corrected (0003h), corrections run (0004h), bytes (0005h) and
      // uncorrected errors (0006h).
      const ErrorTotals& totals = page == kLogWriteErrorCounters ? writeTotals_ : readTotals_;
      const auto count = [&](double v) { return value(static_cast<uint64_t>(v)); };
      parameters = {
          Counter(0x0000, count(totals.Corrected)),  Counter(0x0001, 0),
          Counter(0x0002, count(totals.Retried)),    Counter(0x0003, count(totals.Corrected)),
          Counter(0x0004, count(totals.Corrected)),  WideCounter(0x0005, value(totals.Bytes)),
          Counter(0x0006, value(totals.Uncorrected))};
      break;
    }
    case kLogSequentialAccess:
      parameters = {WideCounter(0x0000, value(writeTotals_.Bytes)),
                    WideCounter(0x0001, value(writeTotals_.Bytes)),
                    WideCounter(0x0002, value(readTotals_.Bytes)),
                    WideCounter(0x0003, value(readTotals_.Bytes)),
                    Counter(kCleaningRequiredParameter, value(headDirt_ >= kCleanNowDirt ? 1 : 0))};
      break;
    case kLogTapeAlert: {
      const uint64_t flags = defaults ? 0 : TapeAlertFlags();
      for (uint8_t flag = 1; flag <= alert::kFlagCount; ++flag) {
        const uint8_t set = (flags & AlertBit(flag)) != 0 ? 1 : 0;
        parameters.push_back(LogParameter{flag, kControlBinary, {set}});
      }
      if (control == LogPageControl::kCumulative) latchedAlerts_ = 0;  // read: the events clear
      break;
    }
    case kLogUsage:
      parameters = {Counter(0x0000, value(counters[usage_counter::kLoads])),
                    Counter(0x0001, value(counters[usage_counter::kPowerOnMinutes])),
                    Counter(0x0002, value(counters[usage_counter::kTapeMotionMinutes])),
                    Counter(0x0003, value(counters[usage_counter::kCleanings])),
                    Counter(0x0004, value(counters[usage_counter::kPowerCycles]))};
      if (dataTape) {
        parameters.push_back(Counter(kTapeCounterParameter, value(cartridge_->Config.Loads)));
      }
      break;
    case kLogErrorHistory:
      parameters = {Counter(0x0000, value(groupsWrittenSincePowerOn_)),
                    Counter(0x0001, value(groupsReadSincePowerOn_)),
                    Counter(0x0002, value(static_cast<uint64_t>(writeStats_.Corrected))),
                    Counter(0x0003, value(static_cast<uint64_t>(writeStats_.Retried))),
                    Counter(0x0004, value(static_cast<uint64_t>(readStats_.Corrected))),
                    Counter(0x0005, value(static_cast<uint64_t>(readStats_.Retried))),
                    Counter(0x0006, value(faultHits_)),
                    Counter(0x0007, value(PerMille(headDirt_)))};
      break;
    case kLogTapeLog:
      if (dataTape) {
        const CartridgeConfig& tape = cartridge_->Config;
        parameters = {Counter(0x0000, value(tape.Loads)),
                      Counter(0x0001, value(cartridge_->GroupsWritten)),
                      Counter(0x0002, value(cartridge_->GroupsRead)),
                      Counter(0x0003, value(static_cast<uint64_t>(InfoOf(tape.Media).TapeType))),
                      Counter(0x0004, value(tape.Worn ? 1 : 0)),
                      Counter(0x0005, value(cartridge_->Medium.RecordedBytes() >> 20))};
      }
      break;
    case kLogWriteErrors:
    case kLogReadErrors: {
      const ErrorStats& stats = page == kLogWriteErrors ? writeStats_ : readStats_;
      constexpr uint64_t kKilo = 1024;
      parameters = {Counter(0x0000, value(stats.Groups)),
                    Counter(0x0001, value(static_cast<uint64_t>(stats.Corrected))),
                    Counter(0x0002, value(static_cast<uint64_t>(stats.Retried))),
                    Counter(0x0003, 0), Counter(0x0004, value(stats.Bytes / kKilo))};
      break;
    }
    case kLogEventTrace: {
      constexpr size_t kEventLength = 8;
      uint16_t code = 0;
      for (const DriveEvent& e : events_) {
        std::vector<uint8_t> bytes(kEventLength);
        PutBe32(bytes, 0, defaults ? 0 : e.Minute);
        bytes[4] = defaults ? 0 : e.Code;
        bytes[5] = static_cast<uint8_t>(defaults ? 0 : e.Detail >> 16);
        PutBe16(bytes, 6, static_cast<uint16_t>(defaults ? 0 : e.Detail));
        parameters.push_back(LogParameter{code++, kControlBinary, std::move(bytes)});
      }
      break;
    }
    case kLogMechanism:
      parameters = {Counter(0x0000, value(counters[usage_counter::kLoads])),
                    Counter(0x0001, value(unloads_)),
                    Counter(0x0002, value(counters[usage_counter::kCleanings])),
                    Counter(0x0003, value(counters[usage_counter::kPowerCycles])),
                    Counter(0x0004, value(PerMille(headDirt_))),
                    Counter(0x0005, value(compression_ ? 1 : 0))};
      break;
    case kLogFirmware:
      parameters = {Text(0x0000, CurrentRevision()), Text(0x0001, productCode_),
                    Text(0x0002, servoRevision_), Text(0x0003, model_->BuildDate),
                    Text(0x0004, serial_)};
      break;
    default:
      return FailInCdb(c, 2, 5);
  }
  const auto first = std::find_if(parameters.begin(), parameters.end(),
                                  [&](const LogParameter& p) { return p.Code >= pointer; });
  if (first == parameters.end() && pointer > 0) return FailInCdb(c, kLogPointerByte);
  parameters.erase(parameters.begin(), first);
  ReturnDataIn(c.Request, EncodeLogPage(page, parameters), allocation, c.Result);
}

void XrDdsDrive::LogSelect(Command& c) {
  constexpr size_t kListLengthByte = 7;
  if ((c.Cdb[1] & kSaveParametersBit) != 0) return FailInCdb(c, 1, 0);
  if (GetBe16(c.Cdb, kListLengthByte) != 0) return FailInCdb(c, kListLengthByte);
  if ((c.Cdb[1] & kParameterCodeResetBit) == 0) return;
  writeStats_ = ErrorStats{};
  readStats_ = ErrorStats{};
  writeTotals_ = ErrorTotals{};
  readTotals_ = ErrorTotals{};
  latchedAlerts_ = 0;
}

}  // namespace sim
