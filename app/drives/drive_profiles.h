// The drive profile table: the records of the drive profile file veltr.dat,
// one per supported drive model, each with the model's identification keys
// and test parameters in the drive record layout (drive_record.h).
//
// The file is a plain sequence of 1232-byte records: no header, no count; a
// trailing partial record is ignored. It is looked up in the current
// directory first, then beside the program (FindProfileFile). The table
// decides verdicts (its error-rate limits), so one in the current directory
// is used only when it belongs to the user or root and no one else can
// write it (platform::OpenTrustedFile); otherwise the one beside the program
// is, and the user is told (ChooseProfileFile).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/common/drive_record.h"

namespace veltr {

inline constexpr char kProfileFileName[] = "veltr.dat";
// The table starts with room for this many records and grows as needed.
inline constexpr size_t kInitialProfileCapacity = 12;
// Records beyond this many are not loaded (a file of megabytes is no
// profile table).
inline constexpr size_t kMaxProfileCount = 4096;

// The largest TestDataMB a profile may give: the media tests count its bytes
// (TestDataMB x 1048576) in 32 bits.
inline constexpr int32_t kMaxTestDataMB = 2047;

// Which profile file to read, and the one passed over.
struct ProfileFileChoice {
  std::string Path;
  // veltr.dat of the current directory when it was not trusted, and why;
  // both empty when none was passed over.
  std::string PassedOver;
  std::string Reason;
};

// The profile file to read: veltr.dat in |currentDirectory| when a file of
// that name can be read there and may be trusted, else the one in
// |programDirectory| (which ends in '/'), where an installed program has it.
// When neither can be read, the one in the current directory, whose load
// then finds nothing.
[[nodiscard]] ProfileFileChoice ChooseProfileFile(const std::string& programDirectory,
                                                  const std::string& currentDirectory = ".");
// ChooseProfileFile's path.
[[nodiscard]] std::string FindProfileFile(const std::string& programDirectory,
                                          const std::string& currentDirectory = ".");

// What LoadProfiles found.
struct ProfileLoadResult {
  bool Opened = false;      // the file could be opened (and, outside the program's folder, trusted)
  std::string Refusal;      // why it was not, in words
  size_t Loaded = 0;        // whole records taken into the table
  size_t IgnoredBytes = 0;  // bytes after the last record taken
  size_t Refused = 0;       // whole records left out for a value no test can use
};

class DriveProfiles {
 public:
  // A table for veltr.dat in the current directory; empty until LoadProfiles.
  DriveProfiles();
  // A table for the profile file at |path|.
  explicit DriveProfiles(std::string path);
  // A table holding |records| (no file).
  explicit DriveProfiles(std::vector<DriveRecord> records);

  // Reads the profile file into the table, replacing what it held: whole
  // records one after another until less than a record is left. A file
  // that cannot be opened, or, unless it lies beside the program, one that
  // may not be trusted (it is checked again as it is opened), leaves the
  // table empty. DriveValid of every record
  // taken is cleared: a profile is never a chosen drive. A record whose
  // TestDataMB lies outside 0 to kMaxTestDataMB is refused, with a line on
  // standard error.
  ProfileLoadResult LoadProfiles();

  // Looks for the first record, in file order, whose three keys are
  // prefixes of |vendor|, |product| and |code| (case matters; an empty key
  // matches anything). On a match copies the whole record into
  // |destination| and returns true; otherwise returns false and leaves
  // |destination| untouched.
  [[nodiscard]] bool FindDriveProfile(std::string_view vendor, std::string_view product,
                                      std::string_view code, DriveRecord& destination) const;

  // The records loaded, in file order.
  const std::vector<DriveRecord>& Records() const { return records_; }
  // The profile file's path (empty for a table made from records).
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  std::vector<DriveRecord> records_;
};

// Whether the keys of |profile| (ProfileVendor, ProfileProduct, ProfileCode)
// are prefixes of |vendor|, |product| and |code|.
[[nodiscard]] bool ProfileMatches(const DriveRecord& profile, std::string_view vendor,
                                  std::string_view product, std::string_view code);

}  // namespace veltr
