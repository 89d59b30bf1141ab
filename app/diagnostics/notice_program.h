// The watchdog's notice in the running program. The user-interface thread is
// blocked inside a SCSI command when the notice is due, so no window of the
// program can show it; a small program of its own does: veltr-notice, one
// message box with the caption and the text, kept above other windows. The
// watchdog's thread starts it (no shell: the texts go over as arguments) and
// waits until it ends, which is the user closing the box. The notice also
// goes to standard error, so it is seen when no box can be shown.
#pragma once

#include <cstdio>
#include <string>

#include "app/diagnostics/watchdog.h"
#include "platform/process.h"

namespace veltr {

inline constexpr char kNoticeProgramName[] = "veltr-notice";

class NoticeProgram final : public WatchdogNotice {
 public:
  // Shows notices with the program at |programPath|, writing them to |errors|
  // as well.
  explicit NoticeProgram(std::string programPath, FILE* errors = stderr)
      : programPath_(std::move(programPath)), errors_(errors) {}

  void ShowNotice(const std::string& caption, const std::string& text) override;
  void CloseNotice() override { child_.Terminate(); }

 private:
  std::string programPath_;
  FILE* errors_;
  platform::ChildProcess child_;
};

}  // namespace veltr
