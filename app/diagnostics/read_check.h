// The read check test: reads a tape the user brings, one that already holds
// data, and judges the drive by its own read error counters. It never writes.
// When the read fails, the user cleans the drive with a cleaning cartridge
// and the same tape is read again. A tape with too little data sends the user
// back to loading another. The verdict says whether the drive passed with the
// first reading or after cleaning.
#pragma once

#include <array>

#include "app/diagnostics/tape_procedure.h"
#include "resources/resource_ids.h"

namespace veltr {

// The rows of the read check page; the last is the verdict.
inline constexpr std::array<StepControls, 4> kReadCheckSteps{{
    {res::IDC_RCHECK_ROW0_LABEL, res::IDC_RCHECK_ROW0_STATUS, res::IDC_RCHECK_ROW0_PASS,
     res::IDC_RCHECK_ROW0_FAIL},
    {res::IDC_RCHECK_ROW1_LABEL, res::IDC_RCHECK_ROW1_STATUS, res::IDC_RCHECK_ROW1_PASS,
     res::IDC_RCHECK_ROW1_FAIL},
    {res::IDC_RCHECK_ROW2_LABEL, res::IDC_RCHECK_ROW2_STATUS, res::IDC_RCHECK_ROW2_PASS,
     res::IDC_RCHECK_ROW2_FAIL},
    {0, res::IDC_RCHECK_VERDICT, res::IDC_RCHECK_VERDICT_PASS, res::IDC_RCHECK_VERDICT_FAIL},
}};
inline constexpr size_t kReadCheckVerdictRow = 3;

// The states of the procedure.
namespace rc_state {
inline constexpr int32_t kSelfTest = 0;
inline constexpr int32_t kTape = 1;
inline constexpr int32_t kRead = 2;
inline constexpr int32_t kCleaningCartridge = 3;
inline constexpr int32_t kCleaning = 4;
inline constexpr int32_t kTapeAfterCleaning = 5;
inline constexpr int32_t kReadAfterCleaning = 6;
}  // namespace rc_state

class ReadCheckTest final : public TapeTest {
 public:
  ReadCheckTest(TestServices& services, TestPageDisplay& display);

 protected:
  StateEnd RunState(int32_t state) override;
  int PassedVerdict(const char** line) const override;

 private:
  // Reads the tape at |row|: the first reading (state 2) or the one after
  // cleaning (state 6).
  StateEnd ReadAtRow(size_t row, bool afterCleaning);
};

// |format| with its "%d" replaced by |value| and "%%" by "%".
[[nodiscard]] std::string FormatNumber(std::string_view format, int32_t value);

}  // namespace veltr
