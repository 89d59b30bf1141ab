#include "app/cli/stop_signal.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <cstring>

namespace veltr {
namespace {

constexpr std::array<int, 3> kSignals = {SIGINT, SIGTERM, SIGHUP};
constexpr char kStoppedAtOnce[] = "\nveltr-cli: stopped at once\n";

// What the handler shares with the program: plain flags only.
volatile sig_atomic_t requested = 0;  // a StopRequest
volatile sig_atomic_t taken = 0;      // a signal came: the next one ends the program
volatile sig_atomic_t exitCode = 4;
std::array<struct sigaction, kSignals.size()> previous{};

void OnSignal(int signalNumber) {
  if (taken != 0) {
    // Only async-signal-safe calls here; a failed write changes nothing.
    const ssize_t written = write(STDERR_FILENO, kStoppedAtOnce, sizeof(kStoppedAtOnce) - 1);
    (void)written;
    _exit(exitCode);
  }
  taken = 1;
  requested =
      static_cast<sig_atomic_t>(signalNumber == SIGINT ? StopRequest::kAsk : StopRequest::kStopNow);
}

}  // namespace

StopSignal::StopSignal(int code) {
  exitCode = code;
  requested = static_cast<sig_atomic_t>(StopRequest::kNone);
  taken = 0;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (size_t i = 0; i < kSignals.size(); ++i)
    sigaction(kSignals[i], &action, &previous[i]);
}

StopSignal::~StopSignal() {
  for (size_t i = 0; i < kSignals.size(); ++i)
    sigaction(kSignals[i], &previous[i], nullptr);
}

StopRequest StopSignal::Take() {
  const auto request = static_cast<StopRequest>(requested);
  requested = static_cast<sig_atomic_t>(StopRequest::kNone);
  return request;
}

bool StopSignal::Pending() const {
  return static_cast<StopRequest>(requested) != StopRequest::kNone;
}

void StopSignal::Rearm() {
  taken = 0;
}

}  // namespace veltr
