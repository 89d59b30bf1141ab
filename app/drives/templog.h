// The test log: the one log of the program, a text file recreated at each
// drive capture and then extended line by line by the tests and pages. Each
// line is written as its text and "\n", the file opened and closed for every
// line, so nothing is held open between lines.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace veltr {

inline constexpr char kTestLogFileName[] = "templog.txt";

class TestLog {
 public:
  // Sets the path to templog.txt in |folder| (ending in '/'; "./" is the
  // current directory, OutputFolder) and creates the file empty. Returns
  // false when the file cannot be created (lines are then dropped until a
  // capture starts a log again).
  bool StartLog(const std::string& folder);
  // The same with another path.
  bool StartLogAt(const std::string& path);
  // Appends |text| and "\n". A line that cannot be written is dropped.
  void AppendLogLine(std::string_view text) const;
  // Appends the sense entry of |sense|: "Sense Data (hex):" and its first 16
  // bytes as "%02X " on the next line, or "No Sense Data Available" when byte
  // 0 is zero; either way followed by an empty line.
  void LogSenseData(const std::array<uint8_t, 128>& sense) const;

  // The log's path; empty until the first capture.
  const std::string& LogPath() const { return path_; }

 private:
  std::string path_;
};

// The text of a sense entry, as LogSenseData appends it.
std::string FormatSenseEntry(const std::array<uint8_t, 128>& sense);

}  // namespace veltr
