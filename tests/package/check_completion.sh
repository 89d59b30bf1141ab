#!/usr/bin/env bash
# veltr-cli's bash completion (packaging/bash-completion/veltr-cli): what it
# offers after each kind of word, and that it knows every command, test and
# option veltr-cli's --help lists.
#
#   check_completion.sh COMPLETION VELTR_CLI
set -euo pipefail
completion=$1
program=$2

# shellcheck source=SCRIPTDIR/checks.sh
source "$(dirname "$0")/checks.sh"

# shellcheck source=/dev/null
source "$completion"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
touch "$work/DDS4.xr" "$work/notes.txt"

# The words offered for the command line |*| with the last word being
# completed.
offered() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _veltr_cli
  printf '%s\n' "${COMPREPLY[@]}"
}
# The words are taken whole before they are searched: with pipefail, a grep -q
# that stops at the first match would fail the pipe through the writer's
# SIGPIPE whenever the list is longer than one write.
expect() {
  local want=$1 words
  shift
  words=$(offered "$@")
  grep -qxF -- "$want" <<<"$words" || fail "'$*' does not offer '$want': $(tr '\n' ' ' <<<"$words")"
}
refuse() {
  local unwanted=$1 words
  shift
  words=$(offered "$@")
  ! grep -qxF -- "$unwanted" <<<"$words" || fail "'$*' offers '$unwanted'"
}

expect scan veltr-cli ""
expect health veltr-cli he
expect --overwrite-tape veltr-cli --ov
expect read-write veltr-cli --yes test r
expect connection veltr-cli test co
refuse connection veltr-cli test connection ""
expect all veltr-cli --drive ""
expect "sim:" veltr-cli --ports s
expect --prometheus veltr-cli health --pr
expect --extended veltr-cli support-log --ex
expect "$work/DDS4.xr" veltr-cli firmware "$work/"
refuse "$work/notes.txt" veltr-cli firmware "$work/"
expect "--simulate=$work/notes.txt" veltr-cli "--simulate=$work/no"
expect scan veltr-cli --drive 0:5:0 --json ""

# Every command, test and option of --help is offered where it belongs.
help=$("$program" --help)
for command in $(sed -n '/^Subcommands:/,$p' <<<"$help" | awk 'NR > 1 && NF { print $1 }'); do
  expect "$command" veltr-cli ""
done
for option in $(grep -oE '^  (-[a-z],)?--[a-z-]+' <<<"$help" | sed 's/.*,//; s/^ *//'); do
  expect "$option" veltr-cli -
done
for test in $("$program" test --help | sed -n '/^Subcommands:/,$p' | awk 'NR > 1 && NF { print $1 }'); do
  expect "$test" veltr-cli test ""
done
for option in $("$program" health --help | grep -oE '^  --[a-z-]+' | sed 's/^ *//'); do
  expect "$option" veltr-cli health --
done
echo "the completion offers every command, test and option"
