#include "app/diagnostics/media_operations.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <span>

#include "app/common/pumped_wait.h"
#include "app/scsi/sense_view.h"
#include "app/scsi/tape_command_table.h"

namespace veltr {
namespace {

// Page 0 of the mode data holds the density code at byte 4.
constexpr uint8_t kModePageNone = 0x00;

// How a READ of the pass that did not succeed ends it; nullopt when reading
// goes on. The rule reads the flags and the sense key of the READ's own
// sense: a filemark is not counted and reading goes on; a drive that failed
// in itself (HARDWARE ERROR), was reset or had its tape changed (UNIT
// ATTENTION), or gave the command up (ABORTED COMMAND) ends the pass as a
// DriveError; any other sense key of 4 or higher, or an end-of-medium,
// length or reserved flag, means the drive has stopped reading
// (NotEnoughData); anything else, an end without sense among it, is a
// DriveError.
std::optional<MediaResult> ReadPassEnd(const CommandOutcome& read) {
  const SenseView sense = read.SenseFields();
  const std::optional<SenseKey> key = sense.Key();
  if (!key.has_value()) return MediaResult::DriveError;
  if (sense.Filemark()) return std::nullopt;
  if (*key == SenseKey::kHardwareError || *key == SenseKey::kUnitAttention ||
      *key == SenseKey::kAbortedCommand) {
    return MediaResult::DriveError;
  }
  if (static_cast<uint8_t>(*key) >= static_cast<uint8_t>(SenseKey::kHardwareError)) {
    return MediaResult::NotEnoughData;
  }
  if (sense.EndOfMedium() || sense.IncorrectLength() || sense.ReservedFlag()) {
    return MediaResult::NotEnoughData;
  }
  return MediaResult::DriveError;
}

// Keeps the account of a pass from its start to its end, whichever way it
// ends, and tells the pass meter (when there is one).
class MeteredPass {
 public:
  MeteredPass(PassMeter* meter, std::optional<PassAccount>& account, PassDirection direction,
              int64_t plannedBytes)
      : meter_(meter), account_(account.emplace()) {
    account_.Direction = direction;
    account_.PlannedBytes = plannedBytes;
    if (meter_ != nullptr) meter_->PassStarted(direction, plannedBytes);
  }
  ~MeteredPass() {
    if (meter_ != nullptr) meter_->PassEnded(account_.Measured);
  }
  MeteredPass(const MeteredPass&) = delete;
  MeteredPass& operator=(const MeteredPass&) = delete;

  void Moved(int64_t bytes) const {
    account_.MovedBytes += bytes;
    if (meter_ != nullptr) meter_->BlockMoved(bytes);
  }
  [[nodiscard]] int64_t MovedBytes() const { return account_.MovedBytes; }
  // The pass ran through and measured its error rate: |result| is true.
  bool Measured(bool result) {
    account_.Measured = result;
    return result;
  }

