#include "app/drives/drive_profiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/dynamic_library.h"
#include "platform/own_file.h"

namespace veltr {
namespace {

// Whether the NUL-terminated key in |key| (read no further than its field)
// is a prefix of |text|.
template <size_t N>
bool KeyIsPrefix(const char (&key)[N], std::string_view text) {
  return text.starts_with(FieldText(key));
}

bool ReadableFile(const std::string& path) {
  struct stat status {};
  // The regular file test matters because a directory of that name could also pass the access
  // check.
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
         access(path.c_str(), R_OK) == 0;
}

// Whether |path| lies in the running program's own folder, whose files are
// the program's (whoever may change them may change the program).
bool BesideTheProgram(const std::string& path) {
  const std::string program = platform::ProgramDirectory();
  const size_t slash = path.rfind('/');
  if (program.empty() || slash == std::string::npos) return false;
  struct stat folder {};
  struct stat own {};
  return stat(path.substr(0, slash + 1).c_str(), &folder) == 0 &&
         stat(program.c_str(), &own) == 0 && folder.st_dev == own.st_dev &&
         folder.st_ino == own.st_ino;
}

}  // namespace

ProfileFileChoice ChooseProfileFile(const std::string& programDirectory,
                                    const std::string& currentDirectory) {
  ProfileFileChoice choice;
  std::string current = currentDirectory;
  if (current.empty() || current.back() != '/') current += '/';
  current += kProfileFileName;
  choice.Path = current;
  if (ReadableFile(current)) {
    const platform::FileCheck trusted = platform::OpenTrustedFile(current);
    if (trusted.Ok()) {
      (void)platform::CloseFile(trusted.Fd);
      return choice;
    }
    if (BesideTheProgram(current)) return choice;
    choice.PassedOver = current;
    choice.Reason = trusted.Reason();
  }
  if (programDirectory.empty()) return choice;
  const std::string beside = programDirectory + kProfileFileName;
  if (ReadableFile(beside) || !choice.PassedOver.empty()) choice.Path = beside;
  return choice;
}

std::string FindProfileFile(const std::string& programDirectory,
                            const std::string& currentDirectory) {
  return ChooseProfileFile(programDirectory, currentDirectory).Path;
}

DriveProfiles::DriveProfiles() : DriveProfiles(std::string("./") + kProfileFileName) {}

DriveProfiles::DriveProfiles(std::string path) : path_(std::move(path)) {
  records_.reserve(kInitialProfileCapacity);
}

DriveProfiles::DriveProfiles(std::vector<DriveRecord> records) : records_(std::move(records)) {}

ProfileLoadResult DriveProfiles::LoadProfiles() {
  ProfileLoadResult result;
  records_.clear();
  FILE* file = nullptr;
  if (BesideTheProgram(path_)) {
    file = std::fopen(path_.c_str(), "rb");
    if (file == nullptr) result.Refusal = std::strerror(errno);
  } else {
    const platform::FileCheck trusted = platform::OpenTrustedFile(path_);
    file = trusted.Ok() ? ::fdopen(trusted.Fd, "rb") : nullptr;
    if (file == nullptr && trusted.Ok()) ::close(trusted.Fd);
    if (!trusted.Ok()) result.Refusal = trusted.Reason();
  }
  if (file == nullptr) return result;
  result.Opened = true;
  DriveRecord record{};
  for (;;) {
    const size_t read = std::fread(&record, 1, sizeof(record), file);
    if (read < sizeof(record) || records_.size() >= kMaxProfileCount) {
      result.IgnoredBytes += read;
      if (read < sizeof(record)) break;
      continue;
    }
    if (record.TestDataMB < 0 || record.TestDataMB > kMaxTestDataMB) {
      std::fprintf(stderr, "%s: record %zu refused: TestDataMB %d is outside 0 to %d\n",
                   path_.c_str(), records_.size() + result.Refused + 1, record.TestDataMB,
                   kMaxTestDataMB);
      ++result.Refused;
      continue;
    }
    record.DriveValid = 0;
    records_.push_back(record);
  }
  std::fclose(file);
  result.Loaded = records_.size();
  return result;
}

bool DriveProfiles::FindDriveProfile(std::string_view vendor, std::string_view product,
                                     std::string_view code, DriveRecord& destination) const {
  for (const DriveRecord& record : records_) {
    // The first match wins, so a record with longer, more specific keys must stand before one
    // whose shorter keys also match.
    if (ProfileMatches(record, vendor, product, code)) {
      destination = record;
      return true;
    }
  }
  return false;
}

bool ProfileMatches(const DriveRecord& profile, std::string_view vendor, std::string_view product,
                    std::string_view code) {
  return KeyIsPrefix(profile.ProfileVendor, vendor) &&
         KeyIsPrefix(profile.ProfileProduct, product) && KeyIsPrefix(profile.ProfileCode, code);
}

}  // namespace veltr
