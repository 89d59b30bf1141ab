#include "platform/own_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

constexpr mode_t kOthersWrite = S_IWGRP | S_IWOTH;
constexpr mode_t kOwnFolderMode = 0700;
constexpr mode_t kNewFileMode = 0666;  // less the umask

FileCheck Refused(FileRefusal refusal, int error = 0) {
  FileCheck check;
  check.Refusal = refusal;
  check.SystemError = error;
  return check;
}

// Whether a folder or file with |status| belongs to this user or to root.
bool OursOrRoots(const struct stat& status) {
  return status.st_uid == ::geteuid() || status.st_uid == 0;
}

// Opens |folder| and checks it as OwnFolder says; the descriptor is the
// caller's.
FileCheck OpenOwnFolder(const std::string& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Refused(FileRefusal::kSystem, errno);
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    const int error = errno;
    ::close(fd);
    return Refused(FileRefusal::kSystem, error);
  }
  if (!OursOrRoots(status) || (status.st_mode & kOthersWrite) != 0) {
    ::close(fd);
    return Refused(FileRefusal::kSharedFolder);
  }
  FileCheck check;
  check.Fd = fd;
  return check;
}

// Clears O_NONBLOCK, which the opens use so that a planted pipe cannot
// hold them up.
void Blocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

bool SameFile(const struct stat& status, const std::string& path) {
  struct stat other {};
  return !path.empty() && ::stat(path.c_str(), &other) == 0 && other.st_dev == status.st_dev &&
         other.st_ino == status.st_ino;
}

}  // namespace

std::string FileCheck::Reason() const {
  switch (Refusal) {
    case FileRefusal::kNone:
      return {};
    case FileRefusal::kSystem:
      return std::strerror(SystemError);
    case FileRefusal::kLink:
      return "it is a symbolic link";
    case FileRefusal::kNotRegular:
      return "it is not a regular file";
    case FileRefusal::kForeign:
      return "it belongs to another user";
    case FileRefusal::kOtherNames:
      return "it has another name as well (a hard link)";
    case FileRefusal::kOthersWrite:
      return "other users can write it";
    case FileRefusal::kSharedFolder:
      return "its folder belongs to another user or other users can write it";
    case FileRefusal::kInUse:
      return "the program reads that file";
  }
  return {};
}

FileCheck OwnFolder(const std::string& folder) {
  FileCheck check = OpenOwnFolder(folder);
  if (check.Fd >= 0) ::close(check.Fd);
  check.Fd = -1;
  return check;
}

bool MakeOwnFolder(const std::string& folder) {
  if (folder.empty()) return false;
  for (size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
    const std::string part = folder.substr(0, end);
    if (!part.empty() && ::mkdir(part.c_str(), kOwnFolderMode) != 0 && errno != EEXIST)
      return false;
    if (end == std::string::npos) break;
  }
  struct stat status {};
  return ::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

FileCheck OpenOwnFile(const std::string& path, OpenMode mode,
                      std::span<const std::string> notThese) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) return Refused(FileRefusal::kNotRegular);
  FileCheck where = OpenOwnFolder(folder);
  if (!where.Ok()) return where;
  const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC |
                    (mode == OpenMode::kAppend ? O_APPEND : 0);
  const int fd = ::openat(where.Fd, name.c_str(), flags, kNewFileMode);
  const int openError = errno;
  ::close(where.Fd);
  if (fd < 0) {
    if (openError == ELOOP) return Refused(FileRefusal::kLink);
    if (openError == ENXIO) return Refused(FileRefusal::kNotRegular);  // a pipe nobody reads
    return Refused(FileRefusal::kSystem, openError);
  }
  struct stat status {};
  FileRefusal refusal = FileRefusal::kNone;
  int error = 0;
  if (::fstat(fd, &status) != 0) {
    refusal = FileRefusal::kSystem;
    error = errno;
  } else if (!S_ISREG(status.st_mode)) {
    refusal = FileRefusal::kNotRegular;
  } else if (status.st_uid != ::geteuid()) {
    refusal = FileRefusal::kForeign;
  } else if (status.st_nlink > 1) {
    refusal = FileRefusal::kOtherNames;
  } else {
    for (const std::string& other : notThese) {
      if (SameFile(status, other)) refusal = FileRefusal::kInUse;
    }
  }
  if (refusal == FileRefusal::kNone && mode == OpenMode::kReplace && ::ftruncate(fd, 0) != 0) {
    refusal = FileRefusal::kSystem;
    error = errno;
  }
  if (refusal != FileRefusal::kNone) {
    ::close(fd);
    return Refused(refusal, error);
  }
  Blocking(fd);
  FileCheck check;
  check.Fd = fd;
  return check;
}

FileCheck OpenTrustedFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Refused(FileRefusal::kSystem, errno);
  struct stat status {};
  FileRefusal refusal = FileRefusal::kNone;
  int error = 0;
  if (::fstat(fd, &status) != 0) {
    refusal = FileRefusal::kSystem;
    error = errno;
  } else if (!S_ISREG(status.st_mode)) {
    refusal = FileRefusal::kNotRegular;
  } else if (!OursOrRoots(status)) {
    refusal = FileRefusal::kForeign;
  } else if ((status.st_mode & kOthersWrite) != 0) {
    refusal = FileRefusal::kOthersWrite;
  }
  if (refusal != FileRefusal::kNone) {
    ::close(fd);
    return Refused(refusal, error);
  }
  Blocking(fd);
  FileCheck check;
  check.Fd = fd;
  return check;
}

int WriteWhole(int fd, std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return errno != 0 ? errno : EIO;
    if (written == 0) return ENOSPC;
    done += static_cast<size_t>(written);
  }
  return 0;
}

int WriteWhole(int fd, std::string_view text) {
  return WriteWhole(fd, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

int CloseFile(int fd) {
  if (fd < 0) return 0;
  return ::close(fd) == 0 ? 0 : (errno == EINTR ? 0 : errno);
}

}  // namespace platform
