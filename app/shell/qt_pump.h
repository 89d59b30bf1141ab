// PumpMessages on the Qt event loop: the window's pending events are handled
// between the commands of a long operation, so it keeps painting and its Stop
// control works.
#pragma once

#include <QCoreApplication>

#include "app/common/message_pump.h"

namespace veltr {

class QtMessagePump final : public MessagePump {
 public:
  // Handles the events pending now; events posted while they run wait for
  // the next call.
  void PumpMessages() override { QCoreApplication::processEvents(QEventLoop::AllEvents); }
};

}  // namespace veltr
