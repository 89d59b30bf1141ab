// Where tests and fuzz targets put the files their procedures write: in
// memory (/dev/shm) where the system has it, since a file written and read
// back for every case on a disk slows a test of thousands of cases down
// fifty times; else the system's temporary folder.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace veltr_test {

inline std::filesystem::path ScratchBase() {
  if (access("/dev/shm", W_OK) == 0) return "/dev/shm";
  return std::filesystem::temp_directory_path();
}

// A fresh folder of its own under |base| (the scratch base unless told),
// removed with everything in it at the end. |prefix| names what made it.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& prefix = "veltr",
                         const std::filesystem::path& base = ScratchBase()) {
    std::string name = (base / (prefix + "-XXXXXX")).string();
    if (mkdtemp(name.data()) == nullptr) std::abort();  // nowhere to write: no test can run
    path_ = name;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  std::string File(const std::string& name) const { return (path_ / name).string(); }
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace veltr_test
