/*
 * Wraps the dynamic loader behind one handle and a count of loads. Load picks a path and leaves
 * the work to LoadPath, which records the loader's text and turns a failure into an error number.
 * Each successful load needs its own Free.
 */
#include "platform/dynamic_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace platform {

std::string ProgramPath() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n <= 0) return {};
  return std::string(path, static_cast<size_t>(n));
}

std::string ProgramDirectory() {
  const std::string text = ProgramPath();
  size_t slash = text.rfind('/');
  if (slash == std::string::npos) return {};
  return text.substr(0, slash + 1);
}

DynamicLibrary::~DynamicLibrary() = default;

int DynamicLibrary::LoadPath(const std::string& path) {
  // Clears any older error, so that the text read after a failure belongs to this dlopen.
  dlerror();
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* text = dlerror();
    lastError_ = text != nullptr ? text : "unknown loader error";
    // The loader reports no error number; tell a missing file from one that
    // exists but cannot be loaded.
    if (path.find('/') != std::string::npos && access(path.c_str(), F_OK) != 0) return ENOENT;
    return ELIBBAD;
  }
  // Opening the same library again yields the same handle and raises the loader's own count, which
  // count_ mirrors. A different handle is closed at once, leaving the first library in place.
  if (handle_ != nullptr && handle_ != handle) {
    // A different library: this object tracks one at a time.
    dlclose(handle);
    lastError_ = "a different library is already loaded";
    return EEXIST;
  }
  handle_ = handle;
  ++count_;
  return 0;
}

int DynamicLibrary::Load(const std::string& fileName) {
  std::string beside = ProgramDirectory() + fileName;
  if (!ProgramDirectory().empty() && access(beside.c_str(), F_OK) == 0) return LoadPath(beside);
  int error = LoadPath(fileName);
  // LoadPath cannot check a bare name with access(), so the loader's text decides here.
  if (error == ELIBBAD && lastError_.find("No such file") != std::string::npos) return ENOENT;
  return error;
}

void* DynamicLibrary::Symbol(const char* name) const {
  if (handle_ == nullptr) return nullptr;
  return dlsym(handle_, name);
}

bool DynamicLibrary::Free() {
  if (count_ == 0) return false;
  dlclose(handle_);
  if (--count_ == 0) handle_ = nullptr;
  return true;
}

}  // namespace platform
