// The read/write test: writes a set amount of data to a tape the user gives
// (after asking before every write), reads it back, and judges the drive by
// its own error counters. When the first tape fails, the user cleans the
// drive with a cleaning cartridge and the same tape is written and read
// again; when that fails too, the step table scrolls up and a new tape is
// tried once more. The verdict says which attempt passed: the first tape,
// after cleaning, or a new tape.
//
// Every block written carries its number and a checksum (BlockPattern), and
// every block read is compared with what was written: a drive or bus that
// hands back other data without reporting an error fails that read as an
// unrecoverable read error would, with a log line naming the block.
#pragma once

#include <array>
#include <optional>

#include "app/diagnostics/block_pattern.h"
#include "app/diagnostics/tape_procedure.h"
#include "resources/resource_ids.h"

namespace veltr {

// The rows of the read/write page; the last is the verdict.
inline constexpr std::array<StepControls, 6> kReadWriteSteps{{
    {res::IDC_RW_ROW0_LABEL, res::IDC_RW_ROW0_STATUS, res::IDC_RW_ROW0_PASS, res::IDC_RW_ROW0_FAIL},
    {res::IDC_RW_ROW1_LABEL, res::IDC_RW_ROW1_STATUS, res::IDC_RW_ROW1_PASS, res::IDC_RW_ROW1_FAIL},
    {res::IDC_RW_ROW2_LABEL, res::IDC_RW_ROW2_STATUS, res::IDC_RW_ROW2_PASS, res::IDC_RW_ROW2_FAIL},
    {res::IDC_RW_ROW3_LABEL, res::IDC_RW_ROW3_STATUS, res::IDC_RW_ROW3_PASS, res::IDC_RW_ROW3_FAIL},
    {res::IDC_RW_ROW4_LABEL, res::IDC_RW_ROW4_STATUS, res::IDC_RW_ROW4_PASS, res::IDC_RW_ROW4_FAIL},
    {0, res::IDC_RW_VERDICT, res::IDC_RW_VERDICT_PASS, res::IDC_RW_VERDICT_FAIL},
}};
inline constexpr size_t kReadWriteVerdictRow = 5;

// The states of the procedure.
namespace rw_state {
inline constexpr int32_t kSelfTest = 0;
inline constexpr int32_t kFirstTape = 1;
inline constexpr int32_t kFirstWrite = 2;
inline constexpr int32_t kFirstRead = 3;
inline constexpr int32_t kCleaningCartridge = 4;
inline constexpr int32_t kCleaning = 5;
inline constexpr int32_t kTapeAfterCleaning = 6;
inline constexpr int32_t kSecondWrite = 7;
inline constexpr int32_t kSecondRead = 8;
inline constexpr int32_t kNewTape = 9;
inline constexpr int32_t kThirdWrite = 10;
inline constexpr int32_t kThirdRead = 11;
}  // namespace rw_state

class ReadWriteTest final : public TapeTest {
 public:
  ReadWriteTest(TestServices& services, TestPageDisplay& display);

 protected:
  StateEnd RunState(int32_t state) override;
  int PassedVerdict(const char** line) const override;

 private:
  // The attempts, each with its words in the log lines.
  enum class Attempt : uint8_t { kFirst, kSecond, kThird };

  // Writes at |row| after asking; a refused or cancelled write reloads in
  // |reloadState|, a failed one goes to |failState| (none: the run ends).
  StateEnd WriteAtRow(size_t row, Attempt attempt, int32_t reloadState,
                      std::optional<int32_t> failState);
  // Reads back at |row|; a failed read goes to |failState| (none: the run
  // ends, as only the third read does).
  StateEnd ReadAtRow(size_t row, Attempt attempt, std::optional<int32_t> failState);
  // The log line of a block that came back other than it was written.
  void LogMismatch(Attempt attempt, const BlockMismatch& mismatch);
  // State 9: a new tape, the table scrolled once in the run.
  StateEnd NewTapeState();

  bool scrolled_ = false;
  // The blocks of the last write pass, which its read pass expects back.
  std::optional<BlockPattern> pattern_;
  uint32_t writePasses_ = 0;
};

}  // namespace veltr
