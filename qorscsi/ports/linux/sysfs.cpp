#include "qorscsi/ports/linux/sysfs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

namespace qorscsi::sysfs {
namespace {

// Closes a descriptor when it goes out of scope.
class ScopedFd {
 public:
  explicit ScopedFd(int fd) : fd_(fd) {}
  ~ScopedFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Opens |path| with |flags| and checks that it is a regular file. Returns the
// descriptor or -errno.
int OpenRegular(const std::filesystem::path& path, int flags) {
  int fd = -1;
  do {
    // O_NONBLOCK keeps the open of a FIFO from waiting for its other end before fstat can reject
    // it. The type is checked on the descriptor, not the path, so the file checked is the file
    // used.
    fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -errno;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // Saved first because close may overwrite errno.
    int error = errno;
    ::close(fd);
    return -error;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return -EINVAL;
  }
  return fd;
}

}  // namespace

int ReadFile(const std::filesystem::path& path, size_t maxBytes, std::string* contents) {
  contents->clear();
  int fd = OpenRegular(path, O_RDONLY);
  if (fd < 0) return -fd;
  ScopedFd file(fd);
  // Sized to the limit up front, then cut to what arrived. A 6-byte file with maxBytes 4096 reads
  // 6, then 0, and ends at size 6.
  contents->resize(maxBytes);
  size_t filled = 0;
  while (filled < maxBytes) {
    ssize_t got = ::read(file.get(), contents->data() + filled, maxBytes - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      contents->clear();
      return error;
    }
    if (got == 0) break;
    filled += static_cast<size_t>(got);
  }
  contents->resize(filled);
  return 0;
}

int WriteFile(const std::filesystem::path& path, std::string_view text) {
  int fd = OpenRegular(path, O_WRONLY);
  if (fd < 0) return -fd;
  ScopedFd file(fd);
  ssize_t written = -1;
  do {
    // An attribute takes each write as a whole value, so a short write is an error and the rest is
    // not sent separately.
    written = ::write(file.get(), text.data(), text.size());
  } while (written < 0 && errno == EINTR);
  if (written < 0) return errno;
  return static_cast<size_t>(written) == text.size() ? 0 : EIO;
}

int ListFolder(const std::filesystem::path& path, std::vector<std::string>* names) {
  names->clear();
  DIR* folder = ::opendir(path.c_str());
  if (folder == nullptr) return errno;
  int error = 0;
  for (;;) {
    // readdir returns null both at the end and on failure; only an errno cleared beforehand tells
    // them apart.
    errno = 0;
    const dirent* entry = ::readdir(folder);
    if (entry == nullptr) {
      error = errno;
      break;
    }
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    names->emplace_back(name);
  }
  ::closedir(folder);
  if (error != 0) names->clear();
  return error;
}

std::optional<uint32_t> ParseDecimal(std::string_view text, uint32_t maximum) {
  if (text.empty() || (text.size() > 1 && text.front() == '0')) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  uint32_t value = 0;
  // A number too big for 32 bits, such as 4294967296, comes back as an error here instead of
  // wrapping to a small value.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value > maximum) {
    return std::nullopt;
  }
  return value;
}

}  // namespace qorscsi::sysfs
