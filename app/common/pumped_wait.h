// Waiting while the window stays alive: a long operation that gives the drive
// time sleeps on the injected clock in short slices and pumps the window's
// messages after each, so the window paints what a closed message box
// uncovered at once and its Stop button is heard within a slice.
#pragma once

#include <algorithm>
#include <cstdint>

#include "app/common/message_pump.h"
#include "platform/clock.h"

namespace veltr {

// The longest a wait sleeps between two pumps.
inline constexpr uint32_t kPumpSliceMilliseconds = 100;

// Waits |milliseconds| on |clock|, pumping |pump| after every slice of at
// most kPumpSliceMilliseconds and then asking |goOn| (a callable returning
// bool) whether to wait on. Returns false as soon as it says no, true when
// the whole time has gone by.
template <typename GoOn>
bool WaitPumping(platform::Clock& clock, MessagePump& pump, uint32_t milliseconds, GoOn&& goOn) {
  for (uint32_t waited = 0; waited < milliseconds;) {
    const uint32_t slice = std::min(kPumpSliceMilliseconds, milliseconds - waited);
    clock.Sleep(slice);
    waited += slice;
    pump.PumpMessages();
    if (!goOn()) return false;
  }
  return true;
}

}  // namespace veltr
