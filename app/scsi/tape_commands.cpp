#include "app/scsi/tape_commands.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/scsi/byte_order.h"
#include "app/scsi/sense_view.h"
#include "qorscsi/scsi_status.h"

namespace veltr {

using namespace command;

namespace {

// The largest transfer length a 6-byte READ or WRITE can carry.
constexpr uint32_t kMaxTransferLength6 = 0xFFFFFF;

// Mode pages.
constexpr uint8_t kPageCodeMask = 0x3F;
constexpr uint8_t kDataCompressionPage = 0x0F;
constexpr size_t kModeDataLengthByte = 0;
constexpr size_t kMediumTypeByte = 1;
constexpr size_t kBlockDescriptorLengthByte = 3;
constexpr uint8_t kBlockDescriptorLength = 8;
constexpr size_t kModePageOffset = 12;  // 4-byte header, 8-byte block descriptor
constexpr size_t kModePageLengthByte = 13;
constexpr size_t kModePageHeaderEnd = 14;  // header, descriptor and 2-byte page header
constexpr uint8_t kParametersSavableBit = 0x80;
constexpr size_t kCompressionByte = 14;
constexpr uint8_t kCompressionEnableBit = 0x80;

// UnloadTape's wait for a drive that is becoming ready.
constexpr int kUnloadWaitAttempts = 60;
constexpr uint32_t kUnloadWaitMilliseconds = 1000;

// The buffer exercises.
constexpr int kExercisePasses = 25;
constexpr int32_t kExerciseKiBPerCommand = 64;

// LOG SENSE page byte: page control 01b (cumulative values).
constexpr uint8_t kCumulativeValues = 0x40;
constexpr uint8_t kWriteErrorCounterPage = 0x34;
constexpr uint8_t kReadErrorCounterPage = 0x35;
constexpr uint16_t kTapeCounterParameter = 0x000D;
constexpr size_t kPageLengthByte = 2;
constexpr size_t kPageLengthWidth = 2;

// Vendor diagnostic pages: the parameter lists sent with SEND DIAGNOSTIC.
using DiagnosticParameters = std::array<uint8_t, kDiagnosticParameterLength>;
constexpr DiagnosticParameters kMemoryReadPage = {0x41, 0xA1, 0x61, 0x02, 0x00, 0x00, 0x00, 0x00};
constexpr size_t kMemoryAddressLowByte = 4;  // little-endian: the one exception
constexpr size_t kMemoryAddressHighByte = 5;
constexpr DiagnosticParameters kDiagnosticBytePage = {0x4B, 0xA1, 0x00, 0x00,
                                                      0x00, 0x00, 0x00, 0x00};
constexpr size_t kDiagnosticByteOffset = 4;
constexpr size_t kMemoryWordOffset = 8;  // bytes 8 and 9 of the answer
// One memory read yields a two-byte word, so the next word lies two addresses further on.
constexpr uint32_t kMemoryWordStep = 2;

// Identity.
constexpr size_t kInquiryVendorOffset = 8;
constexpr size_t kInquiryProductOffset = 16;
constexpr size_t kInquiryRevisionOffset = 32;
constexpr uint8_t kProductCodePage = 0xC0;
constexpr size_t kProductCodeSearchFrom = 73;
constexpr uint8_t kServoRevisionPage = 0xC1;
constexpr size_t kServoRevisionSearchFrom = 5;

// Returns |entry|'s bytes in a zeroed CDB.
Cdb MakeCdb(const CommandTemplate& entry) {
  Cdb cdb{};
  // Only CdbLength bytes are copied; for a 6-byte command the last four bytes of the array stay
  // zero and are not sent.
  std::copy_n(entry.Bytes.begin(), entry.CdbLength, cdb.begin());
  return cdb;
}

// Returns |address| in the parameter list of the memory read page.
DiagnosticParameters MemoryReadParameters(uint32_t address) {
  DiagnosticParameters parameters = kMemoryReadPage;
  // Only the low 16 bits of the address fit in the page: 0x1234 goes out as 34 in byte 4 and 12 in
  // byte 5.
  parameters[kMemoryAddressLowByte] = static_cast<uint8_t>(address & 0xFF);
  parameters[kMemoryAddressHighByte] = static_cast<uint8_t>((address >> 8) & 0xFF);
  return parameters;
}

// Copies |width| bytes at |offset| of |data| into |text| and ends it with a NUL.
template <size_t N>
void CopyIdentityField(std::array<char, N>& text, std::span<const uint8_t> data, size_t offset) {
  static_assert(N > 1);
  // The field width follows from the array size, with one char kept for the NUL. The caller must
  // make sure that offset + width lies within data, as the copy does not check it.
  constexpr size_t width = N - 1;
  std::memcpy(text.data(), data.data() + offset, width);
  text[width] = '\0';
}

// Whether the sense of a READ that ended with CHECK CONDITION reports a
// length mismatch and nothing else.
bool OnlyTheLength(const CommandOutcome& read) {
  if (read.Status != qorscsi::kStatusCheckCondition) return false;
  const SenseView sense = read.SenseFields();
  const std::optional<SenseKey> key = sense.Key();
  return sense.IncorrectLength() && !sense.Filemark() &&
         (key == SenseKey::kNoSense || key == SenseKey::kRecoveredError);
}

}  // namespace

TapeCommands::TapeCommands(ScsiTransport& transport, DriveRecord& drive, platform::Clock& clock,
                           RunState& runState)
    : transport_(transport), drive_(drive), clock_(clock), runState_(runState) {}

// ---- Sending ----

int TapeCommands::TimeoutOf(const CommandTemplate& entry) const {
  switch (entry.Timeout.Source) {
    case TimeoutSource::kFixed:
      return entry.Timeout.Seconds;
    case TimeoutSource::kProfile: {
      // A negative time-out other than the long one would read as some
      // hundred years; such a profile value gets the default.
      const int32_t seconds = drive_.CommandTimeout;
      // With kLongTimeout at -1, a profile value of -1, 0 or 600 is returned as it is, while -2
      // becomes kDefaultTimeout.
      return seconds < kLongTimeout ? kDefaultTimeout : seconds;
    }
  }
  return kDefaultTimeout;
}

const CommandOutcome& TapeCommands::Keep(const CommandOutcome& outcome) {
  last_ = outcome;
  return last_;
}

CommandOutcome TapeCommands::SendToCurrent(const CommandTemplate& entry, const Cdb& cdb, void* data,
                                           uint32_t length) {
  const DriveAddress address = AddressOf(drive_);
  return Keep(transport_.ExecuteScsiCommand(
      &transport_.CommandBlock, address.Port, address.Target, address.Lun, cdb.data(),
      static_cast<int>(entry.CdbLength), data, length, entry.Direction, TimeoutOf(entry)));
}

CommandOutcome TapeCommands::SendToCurrent(const CommandTemplate& entry) {
  static_assert(kExerciseLength <= kTransferBufferSize);
  return SendToCurrent(entry, MakeCdb(entry), transport_.TransferBuffer.data(), entry.DataLength);
}

CommandOutcome TapeCommands::SendTo(const DriveAddress& address, CommandRequestBlock& block,
                                    const CommandTemplate& entry, const Cdb& cdb, void* data,
                                    uint32_t length) {
  return Keep(transport_.ExecuteScsiCommand(&block, address.Port, address.Target, address.Lun,
                                            cdb.data(), static_cast<int>(entry.CdbLength), data,
                                            length, entry.Direction, TimeoutOf(entry)));
}

CommandOutcome TapeCommands::NotSent() {
  return Keep(transport_.NotSentWithCommandBlock());
}

// Clearing before a read makes bytes that the drive does not return read as zero instead of as
// data of an earlier command. A length beyond the buffer is cut to the buffer's size.
void TapeCommands::ClearTransferBuffer(size_t length) {
  std::fill_n(transport_.TransferBuffer.begin(), std::min(length, transport_.TransferBuffer.size()),
              uint8_t{0});
}

// ---- Tape motion and data ----

CommandOutcome TapeCommands::TestUnitReady() {
  return SendToCurrent(kTestUnitReady);
}

CommandOutcome TapeCommands::Rewind() {
  return SendToCurrent(kRewind);
}

CommandOutcome TapeCommands::LocateToStart() {
  return SendToCurrent(kLocateToStart);
}

CommandOutcome TapeCommands::WriteFilemarks() {
  return SendToCurrent(kWriteFilemarks);
}

CommandOutcome TapeCommands::WriteData(uint32_t length) {
  if (length > transport_.TransferBuffer.size()) return NotSent();
  Cdb cdb = MakeCdb(kWrite6);
  PutBigEndian(cdb, kTransferLengthByte, kTransferLengthWidth, length);
  return SendToCurrent(kWrite6, cdb, transport_.TransferBuffer.data(), length);
}

CommandOutcome TapeCommands::ReadData(uint32_t length, BlockLengthCheck check,
                                      std::span<uint8_t> buffer) {
  if (buffer.empty()) buffer = transport_.TransferBuffer;
  if (length > buffer.size() || length > kMaxTransferLength6) return NotSent();
  Cdb cdb = MakeCdb(kRead6);
  PutBigEndian(cdb, kTransferLengthByte, kTransferLengthWidth, length);
  const CommandOutcome read = SendToCurrent(kRead6, cdb, buffer.data(), length);
  switch (check) {
    case BlockLengthCheck::kStrict:
      return read;
    case BlockLengthCheck::kAcceptShorter:
      return OnlyTheLength(read) ? Keep(transport_.AcceptedAsGood(read)) : read;
  }
  return read;
}

// ---- Mode pages ----

CommandOutcome TapeCommands::ModeSense(ModePageControl control, uint8_t pageCode) {
  ClearTransferBuffer(kModeSenseLength);
  Cdb cdb = MakeCdb(kModeSense);
  cdb[kModePageByte] =
      static_cast<uint8_t>(static_cast<uint8_t>(control) | (pageCode & kPageCodeMask));
  return SendToCurrent(kModeSense, cdb, transport_.TransferBuffer.data(), kModeSenseLength);
}

CommandOutcome TapeCommands::ModeSensePage0() {
  std::array<uint8_t, kModeSenseLength> data{};
  return SendToCurrent(kModeSense, MakeCdb(kModeSense), data.data(), kModeSenseLength);
}

CommandOutcome TapeCommands::SetDataCompression(bool enable) {
  ClearTransferBuffer(kModeSenseLength);
  ModePageBuffer.fill(0);
  const CommandOutcome sensed = ModeSense(ModePageControl::kCurrent, kDataCompressionPage);
  if (!sensed.Succeeded()) return sensed;
  std::copy_n(transport_.TransferBuffer.begin(), ModePageBuffer.size(), ModePageBuffer.begin());

  // The page must sit after an 8-byte block descriptor and end inside both
  // the returned mode data and ModePageBuffer; anything else is not selected.
  std::array<uint8_t, kModePageBufferSize>& mode = ModePageBuffer;
  const size_t length = size_t{mode[kModePageLengthByte]} + kModePageHeaderEnd;
  const size_t returned = size_t{mode[kModeDataLengthByte]} + 1;
  if (mode[kBlockDescriptorLengthByte] != kBlockDescriptorLength ||
      (mode[kModePageOffset] & kPageCodeMask) != kDataCompressionPage || length > mode.size() ||
      length > returned) {
    return sensed;
  }
  if (enable) {
    mode[kCompressionByte] |= kCompressionEnableBit;
  } else {
    mode[kCompressionByte] &= static_cast<uint8_t>(~kCompressionEnableBit);
  }
  mode[kModePageOffset] &= static_cast<uint8_t>(~kParametersSavableBit);
  mode[kModeDataLengthByte] = 0;
  mode[kMediumTypeByte] = 0;
  mode[kBlockDescriptorLengthByte] = kBlockDescriptorLength;

  Cdb cdb = MakeCdb(kModeSelect);
  PutBigEndian(cdb, kModeSelectLengthByte, 1, static_cast<uint32_t>(length));
  return SendToCurrent(kModeSelect, cdb, mode.data(), static_cast<uint32_t>(length));
}

CommandOutcome TapeCommands::UnloadTape() {
  (void)TestUnitReady();
  CommandOutcome last = SendToCurrent(kUnload);
  for (int attempt = 0;
       attempt < kUnloadWaitAttempts && last.Category == OutcomeCategory::kBecomingReady;
       ++attempt) {
    clock_.Sleep(kUnloadWaitMilliseconds);
    last = TestUnitReady();
  }
  return SendToCurrent(kUnload);
}

// ---- Diagnostics ----

int TapeCommands::RunSelfTest() {
  (void)TestUnitReady();
  if (!SendToCurrent(kSelfTest).Succeeded()) return kRoutineFailed;
  (void)TestUnitReady();
  return kRoutinePassed;
}

int TapeCommands::ExercisePasses(const CommandTemplate& entry, ProgressSink& progress,
                                 MessagePump& pump) {
  const int32_t commandsPerPass = drive_.ExerciseBufferKiB / kExerciseKiBPerCommand;
  for (int pass = 0; pass < kExercisePasses; ++pass) {
    for (int32_t i = 0; i < commandsPerPass; ++i) {
      pump.PumpMessages();
      if (!SendToCurrent(entry).Succeeded()) return kRoutineFailed;
    }
    progress.StepIt();
    pump.PumpMessages();
    if (runState_.AbortRequested != 0) return kExerciseAborted;
  }
  return kRoutinePassed;
}

int TapeCommands::WriteBufferExercise(ProgressSink& progress, MessagePump& pump) {
  if (!SendToCurrent(kSelfTest).Succeeded()) return kRoutineFailed;
  progress.StepIt();
  pump.PumpMessages();
  return ExercisePasses(kWriteBufferExercise, progress, pump);
}

int TapeCommands::ReadBufferExercise(ProgressSink& progress, MessagePump& pump) {
  const int result = ExercisePasses(kReadBufferExercise, progress, pump);
  if (result != kRoutinePassed) return result;
  if (!SendToCurrent(kSelfTest).Succeeded()) return kRoutineFailed;
  progress.StepIt();
  return kRoutinePassed;
}

CommandOutcome TapeCommands::ReadErrorCounters(ErrorCounterPass pass) {
  ClearTransferBuffer(kErrorCounterLength);
  Cdb cdb = MakeCdb(kErrorCounterLog);
  switch (pass) {
    case ErrorCounterPass::kAfterWrite:
      cdb[kLogPageByte] = kCumulativeValues | kWriteErrorCounterPage;
      break;
    case ErrorCounterPass::kAfterRead:
      cdb[kLogPageByte] = kCumulativeValues | kReadErrorCounterPage;
      break;
  }
  return SendToCurrent(kErrorCounterLog, cdb, transport_.TransferBuffer.data(),
                       kErrorCounterLength);
}

int TapeCommands::ReadLogParameter13(uint32_t& value) {
  ClearTransferBuffer(kFullLogLength);
  if (!SendToCurrent(kLogPage30).Delivered()) return kRoutineFailed;
  const std::optional<uint32_t> found =
      FindLogParameter(std::span<const uint8_t>(transport_.TransferBuffer).first(kFullLogLength),
                       kTapeCounterParameter);
  if (!found.has_value()) return kParameterNotFound;
  value = *found;
  return kRoutinePassed;
}

size_t TapeCommands::ReadDriveWords(uint32_t first, uint32_t last) {
  std::vector<uint8_t>& words = transport_.TransferBuffer;
  std::array<uint8_t, kDiagnosticResultLength> answer{};
  size_t at = 0;
  size_t given = 0;
  for (uint64_t address = first; address <= last && at + 1 < words.size();
       address += kMemoryWordStep) {
    DiagnosticParameters parameters = MemoryReadParameters(static_cast<uint32_t>(address));
    (void)SendToCurrent(kDriveWordsSend, MakeCdb(kDriveWordsSend), parameters.data(),
                        kDiagnosticParameterLength);
    answer.fill(0);
    if (SendToCurrent(kDriveWordsReceive, MakeCdb(kDriveWordsReceive), answer.data(),
                      kDiagnosticResultLength)
            .Succeeded()) {
      ++given;
    }
    words[at] = answer[kMemoryWordOffset];
    words[at + 1] = answer[kMemoryWordOffset + 1];
    at += kMemoryWordStep;
  }
  return given;
}

// ---- Support readers ----

CommandOutcome TapeCommands::ReadBuffer3() {
  ClearTransferBuffer(kBuffer3Length);
  return SendToCurrent(kReadBuffer3);
}

int TapeCommands::ReadFixedSection(const CommandTemplate& entry, uint32_t& size) {
  ClearTransferBuffer(entry.DataLength);
  const bool read = SendToCurrent(entry).Delivered();
  size = entry.DataLength;
  return read ? kRoutinePassed : kRoutineFailed;
}

int TapeCommands::ReadPageSection(const CommandTemplate& entry, uint32_t& size) {
  ClearTransferBuffer(entry.DataLength);
  if (!SendToCurrent(entry).Delivered()) return kRoutineFailed;
  size = GetBigEndian(transport_.TransferBuffer, kPageLengthByte, kPageLengthWidth);
  return kRoutinePassed;
}

CommandOutcome TapeCommands::ReadCumulativeLogPage(uint8_t pageCode) {
  ClearTransferBuffer(kFullLogLength);
  Cdb cdb = MakeCdb(kCumulativeLogPage);
  cdb[kLogPageByte] = static_cast<uint8_t>(kCumulativeValues | (pageCode & kPageCodeMask));
  return SendToCurrent(kCumulativeLogPage, cdb, transport_.TransferBuffer.data(), kFullLogLength);
}

CommandOutcome TapeCommands::ReadUnitSerialPage() {
  ClearTransferBuffer(kUnitSerialPageLength);
  return SendToCurrent(kUnitSerialInquiry);
}

int TapeCommands::ReadVendorBuffer(uint32_t& size) {
  return ReadFixedSection(kReadVendorBuffer, size);
}

int TapeCommands::ReadTapeAlertLog(uint32_t& size) {
  return ReadFixedSection(kTapeAlertLog, size);
}

int TapeCommands::ReadLogPage33(uint32_t& size) {
  return ReadPageSection(kLogPage33, size);
}

int TapeCommands::ReadLogPage32(uint32_t& size) {
  return ReadPageSection(kLogPage32, size);
}

int TapeCommands::ReadLogPage3B(uint32_t& size) {
  return ReadPageSection(kLogPage3B, size);
}

int TapeCommands::ReadLogPage3C(uint32_t& size) {
  return ReadPageSection(kLogPage3C, size);
}

int TapeCommands::ReadLogPage3A(uint32_t& size) {
  return ReadFixedSection(kLogPage3A, size);
}

// Sends nothing and reports a section of zero bytes as a success, in the same form as the section
// readers above.
int TapeCommands::EmptyLogSection(uint32_t& size) {
  size = 0;
  return kRoutinePassed;
}

// ---- Firmware ----

CommandOutcome TapeCommands::DownloadMicrocode(uint32_t length) {
  if (length > transport_.TransferBuffer.size()) return NotSent();
  Cdb cdb = MakeCdb(kDownloadMicrocode);
  PutBigEndian(cdb, kMicrocodeLengthByte, kMicrocodeLengthWidth, length);
  return SendToCurrent(kDownloadMicrocode, cdb, transport_.TransferBuffer.data(), length);
}

// ---- Given address ----

int TapeCommands::ReadIdentity(const DriveAddress& address) {
  CommandRequestBlock block{};
  std::array<uint8_t, kIdentityLength> data{};
  const CommandOutcome inquiry = SendTo(address, block, kIdentityInquiry, MakeCdb(kIdentityInquiry),
                                        data.data(), kIdentityLength);
  if (inquiry.Result == qorscsi::SS_DEVICE_UNREACHABLE) {
    std::array<char, kInquiryVendorSize> vendor{};
    std::array<char, kInquiryProductSize> product{};
    std::array<char, kInquiryRevisionSize> revision{};
    int type = 0;
    if (transport_.GetStoredInquiry(address.Port, address.Target, address.Lun, &type, vendor.data(),
                                    product.data(), revision.data()) != qorscsi::SS_COMP) {
      return kIdentityUnknown;
    }
    InquiryVendor = vendor;
    InquiryProduct = product;
    InquiryRevision = revision;
    return kIdentityStored;
  }
  if (!inquiry.Completed()) return kIdentityUnknown;
  CopyIdentityField(InquiryVendor, data, kInquiryVendorOffset);
  CopyIdentityField(InquiryProduct, data, kInquiryProductOffset);
  CopyIdentityField(InquiryRevision, data, kInquiryRevisionOffset);
  return kIdentityRead;
}

bool TapeCommands::ReadProductCode(const DriveAddress& address, std::string& text) {
  text.clear();
  CommandRequestBlock block{};
  std::array<uint8_t, kProductCodePageLength> page{};
  if (!SendTo(address, block, kProductCodeInquiry, MakeCdb(kProductCodeInquiry), page.data(),
              kProductCodePageLength)
           .Completed()) {
    return false;
  }
  const std::optional<std::string> found =
      VpdTextAfterEquals(page, kProductCodePage, kProductCodeSearchFrom, kProductCodeLength);
  if (!found.has_value()) return false;
  text = *found;
  return true;
}

bool TapeCommands::ReadServoRevision(const DriveAddress& address, std::string& text) {
  text.clear();
  CommandRequestBlock block{};
  std::array<uint8_t, kServoRevisionPageLength> page{};
  if (!SendTo(address, block, kServoRevisionInquiry, MakeCdb(kServoRevisionInquiry), page.data(),
              kServoRevisionPageLength)
           .Completed()) {
    return false;
  }
  const std::optional<std::string> found =
      VpdTextAfterEquals(page, kServoRevisionPage, kServoRevisionSearchFrom, kServoRevisionLength);
  if (!found.has_value()) return false;
  text = *found;
  return true;
}

bool TapeCommands::ReadSerialNumber(const DriveAddress& address, std::string& serial) {
  const SerialLocation location =
      SerialLocationFor(std::span<const char>(drive_.ProductCode, sizeof(drive_.ProductCode)));
  const CommandTemplate& entry =
      location == SerialLocation::kLong ? kLongSerialNumber : kShortSerialNumber;
  CommandRequestBlock block{};
  std::array<uint8_t, kLongSerialLength> answer{};
  CommandOutcome read;
  for (int attempt = 0;; ++attempt) {
    answer.fill(0);
    read = SendTo(address, block, entry, MakeCdb(entry), answer.data(), entry.DataLength);
    if (read.Status != qorscsi::kStatusCheckCondition || attempt > 0) break;
    (void)SendTo(address, block, kTestUnitReady, MakeCdb(kTestUnitReady), nullptr, 0);
  }
  if (!read.Completed()) return false;
  const std::optional<std::string> built =
      SerialNumberFrom(std::span<const uint8_t>(answer).first(entry.DataLength), location);
  if (!built.has_value()) return false;
  serial = *built;
  return true;
}

bool TapeCommands::ReadDiagnosticByte(const DriveAddress& address, uint8_t& byte) {
  CommandRequestBlock block{};
  DiagnosticParameters parameters = kDiagnosticBytePage;
  if (!SendTo(address, block, kDiagnosticSend, MakeCdb(kDiagnosticSend), parameters.data(),
              kDiagnosticParameterLength)
           .Completed()) {
    return false;
  }
  std::array<uint8_t, kDiagnosticResultLength> answer{};
  if (!SendTo(address, block, kDiagnosticByteReceive, MakeCdb(kDiagnosticByteReceive),
              answer.data(), kDiagnosticResultLength)
           .Completed()) {
    return false;
  }
  byte = answer[kDiagnosticByteOffset];
  return true;
}

bool TapeCommands::ReadDriveMemory(const DriveAddress& address, uint32_t memoryAddress,
                                   std::span<uint8_t> answer) {
  CommandRequestBlock block{};
  DiagnosticParameters parameters = MemoryReadParameters(memoryAddress);
  if (!SendTo(address, block, kDiagnosticSend, MakeCdb(kDiagnosticSend), parameters.data(),
              kDiagnosticParameterLength)
           .Completed()) {
    return false;
  }
  std::fill(answer.begin(), answer.end(), uint8_t{0});
  return SendTo(address, block, kDriveCounterReceive, MakeCdb(kDriveCounterReceive), answer.data(),
                kDiagnosticResultLength)
      .Completed();
}

bool TapeCommands::ReadDriveCounter(const DriveAddress& address, CounterWidth width,
                                    uint32_t memoryAddress, int32_t& value) {
  value = -1;
  std::array<uint8_t, kDiagnosticResultLength> answer{};
  std::array<uint8_t, 3> bytes{};
  if (!ReadDriveMemory(address, memoryAddress, answer)) return false;
  bytes[0] = answer[kMemoryWordOffset];
  bytes[1] = answer[kMemoryWordOffset + 1];
  size_t count = 2;
  switch (width) {
    case CounterWidth::kTwoBytes:
      break;
    case CounterWidth::kThreeBytes:
      if (!ReadDriveMemory(address, memoryAddress + kMemoryWordStep, answer)) return false;
      bytes[2] = answer[kMemoryWordOffset];
      count = 3;
      break;
  }
  value = static_cast<int32_t>(GetBigEndian(bytes, 0, count));
  return true;
}

}  // namespace veltr
