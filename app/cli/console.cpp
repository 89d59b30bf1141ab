#include "app/cli/console.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace veltr {

bool EscapesAllowed(const char* term, const char* noColor) {
  if (noColor != nullptr && noColor[0] != '\0') return false;
  return term != nullptr && term[0] != '\0' && std::strcmp(term, "dumb") != 0;
}

Console Console::Standard() {
  Console console;
  console.Out = stdout;
  console.Err = stderr;
  console.Input = STDIN_FILENO;
  console.OutIsTerminal = isatty(STDOUT_FILENO) == 1;
  console.CanAsk = isatty(STDIN_FILENO) == 1 && isatty(STDERR_FILENO) == 1;
  console.ErrIsTerminal = isatty(STDERR_FILENO) == 1;
  console.Plain = !EscapesAllowed(std::getenv("TERM"), std::getenv("NO_COLOR"));
  return console;
}

}  // namespace veltr
