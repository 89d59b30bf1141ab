// Starting another program and waiting for it: the program is named by its
// path and its arguments are handed over as they are, one argv entry each;
// no shell reads them.
#pragma once

#include <sys/types.h>

#include <mutex>
#include <string>
#include <vector>

namespace platform {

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
  // Waits until the child has ended. Returns its exit status (0..255), 128 +
  // the signal that ended it, or -1 when no child was started.
  int Wait();
  // Asks the child to end (SIGTERM). Harmless when none runs; may be called
  // from another thread while Wait blocks.
  void Terminate();

 private:
  std::mutex mutex_;
  pid_t pid_ = 0;  // a child not yet waited for; 0 when none
};

}  // namespace platform
