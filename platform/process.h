// Starting another program and waiting for it: the program is named by its
// path and its arguments are handed over as they are, one argv entry each;
// no shell reads them.
#pragma once

#include <sys/types.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// "process N (NAME)" for process |pid|, NAME its program as the system knows
// it; "process N" when the name cannot be read.
[[nodiscard]] std::string ProcessText(pid_t pid);

// What a child gets besides its arguments.
struct ChildSetup {
  // Descriptors of the child, each a copy of one of this process's:
  // {child's number, this process's descriptor}. Standard input, unless
  // named, reads nothing (/dev/null).
  std::vector<std::pair<int, int>> Descriptors;
  // The child leads a process group of its own: the terminal's signals
  // (Ctrl-C) reach this process alone, which passes on what it chooses.
  bool OwnGroup = false;
};

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();  // waits for a child still running
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts the program at |path| with |arguments| (argv[1] on; argv[0] is
  // |path|) and this process's environment. Returns 0, or the error number
  // when it could not be started (also when a child of this object still
  // runs: EBUSY).
  int Start(const std::string& path, const std::vector<std::string>& arguments);
  // The same with |setup|: the child's descriptors and process group.
  int Start(const std::string& path, const std::vector<std::string>& arguments,
            const ChildSetup& setup);
  // Waits until the child has ended. Returns its exit status (0..255), 128 +
  // the signal that ended it, or -1 when no child was started.
  int Wait();
  // Asks the child to end (SIGTERM). Harmless when none runs; may be called
  // from another thread while Wait blocks.
  void Terminate();
  // Sends |signal| to the child while one runs.
  void Signal(int signal);
  // The child's process id; 0 when none runs.
  [[nodiscard]] pid_t Pid();

 private:
  std::mutex mutex_;
  pid_t pid_ = 0;  // a child not yet waited for; 0 when none
};

}  // namespace platform
