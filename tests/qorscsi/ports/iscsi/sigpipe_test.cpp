// libiscsi writes with writev: once iSCSI is chosen, a write to a socket the
// target closed must fail rather than end the process by SIGPIPE.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

#include "qorscsi/ports/iscsi/libiscsi_network.h"

namespace {

// writev of one byte to a socket whose other end is closed; errno after it.
int WriteToClosedSocket() {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return -1;
  close(ends[1]);
  char byte = 0;
  iovec chunk{&byte, 1};
  errno = 0;
  const ssize_t written = writev(ends[0], &chunk, 1);
  const int error = written < 0 ? errno : 0;
  close(ends[0]);
  return error;
}

// Sets SIGPIPE's disposition for one test and puts the earlier one back:
// making a network may change it, and the tests of this binary may run in
// one process, in any order.
class SigpipeDisposition {
 public:
  explicit SigpipeDisposition(void (*handler)(int)) {
    set_ = sigaction(SIGPIPE, nullptr, &earlier_) == 0 && signal(SIGPIPE, handler) != SIG_ERR;
  }
  ~SigpipeDisposition() { sigaction(SIGPIPE, &earlier_, nullptr); }
  bool Set() const { return set_; }
  SigpipeDisposition(const SigpipeDisposition&) = delete;
  SigpipeDisposition& operator=(const SigpipeDisposition&) = delete;

 private:
  struct sigaction earlier_ {};
  bool set_ = false;
};

TEST(IscsiSigpipe, AClosedSocketFailsTheWriteInsteadOfEndingTheProcess) {
  const SigpipeDisposition untouched(SIG_DFL);  // as in a program that never set it
  ASSERT_TRUE(untouched.Set());
  const auto network = qorscsi::MakeLibiscsiNetwork();
  EXPECT_EQ(WriteToClosedSocket(), EPIPE);  // still here
}

int g_pipes = 0;
void CountPipe(int) {
  ++g_pipes;
}

TEST(IscsiSigpipe, AHandlerOfTheProgramIsLeftAlone) {
  const SigpipeDisposition handled(CountPipe);
  ASSERT_TRUE(handled.Set());
  const auto network = qorscsi::MakeLibiscsiNetwork();
  const int before = g_pipes;
  EXPECT_EQ(WriteToClosedSocket(), EPIPE);
  EXPECT_EQ(g_pipes, before + 1);
}

}  // namespace
