# What the package checks share; each sources it first:
#   source "$(dirname "$0")/checks.sh"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# grep -q at the end of a pipe, reading its input to the end: a grep that
# stops at the first match leaves the writer a closed pipe (bash's printf
# writes each word apart), which pipefail counts as the pipe failing.
contains() {
  local text
  text=$(cat)
  grep -q "$@" <<<"$text"
}
