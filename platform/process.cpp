/*
 * Runs one child at a time: Start stores its number in pid_, Terminate signals that number, and
 * Wait reaps the child and clears it, all under mutex_.
 */
#include "platform/process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

extern char** environ;

namespace platform {

ChildProcess::~ChildProcess() {
  Wait();
}

int ChildProcess::Start(const std::string& path, const std::vector<std::string>& arguments) {
  std::lock_guard lock(mutex_);
  // A child that has ended still counts as running here until Wait has reaped it.
  if (pid_ != 0) return EBUSY;
  std::vector<char*> argv;
  // Two extra entries: the path as argv[0] and the closing null pointer.
  argv.reserve(arguments.size() + 2);
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& argument : arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int error = posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ);
  if (error != 0) return error;
  pid_ = pid;
  return 0;
}

int ChildProcess::Wait() {
  pid_t pid = 0;
  {
    // The lock covers only this copy; held during the blocking wait below, it would shut Terminate
    // out.
    std::lock_guard lock(mutex_);
    pid = pid_;
  }
  if (pid == 0) return -1;
  // Wait for the end without reaping, so that the number stays the child's
  // (and Terminate cannot hit another process) until it is reaped below.
  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  // Reaping and clearing pid_ under one lock keeps Terminate from signalling a number already
  // given back.
  std::lock_guard lock(mutex_);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = 0;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // Ended by SIGTERM (15), the child gives 143.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

void ChildProcess::Terminate() {
  std::lock_guard lock(mutex_);
  if (pid_ != 0) kill(pid_, SIGTERM);
}

}  // namespace platform
