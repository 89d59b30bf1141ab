/*
 * Chooses the folder by asking the file system, comparing device and inode numbers so that the
 * home folder is recognised through links and relative paths as well.
 */
#include "app/drives/output_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace veltr {
namespace {

bool SameDirectory(const std::string& first, const std::string& second) {
  struct stat a {};
  struct stat b {};
  if (first.empty() || second.empty()) return false;
  if (stat(first.c_str(), &a) != 0 || stat(second.c_str(), &b) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

std::string ChooseOutputFolder(const OutputFolderFacts& facts) {
  // Creating a file in a directory takes search permission as well as write permission.
  const bool writable = access(facts.CurrentDirectory.c_str(), W_OK | X_OK) == 0;
  if ((writable && !SameDirectory(facts.CurrentDirectory, facts.HomeDirectory)) ||
      facts.UserDataDirectory.empty()) {
    std::string current = facts.CurrentDirectory;
    if (current.empty() || current.back() != '/') current += '/';
    return current;
  }
  std::string folder = facts.UserDataDirectory;
  if (folder.back() != '/') folder += '/';
  std::error_code ignored;
  // A failure is not reported: the path is returned whether or not the folder exists.
  std::filesystem::create_directories(folder, ignored);
  return folder;
}

}  // namespace veltr
