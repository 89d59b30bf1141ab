// The test log: the one log of the program, a text file recreated at each
// drive capture and then extended line by line by the tests and pages. Each
// line is written as its text and "\n", the file opened and closed for every
// line, so nothing is held open between lines.
//
// The file is opened as the user's own (platform/own_file.h: never through a
// symbolic link, only a regular file of the user's in a folder no one else
// can write). A line that cannot be written whole, or a log that cannot be
// started, is reported, once per log, through OnFileFailure, which also
// hears of the session's other files (config.bin); FileFailures keeps them,
// so that nothing is later called saved that was not. A log started without
// a folder is kept in memory only (a command that only reads writes no
// files).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/common/string_source.h"
#include "app/common/user_prompts.h"
#include "app/scsi/sense_text.h"

namespace veltr {

inline constexpr char kTestLogFileName[] = "templog.txt";

// A file of the session that could not be written whole.
struct FileFailure {
  int MessageId = 0;  // the string that says so: "... %s could not be written completely: %s."
  std::string Path;
  std::string Reason;
};

class TestLog {
 public:
  // Sets the path to templog.txt in |folder| (ending in '/'; "./" is the
  // current directory, OutputFolder; a folder that does not exist yet is
  // made, mode 0700) and creates the file empty. An empty |folder| keeps the
  // log in memory. Returns false when the file cannot be created (reported;
  // lines are then dropped until a capture starts a log again).
  bool StartLog(const std::string& folder);
  // The same with another path.
  bool StartLogAt(const std::string& path);
  // Goes on with the log already at templog.txt in |folder|: lines are
  // appended to it, nothing it holds is lost. False (and nothing changed)
  // when there is no such file of the user's to append to.
  bool ContinueLog(const std::string& folder);
  // Appends |text| and "\n". A line that cannot be written whole is
  // reported (the first of each log).
  void AppendLogLine(std::string_view text) const;
  // Appends the sense entry of |sense|: "Sense Data (hex):" and its first 16
  // bytes as "%02X " on the next line, then the sense in words ("Sense: "
  // and SenseSummary) and, for sense with a byte past the 16th that is not
  // zero, all its bytes ("Sense bytes: "); or "No Sense Data Available" when byte 0 is zero;
  // either way followed by an empty line. The decoded sense is kept
  // (SenseEntries).
  void LogSenseData(const std::array<uint8_t, 128>& sense) const;
  // The sense of each entry LogSenseData appended since the log was started,
  // decoded, in order; entries without sense data are left out.
  const std::vector<SenseDescription>& SenseEntries() const { return senses_; }

  // The log's path; empty until the first capture and for a log in memory.
  const std::string& LogPath() const { return path_; }
  // Whether the log is kept in memory (StartLog with no folder).
  bool InMemory() const { return inMemory_; }
  // The lines of a log in memory.
  const std::vector<std::string>& MemoryLines() const { return memory_; }

  // Records that a file of this session could not be written whole and
  // tells OnFileFailure.
  void ReportFileFailure(FileFailure failure) const;
  // The files of the session since the log was started that could not be
  // written whole, the test log itself first reported.
  const std::vector<FileFailure>& FileFailures() const { return failures_; }
  // Whether the log's file holds every line appended to it.
  bool Complete() const { return !logFailed_; }

  // Told of each file failure as it happens (the user is shown it).
  std::function<void(const FileFailure&)> OnFileFailure;

 private:
  void LogFailed(const std::string& reason) const;
  // The log goes on at |path| (in memory when |inMemory|) with no line
  // held and no failure; the senses logged so far stay.
  void Begin(const std::string& path, bool inMemory);

  std::string path_;
  bool inMemory_ = false;
  mutable std::vector<std::string> memory_;
  mutable std::vector<FileFailure> failures_;
  mutable std::vector<SenseDescription> senses_;
  mutable bool logFailed_ = false;
};

// What a program tells its user of a file failure: the failure's message
// through |prompts|, with the program's title. The front ends give it to
// their test log's OnFileFailure; both must outlive the log.
[[nodiscard]] std::function<void(const FileFailure&)> TellFileFailures(UserPrompts& prompts,
                                                                       const StringSource& strings);

// The text of a sense entry, as LogSenseData appends it.
std::string FormatSenseEntry(const std::array<uint8_t, 128>& sense);

}  // namespace veltr
