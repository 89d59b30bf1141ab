/*
 * Builds the process's Console by asking isatty about each stream, so redirecting stderr alone
 * already turns questions off.
 */
#include "app/cli/console.h"

#include <unistd.h>

namespace veltr {

Console Console::Standard() {
  Console console;
  console.Out = stdout;
  console.Err = stderr;
  console.Input = STDIN_FILENO;
  console.OutIsTerminal = isatty(STDOUT_FILENO) == 1;
  console.CanAsk = isatty(STDIN_FILENO) == 1 && isatty(STDERR_FILENO) == 1;
  return console;
}

}  // namespace veltr
