// The XR DDS drive's service side: READ BUFFER / WRITE BUFFER (the exercise
// buffer, the vendor buffer, the counter buffer and firmware download), SEND
// DIAGNOSTIC / RECEIVE DIAGNOSTIC RESULTS (self-test and the vendor pages
// 41h and 4Bh) and the drive's memory with its usage counters.
#include <algorithm>
#include <limits>
#include <string_view>

#include "sim/basic_device.h"
#include "sim/cdb.h"
#include "sim/xr_dds_drive.h"
#include "sim/xr_dds_internal.h"
#include "sim/xr_firmware_image.h"

namespace sim {
namespace {

using namespace xr_internal;

// READ BUFFER / WRITE BUFFER.
constexpr uint8_t kBufferModeMask = 0x1F;
constexpr uint8_t kModeVendor = 0x01;
constexpr uint8_t kModeData = 0x02;
constexpr uint8_t kModeDescriptor = 0x03;
constexpr uint8_t kModeDownload = 0x04;
constexpr uint8_t kModeDownloadAndSave = 0x05;
constexpr uint8_t kExerciseBufferId = 0;
constexpr uint8_t kVendorBufferId = 1;
// The same number as kVendorBufferId: the mode decides whether buffer 1 means the vendor data
// (reads) or the firmware download (writes).
constexpr uint8_t kDownloadBufferId = 1;
constexpr uint8_t kCounterBufferId = 3;
constexpr size_t kBufferIdByte = 2;
constexpr size_t kBufferOffsetByte = 3;
// Offset and length are 3-byte big-endian fields, at CDB bytes 3 to 5 and 6 to 8.
constexpr size_t kBufferLengthByte = 6;
constexpr size_t kDescriptorLength = 4;
constexpr uint8_t kErasedByte = 0xFF;
constexpr size_t kControllerProductOffset = 0x00;
constexpr size_t kControllerRevisionOffset = 0x10;
constexpr size_t kControllerSerialOffset = 0x20;
constexpr size_t kControllerCodeOffset = 0x30;
// The 112 bytes of vendor data in buffer 1, from kVendorDataOffset.
constexpr size_t kVendorProduct = 0;
// These places leave 4 bytes for the revision, 10 for the product code and 7 for the servo
// revision.
constexpr size_t kVendorRevision = 16;
constexpr size_t kVendorProductCode = 20;
constexpr size_t kVendorServo = 30;
constexpr size_t kVendorGeneration = 37;
constexpr size_t kVendorLoads = 40;
constexpr size_t kVendorPowerOnMinutes = 44;
constexpr size_t kVendorMotionMinutes = 48;
constexpr size_t kVendorCleanings = 52;
constexpr size_t kVendorHeadDirt = 56;  // thousandths
constexpr double kPerMille = 1000.0;

// SEND DIAGNOSTIC / RECEIVE DIAGNOSTIC RESULTS.
constexpr uint8_t kSelfTestCodeShift = 5;
constexpr uint8_t kSelfTestBit = 0x04;
constexpr uint8_t kPcvBit = 0x01;
constexpr size_t kDiagnosticLengthByte = 3;  // 16 bits
constexpr size_t kVendorDiagnosticLength = 8;
constexpr uint8_t kDiagnosticSupportedPages = 0x00;
constexpr uint8_t kDiagnosticMemoryRead = 0x41;
constexpr uint8_t kDiagnosticPanel = 0x4B;
constexpr uint8_t kDiagnosticSubpage = 0xA1;                       // byte 1 of both vendor pages
constexpr std::array<uint8_t, 2> kMemoryReadFunction{0x61, 0x02};  // bytes 2 and 3 of page 41h

// The drive's memory: its NVRAM window F780h..F97Fh holds the usage
// counters and a copy of its identity; other addresses read as zero.
constexpr uint16_t kNvramStart = 0xF780;
// Inclusive, so the window is 512 bytes long.
constexpr uint16_t kNvramEnd = 0xF97F;
constexpr uint16_t kNvramSerial = 0xF7C0;
constexpr uint16_t kNvramProductCode = 0xF7D0;
constexpr uint16_t kNvramRevision = 0xF7E0;

// A restart that no time ends (FirmwareRestart kAfterRescan and kNever).
constexpr uint64_t kNoRestartEnd = std::numeric_limits<uint64_t>::max();

// Copies the text without padding or terminator and clips it to what is left of the whole buffer,
// not of the field: 5 characters at offset 30 of a 32-byte buffer store 2. A text longer than its
// own field runs into the next one, so callers must keep to the field widths. The inner min keeps
// the subtraction from wrapping.
void PutText(std::vector<uint8_t>& out, size_t at, std::string_view text) {
  const size_t count = std::min(text.size(), out.size() - std::min(at, out.size()));
  std::copy_n(text.begin(), count, out.begin() + static_cast<std::ptrdiff_t>(at));
}

// Stores the low 24 bits and drops the top byte: 0x01020304 becomes 02 03 04. There is no bounds
// check, so at + 2 must lie inside the buffer.
void PutBe24(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  out[at] = static_cast<uint8_t>(value >> 16);
  out[at + 1] = static_cast<uint8_t>(value >> 8);
  out[at + 2] = static_cast<uint8_t>(value);
}

}  // namespace

// ---- Buffers ----

std::vector<uint8_t> XrDdsDrive::VendorBuffer(uint64_t now) const {
  // Built afresh on each read, so the counters are those of the moment. What neither the serial
  // nor the vendor data covers reads as erased.
  std::vector<uint8_t> data(kVendorBufferSize, kErasedByte);
  std::string serial = serial_.substr(0, model_->SerialLength);
  // Cut by substr and padded here, the serial fills its model-specific field exactly, with no
  // erased bytes showing behind a short one.
  serial.resize(model_->SerialLength, ' ');
  PutText(data, model_->SerialOffset, serial);
  // 112 bytes of vendor data: identity, then a few live counters.
  std::fill_n(data.begin() + kVendorDataOffset, kVendorDataLength, 0);
  const size_t v = kVendorDataOffset;
  std::string product = product_;
  product.resize(kProductLength, ' ');
  PutText(data, v + kVendorProduct, product);
  PutText(data, v + kVendorRevision, CurrentRevision());
  PutText(data, v + kVendorProductCode, productCode_);
  PutText(data, v + kVendorServo, servoRevision_);
  data[v + kVendorGeneration] = static_cast<uint8_t>(model_->Generation);
  // One snapshot for all fields, so the counters in a reply belong to the same moment.
  const std::array<uint32_t, kUsageCounterCount> counters = LiveCounters(now);
  PutBe32(data, v + kVendorLoads, counters[usage_counter::kLoads]);
  PutBe32(data, v + kVendorPowerOnMinutes, counters[usage_counter::kPowerOnMinutes]);
  PutBe32(data, v + kVendorMotionMinutes, counters[usage_counter::kTapeMotionMinutes]);
  PutBe32(data, v + kVendorCleanings, counters[usage_counter::kCleanings]);
  // Capped at 1.0 and truncated, not rounded: 0.4567 gives 456, and 1.7 gives 1000.
  PutBe32(data, v + kVendorHeadDirt, static_cast<uint32_t>(std::min(headDirt_, 1.0) * kPerMille));
  return data;
}

std::vector<uint8_t> XrDdsDrive::CounterBuffer(uint64_t now) const {
  // Gaps here read as zero, not as erased bytes as in the vendor buffer, so a short serial or
  // product code is followed by zeros.
  std::vector<uint8_t> data(kCounterBufferSize, 0);
  std::string product = product_;
  product.resize(kProductLength, ' ');
  PutText(data, kControllerProductOffset, product);
  PutText(data, kControllerRevisionOffset, CurrentRevision());
  PutText(data, kControllerSerialOffset, serial_);
  PutText(data, kControllerCodeOffset, productCode_);
  const std::array<uint32_t, kUsageCounterCount> counters = LiveCounters(now);
  for (size_t i = 0; i < kUsageCounterCount; ++i) {
    // kUsageCounterPlaces and the counters share one index order. Only 24 bits fit, so a counter
    // that reaches 16,777,216 shows as 0 here.
    PutBe24(data, kUsageCounterPlaces[i].BufferOffset, counters[i]);
  }
  return data;
}

// Looks an address up first among the counters, then among the identity texts; what neither claims
// reads as zero, as does everything outside the window.
uint8_t XrDdsDrive::MemoryByte(uint16_t address, uint64_t now) const {
  if (address < kNvramStart || address > kNvramEnd) return 0;
  const std::array<uint32_t, kUsageCounterCount> counters = LiveCounters(now);
  for (size_t i = 0; i < kUsageCounterCount; ++i) {
    const UsageCounterPlace& place = kUsageCounterPlaces[i];
    // A counter with MemoryBytes of 0 has no place in the memory.
    if (place.MemoryBytes == 0 || address < place.MemoryAddress ||
        address >= place.MemoryAddress + place.MemoryBytes) {
      continue;
    }
    // Counters lie in memory with the high byte first: for a 4-byte counter the first address
    // gives a shift of 24 and the last a shift of 0. A narrower place shows only the counter's low
    // bytes.
    const int shift = 8 * (place.MemoryAddress + place.MemoryBytes - 1 - address);
    return static_cast<uint8_t>(counters[i] >> shift);
  }
  // Returns an int so that -1, for an address outside the text, differs from every byte value; the
  // cast to uint8_t keeps characters above 7Fh from turning negative.
  const auto textByte = [address](uint16_t start, std::string_view text) -> int {
    if (address < start || address >= start + text.size()) return -1;
    return static_cast<uint8_t>(text[address - start]);
  };
  // The first match wins. The serial starts 16 bytes before the product code, so characters beyond
  // its 16th would hide the code.
  for (const auto& [start, text] : {std::pair<uint16_t, std::string_view>{kNvramSerial, serial_},
                                    {kNvramProductCode, productCode_},
                                    {kNvramRevision, revision_}}) {
    const int byte = textByte(start, text);
    if (byte >= 0) return static_cast<uint8_t>(byte);
  }
  return 0;
}

void XrDdsDrive::ReadBuffer(Command& c) {
  const uint8_t mode = c.Cdb[1] & kBufferModeMask;
  const uint8_t id = c.Cdb[kBufferIdByte];
  const uint32_t offset = GetBe24(c.Cdb, kBufferOffsetByte);
  const uint32_t length = GetBe24(c.Cdb, kBufferLengthByte);
  // Owns the bytes that the span below points to for built buffers, so it must live until
  // ReturnDataIn at the end.
  std::vector<uint8_t> generated;
  std::span<const uint8_t> buffer;
  switch (mode) {
    case kModeVendor:
      if (id != kVendorBufferId) return FailInCdb(c, kBufferIdByte);
      generated = VendorBuffer(c.Now);
      buffer = generated;
      break;
    case kModeData:
      if (id == kExerciseBufferId) {
        // A view of the drive's own storage, so a read gives back what WriteBuffer put there.
        buffer = ExerciseBuffer();
      } else if (id == kCounterBufferId) {
        generated = CounterBuffer(c.Now);
        buffer = generated;
      } else {
        return FailInCdb(c, kBufferIdByte);
      }
      break;
    // Answers with the buffer's capacity and returns at once: the CDB offset is ignored, and the
    // range checks after the switch don't apply.
    case kModeDescriptor: {
      size_t capacity = 0;
      switch (id) {
        case kExerciseBufferId:
          capacity = kExerciseBufferSize;
          break;
        case kVendorBufferId:
          capacity = kVendorBufferSize;
          break;
        case kCounterBufferId:
          capacity = kCounterBufferSize;
          break;
        default:
          return FailInCdb(c, kBufferIdByte);
      }
      std::vector<uint8_t> descriptor(kDescriptorLength, 0);  // byte 0: any offset boundary
      PutBe24(descriptor, 1, static_cast<uint32_t>(capacity));
      ReturnDataIn(c.Request, descriptor, length, c.Result);
      return;
    }
    default:
      return FailInCdb(c, 1, 0);
  }
  // An offset equal to the size passes, but then only with length 0. This test must come first, as
  // it keeps the next subtraction from wrapping. A read past the end is refused, not shortened:
  // with 256 bytes and offset 200, length 56 passes and 57 fails.
  if (offset > buffer.size()) return FailInCdb(c, kBufferOffsetByte);
  if (length > buffer.size() - offset) return FailInCdb(c, kBufferLengthByte);
  ReturnDataIn(c.Request, buffer.subspan(offset, length), length, c.Result);
}

void XrDdsDrive::WriteBuffer(Command& c) {
  const uint8_t mode = c.Cdb[1] & kBufferModeMask;
  const uint8_t id = c.Cdb[kBufferIdByte];
  const uint32_t offset = GetBe24(c.Cdb, kBufferOffsetByte);
  const uint32_t length = GetBe24(c.Cdb, kBufferLengthByte);
  switch (mode) {
    case kModeData: {
      if (id != kExerciseBufferId) return FailInCdb(c, kBufferIdByte);
      if (offset > kExerciseBufferSize) return FailInCdb(c, kBufferOffsetByte);
      if (length > kExerciseBufferSize - offset) return FailInCdb(c, kBufferLengthByte);
      // Data is fetched only after the CDB has passed its checks, so a refused command leaves the
      // buffer as it was.
      const auto data = ParameterList(c, length);
      if (!data.has_value()) return;
      std::copy(data->begin(), data->end(), ExerciseBuffer().begin() + offset);
      return;
    }
    case kModeDownload:
    // Both download modes take the same path and have the same effect.
    case kModeDownloadAndSave: {
      if (id != kDownloadBufferId) return FailInCdb(c, kBufferIdByte);
      // A piece's place in the image comes from the index in its header, so the CDB offset has to
      // be zero.
      if (offset != 0) return FailInCdb(c, kBufferOffsetByte);
      // Refusals at this level leave a download in progress alone; those in DownloadPiece end it.
      if (length > kMaxFirmwarePieceLength) return FailInCdb(c, kBufferLengthByte);
      if (length == 0) return;  // nothing sent, nothing changes
      const auto piece = ParameterList(c, length);
      if (!piece.has_value()) return;
      DownloadPiece(c, *piece);
      return;
    }
    default:
      return FailInCdb(c, 1, 0);
  }
}

// Takes one piece of an image. Pieces must arrive in index order with the same count and revision;
// the last one starts the restart.
void XrDdsDrive::DownloadPiece(Command& c, std::span<const uint8_t> piece) {
  // Any bad piece drops the whole transfer, so the host must begin again at index 0, and it
  // latches the download alert.
  const auto refuse = [&](size_t fieldByte) {
    download_.reset();
    latchedAlerts_ |= AlertBit(alert::kDownloadFail);
    FailInParameters(c, static_cast<uint16_t>(fieldByte));
  };
  const FirmwarePieceCheck check = DecodeFirmwarePiece(piece);
  if (!check.Valid) return refuse(check.FieldByte);
  const FirmwarePieceHeader& header = check.Header;
  if (header.ProductCode != productCode_) return refuse(firmware_field::kProductCode);
  if (header.Generation != model_->Generation) return refuse(firmware_field::kGeneration);
  // Index 0 begins a new download at any time, replacing an unfinished one.
  if (header.Index == 0) {
    download_ = Download{0, header.Count, header.Revision};
  } else if (!download_.has_value() || header.Index != download_->NextIndex) {
    // Covers a later piece with no download under way as well as a repeated or skipped one.
    return refuse(firmware_field::kIndex);
  } else if (header.Count != download_->Count) {
    return refuse(firmware_field::kCount);
  } else if (header.Revision != download_->Revision) {
    return refuse(firmware_field::kRevision);
  }
  RecordEvent(c.Now, event::kDownload, header.Index);
  // With a count of 3, NextIndex becomes 1, 2 and then 3, and only the third piece goes on. A
  // one-piece image completes at once.
  if (++download_->NextIndex < download_->Count) return;
  // The whole image is in: the drive restarts with it. A cartridge in the
  // drive is loaded again once the restart is over.
  pendingRevision_ = download_->Revision;
  // The revision is copied out first, since the reset discards it.
  download_.reset();
  const uint64_t restartEnd = c.Now + restartMilliseconds_;
  switch (restartKind_) {
    case FirmwareRestart::kNormal:
      restartUntil_ = restartEnd;
      break;
    case FirmwareRestart::kAfterRescan:
      restartUntil_ = kNoRestartEnd;
      // Keeps the timed end aside until BusRescanned puts it into restartUntil_.
      restartAfterRescan_ = restartEnd;
      break;
    case FirmwareRestart::kNever:
      restartUntil_ = kNoRestartEnd;
      break;
  }
  switch (slot_) {
    case SlotState::kReady:
      // Done while the slot is still kReady and before the rewind changes the tape position.
      AddMotion(c.Now);
      cartridge_->Medium.Rewind();
      [[fallthrough]];
    case SlotState::kLoading:
      slot_ = SlotState::kLoading;
      // Counts from restartEnd, not restartUntil_, which may be the largest uint64_t and would
      // wrap. With now at 100,000, a restart of 20,000 and a load of 15,000, loading ends at
      // 135,000.
      slotUntil_ = restartEnd + loadMilliseconds_;
      announceLoad_ = true;
      break;
    case SlotState::kCleaning:
      // An interrupted cleaning gets its full time again after the restart.
      slotUntil_ = restartEnd + cleanMilliseconds_;
      break;
    case SlotState::kEmpty:
    case SlotState::kEjected:
      break;
  }
}

void XrDdsDrive::BusRescanned() {
  // Does nothing unless a kAfterRescan restart is waiting, so a second rescan has no effect. The
  // end restored was fixed at download time: a rescan after it leaves restartUntil_ already in the
  // past.
  if (!restartAfterRescan_.has_value()) return;
  restartUntil_ = *restartAfterRescan_;
  restartAfterRescan_.reset();
}

// ---- Diagnostics ----

void XrDdsDrive::SendDiagnostic(Command& c) {
  const uint8_t flags = c.Cdb[1];
  const uint16_t length = GetBe16(c.Cdb, kDiagnosticLengthByte);
  // The self-test code is the top three bits; any value but zero is refused, even with the
  // self-test bit set.
  if ((flags >> kSelfTestCodeShift) != 0) return FailInCdb(c, 1, 7);
  if ((flags & kSelfTestBit) != 0) {
    // Injected self-test failures are answered before this point.
    if (length != 0) return FailInCdb(c, kDiagnosticLengthByte);
    // With no page kept, the next ReceiveDiagnosticResults returns the list of supported pages.
    diagnosticPage_.clear();
    return;
  }
  // No self-test and no list: succeeds and leaves an earlier page in place.
  if (length == 0) return;
  // The vendor pages come with the page-format bit or without it (the
  // vendor's own format), alike.
  const auto list = ParameterList(c, length);
  if (!list.has_value()) return;
  const std::span<const uint8_t> p = *list;
  // The checks below index up to p[7], so the list must be exactly 8 bytes.
  if (length != kVendorDiagnosticLength) {
    return Fail(c, SenseKey::kIllegalRequest, asc::kParameterListLengthError);
  }
  if (p[1] != kDiagnosticSubpage) return FailInParameters(c, 1);
  switch (p[0]) {
    case kDiagnosticMemoryRead: {
      if (p[2] != kMemoryReadFunction[0]) return FailInParameters(c, 2);
      if (p[3] != kMemoryReadFunction[1]) return FailInParameters(c, 3);
      if (p[6] != 0) return FailInParameters(c, 6);
      if (p[7] != 0) return FailInParameters(c, 7);
      const auto address = static_cast<uint16_t>(p[4] | (p[5] << 8));  // little-endian
      // Wraps from FFFFh to 0000h, which is outside the window and reads as zero.
      const auto next = static_cast<uint16_t>(address + 1);
      // The answer is prepared now and kept for ReceiveDiagnosticResults, so it shows memory as of
      // this command. Bytes 2 and 3 hold the length that follows, 6: the address as sent, two
      // zeros, and the bytes at the address and the one after it.
      diagnosticPage_ = {kDiagnosticMemoryRead,      kDiagnosticSubpage,     0, 6, p[4], p[5], 0, 0,
                         MemoryByte(address, c.Now), MemoryByte(next, c.Now)};
      return;
    }
    case kDiagnosticPanel:
      for (uint16_t i = 2; i < kVendorDiagnosticLength; ++i) {
        // The sense data points to the first byte that isn't zero.
        if (p[i] != 0) return FailInParameters(c, i);
      }
      diagnosticPage_ = {kDiagnosticPanel, kDiagnosticSubpage, 0, 4, diagnosticByte_, 0, 0, 0};
      return;
    default:
      return FailInParameters(c, 0);
  }
}

void XrDdsDrive::ReceiveDiagnosticResults(Command& c) {
  const uint16_t allocation = GetBe16(c.Cdb, kDiagnosticLengthByte);
  // Also the answer when no page has been prepared; the 3 counts the page codes that follow.
  const std::vector<uint8_t> supported{
      kDiagnosticSupportedPages, 0, 0, 3, kDiagnosticSupportedPages, kDiagnosticMemoryRead,
      kDiagnosticPanel};
  if ((c.Cdb[1] & kPcvBit) != 0) {
    // With the page code valid bit only the supported list can be asked for; the vendor pages must
    // be prepared by SendDiagnostic and read without the bit.
    if (c.Cdb[2] != kDiagnosticSupportedPages) return FailInCdb(c, 2);
    ReturnDataIn(c.Request, supported, allocation, c.Result);
    return;
  }
  // Reading doesn't clear the page, so repeated commands return the same bytes until
  // SendDiagnostic replaces or clears it.
  ReturnDataIn(c.Request, diagnosticPage_.empty() ? supported : diagnosticPage_, allocation,
               c.Result);
}

}  // namespace sim
