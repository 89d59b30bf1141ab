// Where veltr-cli talks to its user: tables, steps and reports go to the
// output, messages and questions to the error stream, answers come from the
// input. Whether each is a terminal decides how progress is drawn and
// whether a question can be asked at all.
#pragma once

#include <cstdio>

namespace veltr {

struct Console {
  std::FILE* Out = stdout;
  std::FILE* Err = stderr;
  int Input = 0;  // a file descriptor
  // The output is a terminal: progress is a bar redrawn in place.
  bool OutIsTerminal = false;
  // The input and the error stream are terminals: a question can be asked
  // and answered.
  bool CanAsk = false;

  // The standard streams of the process, with what they are.
  [[nodiscard]] static Console Standard();
};

}  // namespace veltr
