// A write to a socket the other side closed must not end the process: what
// libiscsi's writev would do when a target drops its connection mid-command.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

#include "qorscsi/ports/iscsi/sigpipe_block.h"

namespace {

bool PipePending() {
  sigset_t pending;
  sigemptyset(&pending);
  sigpending(&pending);
  return sigismember(&pending, SIGPIPE) == 1;
}

TEST(SigpipeBlock, AWriteToAClosedSocketDoesNotEndTheProcess) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  ASSERT_EQ(close(ends[1]), 0);
  {
    const qorscsi::SigpipeBlock block;
    char byte = 0;
    iovec chunk{&byte, 1};
    errno = 0;
    EXPECT_EQ(writev(ends[0], &chunk, 1), -1);
    EXPECT_EQ(errno, EPIPE);
  }
  // Still here, and no SIGPIPE left to end the process once unblocked.
  EXPECT_FALSE(PipePending());
  sigset_t mask;
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  EXPECT_EQ(sigismember(&mask, SIGPIPE), 0);  // the thread's mask as it was
  close(ends[0]);
}

}  // namespace
