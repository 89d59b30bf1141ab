// A folder of the process's own for the files the fuzz targets write: in
// memory (/dev/shm) where the system has it, since a file written and read
// back for every input on a disk would slow a target down fifty times.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace veltr_fuzz {

// Returns the folder, made at the first call.
inline const std::string& ScratchFolder() {
  static const std::string folder = [] {
    std::string name = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    name += "/veltr-fuzz-XXXXXX";
    if (mkdtemp(name.data()) == nullptr) std::abort();
    return name;
  }();
  return folder;
}

}  // namespace veltr_fuzz
