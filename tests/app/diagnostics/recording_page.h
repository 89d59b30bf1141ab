// What the test procedures' tests share: a page that records what the
// procedure asked of it, and a test log in a file of the test's own.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "app/common/progress_counter.h"
#include "app/diagnostics/procedure.h"
#include "app/drives/templog.h"
#include "platform/clock.h"

namespace veltr_test {

// A page that remembers what the test asked of it.
class RecordingPage final : public veltr::TestPageDisplay {
 public:
  explicit RecordingPage(platform::Clock& clock) : clock_(clock) {}

  void RedrawNow() override { ++redraws; }
  void ShowBusy(bool busy) override { busyShown = busy; }
  void SetButtonText(int stringId) override { buttonText = stringId; }
  void ShowRunControls(bool running) override { runControls.push_back(running); }
  void SetCloseEnabled(bool enabled) override { closeEnabled.push_back(enabled); }
  void RefreshNavigation() override { ++navigationRefreshes; }
  void ShowTroubleshooting() override { troubleshootingAt.push_back(clock_.TickCount()); }
  veltr::ProgressSink& Progress() override { return progress; }
  void ShowTapeCounter(const std::string& text) override { tapeCounters.push_back(text); }

  int redraws = 0;
  bool busyShown = false;
  int buttonText = 0;
  std::vector<bool> runControls, closeEnabled;
  int navigationRefreshes = 0;
  std::vector<uint64_t> troubleshootingAt;
  veltr::ProgressCounter progress;
  std::vector<std::string> tapeCounters;  // every text shown, in order

 private:
  platform::Clock& clock_;
};

// A test log of the test's own, named after |name|, started on |log|, in a
// folder of its own (the log is never written into a folder others can
// write, as the system's temporary folder is).
class TestLogFile {
 public:
  TestLogFile(veltr::TestLog& log, const std::string& name) {
    std::string folder =
        (std::filesystem::temp_directory_path() / ("veltr-" + name + "-XXXXXX")).string();
    if (::mkdtemp(folder.data()) == nullptr) return;
    folder_ = folder;
    path_ = folder_ / "templog.txt";
    started_ = log.StartLogAt(path_.string());
  }
  ~TestLogFile() {
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }
  TestLogFile(const TestLogFile&) = delete;
  TestLogFile& operator=(const TestLogFile&) = delete;

  [[nodiscard]] bool Started() const { return started_; }
  // The lines of the log so far.
  [[nodiscard]] std::vector<std::string> Lines() const {
    std::ifstream file(path_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
      lines.push_back(line);
    return lines;
  }

 private:
  std::filesystem::path folder_;
  std::filesystem::path path_;
  bool started_ = false;
};

}  // namespace veltr_test
