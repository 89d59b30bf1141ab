// The operations the tape tests are made of: a readiness wait that also
// recognises a cleaning cartridge, a write pass, a read pass, and the drive's
// own error rate of each pass against the limit of the tape's DDS generation.
// They run on the user-interface thread, block it while a command runs and
// pump window messages between commands; a confirmed Stop (AbortRequested)
// ends them with Aborted. The flag is read afresh after every pump, since
// the page's Stop runs inside the pumps.
//
// Sizes and limits come from the current drive record: TestDataMB,
// TestBlockSize, BlockWatchSeconds, ErrorRateLimit; the passes leave their
// rate and the tape's generation there (WriteErrorRate, ReadErrorRate,
// MediumGeneration).
#pragma once

#include <cstdint>
#include <optional>

#include "app/diagnostics/block_pattern.h"
#include "app/diagnostics/procedure.h"
#include "app/diagnostics/watchdog.h"

namespace veltr {

// What the operations return.
enum class MediaResult : int32_t {
  Done = 0,            // succeeded; the awaited state was reached
  DriveError = 1,      // a command failed, or the drive did not get ready in time
  NotEnoughData = 4,   // the read pass stopped before the planned amount
  WrongCartridge = 5,  // the other kind of cartridge than the one awaited
  Aborted = 6,         // AbortRequested was found set
};

// What WaitForMedia waits for.
enum class MediaExpectation : int32_t {
  ExpectCleaning = 0,      // a cleaning cartridge to be inserted
  ExpectReady = 1,         // a data tape to become ready
  ExpectLoading = 2,       // a data tape, ready or still loading
  ExpectCleaningGone = 3,  // the drive to stop reporting the cleaning cartridge
};

// WaitForMedia's attempts and their spacing (about a minute in all).
inline constexpr int kMediaWaitAttempts = 31;
inline constexpr uint32_t kMediaWaitMilliseconds = 2000;
// The unit of TestDataMB.
inline constexpr int64_t kTestDataUnit = 1048576;
// The one READ that learns the tape's block length asks for this much.
inline constexpr uint32_t kLearningReadLength = 65536;

// Returns how many blocks of |blockLength| bytes make |testDataMB| MiB (the
// quotient truncated toward zero); 0 for a block length below 1.
[[nodiscard]] int64_t PassBlockCount(int32_t testDataMB, int64_t blockLength);

// Returns whether |rate| is within |limit|: equal passes, a rate that is not a
// number passes, an infinite rate fails.
[[nodiscard]] bool RateWithinLimit(float rate, float limit);

// A tape pass as it went: what it was to move and what it moved (the bytes
// the blocks held, as the drive gave them), and whether it ran through to its
// error rate.
struct PassAccount {
  PassDirection Direction = PassDirection::kWrite;
  int64_t PlannedBytes = 0;
  int64_t MovedBytes = 0;
  bool Measured = false;
};

class MediaOperations {
 public:
  // The operations over |services|; the passes arm and disarm the watchdog
  // |testWatchdog| names at the time (none while it is empty). Both must
  // outlive the object.
  MediaOperations(TestServices& services, const WatchdogHandle& testWatchdog);

