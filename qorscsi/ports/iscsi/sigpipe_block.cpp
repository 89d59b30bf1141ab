/*
 * Holds SIGPIPE blocked for one thread while the object lives, and swallows a SIGPIPE that became
 * pending meanwhile.
 */
#include "qorscsi/ports/iscsi/sigpipe_block.h"

#include <pthread.h>

#include <cerrno>
#include <ctime>

namespace qorscsi {
namespace {

sigset_t PipeSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  return set;
}

bool PipePending() {
  sigset_t pending;
  sigemptyset(&pending);
  return sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
}

}  // namespace

SigpipeBlock::SigpipeBlock() {
  const sigset_t pipe = PipeSet();
  pthread_sigmask(SIG_BLOCK, &pipe, &previous_);
  pendingBefore_ = PipePending();
}

SigpipeBlock::~SigpipeBlock() {
  // Unblocking first would deliver the signal, so it is taken out before; the zero timeout means
  // the wait cannot hang.
  if (!pendingBefore_ && PipePending()) {
    const sigset_t pipe = PipeSet();
    const timespec now{};
    while (sigtimedwait(&pipe, nullptr, &now) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace qorscsi
