// Loading shared libraries by name and binding their entry points.
#pragma once

#include <string>

namespace platform {

// The full path of the running program's file; empty when unknown.
std::string ProgramPath();
// The directory of the running program, ending in '/'; empty when unknown.
std::string ProgramDirectory();

class DynamicLibrary {
 public:
  DynamicLibrary() = default;
  ~DynamicLibrary();  // does not unload: call Free() for that
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  // Loads |fileName| (e.g. "libqorscsi.so"): first from the program's own
  // directory, then through the system's library search path. Returns 0, or a
  // system error number (ENOENT when no such library exists anywhere). A
  // library that is already loaded by this object is loaded again (its count
  // goes up by one).
  [[nodiscard]] int Load(const std::string& fileName);
  // Loads exactly |path|, with no search.
  [[nodiscard]] int LoadPath(const std::string& path);
  // Address of the exported symbol |name|, or nullptr.
  void* Symbol(const char* name) const;
  // Drops one load. Returns false when nothing was loaded (the count is 0).
  bool Free();
  bool IsLoaded() const { return count_ > 0; }
  // The loader's text for the last failed load.
  const std::string& LastErrorText() const { return lastError_; }

 private:
  void* handle_ = nullptr;
  int count_ = 0;
  std::string lastError_;
};

}  // namespace platform
