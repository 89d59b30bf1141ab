// The command trace: a port driver that hands every call on to the port
// driver it wraps and writes one line per SCSI command to a sink, so that
// every port driver (Linux, the emulator, any other) is traced alike. Support
// staff ask a user to turn it on with the environment variable QORSCSI_TRACE:
//
//   QORSCSI_TRACE=stderr   (or 1)   one line per command on standard error
//   QORSCSI_TRACE=PATH              appended to the file PATH (made 0600)
//
// A line holds the process, the device's address (port:bus:target:LUN), the
// command descriptor block, the data direction and length, then the outcome:
// the target status, the adapter's status and the sense data, or the system
// error of a command that did not complete, and the time it took:
//
//   qorscsi[4711] 0:0:5:0 cdb 1D 04 00 00 00 00 out 0 -> error 1 (Operation
//   not permitted) host 00 sense - 0 ms
//   qorscsi[4711] 0:0:5:0 cdb 00 00 00 00 00 00 none 0 -> status 02 host 00
//   sense 70 00 02 00 00 00 00 0A 00 00 00 00 3A 00 ... 1 ms
//
// (each on one line).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "qorscsi/port_driver.h"

namespace qorscsi {

// Receives one trace line, without its newline.
using TraceSink = std::function<void(const std::string& line)>;

class TracingPortDriver final : public ForwardingPortDriver {
 public:
  // Traces the commands of |inner| to |sink|, timing them on |clock|, which
  // must outlive the driver.
  TracingPortDriver(std::unique_ptr<PortDriver> inner, TraceSink sink, platform::Clock& clock);

  // Runs the command on the wrapped driver and writes its line.
  int PassThrough(PortHandle handle, const PassThroughRequest& request,
                  PassThroughResult* result) override;

 private:
  TraceSink sink_;
  platform::Clock& clock_;
};

// The line of one command: |outcome| is what PassThrough returned, |result|
// what it filled in, |milliseconds| how long it took; |process| the process id.
[[nodiscard]] std::string TraceLine(int process, const PassThroughRequest& request, int outcome,
                                    const PassThroughResult& result, uint64_t milliseconds);

// Wraps |driver| in the trace that |setting| (the value of QORSCSI_TRACE;
// null or empty: none) asks for, timed on |clock|. A file that cannot be
// opened is traced to standard error instead, and |note| says so.
[[nodiscard]] std::unique_ptr<PortDriver> WithTrace(std::unique_ptr<PortDriver> driver,
                                                    const char* setting, platform::Clock& clock,
                                                    std::string* note);

}  // namespace qorscsi
