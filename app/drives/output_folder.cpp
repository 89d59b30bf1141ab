#include "app/drives/output_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/own_file.h"

namespace veltr {
namespace {

bool SameDirectory(const std::string& first, const std::string& second) {
  struct stat a {};
  struct stat b {};
  if (first.empty() || second.empty()) return false;
  if (stat(first.c_str(), &a) != 0 || stat(second.c_str(), &b) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

std::string Absolute(const std::string& folder) {
  std::error_code ignored;
  std::string path = std::filesystem::absolute(folder, ignored).lexically_normal().string();
  while (path.size() > 1 && path.back() == '/')
    path.pop_back();
  return path;
}

// Whether |folder| is refused as a place for the user's files because
// someone else could plant names there.
bool Shared(const std::string& folder) {
  return platform::OwnFolder(folder).Refusal == platform::FileRefusal::kSharedFolder;
}

}  // namespace

OutputFolderFacts ProcessOutputFolderFacts() {
  OutputFolderFacts facts;
  const char* home = std::getenv("HOME");
  const char* data = std::getenv("XDG_DATA_HOME");
  facts.HomeDirectory = home != nullptr ? home : "";
  if (data != nullptr && data[0] == '/') {
    facts.UserDataDirectory = std::string(data) + "/" + kDataFolderName;
  } else if (!facts.HomeDirectory.empty()) {
    facts.UserDataDirectory = facts.HomeDirectory + "/.local/share/" + kDataFolderName;
  }
  return facts;
}

OutputFolderChoice ChooseOutputFolder(const OutputFolderFacts& facts) {
  OutputFolderChoice choice;
  const std::string& current = facts.CurrentDirectory;
  const bool writable = access(current.c_str(), W_OK | X_OK) == 0;
  const bool shared = writable && Shared(current);
  if ((writable && !shared && !SameDirectory(current, facts.HomeDirectory)) ||
      facts.UserDataDirectory.empty()) {
    choice.Folder = WithSlash(current);
    return choice;
  }
  if (shared) choice.PassedOver = Absolute(current);
  choice.Folder = WithSlash(facts.UserDataDirectory);
  return choice;
}

FileChoice ChooseFilePlace(const std::string& path, const std::string& userDataFolder) {
  FileChoice choice;
  choice.Path = path;
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty() || userDataFolder.empty() || !Shared(folder)) return choice;
  choice.PassedOver = Absolute(folder);
  (void)platform::MakeOwnFolder(userDataFolder);
  choice.Path = WithSlash(userDataFolder) + name;
  return choice;
}

}  // namespace veltr
