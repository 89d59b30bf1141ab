// What is running: the activity code that greys navigation while a test or a
// download runs, and the abort flag that a confirmed Stop sets. One object,
// owned by the application, shared by reference with the procedures.
#pragma once

#include <cstdint>

namespace veltr {

// TestInProgress values.
inline constexpr int32_t kNothingRunning = 0;
inline constexpr int32_t kConnectionTestRunning = 1;
inline constexpr int32_t kReadWriteTestRunning = 2;
inline constexpr int32_t kReadCheckTestRunning = 3;
inline constexpr int32_t kFirmwareDownloadRunning = 4;

struct RunState {
  int32_t TestInProgress = kNothingRunning;
  // 0 or 1: cleared when a run starts, set when the user confirms Stop, left
  // set until the next run starts. Long operations re-read it after pumping.
  int32_t AbortRequested = 0;
};

}  // namespace veltr
