// Whole routines of the command set, the drive capture and the bus scan over
// a drive whose every answer (host error, status, sense, data) comes from the
// input:
//
//   routine:1  parameters:4  answers (fuzz/support/answer_device.h)
//
// The routine byte picks a row of DriveRoutines(); the parameters are its
// arguments where it takes any. Each routine must end with one of its
// results, its outputs within their documented limits, and never read or
// write outside the program's buffers; a routine whose result is its last
// command's result word must pass exactly when that command completed GOOD.
#include <cstddef>
#include <cstdint>

#include "fuzz/support/answer_stack.h"
#include "fuzz/support/drive_routines.h"

using namespace veltr_fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static AnswerStack stack;
  FuzzInput input(data, size);
  const std::span<const DriveRoutine> routines = DriveRoutines();
  const DriveRoutine& routine = routines[input.Byte() % routines.size()];
  RoutineParameters parameters;
  parameters.First = input.Byte();
  parameters.Second = input.Byte();
  parameters.Word = input.Be16();
  stack.Begin(XrStandardInquiry());
  stack.script.Start(&input);
  const LastCommandWord word = routine.Run(stack.program, parameters);
  const std::vector<SeenCommand>& seen = stack.script.seen;
  if (word.has_value() && !seen.empty() && (*word == 0) != seen.back().Good) __builtin_trap();
  return 0;
}
