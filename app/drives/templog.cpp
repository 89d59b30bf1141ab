#include "app/drives/templog.h"

#include <cstdio>

namespace veltr {
namespace {

constexpr size_t kLoggedSenseBytes = 16;

}  // namespace

bool TestLog::StartLog(const std::string& folder) {
  return StartLogAt(folder + kTestLogFileName);
}

bool TestLog::StartLogAt(const std::string& path) {
  path_ = path;
  FILE* file = std::fopen(path_.c_str(), "w");
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
}

void TestLog::AppendLogLine(std::string_view text) const {
  if (path_.empty()) return;
  FILE* file = std::fopen(path_.c_str(), "a");
  if (file == nullptr) return;
  std::fwrite(text.data(), 1, text.size(), file);
  std::fputc('\n', file);
  std::fclose(file);
}

std::string FormatSenseEntry(const std::array<uint8_t, 128>& sense) {
  if (sense[0] == 0) return "No Sense Data Available\n";
  std::string text = "Sense Data (hex):\n";
  char byte[4];
  for (size_t i = 0; i < kLoggedSenseBytes; ++i) {
    std::snprintf(byte, sizeof(byte), "%02X ", sense[i]);
    text += byte;
  }
  return text + "\n";
}

void TestLog::LogSenseData(const std::array<uint8_t, 128>& sense) const {
  AppendLogLine(FormatSenseEntry(sense));
}

}  // namespace veltr
