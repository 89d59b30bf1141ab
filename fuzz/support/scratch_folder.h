// A folder of the process's own for the files the fuzz targets write, under
// the tests' scratch base (in memory where the system has it), or under the
// folder VELTR_FUZZ_SCRATCH names (the short runs give one, to see that
// nothing is left there). It is removed with what it holds when the process
// ends normally, as the end of a run does.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/scratch_folder.h"

namespace veltr_fuzz {

// Returns the folder, made at the first call.
inline const std::string& ScratchFolder() {
  static const veltr_test::ScratchFolder folder("veltr-fuzz", [] {
    const char* chosen = std::getenv("VELTR_FUZZ_SCRATCH");
    return chosen != nullptr && chosen[0] != '\0' ? std::filesystem::path(chosen)
                                                  : veltr_test::ScratchBase();
  }());
  static const std::string path = folder.Path().string();
  return path;
}

}  // namespace veltr_fuzz
