/*
 * Compiles the text table into drive records, line by line. CompileProfiles cuts the text into
 * lines and blank-separated columns, and CompileRow converts the columns in order through small
 * parsers for numbers, rates, keys and lists. A parser that meets a bad value throws RowError,
 * which CompileProfiles catches and turns into a message with the source name and line number. Row
 * order matters: a finished record is compared with those before it and refused if one of them
 * already covers it.
 */
#include "tools/profgen/profile_source.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>

namespace profgen {
namespace {

using veltr::DriveRecord;

constexpr int kLowestGeneration = 1;
constexpr int kHighestGeneration = 4;
constexpr int64_t kLongestSeconds = 86400;
// Used as the lower bound of the timeout column, so that -1 passes the same range check as 0 to
// 86400.
constexpr int64_t kLongTimeout = -1;
constexpr int64_t kExerciseUnitKiB = 64;
constexpr int64_t kLargestExerciseKiB = 64 * 1024;
// 2047 x 1048576 is 2146435072, while 2048 would give 2^31, one more than a signed 32-bit value
// holds.
constexpr int64_t kLargestTestDataMB = 2047;  // MiB x 1048576 stays in 32 bits
constexpr int64_t kLargestBlock = 65536;      // the transfer buffer
constexpr int64_t kLargestRequiredMB = 1000000;
constexpr int64_t kLargestUsageLimit = std::numeric_limits<int32_t>::max();
// Both ends are inclusive. LogSections subtracts the first, so offsets 99 to 108 become indexes 0
// to 9.
constexpr size_t kFirstLogSection = 99;
constexpr size_t kLastLogSection = 108;
constexpr double kBytesPerMiB = 1048576.0;
constexpr double kBytesPerMB = 1000000.0;

// A problem with the row at hand.
struct RowError {
  std::string what;
};

// Keeps empty parts: "a,,b" gives three parts and an empty text gives one empty part. The parts
// are views into the text, which must outlive them.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

// Unlike Split, a run of blanks counts as one separator and no column is empty, so a blank line
// gives an empty vector.
std::vector<std::string_view> Columns(std::string_view line) {
  std::vector<std::string_view> columns;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
      ++i;
    const size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t')
      ++i;
    // After trailing blanks the start is already the end of the line, and nothing may be added.
    if (i > start) columns.push_back(line.substr(start, i - start));
  }
  return columns;
}

// Both bounds are inclusive. The end check refuses "12x", and from_chars takes no leading plus or
// blank. A number too large for 64 bits also ends in the "not a whole number" message.
int64_t Integer(std::string_view text, int64_t lowest, int64_t highest, const char* what) {
  int64_t value = 0;
  const auto [end, result] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result != std::errc() || end != text.data() + text.size()) {
    throw RowError{std::string(what) + ": '" + std::string(text) + "' is not a whole number"};
  }
  if (value < lowest || value > highest) {
    throw RowError{std::string(what) + ": " + std::to_string(value) + " is outside " +
                   std::to_string(lowest) + ".." + std::to_string(highest)};
  }
  return value;
}

// Both 0 and 1 are refused. The isfinite test is needed because from_chars accepts "nan", and NaN
// would slip through both comparisons.
float Rate(std::string_view text) {
  float value = 0;
  const auto [end, result] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result != std::errc() || end != text.data() + text.size() || !std::isfinite(value) ||
      value <= 0 || value >= 1) {
    throw RowError{"rates: '" + std::string(text) + "' is not a rate between 0 and 1"};
  }
  return value;
}

template <size_t N>
void Key(char (&field)[N], std::string_view text, const char* what) {
  // The empty key passes the two checks below without effect.
  if (text == "-") text = {};
  // One byte of the field stays free: an array of 9 takes at most 8 characters.
  if (text.size() > N - 1) {
    throw RowError{std::string(what) + ": '" + std::string(text) + "' is longer than " +
                   std::to_string(N - 1) + " characters"};
  }
  for (char c : text) {
    // The range leaves out blanks and control characters. Bytes above '~' fail whether char is
    // signed or not, since as negative values they lie below '!'.
    if (c < '!' || c > '~') throw RowError{std::string(what) + ": only printable characters"};
  }
  veltr::SetFieldText(field, text);
}

template <typename T, size_t N>
void List(T (&values)[N], std::string_view text, const char* what, auto parse) {
  // The count must match the array exactly, and a trailing comma counts as one more, empty value.
  const std::vector<std::string_view> parts = Split(text, ',');
  if (parts.size() != N) {
    throw RowError{std::string(what) + ": " + std::to_string(N) + " values expected, " +
                   std::to_string(parts.size()) + " given"};
  }
  for (size_t i = 0; i < N; ++i)
    values[i] = parse(parts[i]);
}

// Sets one byte for each offset named: "99,101,104-108" sets indexes 0, 2 and 5 to 9. Overlapping
// ranges do no harm, as a byte is just set to 1 again.
void LogSections(DriveRecord& record, std::string_view text) {
  // Must come before the dash search, which would read a lone "-" as a range without ends and
  // refuse it.
  if (text == "-") return;
  for (std::string_view part : Split(text, ',')) {
    const size_t dash = part.find('-');
    const auto low = static_cast<size_t>(
        Integer(part.substr(0, dash), kFirstLogSection, kLastLogSection, "log"));
    const auto high = dash == std::string_view::npos
                          ? low
                          : static_cast<size_t>(Integer(part.substr(dash + 1), kFirstLogSection,
                                                        kLastLogSection, "log"));
    if (high < low) throw RowError{"log: range '" + std::string(part) + "' runs backwards"};
    for (size_t offset = low; offset <= high; ++offset) {
      record.LogSections[offset - kFirstLogSection] = 1;
    }
  }
}

