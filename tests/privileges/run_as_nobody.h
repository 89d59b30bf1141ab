// Programs run as the user nobody by a test that runs as root, with an
// environment of the test's making, and the system's tools run as root.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace veltr_test {

namespace fs = std::filesystem;

inline constexpr uid_t kNobody = 65534;
inline constexpr gid_t kNoGroup = 65534;
inline constexpr auto kRunLimit = std::chrono::seconds(30);

using Variables = std::map<std::string, std::string>;

inline std::string ReadFile(const fs::path& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// How a run ended.
struct Ended {
  int Status = -1;  // exit status, 128 + a signal, -1 not started
  std::string Err;
  std::string Failure;  // why the run itself failed
};

// Runs |program| with |arguments| as the user nobody in |folder|, with
// exactly |variables| as its environment.
inline Ended RunAsNobody(const fs::path& program, const std::vector<std::string>& arguments,
                         const Variables& variables, const fs::path& folder) {
  Ended ended;
  const fs::path errPath = folder / "stderr.txt";
  fs::remove(errPath);
  std::vector<std::string> argvText = {program.string()};
  argvText.insert(argvText.end(), arguments.begin(), arguments.end());
  std::vector<std::string> envText;
  for (const auto& [name, value] : variables)
    envText.push_back(name + "=" + value);
  std::vector<char*> argv, envp;
  for (std::string& text : argvText)
    argv.push_back(text.data());
  argv.push_back(nullptr);
  for (std::string& text : envText)
    envp.push_back(text.data());
  envp.push_back(nullptr);

  const pid_t child = fork();
  if (child < 0) {
    ended.Failure = "fork failed";
    return ended;
  }
  if (child == 0) {
    // Only async-signal-safe calls between fork and exec.
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (err < 0 || null < 0 || dup2(null, STDIN_FILENO) < 0 || dup2(null, STDOUT_FILENO) < 0 ||
        dup2(err, STDERR_FILENO) < 0 || setgroups(0, nullptr) != 0 || setgid(kNoGroup) != 0 ||
        setuid(kNobody) != 0 || chdir(folder.c_str()) != 0) {
      _exit(126);
    }
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      ended.Failure = program.filename().string() + " did not end within 30 s";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ended.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  ended.Err = ReadFile(errPath);
  return ended;
}

// Runs a program of the system by its path, as root; its exit status.
inline int RunTool(const std::string& path, const std::vector<std::string>& arguments) {
  std::vector<std::string> text = {path};
  text.insert(text.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : text)
    argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string SetcapProgram() {
  for (const char* path : {"/usr/sbin/setcap", "/sbin/setcap"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return {};
}

}  // namespace veltr_test
