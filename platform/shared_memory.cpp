#include "platform/shared_memory.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

constexpr mode_t kMode = 0600;

std::string ObjectName(const std::string& name) {
  return "/" + name;
}

// Opens (creating if needed) a shared memory object and checks that it is the
// user's own with mode 0600. Returns the descriptor or -errno.
int OpenOwned(const std::string& name) {
  // A new object gets its mode whatever the umask says. An existing one may
  // vanish between the two opens (its last holder let go): try again.
  int fd = -1;
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    fd = shm_open(ObjectName(name).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, kMode);
    if (fd >= 0) {
      fchmod(fd, kMode);
    } else if (errno == EEXIST) {
      fd = shm_open(ObjectName(name).c_str(), O_RDWR | O_CLOEXEC, 0);
      if (fd < 0 && errno != ENOENT) break;
    } else {
      break;
    }
  }
  if (fd < 0) return -errno;
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    int error = errno;
    close(fd);
    return -error;
  }
  if (st.st_uid != geteuid()) {
    close(fd);
    return -EACCES;
  }
  if ((st.st_mode & 07777) != kMode) {
    close(fd);
    return -EPERM;
  }
  return fd;
}

int LockRetrying(int fd, int operation) {
  while (flock(fd, operation) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

off_t SizeOf(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 ? st.st_size : -1;
}

// Sets the size of a freshly (re)initialised object, dropping any old contents.
int ResetObject(int fd, size_t size) {
  if (ftruncate(fd, 0) != 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) return errno;
  return 0;
}

uint8_t* MapObject(int fd, size_t size) {
  void* base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return base == MAP_FAILED ? nullptr : static_cast<uint8_t*>(base);
}

}  // namespace

SharedObjectFacts SystemSharedMemory::Describe(const std::string& name) {
  SharedObjectFacts facts;
  const int fd = shm_open(ObjectName(name).c_str(), O_RDONLY | O_CLOEXEC, 0);
  struct stat st {};
  if (fd >= 0 && fstat(fd, &st) == 0) {
    facts.Exists = true;
    facts.Owner = st.st_uid;
    facts.Mode = st.st_mode & 07777;
    facts.Size = static_cast<uint64_t>(st.st_size);
  } else if (fd < 0 && errno == EACCES && ::stat(ObjectPath(name).c_str(), &st) == 0) {
    // Another user's object this process may not open: its folder entry
    // still tells whose it is.
    facts.Exists = true;
    facts.Owner = st.st_uid;
    facts.Mode = st.st_mode & 07777;
    facts.Size = static_cast<uint64_t>(st.st_size);
  }
  if (fd >= 0) close(fd);
  return facts;
}

std::string SystemSharedMemory::ObjectPath(const std::string& name) {
  return "/dev/shm" + ObjectName(name);
}

SystemSharedMemory::~SystemSharedMemory() {
  Detach();
}

int SystemSharedMemory::Attach(const std::string& sectionName, size_t sectionSize,
                               const std::string& tablesName, size_t tablesSize,
                               const Initialiser& initialise) {
  if (IsAttached()) return EBUSY;
  sectionName_ = sectionName;
  tablesName_ = tablesName;
  sectionSize_ = sectionSize;
  tablesSize_ = tablesSize;

  // Take the guard. The last holder removes the guard object while holding
  // it, so an object found unlinked after the wait is no longer the guard.
  int guard = -1;
  for (;;) {
    guard = OpenOwned(sectionName);
    if (guard < 0) return -guard;
    if (int error = LockRetrying(guard, LOCK_EX)) {
      close(guard);
      return error;
    }
    struct stat st {};
    if (fstat(guard, &st) == 0 && st.st_nlink > 0) break;
    close(guard);
  }

  int error = 0;
  int tables = OpenOwned(tablesName);
  if (tables < 0) {
    error = -tables;
  } else if (flock(tables, LOCK_EX | LOCK_NB) == 0) {
    // No live holder: the objects are new, or left behind by a crashed
    // process. Either way they start from zero.
    created_ = true;
    error = ResetObject(tables, tablesSize);
    if (error == 0) error = ResetObject(guard, sectionSize);
    if (error == 0) error = LockRetrying(tables, LOCK_SH);
  } else if (errno == EWOULDBLOCK) {
    created_ = false;
    error = LockRetrying(tables, LOCK_SH);
    if (error == 0 && (SizeOf(tables) != static_cast<off_t>(tablesSize) ||
                       SizeOf(guard) != static_cast<off_t>(sectionSize))) {
      error = EINVAL;
    }
  } else {
    error = errno;
  }

  if (error == 0) {
    section_ = MapObject(guard, sectionSize);
    tables_ = MapObject(tables, tablesSize);
    if (section_ == nullptr || tables_ == nullptr) error = ENOMEM;
  }
  if (error == 0 && created_ && initialise) error = initialise(section_, tables_);
  if (error != 0) {
    if (section_ != nullptr) munmap(section_, sectionSize);
    if (tables_ != nullptr) munmap(tables_, tablesSize);
    section_ = tables_ = nullptr;
    // A failed first attach leaves nothing behind.
    if (tables >= 0 && flock(tables, LOCK_EX | LOCK_NB) == 0 && created_) {
      shm_unlink(ObjectName(tablesName).c_str());
      shm_unlink(ObjectName(sectionName).c_str());
    }
    if (tables >= 0) close(tables);
    close(guard);
    created_ = false;
    return error;
  }
  tablesFd_ = tables;
  sectionFd_ = guard;
  flock(guard, LOCK_UN);
  return 0;
}

void SystemSharedMemory::Detach() {
  if (!IsAttached()) return;
  LockRetrying(sectionFd_, LOCK_EX);
  munmap(section_, sectionSize_);
  munmap(tables_, tablesSize_);
  section_ = tables_ = nullptr;
  // Converting our shared lock succeeds only when no other holder is left.
  if (flock(tablesFd_, LOCK_EX | LOCK_NB) == 0) {
    shm_unlink(ObjectName(tablesName_).c_str());
    shm_unlink(ObjectName(sectionName_).c_str());
  }
  close(tablesFd_);
  flock(sectionFd_, LOCK_UN);
  close(sectionFd_);
  tablesFd_ = sectionFd_ = -1;
  created_ = false;
}

}  // namespace platform
