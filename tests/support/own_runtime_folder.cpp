// Linked into every test program that loads the real libqorscsi: before
// anything loads the library, the process gets a runtime folder of its own
// (XDG_RUNTIME_DIR, mode 0700), where the library keeps the lock files of
// the drives held for a run and the addresses of iSCSI targets. So a test
// meets neither a running program nor another test process of the same user,
// and the programs it starts (the program itself, veltr-cli, qorscsi-list)
// inherit the folder and meet the test there. The folder goes when the
// process ends.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

std::string g_folder;

void RemoveFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(g_folder, ignored);
}

const bool kOwnFolder = [] {
  std::string name = (std::filesystem::temp_directory_path() / "veltr-run-XXXXXX").string();
  if (mkdtemp(name.data()) == nullptr) return false;
  g_folder = name;
  std::atexit(RemoveFolder);
  return ::setenv("XDG_RUNTIME_DIR", g_folder.c_str(), 1) == 0;
}();

}  // namespace
