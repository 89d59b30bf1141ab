// The few system calls the Linux port driver makes on device nodes, behind an
// interface so that a test can stand in for the kernel.
#pragma once

#include <string>

namespace qorscsi {

class LinuxSystemCalls {
 public:
  virtual ~LinuxSystemCalls() = default;

  // open(2) of |path| with |flags|. Returns the new descriptor, or -errno.
  [[nodiscard]] virtual int Open(const std::string& path, int flags) = 0;
  // close(2) of a descriptor returned by Open. The descriptor is gone
  // afterwards whatever close reports, so nothing is returned.
  virtual void Close(int fd) = 0;
  // ioctl(2) |request| on |fd| with |arg|. Returns 0, or -errno.
  [[nodiscard]] virtual int Ioctl(int fd, unsigned long request, void* arg) = 0;
};

// The system calls themselves.
class RealLinuxSystemCalls final : public LinuxSystemCalls {
 public:
  // Retries an open interrupted by a signal. Returns the descriptor or -errno.
  [[nodiscard]] int Open(const std::string& path, int flags) override;
  void Close(int fd) override;
  // Never retries: an interrupted SG_IO must not send its command twice.
  // Returns 0 or -errno (a positive ioctl result counts as 0).
  [[nodiscard]] int Ioctl(int fd, unsigned long request, void* arg) override;
};

}  // namespace qorscsi
