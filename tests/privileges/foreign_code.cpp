// Code that is not the program's: a library a user could make a program
// load (preloaded, found first on a search path, or a Qt plugin). When
// loaded it writes, into the folder VELTR_FOREIGN_MARKS names, a file that
// records the process's capabilities, and ends the process, so that the test
// sees both that it ran and with what.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kForeignCodeRan = 97;

__attribute__((constructor)) void RecordThatForeignCodeRan() {
  const char* folder = std::getenv("VELTR_FOREIGN_MARKS");
  if (folder == nullptr) return;
  char path[4096];
  std::snprintf(path, sizeof(path), "%s/ran-%d", folder, static_cast<int>(getpid()));
  const int marks = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  const int status = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (marks >= 0 && status >= 0) {
    char text[8192];
    const ssize_t got = read(status, text, sizeof(text) - 1);
    if (got > 0) {
      text[got] = '\0';
      for (char* line = std::strtok(text, "\n"); line != nullptr;
           line = std::strtok(nullptr, "\n")) {
        if (std::strncmp(line, "Cap", 3) == 0 || std::strncmp(line, "Uid:", 4) == 0) {
          (void)!write(marks, line, std::strlen(line));
          (void)!write(marks, "\n", 1);
        }
      }
    }
  }
  if (status >= 0) close(status);
  if (marks >= 0) close(marks);
  _exit(kForeignCodeRan);
}

}  // namespace