DriveRecord CompileRow(const std::vector<std::string_view>& c) {
  // Checked first, because the code below indexes c[0] to c[14] directly.
  if (c.size() != kColumnCount) {
    throw RowError{std::to_string(kColumnCount) + " columns expected, " + std::to_string(c.size()) +
                   " given"};
  }
  // Starts zeroed, so "no", "none" and an empty log list need no assignment below.
  DriveRecord r{};
  Key(r.ProfileVendor, c[0], "vendor");
  Key(r.ProfileProduct, c[1], "product");
  Key(r.ProfileCode, c[2], "code");
  r.DdsGenerationCode =
      static_cast<int16_t>(Integer(c[3], kLowestGeneration, kHighestGeneration, "gen"));
  List(r.UsageLimits, c[4], "usage", [](std::string_view v) {
    return static_cast<uint32_t>(Integer(v, 0, kLargestUsageLimit, "usage"));
  });
  r.BlockWatchSeconds = static_cast<uint32_t>(Integer(c[5], 0, kLongestSeconds, "watch"));
  List(r.ErrorRateLimit, c[6], "rates", Rate);
  r.ExerciseBufferKiB = static_cast<int32_t>(Integer(c[7], 0, kLargestExerciseKiB, "exercise"));
  if (r.ExerciseBufferKiB % kExerciseUnitKiB != 0) {
    throw RowError{"exercise: " + std::to_string(r.ExerciseBufferKiB) + " is not a multiple of 64"};
  }
  r.RequiredDataMB = static_cast<int32_t>(Integer(c[8], 1, kLargestRequiredMB, "required"));
  r.TestDataMB = static_cast<int32_t>(Integer(c[9], 1, kLargestTestDataMB, "test"));
  // Required is in units of 1000000 bytes and test in units of 1048576, so they are compared in
  // the former. A test of 100 MiB is 104.8576 MB: required 104 is refused and 105 accepted.
  const double testMB = r.TestDataMB * kBytesPerMiB / kBytesPerMB;
  if (r.RequiredDataMB < testMB) {
    throw RowError{"required: " + std::to_string(r.RequiredDataMB) + " MB is less than the " +
                   std::to_string(r.TestDataMB) + " MiB a pass reads"};
  }
  r.TestBlockSize = static_cast<int32_t>(Integer(c[10], 1, kLargestBlock, "block"));
  r.CommandTimeout = static_cast<int32_t>(Integer(c[11], kLongTimeout, kLongestSeconds, "timeout"));
  if (c[12] == "yes") {
    r.HasSerialNumber = 1;
  } else if (c[12] != "no") {
    throw RowError{"serial: yes or no, not '" + std::string(c[12]) + "'"};
  }
  if (c[13] == "diagnostic") {
    r.CountersByDiagnostic = 1;
  } else if (c[13] == "buffer") {
    r.CountersByBuffer = 1;
  } else if (c[13] != "none") {
    throw RowError{"counters: diagnostic, buffer or none, not '" + std::string(c[13]) + "'"};
  }
  LogSections(r, c[14]);
  return r;
}

// Whether every identity |later| matches is matched by |earlier| too: each
// key of |earlier| is a prefix of the same key of |later|.
bool Shadows(const DriveRecord& earlier, const DriveRecord& later) {
  using veltr::FieldText;
  // An empty key is a prefix of anything, so a row with three "-" keys shadows all rows after it.
  // Equal keys count as shadowing too.
  return FieldText(later.ProfileVendor).starts_with(FieldText(earlier.ProfileVendor)) &&
         FieldText(later.ProfileProduct).starts_with(FieldText(earlier.ProfileProduct)) &&
         FieldText(later.ProfileCode).starts_with(FieldText(earlier.ProfileCode));
}

}  // namespace

bool CompileProfiles(std::string_view text, const std::string& sourceName,
                     std::vector<DriveRecord>* records, std::string* error) {
  records->clear();
  // Runs parallel to the records, entry for entry, so that a shadowed row can name the line of the
  // earlier one.
  std::vector<int> rowLines;
  int lineNumber = 0;
  for (std::string_view line : Split(text, '\n')) {
    ++lineNumber;
    // Columns splits only at blanks and tabs, so a carriage return left here would stick to the
    // last column or make a blank line look like a row.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const size_t comment = line.find('#');
    if (comment != std::string_view::npos) line = line.substr(0, comment);
    const std::vector<std::string_view> columns = Columns(line);
    // Skipped lines have already been counted, so line numbers in messages match the source.
    if (columns.empty()) continue;
    try {
      const DriveRecord record = CompileRow(columns);
      // Only earlier rows are tested: a specific row followed by a general one is accepted, the
      // reverse order is not.
      for (size_t i = 0; i < records->size(); ++i) {
        if (Shadows((*records)[i], record)) {
          throw RowError{"this row is never used: the row on line " + std::to_string(rowLines[i]) +
                         " matches every drive it matches"};
        }
      }
      records->push_back(record);
      rowLines.push_back(lineNumber);
    } catch (const RowError& problem) {
      *error = sourceName + ":" + std::to_string(lineNumber) + ": " + problem.what;
      // The caller gets no partial table, even if rows before the bad one compiled.
      records->clear();
      return false;
    }
  }
  if (records->empty()) {
    *error = sourceName + ": no drive profile";
    return false;
  }
  return true;
}

}  // namespace profgen