  // Waits for |expectation|: up to 31 TEST UNIT READY, 2 s apart, each
  // judged by its outcome's category (a cleaning cartridge, becoming ready,
  // or any other failure). An answer without a target status (a lost
  // connection, a time-out, ...) is never taken for a cleaning cartridge
  // gone: the wait goes on, and ends with DriveError when it runs out. The
  // 2 s go by in slices with the window pumped after each (WaitPumping).
  [[nodiscard]] MediaResult WaitForMedia(MediaExpectation expectation);
  // Writes TestDataMB MiB in blocks of TestBlockSize bytes from the start of
  // the tape (compression off), flushes, and measures the write error rate.
  // Each block carries TransferBuffer as it stands, or, with |pattern| (of
  // TestBlockSize bytes), the pattern's block of its number. Done:
  // WriteErrorRate and MediumGeneration are fresh. DriveError also when the
  // error counters or the mode data could not be read, and, before the tape
  // moves, for a TestBlockSize no WRITE can carry (below 1 or beyond
  // TransferBuffer; EndedBy() is then kNotSent).
  [[nodiscard]] MediaResult WritePass(const BlockPattern* pattern = nullptr);
  // Reads from the start of the tape until it has read as many bytes as
  // TestDataMB MiB makes whole blocks of the length its first block has (the
  // bytes each block held, as the drive gave them), and measures the read
  // error rate. The first READ is judged as every other: a filemark is
  // passed over, any other failure ends the pass. Done: ReadErrorRate and
  // MediumGeneration are fresh. NotEnoughData also when the first block is
  // longer than 64 KiB (the program cannot read such a tape; LongFirstBlock()
  // tells its length). HARDWARE ERROR, UNIT ATTENTION and ABORTED COMMAND end
  // the pass with DriveError, as MEDIUM ERROR does. With |expected|, every
  // block read is compared with the pattern's block of its number (a
  // filemark where block 0 was written is a difference): a block that
  // differs ends the pass as an unrecoverable read error would, with
  // DriveError, and LastMismatch() tells which block and how.
  [[nodiscard]] MediaResult ReadPass(const BlockPattern* expected = nullptr);
  // The length of the first block when the last read pass ended because it
  // was longer than 64 KiB; nullopt otherwise.
  [[nodiscard]] const std::optional<int64_t>& LongFirstBlock() const { return longBlock_; }
  // The last pass (write or read) that got its tape to the start; nullopt
  // before the first.
  [[nodiscard]] const std::optional<PassAccount>& LastPass() const { return lastPass_; }
  // Whether the last pass ended with DriveError because its error counters
  // or the tape's mode data could not be read (EndedBy() is that command).
  [[nodiscard]] bool MeasurementFailed() const { return measurementFailed_; }
  // The block the last read pass found different from the pattern; nullopt
  // when it found none (or compared none).
  [[nodiscard]] const std::optional<BlockMismatch>& LastMismatch() const { return mismatch_; }
  // Reads the drive's error counters of the pass (LOG SENSE 34h after a
  // write, 35h after a read) and the tape's density code (MODE SENSE), and
  // stores the rate in WriteErrorRate or ReadErrorRate and the generation in
  // MediumGeneration. When either command fails nothing is taken from the
  // buffer: the rate becomes infinite (over every limit), MediumGeneration
  // keeps its value, EndedBy() is the failed command's outcome (LOG SENSE's
  // when both failed), and the result is false.
  bool MeasureErrorRate(ErrorCounterPass pass);
  // Whether WriteErrorRate does not exceed ErrorRateLimit of
  // MediumGeneration; false when MediumGeneration is not 1 to 4.
  [[nodiscard]] bool WriteRateWithinLimit() const;
  // The same for ReadErrorRate.
  [[nodiscard]] bool ReadRateWithinLimit() const;

  // The outcome of the command that ended the last wait, pass or
  // measurement: after DriveError, the one that failed (the last TEST UNIT
  // READY of a wait that ran out, the READ or WRITE, a REWIND, the error
  // counters); otherwise the last command sent.
  [[nodiscard]] const CommandOutcome& EndedBy() const { return ended_; }

 private:
  // Pumps; true when AbortRequested is set afterwards.
  [[nodiscard]] bool PumpAborted();
  // Waits for a ready tape, switches compression off where |write| says so,
  // and positions the tape at its start. Done, or what ended it.
  [[nodiscard]] MediaResult PrepareTape(bool write);
  [[nodiscard]] bool RateWithinGenerationLimit(float rate) const;
  // Keeps |outcome| as the one that ended the operation so far; returns it.
  const CommandOutcome& Sent(const CommandOutcome& outcome);
  // A block command with the watchdog armed around it.
  template <typename Command>
  const CommandOutcome& Watched(Command command);

  // Compares block |block| of |expected| with the |moved| bytes the last
  // READ left in TransferBuffer of a block of |actual| bytes; false (with
  // mismatch_ set) when they differ. True without |expected|.
  bool SameAsWritten(const BlockPattern* expected, int64_t block, int64_t moved, int64_t actual);

  TestServices& services_;
  const WatchdogHandle& watchdog_;
  std::optional<BlockMismatch> mismatch_;
  std::optional<int64_t> longBlock_;
  std::optional<PassAccount> lastPass_;
  bool measurementFailed_ = false;
  CommandOutcome ended_;
};

}  // namespace veltr
