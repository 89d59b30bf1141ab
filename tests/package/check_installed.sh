#!/usr/bin/env bash
# The program as a user gets it: the two Debian packages (veltr-cli and the
# window's veltr) unpacked into a temporary root with dpkg -x, or the build installed with cmake --install
# under another prefix into a staging folder (DESTDIR). The layout is
# checked, and the installed program started offscreen on the emulated
# drives from a home folder of its own, as a desktop menu starts it. The
# probe (installed_probe.cpp) scans, chooses the supported drive and saves a
# tape log file; then the files must be in the user's data folder, none in
# the home folder.
#
#   check_installed.sh deb PACKAGE_FOLDER PROBE_LIBRARY
#   check_installed.sh install BUILD_FOLDER PROBE_LIBRARY
set -euo pipefail
mode=$1
source=$2
probe=$3

# shellcheck source=SCRIPTDIR/checks.sh
source "$(dirname "$0")/checks.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
home=$work/home
mkdir -p "$root" "$home" "$work/tmp"
case $mode in
  deb)
    shopt -s nullglob
    for name in veltr-cli veltr; do
      packages=("$source/${name}"_*.deb)
      [ ${#packages[@]} -eq 1 ] || fail "expected one ${name}_*.deb in $source, found ${#packages[@]}"
      echo "package: ${packages[0]} ($(stat -c %s "${packages[0]}") bytes)"
      dpkg -x "${packages[0]}" "$root"
    done
    prefix=/usr
    ;;
  install)
    prefix=/opt/veltr-test
    DESTDIR=$root cmake --install "$source" --prefix "$prefix" >/dev/null
    ;;
  *) fail "unknown mode $mode" ;;
esac
usr=$root$prefix

# The layout: the program folder, the links on the path, the desktop files.
program_folder=$usr/lib/veltr
for file in veltr veltr-notice qorscsi-list veltr-tapelog libqorscsi.so RESDLL.rcc veltr.dat \
  veltr.hlp troubleshooter/troubleshooter.hlp firmware/DDS4/DDS4.xr; do
  [ -f "$program_folder/$file" ] || fail "$file is not in $prefix/lib/veltr"
done
for program in veltr qorscsi-list veltr-tapelog; do
  [ -e "$usr/bin/$program" ] || fail "$prefix/bin/$program is not installed"
done
# Every program on the path is a link into the program folder and has its
# manual page.
for link in "$usr"/bin/*; do
  program=$(basename "$link")
  [ "$(readlink "$link")" = "../lib/veltr/$program" ] ||
    fail "$prefix/bin/$program is not a link to ../lib/veltr/$program"
  [ -x "$program_folder/$program" ] || fail "$prefix/lib/veltr/$program is not a program"
  [ -f "$usr/share/man/man1/$program.1.gz" ] || fail "no manual page for $program"
  grep -qF "<binary>$program</binary>" "$usr"/share/metainfo/*.metainfo.xml ||
    fail "the AppStream metadata does not name $program"
done
for package in veltr veltr-cli; do
  [ -f "$usr/share/doc/$package/copyright" ] || fail "no copyright file for $package"
done
[ -f "$usr/share/doc/veltr-cli/examples/70-veltr-xr-tape.rules" ] || fail "no udev example"
for example in veltr-health.service veltr-health.timer veltr-alerts.yml veltr-alerts-test.yml; do
  [ -f "$usr/share/doc/veltr-cli/examples/$example" ] || fail "no fleet example $example"
done
[ -f "$usr/share/doc/veltr-cli/fleet.md" ] || fail "no fleet.md"
[ -f "$usr/share/bash-completion/completions/veltr-cli" ] || fail "no bash completion of veltr-cli"
[ -f "$usr/share/doc/veltr-cli/json-report.md" ] || fail "no json-report.md, the JSON layouts"
[ ! -e "$usr/lib/systemd" ] && [ ! -e "$root/etc/systemd" ] || fail "a systemd unit is installed enabled"
[ ! -e "$root/lib/udev" ] && [ ! -e "$usr/lib/udev" ] || fail "a udev rule is installed enabled"
# pkexec veltr: the polkit action names the installed program by both of
# its paths and lets it open its window on the user's display.
policy=$usr/share/polkit-1/actions/example.xr_storage.veltr.policy
[ -f "$policy" ] || fail "no polkit action"
for path in "$prefix/bin/veltr" "$prefix/lib/veltr/veltr"; do
  grep -qF "<annotate key=\"org.freedesktop.policykit.exec.path\">$path</annotate>" "$policy" ||
    fail "the polkit action does not name $path"
done
[ "$(grep -c '<annotate key="org.freedesktop.policykit.exec.allow_gui">true</annotate>' "$policy")" = 2 ] ||
  fail "the polkit action does not let the window open"
icon=$(sed -n 's/^Icon=//p' "$usr"/share/applications/*.desktop)
[ -f "$usr/share/icons/hicolor/64x64/apps/$icon.png" ] || fail "no 64x64 icon $icon"

# The installed programs run with what was installed. A temporary folder of
# its own for the single-instance socket keeps a running veltr out of it.
run() {
  (cd "$home" && env -u XDG_DATA_HOME -u XDG_CONFIG_HOME HOME="$home" TMPDIR="$work/tmp" \
    QT_QPA_PLATFORM=offscreen "$@")
}
# Every program answers --help on the output and --version with its name.
for link in "$usr"/bin/* "$program_folder/veltr-notice"; do
  program=$(basename "$link")
  run "$link" --help >"$work/help.txt" 2>"$work/help-errors.txt" || fail "$program --help"
  [ -s "$work/help.txt" ] && [ ! -s "$work/help-errors.txt" ] ||
    fail "$program --help does not print its help on the output alone"
  run "$link" --version | contains -x "$program [0-9.]*" || fail "$program --version"
done
run "$usr/bin/qorscsi-list" --simulate | contains 'XR ' || fail "qorscsi-list lists no XR device"

report=$work/report.txt
run timeout 120 env LD_PRELOAD="$probe" "$usr/bin/veltr" --simulate >"$report" 2>"$work/stderr.txt" ||
  { cat "$report" "$work/stderr.txt"; fail "the installed program did not end cleanly"; }
cat "$report"
data=$home/.local/share/veltr
grep -q '^supported: .*XR' "$report" || fail "no XR drive shown as supported"
grep -qF "intro: " "$report" || fail "the tape log page was not shown"
grep '^intro: ' "$report" | contains -F "$data" || fail "the tape log page does not name $data"
grep '^message: ' "$report" | contains -F "$data/logfile/tapelog.bin" ||
  fail "the tape log file was not saved in $data/logfile"
[ -f "$data/templog.txt" ] || fail "no test log in $data"
head -n 1 "$data/templog.txt" | contains '^VELTR Version 1.0 Starting Test' ||
  fail "the test log does not start with the version line"
[ "$(stat -c %s "$data/config.bin")" -eq 1232 ] || fail "config.bin is not one drive record"
[ ! -e "$home/templog.txt" ] && [ ! -e "$home/config.bin" ] || fail "files left in the home folder"
run "$usr/bin/veltr-tapelog" "$data/logfile/tapelog.bin" >/dev/null ||
  fail "veltr-tapelog cannot read the saved tape log file"
echo "installed ($mode under $prefix): all checks passed"
