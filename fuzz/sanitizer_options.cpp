// The sanitizer settings every fuzz target starts with; ASAN_OPTIONS and
// UBSAN_OPTIONS may change them. A freed block is held back from reuse in a
// quarantine of 16 MiB instead of the default 256 MiB: a use after free
// within an input is still caught, and a target that makes its machine
// afresh for every input runs about five times faster, its allocations
// reusing memory the system has already handed over.
extern "C" const char* __asan_default_options() {
  return "quarantine_size_mb=16";
}

extern "C" const char* __ubsan_default_options() {
  return "print_stacktrace=1";
}
