// Every routine of the command set, the drive capture and the bus scan, as
// rows the drive answers target runs (and its seed generator records): each
// row runs its procedure on a ProgramSide with a few parameters, checks that
// the outcome lies within the routine's documented results, and returns the
// result word where the routine's result is its last command's.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "fuzz/support/program_side.h"

namespace veltr_fuzz {

// The routine's arguments, where it takes any.
struct RoutineParameters {
  uint8_t First = 0;
  uint8_t Second = 0;
  uint16_t Word = 0;
};
inline constexpr size_t kRoutineParameterLength = 4;

// A routine's result word when its result is the result word of the last
// command it sent (then 0 exactly when that command completed GOOD);
// nullopt for a routine whose result is another.
using LastCommandWord = std::optional<int32_t>;

struct DriveRoutine {
  const char* Name;
  LastCommandWord (*Run)(ProgramSide& program, const RoutineParameters& parameters);
};

// The rows, in a fixed order: a routine's number is its index.
[[nodiscard]] std::span<const DriveRoutine> DriveRoutines();

// Stops the process (a crash the fuzzer reports) unless |holds|.
inline void Check(bool holds) {
  if (!holds) __builtin_trap();
}

}  // namespace veltr_fuzz
