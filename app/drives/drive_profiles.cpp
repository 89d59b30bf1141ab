/*
 * Finds, loads and searches the table of supported drive models. LoadProfiles rebuilds the table
 * from the file at path_, filtering records as it reads, and FindDriveProfile then walks the table
 * in file order and copies out the first match. A search before loading finds nothing unless the
 * table was built from records.
 */
#include "app/drives/drive_profiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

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

}  // namespace

std::string FindProfileFile(const std::string& programDirectory,
                            const std::string& currentDirectory) {
  std::string current = currentDirectory;
  if (current.empty() || current.back() != '/') current += '/';
  current += kProfileFileName;
  if (ReadableFile(current) || programDirectory.empty()) return current;
  const std::string beside = programDirectory + kProfileFileName;
  return ReadableFile(beside) ? beside : current;
}

DriveProfiles::DriveProfiles() : DriveProfiles(std::string("./") + kProfileFileName) {}

DriveProfiles::DriveProfiles(std::string path) : path_(std::move(path)) {
  records_.reserve(kInitialProfileCapacity);
}

DriveProfiles::DriveProfiles(std::vector<DriveRecord> records) : records_(std::move(records)) {}

ProfileLoadResult DriveProfiles::LoadProfiles() {
  ProfileLoadResult result;
  records_.clear();
  FILE* file = std::fopen(path_.c_str(), "rb");
  if (file == nullptr) return result;
  result.Opened = true;
  DriveRecord record{};
  for (;;) {
    // Reading in units of one byte makes the result a byte count: a file of 2564 bytes gives two
    // full records, then 100.
    const size_t read = std::fread(&record, 1, sizeof(record), file);
    // Once the table is full, reading goes on to the end so that IgnoredBytes covers all the
    // remaining bytes.
    if (read < sizeof(record) || records_.size() >= kMaxProfileCount) {
      result.IgnoredBytes += read;
      if (read < sizeof(record)) break;
      continue;
    }
    // 2047 x 1048576 is 2146435072, which fits a signed 32-bit count; 2048 would give 2147483648,
    // one too many.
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
