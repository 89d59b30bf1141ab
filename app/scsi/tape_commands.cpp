/*
 * Builds and sends the SCSI commands of a tape drive, from motion and data transfer to mode pages,
 * diagnostics, logs, microcode and identity. A method copies a table entry into a zeroed CDB,
 * fills in its run-time bytes and passes it to one of two senders. SendToCurrent addresses the
 * drive in the drive record and reports through the transport's shared CommandBlock and
 * CommandStatus, often with data in the shared TransferBuffer, so results must be taken before the
 * next such command. SendTo works on an address, request block and status supplied by the caller,
 * and serves the readers for a given address.
 */
#include "app/scsi/tape_commands.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/scsi/byte_order.h"
#include "app/scsi/sense_view.h"

namespace veltr {

using namespace command;

namespace {

constexpr int32_t kCheckCondition = 2;
constexpr int kExecuted = 1;  // ExecuteScsiCommand: the command completed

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
constexpr uint8_t kAscNotReady = 0x04;
constexpr uint8_t kAscqBecomingReady = 0x01;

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

}  // namespace

TapeCommands::TapeCommands(ScsiTransport& transport, DriveRecord& drive, platform::Clock& clock,
                           RunState& runState)
    : transport_(transport), drive_(drive), clock_(clock), runState_(runState) {}

// ---- Sending ----

DriveAddress TapeCommands::CurrentAddress() const {
  // The record's numbers are cut to their low 8 bits, the width of the address fields.
  return DriveAddress{static_cast<uint8_t>(drive_.DrivePort & 0xFF),
                      static_cast<uint8_t>(drive_.DriveTarget & 0xFF),
                      static_cast<uint8_t>(drive_.DriveLun & 0xFF)};
}

// Returns the time-out in the transport's terms, in which 0 and the long value have meanings of
// their own and are passed on unchanged.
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

// Returns the transport's own result, which is separate from the SCSI status left in
// CommandStatus. Most callers ignore the return value and judge by CommandStatus, or by
// CompletedOrUnderrun where a short answer is normal.
int TapeCommands::SendToCurrent(const CommandTemplate& entry, const Cdb& cdb, void* data,
                                uint32_t length) {
  const DriveAddress address = CurrentAddress();
  return transport_.ExecuteScsiCommand(&transport_.CommandBlock, address.Port, address.Target,
                                       address.Lun, cdb.data(), static_cast<int>(entry.CdbLength),
                                       data, length, entry.Direction, &transport_.CommandStatus,
                                       TimeoutOf(entry));
}

// Sends an entry that has no run-time fields, with the start of TransferBuffer as its data area.
// Data sent to the drive is whatever the buffer holds at that moment; data read replaces it.
int TapeCommands::SendToCurrent(const CommandTemplate& entry) {
  // The exercise length of 65536 is the largest fixed length in the command table, so this one
  // check covers each entry sent this way. A longer entry would have to be checked here instead.
  static_assert(kExerciseLength <= kTransferBufferSize);
  return SendToCurrent(entry, MakeCdb(entry), transport_.TransferBuffer.data(), entry.DataLength);
}

// Unlike SendToCurrent, this hands the transport the caller's block and status, so the sense and
// status of the current drive's last command are not used as its output.
int TapeCommands::SendTo(const DriveAddress& address, CommandRequestBlock& block, int32_t& status,
                         const CommandTemplate& entry, const Cdb& cdb, void* data,
                         uint32_t length) {
  return transport_.ExecuteScsiCommand(&block, address.Port, address.Target, address.Lun,
                                       cdb.data(), static_cast<int>(entry.CdbLength), data, length,
                                       entry.Direction, &status, TimeoutOf(entry));
}

// Clearing before a read makes bytes that the drive does not return read as zero instead of as
// data of an earlier command. A length beyond the buffer is cut to the buffer's size.
void TapeCommands::ClearTransferBuffer(size_t length) {
  std::fill_n(transport_.TransferBuffer.begin(), std::min(length, transport_.TransferBuffer.size()),
              uint8_t{0});
}

// Accepts a data overrun or underrun reported by the host adapter as well as status 0. Log reads
// ask for far more than a page usually holds, up to 65535 bytes, so a shorter answer is expected
// and must not count as a failure.
bool TapeCommands::CompletedOrUnderrun() const {
  return transport_.CommandStatus == 0 ||
         transport_.CommandBlock.Srb.SRB_HaStat == qorscsi::HASTAT_DO_DU;
}

// ---- Tape motion and data ----

int32_t TapeCommands::TestUnitReady() {
  SendToCurrent(kTestUnitReady);
  return transport_.CommandStatus;
}

int32_t TapeCommands::Rewind() {
  SendToCurrent(kRewind);
  return transport_.CommandStatus;
}

int32_t TapeCommands::LocateToStart() {
  SendToCurrent(kLocateToStart);
  return transport_.CommandStatus;
}

int32_t TapeCommands::WriteFilemarks() {
  SendToCurrent(kWriteFilemarks);
  return transport_.CommandStatus;
}

// Writes one block from the start of TransferBuffer, which the caller must have filled. A length
// above the buffer's size sends nothing and reports kNoTargetStatus.
int32_t TapeCommands::WriteData(uint32_t length) {
  if (length > transport_.TransferBuffer.size()) {
    transport_.CommandStatus = kNoTargetStatus;
    return transport_.CommandStatus;
  }
  Cdb cdb = MakeCdb(kWrite6);
  // The length is stored high byte first: 65536 (0x010000) puts 01 00 00 in bytes 2-4.
  PutBigEndian(cdb, kTransferLengthByte, kTransferLengthWidth, length);
  SendToCurrent(kWrite6, cdb, transport_.TransferBuffer.data(), length);
  return transport_.CommandStatus;
}

// Reads one block and returns the SCSI status. With kAcceptShorter, a check condition that reports
// nothing but a block length mismatch is turned into status 0, and the difference goes to residue;
// in the other cases residue is 0.
int32_t TapeCommands::ReadData(uint32_t length, BlockLengthCheck check, std::span<uint8_t> buffer,
                               int32_t* residue) {
  if (residue != nullptr) *residue = 0;
  // An empty span selects the shared TransferBuffer, so the length check below must come after
  // this line to test the buffer really used.
  if (buffer.empty()) buffer = transport_.TransferBuffer;
  // The second limit matters for a caller's large buffer: the CDB has three length bytes, and a
  // length of 0x1000000 would lose its top bit.
  if (length > buffer.size() || length > kMaxTransferLength6) {
    transport_.CommandStatus = kNoTargetStatus;
    return transport_.CommandStatus;
  }
  Cdb cdb = MakeCdb(kRead6);
  PutBigEndian(cdb, kTransferLengthByte, kTransferLengthWidth, length);
  SendToCurrent(kRead6, cdb, buffer.data(), length);
  switch (check) {
    case BlockLengthCheck::kStrict:
      return transport_.CommandStatus;
    case BlockLengthCheck::kAcceptShorter:
      break;
  }
  if (transport_.CommandStatus != kCheckCondition) return transport_.CommandStatus;
  // The sense of this very command, not an earlier one.
  const SenseView sense(
      std::span<const uint8_t>(transport_.CommandBlock.SenseArea, kRequestedSenseLength));
  const std::optional<SenseKey> key = sense.Key();
  // A filemark or a real error key must still reach the caller, even when the length bit is set
  // too. If the sense holds no key, the comparisons are false and the check condition stands.
  const bool onlyLength = sense.IncorrectLength() && !sense.Filemark() &&
                          (key == SenseKey::kNoSense || key == SenseKey::kRecoveredError);
  if (!onlyLength) return transport_.CommandStatus;
  // The shared status is rewritten as well, so that code testing CommandStatus later sees the same
  // success as the return value.
  transport_.CommandStatus = 0;
  // For this condition SCSI defines the information field as requested length minus actual block
  // length: asking for 65536 bytes of a 512-byte block gives 65024. Missing information counts as
  // 0.
  if (residue != nullptr) *residue = static_cast<int32_t>(sense.Information().value_or(0));
  return transport_.CommandStatus;
}

// ---- Mode pages ----

int TapeCommands::ModeSense(ModePageControl control, uint8_t pageCode) {
  ClearTransferBuffer(kModeSenseLength);
  Cdb cdb = MakeCdb(kModeSense);
  // The mask keeps a page code from spilling into the two page control bits at the top of the
  // byte.
  cdb[kModePageByte] =
      static_cast<uint8_t>(static_cast<uint8_t>(control) | (pageCode & kPageCodeMask));
  return SendToCurrent(kModeSense, cdb, transport_.TransferBuffer.data(), kModeSenseLength);
}

// Sends MODE SENSE for page 0 and drops the answer. The data goes into a local array, so
// TransferBuffer keeps its contents, but CommandStatus is replaced.
void TapeCommands::ModeSensePage0() {
  std::array<uint8_t, kModeSenseLength> data{};
  SendToCurrent(kModeSense, MakeCdb(kModeSense), data.data(), kModeSenseLength);
}

// Switches compression by read, modify and write: the current page is fetched, one bit is changed,
// and the same page goes back with MODE SELECT. Nothing is selected if the read fails or the
// layout is not the expected one; after a select, its outcome is in CommandStatus.
void TapeCommands::SetDataCompression(bool enable) {
  ClearTransferBuffer(kModeSenseLength);
  ModePageBuffer.fill(0);
  ModeSense(ModePageControl::kCurrent, kDataCompressionPage);
  if (transport_.CommandStatus != 0) return;
  // The edit is made in ModePageBuffer because TransferBuffer is shared by other commands. Only
  // the first ModePageBuffer.size() bytes are kept, which is why the page length is tested against
  // that size below.
  std::copy_n(transport_.TransferBuffer.begin(), ModePageBuffer.size(), ModePageBuffer.begin());

  // The page must sit after an 8-byte block descriptor and end inside both
  // the returned mode data and ModePageBuffer; anything else is not selected.
  std::array<uint8_t, kModePageBufferSize>& mode = ModePageBuffer;
  // The page's length byte does not count the bytes up to and including itself: a value of 14
  // gives 14 + 14 = 28 bytes to send.
  const size_t length = size_t{mode[kModePageLengthByte]} + kModePageHeaderEnd;
  // The mode data length does not count its own byte, hence the added one.
  const size_t returned = size_t{mode[kModeDataLengthByte]} + 1;
  if (mode[kBlockDescriptorLengthByte] != kBlockDescriptorLength ||
      (mode[kModePageOffset] & kPageCodeMask) != kDataCompressionPage || length > mode.size() ||
      length > returned) {
    return;
  }
  if (enable) {
    mode[kCompressionByte] |= kCompressionEnableBit;
  } else {
    mode[kCompressionByte] &= static_cast<uint8_t>(~kCompressionEnableBit);
  }
  // The savable bit and the mode data length are meaningful only in MODE SENSE data and are
  // reserved in MODE SELECT, where a drive may reject them if set. They are cleared only after the
  // checks above have used the length.
  mode[kModePageOffset] &= static_cast<uint8_t>(~kParametersSavableBit);
  mode[kModeDataLengthByte] = 0;
  mode[kMediumTypeByte] = 0;
  mode[kBlockDescriptorLengthByte] = kBlockDescriptorLength;

  Cdb cdb = MakeCdb(kModeSelect);
  PutBigEndian(cdb, kModeSelectLengthByte, 1, static_cast<uint32_t>(length));
  SendToCurrent(kModeSelect, cdb, mode.data(), static_cast<uint32_t>(length));
}

// Sends the unload twice, with a wait between them if the drive says it is becoming ready. The
// second unload is sent whatever the wait brought, and its status is the one returned.
int32_t TapeCommands::UnloadTape() {
  TestUnitReady();
  SendToCurrent(kUnload);
  // The first round judges the status of the unload itself, later rounds that of TEST UNIT READY.
  // With 60 rounds of 1000 ms, the sleeps add up to at most a minute; another status or other
  // sense ends the wait at once.
  for (int attempt = 0;
       attempt < kUnloadWaitAttempts && transport_.CommandStatus == kCheckCondition; ++attempt) {
    const SenseView sense(transport_.SenseData);
    if (sense.Asc() != kAscNotReady || sense.Ascq() != kAscqBecomingReady) break;
    clock_.Sleep(kUnloadWaitMilliseconds);
    TestUnitReady();
  }
  SendToCurrent(kUnload);
  return transport_.CommandStatus;
}

// ---- Diagnostics ----

int TapeCommands::RunSelfTest() {
  TestUnitReady();
  SendToCurrent(kSelfTest);
  if (transport_.CommandStatus != 0) return kRoutineFailed;
  TestUnitReady();
  return kRoutinePassed;
}

// Repeats one buffer command over 25 passes and stops at the first status other than 0. Progress
// moves once per completed pass.
int TapeCommands::ExercisePasses(const CommandTemplate& entry, ProgressSink& progress,
                                 MessagePump& pump) {
  // Each command moves 64 KiB, so a 512 KiB setting gives 8 commands a pass and 200 in all. A
  // setting below 64 gives no commands, yet the passes still step the progress.
  const int32_t commandsPerPass = drive_.ExerciseBufferKiB / kExerciseKiBPerCommand;
  for (int pass = 0; pass < kExercisePasses; ++pass) {
    for (int32_t i = 0; i < commandsPerPass; ++i) {
      pump.PumpMessages();
      SendToCurrent(entry);
      if (transport_.CommandStatus != 0) return kRoutineFailed;
    }
    progress.StepIt();
    pump.PumpMessages();
    // An abort is looked at only between passes, right after the messages are pumped, so a request
    // raised while they are handled takes effect without another pass.
    if (runState_.AbortRequested != 0) return kExerciseAborted;
  }
  return kRoutinePassed;
}

// The self-test comes first and takes one progress step, so a complete run makes 26 steps.
int TapeCommands::WriteBufferExercise(ProgressSink& progress, MessagePump& pump) {
  SendToCurrent(kSelfTest);
  if (transport_.CommandStatus != 0) return kRoutineFailed;
  progress.StepIt();
  pump.PumpMessages();
  return ExercisePasses(kWriteBufferExercise, progress, pump);
}

// Mirrors the write exercise with the self-test at the end; a failed or aborted run skips it. A
// complete run also makes 26 steps.
int TapeCommands::ReadBufferExercise(ProgressSink& progress, MessagePump& pump) {
  const int result = ExercisePasses(kReadBufferExercise, progress, pump);
  if (result != kRoutinePassed) return result;
  SendToCurrent(kSelfTest);
  if (transport_.CommandStatus != 0) return kRoutineFailed;
  progress.StepIt();
  return kRoutinePassed;
}

int32_t TapeCommands::ReadErrorCounters(ErrorCounterPass pass) {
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
  SendToCurrent(kErrorCounterLog, cdb, transport_.TransferBuffer.data(), kErrorCounterLength);
  return transport_.CommandStatus;
}

// Looks up parameter 000Dh (13) in log page 30h. The value is written only when the parameter is
// found, and a missing parameter is reported apart from a failed command.
int TapeCommands::ReadLogParameter13(uint32_t& value) {
  ClearTransferBuffer(kFullLogLength);
  SendToCurrent(kLogPage30);
  if (!CompletedOrUnderrun()) return kRoutineFailed;
  const std::optional<uint32_t> found =
      FindLogParameter(std::span<const uint8_t>(transport_.TransferBuffer).first(kFullLogLength),
                       kTapeCounterParameter);
  if (!found.has_value()) return kParameterNotFound;
  value = *found;
  return kRoutinePassed;
}

// Reads the words from first to last inclusive and packs them at the start of TransferBuffer:
// 0x100 to 0x104 gives three words in six bytes. It stops early when the buffer has no room for
// another word.
void TapeCommands::ReadDriveWords(uint32_t first, uint32_t last) {
  std::vector<uint8_t>& words = transport_.TransferBuffer;
  std::array<uint8_t, kDiagnosticResultLength> answer{};
  size_t at = 0;
  // The 64-bit counter keeps the loop finite when last is at the top of the 32-bit range, where a
  // 32-bit address would wrap to 0.
  for (uint64_t address = first; address <= last && at + 1 < words.size();
       address += kMemoryWordStep) {
    DiagnosticParameters parameters = MemoryReadParameters(static_cast<uint32_t>(address));
    SendToCurrent(kDriveWordsSend, MakeCdb(kDriveWordsSend), parameters.data(),
                  kDiagnosticParameterLength);
    // Without this, a receive that delivers nothing would repeat the previous word; with it, the
    // word's place holds zeros.
    answer.fill(0);
    SendToCurrent(kDriveWordsReceive, MakeCdb(kDriveWordsReceive), answer.data(),
                  kDiagnosticResultLength);
    words[at] = answer[kMemoryWordOffset];
    words[at + 1] = answer[kMemoryWordOffset + 1];
    at += kMemoryWordStep;
  }
}

// ---- Support readers ----

void TapeCommands::ReadBuffer3() {
  ClearTransferBuffer(kBuffer3Length);
  SendToCurrent(kReadBuffer3);
}

// Reads a section of known length. Size is the entry's full length even when the drive returns
// less or the command fails, and the cleared buffer supplies zeros for the rest.
int TapeCommands::ReadFixedSection(const CommandTemplate& entry, uint32_t& size) {
  ClearTransferBuffer(entry.DataLength);
  SendToCurrent(entry);
  size = entry.DataLength;
  return CompletedOrUnderrun() ? kRoutinePassed : kRoutineFailed;
}

int TapeCommands::ReadPageSection(const CommandTemplate& entry, uint32_t& size) {
  ClearTransferBuffer(entry.DataLength);
  SendToCurrent(entry);
  if (!CompletedOrUnderrun()) return kRoutineFailed;
  // Bytes 2-3 of a log page give the number of bytes after its 4-byte header: 01 2C means 300.
  // Size is left untouched if the command failed.
  size = GetBigEndian(transport_.TransferBuffer, kPageLengthByte, kPageLengthWidth);
  return kRoutinePassed;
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

int32_t TapeCommands::DownloadMicrocode(uint32_t length) {
  if (length > transport_.TransferBuffer.size()) {
    transport_.CommandStatus = kNoTargetStatus;
    return transport_.CommandStatus;
  }
  Cdb cdb = MakeCdb(kDownloadMicrocode);
  PutBigEndian(cdb, kMicrocodeLengthByte, kMicrocodeLengthWidth, length);
  SendToCurrent(kDownloadMicrocode, cdb, transport_.TransferBuffer.data(), length);
  return transport_.CommandStatus;
}

// ---- Given address ----

int TapeCommands::ReadIdentity(const DriveAddress& address) {
  CommandRequestBlock block{};
  int32_t status = 0;
  std::array<uint8_t, kIdentityLength> data{};
  const int result = SendTo(address, block, status, kIdentityInquiry, MakeCdb(kIdentityInquiry),
                            data.data(), kIdentityLength);
  if (result == qorscsi::SS_DEVICE_UNREACHABLE) {
    // The stored answer goes into local arrays first, so a failed lookup cannot leave the members
    // half changed.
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
  if (result != kExecuted) return kIdentityUnknown;
  CopyIdentityField(InquiryVendor, data, kInquiryVendorOffset);
  CopyIdentityField(InquiryProduct, data, kInquiryProductOffset);
  CopyIdentityField(InquiryRevision, data, kInquiryRevisionOffset);
  return kIdentityRead;
}

// False means either that the command did not complete or that the page held no usable text; text
// is empty in both cases, and status tells more about the command.
bool TapeCommands::ReadProductCode(const DriveAddress& address, std::string& text,
                                   int32_t& status) {
  text.clear();
  CommandRequestBlock block{};
  std::array<uint8_t, kProductCodePageLength> page{};
  const int result = SendTo(address, block, status, kProductCodeInquiry,
                            MakeCdb(kProductCodeInquiry), page.data(), kProductCodePageLength);
  if (result != kExecuted) return false;
  const std::optional<std::string> found =
      VpdTextAfterEquals(page, kProductCodePage, kProductCodeSearchFrom, kProductCodeLength);
  if (!found.has_value()) return false;
  text = *found;
  return true;
}

bool TapeCommands::ReadServoRevision(const DriveAddress& address, std::string& text,
                                     int32_t& status) {
  text.clear();
  CommandRequestBlock block{};
  std::array<uint8_t, kServoRevisionPageLength> page{};
  const int result = SendTo(address, block, status, kServoRevisionInquiry,
                            MakeCdb(kServoRevisionInquiry), page.data(), kServoRevisionPageLength);
  if (result != kExecuted) return false;
  const std::optional<std::string> found =
      VpdTextAfterEquals(page, kServoRevisionPage, kServoRevisionSearchFrom, kServoRevisionLength);
  if (!found.has_value()) return false;
  text = *found;
  return true;
}

bool TapeCommands::ReadSerialNumber(const DriveAddress& address, std::string& serial,
                                    int32_t& status) {
  // The product code in the drive record, not the address, decides which buffer offset holds the
  // serial number. It must therefore belong to the addressed drive before this call.
  const SerialLocation location =
      SerialLocationFor(std::span<const char>(drive_.ProductCode, sizeof(drive_.ProductCode)));
  const CommandTemplate& entry =
      location == SerialLocation::kLong ? kLongSerialNumber : kShortSerialNumber;
  CommandRequestBlock block{};
  std::array<uint8_t, kLongSerialLength> answer{};
  int result = 0;
  // A check condition on the first try is followed by TEST UNIT READY and one more try, since a
  // pending unit attention is reported once and then cleared. The retry overwrites the status of
  // TEST UNIT READY.
  for (int attempt = 0;; ++attempt) {
    answer.fill(0);
    result = SendTo(address, block, status, entry, MakeCdb(entry), answer.data(), entry.DataLength);
    if (status != kCheckCondition || attempt > 0) break;
    SendTo(address, block, status, kTestUnitReady, MakeCdb(kTestUnitReady), nullptr, 0);
  }
  if (result != kExecuted) return false;
  const std::optional<std::string> built =
      SerialNumberFrom(std::span<const uint8_t>(answer).first(entry.DataLength), location);
  // On failure serial keeps its former value, unlike the text readers above, which clear theirs
  // first.
  if (!built.has_value()) return false;
  serial = *built;
  return true;
}

// The two commands form a pair: SEND DIAGNOSTIC selects the page and the receive fetches its
// answer, so no other command should come between them. The byte is set only when both complete.
bool TapeCommands::ReadDiagnosticByte(const DriveAddress& address, uint8_t& byte, int32_t& status) {
  CommandRequestBlock block{};
  DiagnosticParameters parameters = kDiagnosticBytePage;
  if (SendTo(address, block, status, kDiagnosticSend, MakeCdb(kDiagnosticSend), parameters.data(),
             kDiagnosticParameterLength) != kExecuted) {
    return false;
  }
  std::array<uint8_t, kDiagnosticResultLength> answer{};
  if (SendTo(address, block, status, kDiagnosticByteReceive, MakeCdb(kDiagnosticByteReceive),
             answer.data(), kDiagnosticResultLength) != kExecuted) {
    return false;
  }
  byte = answer[kDiagnosticByteOffset];
  return true;
}

// Selects a memory address with SEND DIAGNOSTIC, then fetches the answer. The answer span must
// hold at least kDiagnosticResultLength bytes, because that length is requested whatever the
// span's size.
bool TapeCommands::ReadDriveMemory(const DriveAddress& address, uint32_t memoryAddress,
                                   std::span<uint8_t> answer, int32_t& status) {
  CommandRequestBlock block{};
  DiagnosticParameters parameters = MemoryReadParameters(memoryAddress);
  if (SendTo(address, block, status, kDiagnosticSend, MakeCdb(kDiagnosticSend), parameters.data(),
             kDiagnosticParameterLength) != kExecuted) {
    return false;
  }
  std::fill(answer.begin(), answer.end(), uint8_t{0});
  return SendTo(address, block, status, kDriveCounterReceive, MakeCdb(kDriveCounterReceive),
                answer.data(), kDiagnosticResultLength) == kExecuted;
}

// Reads a counter stored high byte first in one or two memory words. Value stays -1 until all
// reads have succeeded, and a real counter of at most 0xFFFFFF cannot be mistaken for it.
bool TapeCommands::ReadDriveCounter(const DriveAddress& address, CounterWidth width,
                                    uint32_t memoryAddress, int32_t& value, int32_t& status) {
  value = -1;
  std::array<uint8_t, kDiagnosticResultLength> answer{};
  std::array<uint8_t, 3> bytes{};
  if (!ReadDriveMemory(address, memoryAddress, answer, status)) return false;
  bytes[0] = answer[kMemoryWordOffset];
  bytes[1] = answer[kMemoryWordOffset + 1];
  size_t count = 2;
  switch (width) {
    case CounterWidth::kTwoBytes:
      break;
    case CounterWidth::kThreeBytes:
      // The third byte is the first byte of the next word, so a second read is needed; it reuses
      // the answer array, from which the first two bytes have already been taken.
      if (!ReadDriveMemory(address, memoryAddress + kMemoryWordStep, answer, status)) return false;
      bytes[2] = answer[kMemoryWordOffset];
      count = 3;
      break;
  }
  // Bytes 01 02 03 give 66051 with three bytes, while the two-byte form uses only 01 02 and gives
  // 258.
  value = static_cast<int32_t>(GetBigEndian(bytes, 0, count));
  return true;
}

}  // namespace veltr
