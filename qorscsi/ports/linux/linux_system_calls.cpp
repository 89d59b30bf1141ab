#include "qorscsi/ports/linux/linux_system_calls.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace qorscsi {

int RealLinuxSystemCalls::Open(const std::string& path, int flags) {
  for (;;) {
    int fd = ::open(path.c_str(), flags);
    if (fd >= 0) return fd;
    if (errno != EINTR) return -errno;
  }
}

void RealLinuxSystemCalls::Close(int fd) {
  // Linux releases the descriptor even when close reports EINTR; retrying
  // could close a descriptor another thread has just been given.
  ::close(fd);
}

int RealLinuxSystemCalls::Ioctl(int fd, unsigned long request, void* arg) {
  return ::ioctl(fd, request, arg) < 0 ? -errno : 0;
}

}  // namespace qorscsi
