#include "platform/user_folder.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace platform {
namespace {

constexpr mode_t kOwnFolderMode = 0700;
constexpr mode_t kOwnFileMode = 0600;
constexpr mode_t kOthersWrite = S_IWGRP | S_IWOTH;
constexpr int kReopenAttempts = 8;

// Whether |st| is a folder of the effective user's that no one else may write.
bool OwnFolder(const struct stat& st) {
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & kOthersWrite) == 0;
}

// The effective user's home folder, as the user database gives it.
std::string HomeFolder() {
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(4096);
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/') {
    return {};
  }
  return found->pw_dir;
}

// Makes |folder| (mode 0700) when missing; true when it is there after.
bool MakeFolder(const std::string& folder) {
  return ::mkdir(folder.c_str(), kOwnFolderMode) == 0 || errno == EEXIST;
}

}  // namespace

std::string UserRuntimeFolder(std::string_view name, std::string* why) {
  std::string reason;
  std::string base;
  struct stat st {};
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
      runtime != nullptr && runtime[0] == '/' && ::stat(runtime, &st) == 0 && OwnFolder(st)) {
    base = runtime;
  } else if (const std::string home = HomeFolder(); !home.empty()) {
    base = home + "/.cache";
    if (!MakeFolder(base) || ::stat(base.c_str(), &st) != 0 || !OwnFolder(st)) {
      reason = base + " is not a folder of this user's that only the user may write";
      base.clear();
    }
  } else {
    reason = "this user has neither XDG_RUNTIME_DIR nor a home folder";
  }
  if (!base.empty()) {
    std::string folder = base + "/" + std::string(name);
    if (MakeFolder(folder) && ::lstat(folder.c_str(), &st) == 0 && OwnFolder(st)) return folder;
    reason = folder + " is not a folder of this user's that only the user may write";
  }
  if (why != nullptr) *why = reason;
  return {};
}

LockedFile::~LockedFile() {
  Close();
}

LockedFile::LockedFile(LockedFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {}

LockedFile& LockedFile::operator=(LockedFile&& other) noexcept {
  if (this != &other) {
    Close();
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

int LockedFile::TakeAlone(const std::string& path, bool wait) {
  Close();
  for (int attempt = 0; attempt < kReopenAttempts; ++attempt) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kOwnFileMode);
    if (fd < 0) return errno;
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
      ::close(fd);
      return EINVAL;
    }
    int locked = 0;
    while ((locked = ::flock(fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (locked != 0) {
      const int error = errno;
      ::close(fd);
      return error == EWOULDBLOCK ? EWOULDBLOCK : error;
    }
    // A holder that let go removes its file: the lock must be the one of the
    // file at |path| now.
    struct stat named {};
    if (::lstat(path.c_str(), &named) == 0 && named.st_dev == opened.st_dev &&
        named.st_ino == opened.st_ino) {
      path_ = path;
      fd_ = fd;
      return 0;
    }
    ::close(fd);
  }
  return EAGAIN;
}

bool LockedFile::HeldAlone(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);  // lets a shared lock go with it
  return held;
}

int LockedFile::Write(const std::string& text) {
  if (fd_ < 0) return EBADF;
  if (::ftruncate(fd_, 0) != 0) return errno;
  const ssize_t written = ::pwrite(fd_, text.data(), text.size(), 0);
  if (written < 0) return errno;
  return static_cast<size_t>(written) == text.size() ? 0 : EIO;
}

std::string LockedFile::Read(size_t limit) const {
  if (fd_ < 0) return {};
  std::string text(limit, '\0');
  const ssize_t got = ::pread(fd_, text.data(), limit, 0);
  text.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return text;
}

void LockedFile::Release() {
  if (fd_ < 0) return;
  ::unlink(path_.c_str());
  Close();
}

void LockedFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  path_.clear();
}

std::string FileNameFor(std::string_view prefix, std::string_view key) {
  // FNV-1a, 64 bits.
  uint64_t hash = 0xCBF29CE484222325ULL;
  for (const char c : key) {
    hash ^= static_cast<uint8_t>(c);
    hash *= 0x100000001B3ULL;
  }
  char digits[17];
  std::snprintf(digits, sizeof(digits), "%016llx", static_cast<unsigned long long>(hash));
  return std::string(prefix) + "-" + digits;
}

std::string ReadSmallFile(const std::string& path, size_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {};
  std::string text;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    text.resize(limit);
    const ssize_t got = ::read(fd, text.data(), limit);
    text.resize(got > 0 ? static_cast<size_t>(got) : 0);
  }
  ::close(fd);
  return text;
}

}  // namespace platform
