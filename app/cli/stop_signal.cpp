#include "app/cli/stop_signal.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace veltr {
namespace {

constexpr std::array<int, 3> kSignals = {SIGINT, SIGTERM, SIGHUP};
constexpr char kStoppedAtOnce[] = "\nveltr-cli: stopped at once\n";
constexpr char kWaitingFor[] = "\nveltr-cli: waiting for the drive to answer its command, at most ";
constexpr char kWaitingEnd[] = " more\n";
constexpr int64_t kMillisecondsPerSecond = 1000;
constexpr int64_t kSecondsPerMinute = 60;
constexpr int64_t kSecondsPerHour = 3600;
constexpr int64_t kMinutesFrom = 10 * kSecondsPerMinute;
constexpr int64_t kHoursFrom = 2 * kSecondsPerHour;

// What the handler shares with the program: plain flags and lock-free
// atomics only.
volatile sig_atomic_t requested = 0;  // a StopRequest
volatile sig_atomic_t taken = 0;      // a signal came: the next one ends the program
volatile sig_atomic_t exitCode = 4;
volatile sig_atomic_t noticeFd = STDERR_FILENO;
volatile sig_atomic_t held = 0;         // Hold(): no signal ends the program
volatile sig_atomic_t heldSignals = 0;  // signals that came while held
const char* volatile holdNotice = nullptr;
// The monotonic time in milliseconds by which the command in flight ends
// at the latest; 0 when none is.
std::atomic<int64_t> commandDeadline{0};
static_assert(std::atomic<int64_t>::is_always_lock_free);
std::array<struct sigaction, kSignals.size()> previous{};

int64_t NowMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);  // async-signal-safe
  return static_cast<int64_t>(now.tv_sec) * kMillisecondsPerSecond +
         now.tv_nsec / (kMillisecondsPerSecond * kMillisecondsPerSecond);
}

// Only async-signal-safe calls; a failed write changes nothing.
void Say(const char* text, size_t length) {
  const ssize_t written = write(noticeFd, text, length);
  (void)written;
}

// "at most N s/min/h more" for the command in flight, rounded up.
void SayWaiting(int64_t leftMilliseconds) {
  int64_t amount = (leftMilliseconds + kMillisecondsPerSecond - 1) / kMillisecondsPerSecond;
  const char* unit = " s";
  if (amount >= kHoursFrom) {
    amount = (amount + kSecondsPerHour - 1) / kSecondsPerHour;
    unit = " h";
  } else if (amount >= kMinutesFrom) {
    amount = (amount + kSecondsPerMinute - 1) / kSecondsPerMinute;
    unit = " min";
  }
  char digits[24];
  size_t length = 0;
  do {
    digits[sizeof(digits) - 1 - length++] = static_cast<char>('0' + amount % 10);
    amount /= 10;
  } while (amount > 0 && length < sizeof(digits));
  Say(kWaitingFor, sizeof(kWaitingFor) - 1);
  Say(digits + sizeof(digits) - length, length);
  Say(unit, std::strlen(unit));
  Say(kWaitingEnd, sizeof(kWaitingEnd) - 1);
}

void OnSignal(int signalNumber) {
  const int savedErrno = errno;
  if (held != 0) {
    const sig_atomic_t before = heldSignals;
    heldSignals = before + 1;
    if (before == 0 && holdNotice != nullptr) Say(holdNotice, std::strlen(holdNotice));
    errno = savedErrno;
    return;
  }
  if (taken != 0) {
    Say(kStoppedAtOnce, sizeof(kStoppedAtOnce) - 1);
    _exit(exitCode);
  }
  taken = 1;
  requested =
      static_cast<sig_atomic_t>(signalNumber == SIGINT ? StopRequest::kAsk : StopRequest::kStopNow);
  // A drive that does not answer: say at once what the program waits for.
  if (const int64_t deadline = commandDeadline.load(); deadline != 0) {
    const int64_t left = deadline - NowMilliseconds();
    SayWaiting(left > 0 ? left : 0);
  }
  errno = savedErrno;
}

}  // namespace

StopSignal::StopSignal(int code, int fd) {
  exitCode = code;
  noticeFd = fd;
  requested = static_cast<sig_atomic_t>(StopRequest::kNone);
  taken = 0;
  held = 0;
  heldSignals = 0;
  holdNotice = nullptr;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (const int signalNumber : kSignals)
    sigaddset(&action.sa_mask, signalNumber);  // one handler at a time
  action.sa_flags = SA_RESTART;
  for (size_t i = 0; i < kSignals.size(); ++i)
    sigaction(kSignals[i], &action, &previous[i]);
}

StopSignal::~StopSignal() {
  for (size_t i = 0; i < kSignals.size(); ++i)
    sigaction(kSignals[i], &previous[i], nullptr);
  held = 0;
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

void StopSignal::Hold(const char* notice) {
  holdNotice = notice;
  held = 1;
}

int StopSignal::HeldSignals() const {
  return heldSignals;
}

void SignalCommandWatch::CommandStarting(uint32_t timeoutSeconds) {
  commandDeadline.store(NowMilliseconds() +
                        static_cast<int64_t>(timeoutSeconds) * kMillisecondsPerSecond);
}

void SignalCommandWatch::CommandEnded() {
  commandDeadline.store(0);
}

PipeSignalIgnored::PipeSignalIgnored() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &previous_);
}

PipeSignalIgnored::~PipeSignalIgnored() {
  sigaction(SIGPIPE, &previous_, nullptr);
}

}  // namespace veltr
