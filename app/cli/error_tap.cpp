#include "app/cli/error_tap.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string_view>

#include "platform/own_file.h"

namespace veltr {
namespace {

constexpr size_t kChunk = 4096;
constexpr std::string_view kLibraryPrefix = "qorscsi: ";
// Written to the pipe to learn that everything before it has been read: two
// bytes no text the programs write holds (the terminal-text escape spells
// control characters out), never passed on.
constexpr char kMark[] = "\x1f\x1e";
constexpr size_t kMarkLength = 2;
constexpr size_t kMaxKeptLine = 4096;

}  // namespace

ErrorStreamTap::ErrorStreamTap() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return;
  original_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (original_ < 0 || ::dup2(ends[1], STDERR_FILENO) < 0) {
    if (original_ >= 0) ::close(original_);
    original_ = -1;
    ::close(ends[0]);
    ::close(ends[1]);
    return;
  }
  ::close(ends[1]);
  read_ = ends[0];
  // The thread passes the stream on; a closed stream must not end the
  // program (SIGPIPE stays with the thread, blocked).
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &pipe, &previous);
  reader_ = std::thread([this] { Pass(); });
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

ErrorStreamTap::~ErrorStreamTap() {
  if (read_ < 0) return;
  std::fflush(stderr);
  // The pipe's last writer goes: the thread reads to its end.
  (void)::dup2(original_, STDERR_FILENO);
  reader_.join();
  ::close(read_);
  ::close(original_);
}

void ErrorStreamTap::Pass() {
  char chunk[kChunk];
  bool markStarted = false;  // the chunk before ended in the mark's first byte
  for (;;) {
    const ssize_t got = ::read(read_, chunk, sizeof(chunk));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    std::string_view data(chunk, static_cast<size_t>(got));
    std::string passed;
    if (markStarted) {
      markStarted = false;
      if (data.starts_with(kMark[1])) {
        data.remove_prefix(1);
        std::lock_guard lock(mutex_);
        ++marks_;
        marked_.notify_all();
      } else {
        passed += kMark[0];
      }
    }
    for (size_t at; (at = data.find(kMark[0])) != std::string_view::npos;) {
      passed.append(data.substr(0, at));
      data.remove_prefix(at);
      if (data.size() == 1) {
        markStarted = true;
        data = {};
        break;
      }
      if (data[1] == kMark[1]) {
        data.remove_prefix(kMarkLength);
        KeepLines(passed.data(), passed.size());
        (void)platform::WriteWhole(original_, passed);
        passed.clear();
        std::lock_guard lock(mutex_);
        ++marks_;
        marked_.notify_all();
        continue;
      }
      passed += data[0];
      data.remove_prefix(1);
    }
    passed.append(data);
    KeepLines(passed.data(), passed.size());
    (void)platform::WriteWhole(original_, passed);
  }
  std::lock_guard lock(mutex_);
  ended_ = true;
  marked_.notify_all();
}

void ErrorStreamTap::KeepLines(const char* data, size_t size) {
  std::lock_guard lock(mutex_);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] != '\n') {
      if (partial_.size() < kMaxKeptLine) partial_ += data[i];
      continue;
    }
    if (std::string_view(partial_).starts_with(kLibraryPrefix))
      lines_.push_back(partial_.substr(kLibraryPrefix.size()));
    partial_.clear();
  }
}

std::vector<std::string> ErrorStreamTap::TakeLibraryLines() {
  if (read_ < 0) return {};
  std::fflush(stderr);
  std::unique_lock lock(mutex_);
  const uint64_t wanted = marks_ + 1;
  lock.unlock();
  if (platform::WriteWhole(STDERR_FILENO, std::string_view(kMark, kMarkLength)) == 0) {
    lock.lock();
    marked_.wait(lock, [&] { return marks_ >= wanted || ended_; });
  } else {
    lock.lock();
  }
  std::vector<std::string> lines;
  lines.swap(lines_);
  return lines;
}

}  // namespace veltr
