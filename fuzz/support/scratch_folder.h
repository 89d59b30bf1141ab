// A folder of the process's own for the files the fuzz targets write, under
// the tests' scratch base (in memory where the system has it).
#pragma once

#include <cstdlib>
#include <string>

#include "tests/support/scratch_folder.h"

namespace veltr_fuzz {

// Returns the folder, made at the first call.
inline const std::string& ScratchFolder() {
  static const std::string folder = [] {
    std::string name = (veltr_test::ScratchBase() / "veltr-fuzz-XXXXXX").string();
    if (mkdtemp(name.data()) == nullptr) std::abort();
    return name;
  }();
  return folder;
}

}  // namespace veltr_fuzz
