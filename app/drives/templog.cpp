#include "app/drives/templog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/own_file.h"
#include "resources/resource_ids.h"

namespace veltr {
namespace {

constexpr size_t kLoggedSenseBytes = 16;

}  // namespace

bool TestLog::StartLog(const std::string& folder) {
  if (folder.empty()) {
    Begin({}, true);
    senses_.clear();
    return true;
  }
  // The user's data folder is made when the first file goes there.
  (void)platform::MakeOwnFolder(folder);
  return StartLogAt(folder + kTestLogFileName);
}

bool TestLog::StartLogAt(const std::string& path) {
  Begin(path, false);
  senses_.clear();
  const platform::FileCheck file = platform::OpenOwnFile(path_, platform::OpenMode::kReplace);
  if (!file.Ok()) {
    LogFailed(file.Reason());
    return false;
  }
  if (const int error = platform::CloseFile(file.Fd); error != 0) {
    LogFailed(std::strerror(error));
    return false;
  }
  return true;
}

bool TestLog::ContinueLog(const std::string& folder) {
  if (folder.empty()) return false;
  const std::string path = folder + kTestLogFileName;
  std::error_code error;
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path, error))) return false;
  const platform::FileCheck file = platform::OpenOwnFile(path, platform::OpenMode::kAppend);
  if (!file.Ok() || platform::CloseFile(file.Fd) != 0) return false;
  Begin(path, false);
  return true;
}

void TestLog::Begin(const std::string& path, bool inMemory) {
  path_ = path;
  inMemory_ = inMemory;
  memory_.clear();
  failures_.clear();
  logFailed_ = false;
}

void TestLog::AppendLogLine(std::string_view text) const {
  if (inMemory_) {
    memory_.emplace_back(text);
    return;
  }
  if (path_.empty()) return;
  const platform::FileCheck file = platform::OpenOwnFile(path_, platform::OpenMode::kAppend);
  if (!file.Ok()) {
    LogFailed(file.Reason());
    return;
  }
  std::string line(text);
  line += '\n';
  int error = platform::WriteWhole(file.Fd, line);
  const int closed = platform::CloseFile(file.Fd);
  if (error == 0) error = closed;
  if (error != 0) LogFailed(std::strerror(error));
}

void TestLog::ReportFileFailure(FileFailure failure) const {
  failures_.push_back(failure);
  if (OnFileFailure) OnFileFailure(failures_.back());
}

void TestLog::LogFailed(const std::string& reason) const {
  if (logFailed_) return;
  logFailed_ = true;
  ReportFileFailure({res::IDS_TEST_LOG_NOT_WRITTEN, path_, reason});
}

std::function<void(const FileFailure&)> TellFileFailures(UserPrompts& prompts,
                                                         const StringSource& strings) {
  return [&prompts, &strings](const FileFailure& failure) {
    prompts.ShowMessage(
        FillTextFields(strings.String(failure.MessageId), {failure.Path, failure.Reason}),
        strings.String(res::IDS_PROGRAM_TITLE), MB_OK | MB_ICONWARNING);
  };
}

std::string FormatSenseEntry(const std::array<uint8_t, 128>& sense) {
  if (sense[0] == 0) return "No Sense Data Available\n";
  std::string text = "Sense Data (hex):\n";
  char byte[4];
  for (size_t i = 0; i < kLoggedSenseBytes; ++i) {
    std::snprintf(byte, sizeof(byte), "%02X ", sense[i]);
    text += byte;
  }
  const SenseDescription decoded = DescribeSense(sense);
  text += "\nSense: " + SenseSummary(decoded) + "\n";
  // The bytes past the first 16 (the rest of the sense-key specific field,
  // descriptors), when they hold anything.
  const std::span<const uint8_t> all(decoded.Bytes);
  if (all.size() > kLoggedSenseBytes &&
      std::any_of(all.begin() + kLoggedSenseBytes, all.end(), [](uint8_t b) { return b != 0; })) {
    text += "Sense bytes: " + SpacedHexBytes(all) + "\n";
  }
  return text;
}

void TestLog::LogSenseData(const std::array<uint8_t, 128>& sense) const {
  AppendLogLine(FormatSenseEntry(sense));
  if (sense[0] != 0) senses_.push_back(DescribeSense(sense));
}

}  // namespace veltr
