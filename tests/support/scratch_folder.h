// Where tests and fuzz targets put the files their procedures write: in
// memory (/dev/shm) where the system has it, since a file written and read
// back for every case on a disk slows a test of thousands of cases down
// fifty times; else the system's temporary folder.
#pragma once

#include <unistd.h>

#include <filesystem>

namespace veltr_test {

inline std::filesystem::path ScratchBase() {
  if (access("/dev/shm", W_OK) == 0) return "/dev/shm";
  return std::filesystem::temp_directory_path();
}

}  // namespace veltr_test