 private:
  PassMeter* meter_;
  PassAccount& account_;
};

}  // namespace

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

const CommandOutcome& MediaOperations::Sent(const CommandOutcome& outcome) {
  ended_ = outcome;
  return ended_;
}

template <typename Command>
const CommandOutcome& MediaOperations::Watched(Command command) {
  ArmWatchdog(watchdog_, services_.CurrentDrive.BlockWatchSeconds);
  Sent(command());
  DisarmWatchdog(watchdog_);
  return ended_;
}

// ---- Readiness ----

MediaResult MediaOperations::WaitForMedia(MediaExpectation expectation) {
  for (int attempt = 0;; ++attempt) {
    if (services_.Run.AbortRequested != 0) return MediaResult::Aborted;
    if (PumpAborted()) return MediaResult::Aborted;
    const CommandOutcome answer = Sent(services_.Commands.TestUnitReady());
    if (answer.Succeeded()) {
      switch (expectation) {
        case MediaExpectation::ExpectReady:
        case MediaExpectation::ExpectLoading:
          return MediaResult::Done;
        case MediaExpectation::ExpectCleaning:
        case MediaExpectation::ExpectCleaningGone:
          return MediaResult::WrongCartridge;
      }
    }
    if (PumpAborted()) return MediaResult::Aborted;
    const bool cleaning = answer.Category == OutcomeCategory::kCleaningCartridge;
    const bool loading = answer.Category == OutcomeCategory::kBecomingReady;
    // A drive that did not answer has not told that its cartridge is gone.
    const bool answered = !WithoutTargetStatus(answer.Category);
    std::optional<MediaResult> decided;
    switch (expectation) {
      case MediaExpectation::ExpectCleaning:
        if (cleaning) decided = MediaResult::Done;
        break;
      case MediaExpectation::ExpectReady:
        if (cleaning) decided = MediaResult::WrongCartridge;
        break;
      case MediaExpectation::ExpectLoading:
        if (cleaning) decided = MediaResult::WrongCartridge;
        if (loading) decided = MediaResult::Done;
        break;
      case MediaExpectation::ExpectCleaningGone:
        if (!cleaning && answered) decided = MediaResult::Done;
        break;
    }
    if (decided.has_value()) return *decided;
    if (attempt + 1 >= kMediaWaitAttempts) return MediaResult::DriveError;
    if (PumpAborted()) return MediaResult::Aborted;
    // The window keeps painting while the drive is given time.
    if (!WaitPumping(services_.Clock, services_.Pump, kMediaWaitMilliseconds,
                     [this] { return services_.Run.AbortRequested == 0; })) {
      return MediaResult::Aborted;
    }
  }
}

// ---- The passes ----

MediaResult MediaOperations::PrepareTape(bool write) {
  const MediaResult ready = WaitForMedia(MediaExpectation::ExpectReady);
  if (ready != MediaResult::Done) return ready;
  TapeCommands& commands = services_.Commands;
  if (write) {
    Sent(commands.SetDataCompression(false));  // the outcome is not examined
  } else if (PumpAborted()) {
    return MediaResult::Aborted;
  }
  Sent(commands.LocateToStart());  // a failed LOCATE is not reported; the REWIND decides
  const bool rewound = Sent(commands.Rewind()).Succeeded();
  if (PumpAborted()) return MediaResult::Aborted;
  return rewound ? MediaResult::Done : MediaResult::DriveError;
}

MediaResult MediaOperations::WritePass(const BlockPattern* pattern) {
  measurementFailed_ = false;
  lastPass_.reset();
  const DriveRecord& drive = services_.CurrentDrive;
  // A block length no WRITE can carry ends the pass before the tape moves,
  // as WriteData ends a length beyond TransferBuffer.
  if (drive.TestBlockSize < 1 ||
      static_cast<size_t>(drive.TestBlockSize) > services_.Transport.TransferBuffer.size()) {
    Sent(NotSentOutcome());
    return MediaResult::DriveError;
  }
  const int64_t blocks = PassBlockCount(drive.TestDataMB, drive.TestBlockSize);
  const MediaResult prepared = PrepareTape(true);
  if (prepared != MediaResult::Done) return prepared;

  TapeCommands& commands = services_.Commands;
  const auto length = static_cast<uint32_t>(drive.TestBlockSize);
  std::vector<uint8_t>& buffer = services_.Transport.TransferBuffer;
  MeteredPass meter(services_.Passes, lastPass_, PassDirection::kWrite, blocks * length);
  for (int64_t block = 0; block < blocks; ++block) {
    if (PumpAborted() || PumpAborted()) return MediaResult::Aborted;
    if (pattern != nullptr) pattern->Fill(static_cast<uint64_t>(block), buffer);
    if (!Watched([&] { return commands.WriteData(length); }).Succeeded()) {
      return MediaResult::DriveError;
    }
    meter.Moved(length);
  }
  if (PumpAborted()) return MediaResult::Aborted;
  const bool flushed = Watched([&] { return commands.WriteFilemarks(); }).Succeeded();
  if (PumpAborted()) return MediaResult::Aborted;
  if (!flushed) return MediaResult::DriveError;
  return meter.Measured(MeasureErrorRate(ErrorCounterPass::kAfterWrite)) ? MediaResult::Done
                                                                         : MediaResult::DriveError;
}

MediaResult MediaOperations::ReadPass(const BlockPattern* expected) {
  mismatch_.reset();
  longBlock_.reset();
  lastPass_.reset();
  measurementFailed_ = false;
  const MediaResult prepared = PrepareTape(false);
  if (prepared != MediaResult::Done) return prepared;
  TapeCommands& commands = services_.Commands;
  Sent(commands.ModeSensePage0());  // its data is not used

  // The first block tells the length of the tape's blocks: the READ asks for
  // 64 KiB and a shorter block reports the difference. It is judged as every
  // other READ: a filemark before it is passed over (when the blocks are
  // compared, a filemark where block 0 was written is a difference), any
  // other failure ends the pass.
  const auto readBlock = [&](uint32_t length) {
    return Watched([&] { return commands.ReadData(length, BlockLengthCheck::kAcceptShorter); });
  };
  CommandOutcome first = readBlock(kLearningReadLength);
  while (!first.Succeeded()) {
    if (const std::optional<MediaResult> end = ReadPassEnd(first); end.has_value()) return *end;
    if (expected != nullptr) {
      mismatch_ = BlockMismatch{0, 0, std::nullopt, false};
      return MediaResult::DriveError;
    }
    if (PumpAborted() || PumpAborted()) return MediaResult::Aborted;
    first = readBlock(kLearningReadLength);
  }
  const int32_t residue = first.Residue;
  if (residue < 0) {  // a block longer than the buffer
    longBlock_ = int64_t{kLearningReadLength} - residue;
    return MediaResult::NotEnoughData;
  }
  const int64_t length = int64_t{kLearningReadLength} - residue;
  if (length < 1) return MediaResult::DriveError;  // a drive answer no block can give
  if (!SameAsWritten(expected, 0, length, length)) return MediaResult::DriveError;
  // The pass reads as many bytes as the planned blocks hold.
  const int64_t planned = PassBlockCount(services_.CurrentDrive.TestDataMB, length) * length;
  MeteredPass meter(services_.Passes, lastPass_, PassDirection::kRead, planned);
  meter.Moved(length);

  // The first READ was the first block.
  for (int64_t read = 1; meter.MovedBytes() < planned;) {
    if (PumpAborted() || PumpAborted()) return MediaResult::Aborted;
    const CommandOutcome& block = readBlock(static_cast<uint32_t>(length));
    if (block.Succeeded()) {
      const int32_t shorter = block.Residue;
      // A longer block (a negative residue) moved only |length| bytes.
      const int64_t moved = length - std::max(shorter, 0);
      if (moved < 1) return MediaResult::DriveError;  // a block of nothing
      if (!SameAsWritten(expected, read, moved, length - shorter)) return MediaResult::DriveError;
      ++read;
      meter.Moved(moved);
      continue;
    }
    if (const std::optional<MediaResult> end = ReadPassEnd(block); end.has_value()) return *end;
  }
  if (PumpAborted()) return MediaResult::Aborted;
  Sent(commands.Rewind());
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

// ---- Error rates ----

bool MediaOperations::MeasureErrorRate(ErrorCounterPass pass) {
  DriveRecord& drive = services_.CurrentDrive;
  float& rate = pass == ErrorCounterPass::kAfterWrite ? drive.WriteErrorRate : drive.ReadErrorRate;
  const std::vector<uint8_t>& buffer = services_.Transport.TransferBuffer;
  // The counters are taken before MODE SENSE reuses the buffer.
  std::array<uint8_t, command::kErrorCounterLength> counters{};
  const CommandOutcome counted = services_.Commands.ReadErrorCounters(pass);
  if (counted.Succeeded()) std::copy_n(buffer.begin(), counters.size(), counters.begin());
  const CommandOutcome sensed =
      Sent(services_.Commands.ModeSense(ModePageControl::kCurrent, kModePageNone));
  // What ended the measurement is the command that failed.
  if (!counted.Succeeded()) Sent(counted);
  const std::optional<ErrorRateReading> reading =
      counted.Succeeded() && sensed.Succeeded()
          ? DecodeErrorRate(counters,
                            std::span<const uint8_t>(buffer).first(command::kModeSenseLength))
          : std::nullopt;
  if (!reading.has_value()) {
    rate = std::numeric_limits<float>::infinity();
    measurementFailed_ = true;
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
