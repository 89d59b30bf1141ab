// Keeps SIGPIPE from ending the process while this thread writes to a socket
// the other side has closed. libiscsi sends with writev, which cannot ask the
// kernel to hold the signal back, and SIGPIPE's default action ends the
// process: a target that drops its connection mid-command would take the
// program with it.
#pragma once

#include <signal.h>

namespace qorscsi {

// While it lives, SIGPIPE is blocked for the calling thread; a SIGPIPE raised
// for the thread in that time is taken away before the old mask comes back
// (one that was already pending before is left for its owner).
class SigpipeBlock {
 public:
  SigpipeBlock();
  ~SigpipeBlock();
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;

 private:
  sigset_t previous_{};
  bool pendingBefore_ = false;
};

}  // namespace qorscsi
