// A folder of the process's own for the files the fuzz targets write, under
// the tests' scratch base (in memory where the system has it), or under the
// folder VELTR_FUZZ_SCRATCH names (the short runs give one, to see that
// nothing is left there). It is removed with what it holds when the process
// ends normally, as the end of a run does.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "tests/support/scratch_folder.h"

namespace veltr_fuzz {

class OwnScratchFolder {
 public:
  OwnScratchFolder() {
    const char* chosen = std::getenv("VELTR_FUZZ_SCRATCH");
    const std::filesystem::path base = chosen != nullptr && chosen[0] != '\0'
                                           ? std::filesystem::path(chosen)
                                           : veltr_test::ScratchBase();
    std::string name = (base / "veltr-fuzz-XXXXXX").string();
    if (mkdtemp(name.data()) == nullptr) std::abort();
    path_ = name;
  }
  ~OwnScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  OwnScratchFolder(const OwnScratchFolder&) = delete;
  OwnScratchFolder& operator=(const OwnScratchFolder&) = delete;

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Returns the folder, made at the first call.
inline const std::string& ScratchFolder() {
  static const OwnScratchFolder folder;
  return folder.Path();
}

}  // namespace veltr_fuzz
