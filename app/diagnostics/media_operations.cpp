#include "app/diagnostics/media_operations.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <span>

#include "app/scsi/sense_view.h"
#include "app/scsi/tape_command_table.h"

namespace veltr {
namespace {

// Additional sense code and qualifier pairs WaitForMedia tells apart.
constexpr uint8_t kAscCleaningCartridge = 0x30;
constexpr uint8_t kAscqCleaningCartridge = 0x03;
constexpr uint8_t kAscNotReady = 0x04;
constexpr uint8_t kAscqBecomingReady = 0x01;

// Byte 2 of fixed-format sense: the sense key and the flags the read pass
// looks at (bit 4 is reserved; a drive that sets it has stopped reading).
constexpr size_t kSenseKeyByte = 2;
constexpr uint8_t kReservedSenseBit = 0x10;

// Page 0 of the mode data holds the density code at byte 4.
constexpr uint8_t kModePageNone = 0x00;

// What a failed TEST UNIT READY said.
enum class Readiness : uint8_t {
  kCleaningCartridge,  // 30h/03h
  kBecomingReady,      // 04h/01h
  kOther,
};

// What the failed TEST UNIT READY with result word |status| said. A command
// that ended without a target status left SenseData as an earlier command
// had it: that is not read.
Readiness ReadinessAfter(int32_t status, std::span<const uint8_t> senseData) {
  if (!HasTargetStatus(status)) return Readiness::kOther;
  const SenseView sense(senseData);
  if (sense.Asc() == kAscCleaningCartridge && sense.Ascq() == kAscqCleaningCartridge) {
    return Readiness::kCleaningCartridge;
  }
  if (sense.Asc() == kAscNotReady && sense.Ascq() == kAscqBecomingReady) {
    return Readiness::kBecomingReady;
  }
  return Readiness::kOther;
}

// Tells the pass meter (when there is one) about a pass from its start to
// its end, whichever way it ends.
class MeteredPass {
 public:
  MeteredPass(PassMeter* meter, PassDirection direction, int64_t plannedBytes) : meter_(meter) {
    if (meter_ != nullptr) meter_->PassStarted(direction, plannedBytes);
  }
  ~MeteredPass() {
    if (meter_ != nullptr) meter_->PassEnded(measured_);
  }
  MeteredPass(const MeteredPass&) = delete;
  MeteredPass& operator=(const MeteredPass&) = delete;

  void Moved(int64_t bytes) const {
    if (meter_ != nullptr) meter_->BlockMoved(bytes);
  }
  // The pass ran through and measured its error rate: |result| is true.
  bool Measured(bool result) {
    measured_ = result;
    return result;
  }

