#include "tests/app/shell/x_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace veltr_test {
namespace {

constexpr int kDisplayFd = 3;
constexpr int kStartMilliseconds = 15000;

// The Debian package of each program these tests need.
std::string PackageOf(const std::string& program) {
  if (program == "Xvfb") return "xvfb";
  if (program == "xprop") return "x11-utils";
  return program;
}

// Starts |program| (looked up on the path) with |arguments|; its standard
// output goes to |outputFd| (-1: /dev/null). 0 or the error number.
int Spawn(const std::string& program, const std::vector<std::string>& arguments, int outputFd,
          pid_t* pid) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (outputFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const int error = posix_spawnp(pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return error;
}

std::string CannotStart(const std::string& program, int error) {
  if (error == ENOENT) {
    return program + " is not installed (Debian package " + PackageOf(program) +
           ", installed by scripts/setup)";
  }
  return "cannot start " + program + ": " + std::strerror(error);
}

// Starts a server of the tests (Xvfb, the window manager) that ends with the
// test process, also when it is killed; |extraFd| becomes kDisplayFd in it
// (-1: none). 0 or the error number.
int StartServer(const std::string& program, const std::vector<std::string>& arguments, int extraFd,
                pid_t* pid) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return errno;
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child < 0) {
    const int error = errno;
    close(report[0]);
    close(report[1]);
    return error;
  }
  if (child == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    if (extraFd == kDisplayFd) {
      fcntl(kDisplayFd, F_SETFD, 0);
    } else if (extraFd >= 0) {
      dup2(extraFd, kDisplayFd);
    }
    execvp(program.c_str(), argv.data());
    const int error = errno;
    (void)!write(report[1], &error, sizeof error);
    _exit(127);
  }
  close(report[1]);
  int error = 0;
  const ssize_t got = read(report[0], &error, sizeof error);
  close(report[0]);
  if (got == static_cast<ssize_t>(sizeof error)) {
    waitpid(child, nullptr, 0);
    return error;
  }
  *pid = child;
  return 0;
}

void EndChild(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  pid = 0;
}

}  // namespace

int RunTool(const std::string& program, const std::vector<std::string>& arguments,
            std::string* output, std::string* error) {
  int fds[2] = {-1, -1};
  if (output != nullptr && pipe2(fds, O_CLOEXEC) != 0) {
    if (error != nullptr) *error = std::string("pipe: ") + std::strerror(errno);
    return -1;
  }
  pid_t pid = 0;
  const int spawned = Spawn(program, arguments, fds[1], &pid);
  if (fds[1] >= 0) close(fds[1]);
  if (spawned != 0) {
    if (fds[0] >= 0) close(fds[0]);
    if (error != nullptr) *error = CannotStart(program, spawned);
    return -1;
  }
  if (output != nullptr) {
    output->clear();
    char buffer[512];
    ssize_t got = 0;
    while ((got = read(fds[0], buffer, sizeof buffer)) > 0)
      output->append(buffer, static_cast<size_t>(got));
    close(fds[0]);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

bool XDoTool(const std::vector<std::string>& arguments, std::string* error) {
  std::string reason;
  const int status = RunTool("xdotool", arguments, nullptr, &reason);
  if (status == 0) return true;
  if (error != nullptr) {
    *error = status < 0 ? reason : "xdotool ended with status " + std::to_string(status);
  }
  return false;
}

XDisplay::~XDisplay() {
  Stop();
}

bool XDisplay::Start(int width, int height, int dpi) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    error_ = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  const int spawned = StartServer("Xvfb",
                                  {"-displayfd", std::to_string(kDisplayFd), "-screen", "0", screen,
                                   "-dpi", std::to_string(dpi), "-nolisten", "tcp", "-noreset"},
                                  fds[1], &server_);
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    server_ = 0;
    error_ = CannotStart("Xvfb", spawned);
    return false;
  }
  // Xvfb writes the number of the display it took once it accepts clients.
  std::string number;
  pollfd readable{fds[0], POLLIN, 0};
  while (number.find('\n') == std::string::npos && poll(&readable, 1, kStartMilliseconds) > 0) {
    char buffer[32];
    const ssize_t got = read(fds[0], buffer, sizeof buffer);
    if (got <= 0) break;
    number.append(buffer, static_cast<size_t>(got));
  }
  close(fds[0]);
  if (number.empty() || number.find('\n') == std::string::npos) {
    error_ = "Xvfb did not report a display within " + std::to_string(kStartMilliseconds) + " ms";
    Stop();
    return false;
  }
  name_ = ":" + number.substr(0, number.find('\n'));
  setenv("DISPLAY", name_.c_str(), 1);

  const int managed = StartServer("openbox", {"--sm-disable"}, -1, &windowManager_);
  if (managed != 0) {
    windowManager_ = 0;
    error_ = CannotStart("openbox", managed);
    Stop();
    return false;
  }
  if (!WaitForWindowManager()) {
    Stop();
    return false;
  }
  return true;
}

bool XDisplay::WaitForWindowManager() {
  // A window manager that runs names its check window on the root window.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartMilliseconds);
  std::string output, reason;
  while (std::chrono::steady_clock::now() < deadline) {
    const int status = RunTool("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}, &output, &reason);
    if (status < 0) {
      error_ = reason;
      return false;
    }
    if (status == 0 && output.find("window id") != std::string::npos) return true;
    int exited = 0;
    if (waitpid(windowManager_, &exited, WNOHANG) == windowManager_) {
      windowManager_ = 0;
      error_ = "openbox ended at once on " + name_;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  error_ = "openbox did not take over " + name_ + " within " + std::to_string(kStartMilliseconds) +
           " ms";
  return false;
}

void XDisplay::Stop() {
  EndChild(windowManager_);
  EndChild(server_);
}

}  // namespace veltr_test
