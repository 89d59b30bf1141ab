// Ctrl-C as the Stop button of a test. The first Ctrl-C (SIGINT) asks the
// running procedure to stop: the command line polls the request from the
// procedure's pump, asks once whether to stop, and a confirmed stop ends the
// run through its own finishing steps (tape unloaded, log written). A second
// Ctrl-C before the user has answered, or while the stopped run finishes,
// ends the program at once. SIGTERM and SIGHUP ask to stop without a
// question (nobody is there to answer it); a second one ends at once too.
//
// The handler only sets flags (and, for the second signal, writes one line
// and calls _exit), so it is async-signal-safe. One StopSignal may exist at a
// time; it installs its handlers for its lifetime, with SA_RESTART, so that
// a drive command in progress is not cut short by the signal.
#pragma once

namespace veltr {

enum class StopRequest {
  kNone,
  kAsk,      // Ctrl-C: ask whether to stop
  kStopNow,  // SIGTERM or SIGHUP: stop without asking
};

class StopSignal {
 public:
  // Installs the handlers. A second signal ends the process with |exitCode|.
  explicit StopSignal(int exitCode);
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
};

}  // namespace veltr