 private:
  PassMeter* meter_;
  bool measured_ = false;
};

}  // namespace

bool HasTargetStatus(int32_t commandStatus) {
  return commandStatus != kNoTargetStatus && commandStatus != kHostAdapterError;
}

int64_t PassBlockCount(int32_t testDataMB, int64_t blockLength) {
  if (blockLength < 1) return 0;
  return int64_t{testDataMB} * kTestDataUnit / blockLength;
}

bool RateWithinLimit(float rate, float limit) {
  return !(rate > limit);
}

MediaOperations::MediaOperations(TestServices& services, const WatchdogHandle& testWatchdog)
    : services_(services), watchdog_(testWatchdog) {}

bool MediaOperations::PumpAborted() {
  services_.Pump.PumpMessages();
  return services_.Run.AbortRequested != 0;
}

template <typename Command>
int32_t MediaOperations::Watched(Command command) {
  ArmWatchdog(watchdog_, services_.CurrentDrive.BlockWatchSeconds);
  const int32_t status = command();
  DisarmWatchdog(watchdog_);
  return status;
}

// ---- Readiness ----

MediaResult MediaOperations::WaitForMedia(MediaExpectation expectation) {
  for (int attempt = 0;; ++attempt) {
    if (services_.Run.AbortRequested != 0) return MediaResult::Aborted;
    if (PumpAborted()) return MediaResult::Aborted;
    const int32_t status = services_.Commands.TestUnitReady();
    if (status == 0) {
      switch (expectation) {
        case MediaExpectation::ExpectReady:
        case MediaExpectation::ExpectLoading:
          return MediaResult::Done;
        case MediaExpectation::ExpectCleaning:
        case MediaExpectation::ExpectCleaningGone:
          return MediaResult::WrongCartridge;
      }
    }
    // Taken before the pump, so that nothing run inside it can change it.
    const Readiness readiness = ReadinessAfter(status, services_.Transport.SenseData);
    if (PumpAborted()) return MediaResult::Aborted;
    std::optional<MediaResult> decided;
    switch (expectation) {
      case MediaExpectation::ExpectCleaning:
        if (readiness == Readiness::kCleaningCartridge) decided = MediaResult::Done;
        break;
      case MediaExpectation::ExpectReady:
        if (readiness == Readiness::kCleaningCartridge) decided = MediaResult::WrongCartridge;
        break;
      case MediaExpectation::ExpectLoading:
        if (readiness == Readiness::kCleaningCartridge) decided = MediaResult::WrongCartridge;
        if (readiness == Readiness::kBecomingReady) decided = MediaResult::Done;
        break;
      case MediaExpectation::ExpectCleaningGone:
        if (readiness != Readiness::kCleaningCartridge) decided = MediaResult::Done;
        break;
    }
    if (decided.has_value()) return *decided;
    if (attempt + 1 >= kMediaWaitAttempts) return MediaResult::DriveError;
    if (PumpAborted()) return MediaResult::Aborted;
    services_.Clock.Sleep(kMediaWaitMilliseconds);
    if (PumpAborted()) return MediaResult::Aborted;
  }
}

// ---- The passes ----

MediaResult MediaOperations::PrepareTape(bool write) {
  const MediaResult ready = WaitForMedia(MediaExpectation::ExpectReady);
  if (ready != MediaResult::Done) return ready;
  TapeCommands& commands = services_.Commands;
  if (write) {
    commands.SetDataCompression(false);  // the outcome is not examined
  } else if (PumpAborted()) {
    return MediaResult::Aborted;
  }
  commands.LocateToStart();  // a failed LOCATE is not reported; the REWIND decides
  const int32_t rewound = commands.Rewind();
  if (PumpAborted()) return MediaResult::Aborted;
  return rewound == 0 ? MediaResult::Done : MediaResult::DriveError;
}

MediaResult MediaOperations::WritePass(const BlockPattern* pattern) {
  const DriveRecord& drive = services_.CurrentDrive;
  // A block length no WRITE can carry ends the pass before the tape moves,
  // as WriteData ends a length beyond TransferBuffer.
  if (drive.TestBlockSize < 1 ||
      static_cast<size_t>(drive.TestBlockSize) > services_.Transport.TransferBuffer.size()) {
    services_.Transport.CommandStatus = kNoTargetStatus;
    return MediaResult::DriveError;
  }
  const int64_t blocks = PassBlockCount(drive.TestDataMB, drive.TestBlockSize);
  const MediaResult prepared = PrepareTape(true);
  if (prepared != MediaResult::Done) return prepared;

  TapeCommands& commands = services_.Commands;
  const auto length = static_cast<uint32_t>(drive.TestBlockSize);
  std::vector<uint8_t>& buffer = services_.Transport.TransferBuffer;
  MeteredPass meter(services_.Passes, PassDirection::kWrite, blocks * length);
  for (int64_t block = 0; block < blocks; ++block) {
    if (PumpAborted() || PumpAborted()) return MediaResult::Aborted;
    if (pattern != nullptr) pattern->Fill(static_cast<uint64_t>(block), buffer);
    if (Watched([&] { return commands.WriteData(length); }) != 0) return MediaResult::DriveError;
    meter.Moved(length);
  }
  if (PumpAborted()) return MediaResult::Aborted;
  const int32_t flushed = Watched([&] { return commands.WriteFilemarks(); });
  if (PumpAborted()) return MediaResult::Aborted;
  if (flushed != 0) return MediaResult::DriveError;
  return meter.Measured(MeasureErrorRate(ErrorCounterPass::kAfterWrite)) ? MediaResult::Done
                                                                         : MediaResult::DriveError;
}

MediaResult MediaOperations::ReadPass(const BlockPattern* expected) {
  mismatch_.reset();
  const MediaResult prepared = PrepareTape(false);
  if (prepared != MediaResult::Done) return prepared;
  TapeCommands& commands = services_.Commands;
  commands.ModeSensePage0();  // its data is not used

  // The first block tells the length of the tape's blocks: the READ asks for
  // 64 KiB and a shorter block reports the difference. Whatever else the
  // first READ says is not examined; the next READ meets it again. When the
  // blocks are compared, the first must have been read like any other.
  int32_t residue = 0;
  const int32_t first = Watched([&] {
    return commands.ReadData(kLearningReadLength, BlockLengthCheck::kAcceptShorter, {}, &residue);
  });
  if (first != 0 && expected != nullptr) {
    const std::optional<MediaResult> end = JudgeFailedRead();
    if (end.has_value()) return *end;
    mismatch_ = BlockMismatch{0, 0, std::nullopt, false};  // a filemark where block 0 was written
    return MediaResult::DriveError;
  }
  if (residue < 0) return MediaResult::NotEnoughData;  // a block longer than the buffer
  const int64_t length = int64_t{kLearningReadLength} - residue;
  if (length < 1) return MediaResult::DriveError;  // a drive answer no block can give
  if (!SameAsWritten(expected, 0, length, length)) return MediaResult::DriveError;
  const int64_t blocks = PassBlockCount(services_.CurrentDrive.TestDataMB, length);
  MeteredPass meter(services_.Passes, PassDirection::kRead, blocks * length);
  meter.Moved(length);

  // The first READ was the first block.
  for (int64_t read = 1; read < blocks;) {
    if (PumpAborted() || PumpAborted()) return MediaResult::Aborted;
    int32_t shorter = 0;
    const int32_t status = Watched([&] {
      return commands.ReadData(static_cast<uint32_t>(length), BlockLengthCheck::kAcceptShorter, {},
                               &shorter);
    });
    if (status == 0) {
      // A longer block (a negative residue) moved only |length| bytes.
      if (!SameAsWritten(expected, read, length - std::max(shorter, 0), length - shorter)) {
        return MediaResult::DriveError;
      }
      ++read;
      meter.Moved(length);
      continue;
    }
    if (const std::optional<MediaResult> end = JudgeFailedRead(); end.has_value()) return *end;
  }
  if (PumpAborted()) return MediaResult::Aborted;
  commands.Rewind();
  if (PumpAborted()) return MediaResult::Aborted;
  return meter.Measured(MeasureErrorRate(ErrorCounterPass::kAfterRead)) ? MediaResult::Done
                                                                        : MediaResult::DriveError;
}

bool MediaOperations::SameAsWritten(const BlockPattern* expected, int64_t block, int64_t moved,
                                    int64_t actual) {
  if (expected == nullptr) return true;
  const std::vector<uint8_t>& buffer = services_.Transport.TransferBuffer;
  const auto bytes =
      static_cast<size_t>(std::clamp<int64_t>(moved, 0, static_cast<int64_t>(buffer.size())));
  mismatch_ = expected->Compare(static_cast<uint64_t>(block),
                                std::span<const uint8_t>(buffer).first(bytes));
  if (!mismatch_.has_value() && actual != moved) {
    mismatch_ = BlockMismatch{static_cast<uint64_t>(block), bytes, std::nullopt, false};
  }
  return !mismatch_.has_value();
}

std::optional<MediaResult> MediaOperations::JudgeFailedRead() const {
  const ScsiTransport& transport = services_.Transport;
  // Without a target status SenseData is an earlier command's; with one it
  // is this READ's (the request path leaves it unreadable when the target
  // sent none).
  if (!HasTargetStatus(transport.CommandStatus)) return MediaResult::DriveError;
  const SenseView sense(transport.SenseData);
  const std::optional<SenseKey> key = sense.Key();
  if (!key.has_value()) return MediaResult::DriveError;
  if (sense.Filemark()) return std::nullopt;  // not counted; reading goes on
  if (static_cast<uint8_t>(*key) >= static_cast<uint8_t>(SenseKey::kHardwareError)) {
    return MediaResult::NotEnoughData;
  }
  if (sense.EndOfMedium() || sense.IncorrectLength() ||
      (transport.SenseData[kSenseKeyByte] & kReservedSenseBit) != 0) {
    return MediaResult::NotEnoughData;
  }
  return MediaResult::DriveError;
}

// ---- Error rates ----

bool MediaOperations::MeasureErrorRate(ErrorCounterPass pass) {
  DriveRecord& drive = services_.CurrentDrive;
  float& rate = pass == ErrorCounterPass::kAfterWrite ? drive.WriteErrorRate : drive.ReadErrorRate;
  ScsiTransport& transport = services_.Transport;
  // The counters are taken before MODE SENSE reuses the buffer.
  std::array<uint8_t, command::kErrorCounterLength> counters{};
  const int32_t countersStatus = services_.Commands.ReadErrorCounters(pass);
  const bool countersRead = countersStatus == 0;
  if (countersRead) {
    std::copy_n(transport.TransferBuffer.begin(), counters.size(), counters.begin());
  }
  services_.Commands.ModeSense(ModePageControl::kCurrent, kModePageNone);
  const bool modeRead = transport.CommandStatus == 0;
  // CommandStatus names the command that failed.
  if (!countersRead) transport.CommandStatus = countersStatus;
  const std::optional<ErrorRateReading> reading =
      countersRead && modeRead
          ? DecodeErrorRate(
                counters,
                std::span<const uint8_t>(transport.TransferBuffer).first(command::kModeSenseLength))
          : std::nullopt;
  if (!reading.has_value()) {
    rate = std::numeric_limits<float>::infinity();
    return false;
  }
  rate = reading->Rate;
  drive.MediumGeneration = reading->MediumGeneration;
  return true;
}

bool MediaOperations::RateWithinGenerationLimit(float rate) const {
  const DriveRecord& drive = services_.CurrentDrive;
  const int32_t generation = drive.MediumGeneration;
  if (generation < 1 || generation > static_cast<int32_t>(kErrorRateLimitCount)) return false;
  return RateWithinLimit(rate, drive.ErrorRateLimit[generation - 1]);
}

bool MediaOperations::WriteRateWithinLimit() const {
  return RateWithinGenerationLimit(services_.CurrentDrive.WriteErrorRate);
}

bool MediaOperations::ReadRateWithinLimit() const {
  return RateWithinGenerationLimit(services_.CurrentDrive.ReadErrorRate);
}

}  // namespace veltr
