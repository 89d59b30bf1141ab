// Where veltr-cli talks to its user: the report (the command's text, or its
// JSON) goes to the output and nothing else does, so that a piped run's
// output holds only the report; the steps of a run as they go, progress,
// messages and questions go to the error stream; answers come from the
// input. Whether each is a terminal decides whether progress is drawn and a
// question can be asked at all, and TERM and NO_COLOR whether escape
// sequences may be written.
#pragma once

#include <cstdio>

#include "app/cli/progress_meter.h"

namespace veltr {

struct Console {
  std::FILE* Out = stdout;
  std::FILE* Err = stderr;
  int Input = 0;  // a file descriptor
  // The output is a terminal.
  bool OutIsTerminal = false;
  // The input and the error stream are terminals: a question can be asked
  // and answered.
  bool CanAsk = false;
  // The error stream is a terminal: progress is shown there.
  bool ErrIsTerminal = false;
  // No escape sequences: TERM is unset, empty or "dumb", or NO_COLOR is set
  // (not empty). Progress is then a plain line at every tenth.
  bool Plain = false;

  // How progress is shown: nowhere but on a terminal, and with --json not at
  // all; a bar redrawn in place where escape sequences may be written.
  [[nodiscard]] ProgressStyle Progress(bool json) const {
    if (json || !ErrIsTerminal) return ProgressStyle::kNone;
    return Plain ? ProgressStyle::kLines : ProgressStyle::kBar;
  }

  // The standard streams of the process, with what they are.
  [[nodiscard]] static Console Standard();
};

// Whether escape sequences may be written to a terminal, given the values of
// TERM and NO_COLOR (null: not set).
[[nodiscard]] bool EscapesAllowed(const char* term, const char* noColor);

}  // namespace veltr
