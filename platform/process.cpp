#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/trim.h"
#include "platform/user_folder.h"

extern char** environ;

namespace platform {

std::string ProcessText(pid_t pid) {
  constexpr size_t kNameLimit = 64;
  const std::string name = std::string(
      TrimWhiteSpace(ReadSmallFile("/proc/" + std::to_string(pid) + "/comm", kNameLimit)));
  return "process " + std::to_string(pid) + (name.empty() ? "" : " (" + name + ")");
}

ChildProcess::~ChildProcess() {
  Wait();
}

int ChildProcess::Start(const std::string& path, const std::vector<std::string>& arguments) {
  return Start(path, arguments,
               ChildSetup{{{STDIN_FILENO, STDIN_FILENO},
                           {STDOUT_FILENO, STDOUT_FILENO},
                           {STDERR_FILENO, STDERR_FILENO}},
                          false});
}

int ChildProcess::Start(const std::string& path, const std::vector<std::string>& arguments,
                        const ChildSetup& setup) {
  std::lock_guard lock(mutex_);
  if (pid_ != 0) return EBUSY;
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& argument : arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  bool input = false;
  for (const auto& [child, own] : setup.Descriptors) {
    input = input || child == STDIN_FILENO;
    // A descriptor given as itself stays; others are copied into place,
    // which also hands them on across the exec.
    if (child != own) posix_spawn_file_actions_adddup2(&actions, own, child);
  }
  if (!input) posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (setup.OwnGroup) {
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  pid_t pid = 0;
  const int error = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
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
  Signal(SIGTERM);
}

void ChildProcess::Signal(int signal) {
  std::lock_guard lock(mutex_);
  if (pid_ != 0) kill(pid_, signal);
}

pid_t ChildProcess::Pid() {
  std::lock_guard lock(mutex_);
  return pid_;
}

}  // namespace platform
