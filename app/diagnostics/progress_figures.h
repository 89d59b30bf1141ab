// The figures of a long step's progress as the front ends show them: the
// amount moved, the data rate and the time left, in the same words on the
// command line and in the window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace veltr {

// "12.5 MiB", "512 KiB", "100 B".
[[nodiscard]] std::string FormatBytes(uint64_t bytes);
// "3.20 MB/s" (decimal megabytes, as drive makers rate their drives).
[[nodiscard]] std::string FormatRate(double bytesPerSecond);
// "0:07", "12:34", "1:02:03".
[[nodiscard]] std::string FormatDuration(uint64_t milliseconds);

struct ProgressFigures {
  double Fraction = 0;  // 0 to 1
  // Once something has moved and time has passed.
  std::optional<double> BytesPerSecond;
  // While the step is under way (done in part) and time has passed.
  std::optional<uint64_t> MillisecondsLeft;
};

// The figures of a step of which |fraction| is done (held to 0..1; a share
// that is not a number counts as 0) with |movedBytes| moved in
// |elapsedMilliseconds|.
[[nodiscard]] ProgressFigures MeasureProgress(double fraction, uint64_t movedBytes,
                                              uint64_t elapsedMilliseconds);

}  // namespace veltr
