// Ctrl-C as the Stop button of a test. The first Ctrl-C (SIGINT) asks the
// running procedure to stop: the command line polls the request from the
// procedure's pump, asks once whether to stop, and a confirmed stop ends the
// run through its own finishing steps (tape unloaded, log written). A second
// Ctrl-C before the user has answered, or while the stopped run finishes,
// ends the program at once. SIGTERM and SIGHUP ask to stop without a
// question (nobody is there to answer it); a second one ends at once too.
//
// When a signal comes while a drive command is in flight (a drive or an
// iSCSI target that does not answer), the handler says at once that the
// program waits for the drive, and for how long at most: the command's own
// time-out, which no wait goes past (SignalCommandWatch, the transport's
// CommandWatch, keeps the handler informed).
//
// Once a firmware download has begun to send its pieces, nothing may stop
// it: Hold() makes every later signal, of all three kinds, a held one that
// only says, the first time, that the download is finishing; none ends the
// program or asks to stop.
//
// The handler only sets flags and writes fixed texts (write(2)), and, for
// the second signal, calls _exit, so it is async-signal-safe. One StopSignal
// may exist at a time; it installs its handlers for its lifetime, with
// SA_RESTART, so that a drive command in progress is not cut short by the
// signal.
//
// SIGPIPE, which a closed output (veltr-cli ... | head) raises at the next
// write, never ends the program: PipeSignalIgnored makes the writes fail
// instead, for as long as it lives, so that the printing ends and the work
// goes on.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <cstdint>

#include "app/scsi/scsi_transport.h"

namespace veltr {

enum class StopRequest {
  kNone,
  kAsk,      // Ctrl-C: ask whether to stop
  kStopNow,  // SIGTERM or SIGHUP: stop without asking
};

class StopSignal {
 public:
  // Installs the handlers. A second signal ends the process with |exitCode|.
  // The handler's own notices go to |noticeFd|.
  explicit StopSignal(int exitCode, int noticeFd = STDERR_FILENO);
  // Puts the earlier handlers back.
  ~StopSignal();
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  // The request that came in since the last call, cleared.
  [[nodiscard]] StopRequest Take();
  // Whether a request is waiting, without taking it.
  [[nodiscard]] bool Pending() const;
  // The user chose to go on: the next Ctrl-C asks again instead of ending
  // the program.
  void Rearm();

  // From now on no signal ends the program or asks to stop; the first says
  // |notice| (a text that lives as long as this object) at once.
  void Hold(const char* notice);
  // How many signals came while held.
  [[nodiscard]] int HeldSignals() const;
};

// The transport's watch of commands in flight, for the handler of a live
// StopSignal. One at a time, like StopSignal.
class SignalCommandWatch final : public CommandWatch {
 public:
  void CommandStarting(uint32_t timeoutSeconds) override;
  void CommandEnded() override;
};

// SIGPIPE ignored while it lives; the disposition before it is put back.
class PipeSignalIgnored {
 public:
  PipeSignalIgnored();
  ~PipeSignalIgnored();
  PipeSignalIgnored(const PipeSignalIgnored&) = delete;
  PipeSignalIgnored& operator=(const PipeSignalIgnored&) = delete;

 private:
  struct sigaction previous_ {};
};

}  // namespace veltr
