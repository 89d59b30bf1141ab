// A folder on a file system of its own that is full: a small tmpfs mounted
// over it and filled, so that a file can still be created there but not a
// byte written into it (ENOSPC), as on a full disk. Needs root (CAP_SYS_ADMIN
// to mount); Error() says why when it could not be made.
#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace veltr_test {

class FullFolder {
 public:
  explicit FullFolder(std::filesystem::path path) : path_(std::move(path)) {
    std::filesystem::create_directories(path_);
    if (::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0755") != 0) {
      error_ = std::string("cannot mount a small tmpfs (needs root): ") + std::strerror(errno);
      return;
    }
    mounted_ = true;
    const int fd = ::open((path_ / ".filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const std::vector<char> block(4096, 'x');
    while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {
    }
    while (fd >= 0 && ::write(fd, block.data(), 1) > 0) {
    }
    if (fd >= 0) ::close(fd);
  }
  ~FullFolder() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  FullFolder(const FullFolder&) = delete;
  FullFolder& operator=(const FullFolder&) = delete;

  // Empty when the folder is mounted and full.
  const std::string& Error() const { return error_; }
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
  bool mounted_ = false;
  std::string error_;
};

}  // namespace veltr_test
