#!/usr/bin/env bash
# The manual pages (packaging/man): each has the sections a user looks for
# (ENVIRONMENT, EXIT STATUS, EXAMPLES), man reads it without a warning, and
# every environment variable the sources read is named where it matters:
# the library's in the page of every program that loads it, veltr-cli's in
# its page, and every other in one page at least.
#
#   check_manual_pages.sh SOURCE_FOLDER
set -euo pipefail
source=$1
pages=$source/packaging/man

# shellcheck source=SCRIPTDIR/checks.sh
source "$(dirname "$0")/checks.sh"

# The names of the variables read in |folders...|.
variables() {
  (cd "$source" && grep -rhoE 'getenv(\(|, )"[A-Z][A-Z0-9_]+"\)|Variable\[\] = "[A-Z][A-Z0-9_]+"|"XDG_[A-Z]+_HOME"' \
    --include='*.cpp' --include='*.h' "$@") | grep -oE '[A-Z][A-Z0-9_]+' | grep -v '^XDG_$' | sort -u
}
# Whether the manual page |page| names |variable|.
names() {
  grep -qE "(^|[^A-Z_])$2([^A-Z_]|$)" "$pages/$1.1"
}

for page in veltr veltr-cli qorscsi-list veltr-tapelog; do
  [ -f "$pages/$page.1" ] || fail "no manual page $page.1"
  for section in ENVIRONMENT "EXIT STATUS" EXAMPLES; do
    grep -q "^\.SH $section\$" "$pages/$page.1" || fail "$page.1 has no $section"
  done
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$pages/$page.1" 2>&1 >/dev/null || true)
  [ -z "$warnings" ] || fail "man warns about $page.1: $warnings"
done

all=$(variables app qorscsi platform tools)
library=$(variables qorscsi platform/user_folder.cpp)
cli=$(variables app/cli app/drives platform/privileges.cpp)
[ -n "$library" ] && [ -n "$cli" ] || fail "no variables found in the sources"
for variable in $library; do
  for page in veltr veltr-cli qorscsi-list; do
    names "$page" "$variable" || fail "$page.1 does not name the library's $variable"
  done
done
for variable in $cli; do
  names veltr-cli "$variable" || fail "veltr-cli.1 does not name $variable"
done
for variable in $all; do
  found=false
  for page in veltr veltr-cli qorscsi-list veltr-tapelog; do
    names "$page" "$variable" && found=true
  done
  $found || fail "no manual page names $variable"
done
echo "manual pages: sections, no warnings, every variable named ($(wc -w <<<"$all") variables)"
