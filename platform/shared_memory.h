// System-wide shared memory that lives exactly as long as some process holds
// it, like a named mapping of the original platform: the first process to
// attach creates and zeroes it, later processes attach to it as it is, and it
// disappears when the last holder lets go -- also when that holder crashed.
//
// Two POSIX shared memory objects make one attachment: a small "section" and
// the "tables". Each holder keeps a shared lock on the tables object; nobody
// holding it means the contents are new or stale and must be initialised. The
// section doubles as the guard that serialises attaching and detaching. Both
// objects belong to the user, with mode 0600; an object of another owner, of
// another mode, or (while held by others) of the wrong size is never used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace platform {

// What the system says about a shared memory object: who owns it, its mode
// and size.
struct SharedObjectFacts {
  bool Exists = false;
  uint32_t Owner = 0;  // user id
  uint32_t Mode = 0;   // permission bits
  uint64_t Size = 0;
};

class SystemSharedMemory {
 public:
  SystemSharedMemory() = default;
  ~SystemSharedMemory();  // Detach()
  SystemSharedMemory(const SystemSharedMemory&) = delete;
  SystemSharedMemory& operator=(const SystemSharedMemory&) = delete;

  // Fills freshly created (zeroed) objects; runs before any other process can
  // attach. Returns 0, or a system error number that makes Attach fail.
  using Initialiser = std::function<int(uint8_t* section, uint8_t* tables)>;

  // Creates or attaches the objects (names without the leading '/'), running
  // |initialise| when this call created them. Returns 0 or a system error
  // number: EACCES for an object owned by someone else, EPERM for one with
  // another mode, EINVAL for one of the wrong size.
  [[nodiscard]] int Attach(const std::string& sectionName, size_t sectionSize,
                           const std::string& tablesName, size_t tablesSize,
                           const Initialiser& initialise = {});
  // Unmaps both objects; the last holder removes them.
  void Detach();

  // The facts of the object |name| (without the leading '/'), for telling a
  // user why it cannot be used; Exists is false when there is none.
  [[nodiscard]] static SharedObjectFacts Describe(const std::string& name);
  // Where the system keeps object |name|, for messages ("/dev/shm/<name>").
  [[nodiscard]] static std::string ObjectPath(const std::string& name);

  bool IsAttached() const { return tables_ != nullptr; }
  // True when this attachment created (or re-initialised) the objects.
  bool Created() const { return created_; }
  uint8_t* Section() const { return section_; }
  uint8_t* Tables() const { return tables_; }

 private:
  std::string sectionName_, tablesName_;
  size_t sectionSize_ = 0, tablesSize_ = 0;
  int sectionFd_ = -1, tablesFd_ = -1;
  uint8_t* section_ = nullptr;
  uint8_t* tables_ = nullptr;
  bool created_ = false;
};

}  // namespace platform
