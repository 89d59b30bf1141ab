// Who follows the tape passes block by block: the command line draws a
// progress bar with the amount written or read, the data rate and the time
// left. The window has none; the passes then report to nobody.
#pragma once

#include <cstdint>

namespace veltr {

enum class PassDirection : uint8_t { kWrite, kRead };

class PassMeter {
 public:
  virtual ~PassMeter() = default;
  // A pass that is to move |plannedBytes| has put its tape at the start.
  virtual void PassStarted(PassDirection direction, int64_t plannedBytes) = 0;
  // A block of |bytes| has been written or read.
  virtual void BlockMoved(int64_t bytes) = 0;
  // The pass has ended; |measured| when it ran through and its error rate
  // is fresh in the drive record.
  virtual void PassEnded(bool measured) = 0;
};

}  // namespace veltr
