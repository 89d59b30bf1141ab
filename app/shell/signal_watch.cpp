/*
 * Turns a signal into an ordinary callback: the handler sends its number as one byte, and the
 * notifier at the other end has OnReadable pass it on. The handler finds the live watch through a
 * process-wide descriptor. notifier_ is created last, so the destructor undoes only a completed
 * setup.
 */
#include "app/shell/signal_watch.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace veltr {
namespace {

// The writing end of the socket pair of the live watch, for the handler.
std::atomic<int> g_signalSocket{-1};

void OnEndingSignal(int signal) {
  // write() may change errno, which the interrupted code may still read.
  const int saved = errno;
  const int socket = g_signalSocket.load();
  if (socket >= 0) {
    const auto byte = static_cast<unsigned char>(signal);
    // A full socket already holds a byte that will end the program.
    [[maybe_unused]] const ssize_t written = ::write(socket, &byte, 1);
  }
  errno = saved;
}

}  // namespace

SignalWatch::SignalWatch(std::function<void(int)> onSignal) : onSignal_(std::move(onSignal)) {
  if (g_signalSocket.load() >= 0) return;
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, sockets_.data()) != 0) {
    sockets_ = {-1, -1};
    return;
  }
  // Stored before the handlers are installed, so the first signal caught finds a socket.
  g_signalSocket.store(sockets_[0]);
  struct sigaction action {};
  action.sa_handler = OnEndingSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (size_t i = 0; i < kEndingSignals.size(); ++i)
    ::sigaction(kEndingSignals[i], &action, &previous_[i]);
  notifier_ = std::make_unique<QSocketNotifier>(sockets_[1], QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, &SignalWatch::OnReadable);
}

SignalWatch::~SignalWatch() {
  if (notifier_ == nullptr) return;
  // Old actions return before the sockets close, lest a later signal write to a reused descriptor.
  for (size_t i = 0; i < kEndingSignals.size(); ++i)
    ::sigaction(kEndingSignals[i], &previous_[i], nullptr);
  g_signalSocket.store(-1);
  notifier_.reset();
  ::close(sockets_[0]);
  ::close(sockets_[1]);
}

void SignalWatch::OnReadable() {
  unsigned char byte = 0;
  // Several signals may share one wake-up: SIGTERM then SIGINT gives calls with 15 and 2.
  while (::read(sockets_[1], &byte, 1) == 1) {
    if (onSignal_) onSignal_(byte);
  }
}

}  // namespace veltr
