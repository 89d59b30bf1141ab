#!/usr/bin/env bash
# The package for servers, veltr-cli, as a machine without a display gets
# it: its declared dependencies name no Qt library but Qt Core, none of its
# programs or libraries needs one, and dpkg installs it into a root whose
# package database holds none of them (this machine's database without the
# Qt GUI libraries and plugins), where the window's package veltr, which
# needs them, is refused; the installed programs then run.
#
#   check_server_package.sh PACKAGE_FOLDER
set -euo pipefail
source=$1

# shellcheck source=SCRIPTDIR/checks.sh
source "$(dirname "$0")/checks.sh"

shopt -s nullglob
server=("$source"/veltr-cli_*.deb)
window=("$source"/veltr_*.deb)
[ ${#server[@]} -eq 1 ] || fail "expected one veltr-cli_*.deb in $source, found ${#server[@]}"
[ ${#window[@]} -eq 1 ] || fail "expected one veltr_*.deb in $source, found ${#window[@]}"

# The libraries a machine without a display need not have: Qt's but Core.
display_libraries='libQt6(Gui|Widgets|PrintSupport|UiTools|Network|OpenGL|Xml|Svg|DBus)'
display_packages='libqt6(gui|widgets|printsupport|uitools|network|opengl|openglwidgets|xml|svg|dbus)6|qt6-qpa-plugins'

depends=$(dpkg-deb -f "${server[0]}" Depends)
echo "veltr-cli depends on: $depends"
if grep -Eq "(^|[ ,])($display_packages)([ ,(]|$)" <<<"$depends"; then
  fail "veltr-cli declares a dependency on a Qt library beyond Qt Core: $depends"
fi
grep -Eq '(^|[ ,])libqt6core6([ ,(]|$)' <<<"$depends" || fail "veltr-cli does not declare Qt Core"
# The window's package comes with it, of its own version.
version=$(dpkg-deb -f "${server[0]}" Version)
dpkg-deb -f "${window[0]}" Depends | grep -Fq "veltr-cli (= $version)" ||
  fail "veltr does not depend on veltr-cli (= $version)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
admin=$root/var/lib/dpkg
mkdir -p "$admin/info" "$admin/updates" "$admin/triggers" "$work/home"
touch "$admin/available"
# This machine's package database without the libraries of a display.
awk -v drop="^Package: ($display_packages)(:|$)" '
  BEGIN { RS = ""; ORS = "\n\n" }
  { split($0, lines, "\n"); if (lines[1] !~ drop) print }
' /var/lib/dpkg/status >"$admin/status"
if grep -Eq "^Package: ($display_packages)$" "$admin/status"; then
  fail "the package database of the test root still holds a Qt GUI library"
fi
install_into_root() {
  dpkg --root="$root" --force-not-root --force-script-chrootless -i "$1" >"$work/dpkg.txt" 2>&1
}
install_into_root "${server[0]}" || {
  grep -v "files list file" "$work/dpkg.txt"
  fail "veltr-cli does not install without the Qt GUI libraries"
}
# Nothing the package installed needs a library of a display.
usr=$root/usr
while IFS= read -r -d '' file; do
  if file -b "$file" | contains '^ELF'; then
    if readelf -d "$file" | grep NEEDED | contains -E "$display_libraries"; then
      fail "${file#"$root"} needs $(readelf -d "$file" | grep NEEDED | grep -Eo "$display_libraries")"
    fi
  fi
done < <(find "$usr/lib/veltr" -type f -print0)
for program in veltr-cli qorscsi-list veltr-tapelog; do
  [ "$(readlink "$usr/bin/$program")" = "../lib/veltr/$program" ] ||
    fail "/usr/bin/$program is not a link into /usr/lib/veltr"
done
[ ! -e "$usr/bin/veltr" ] && [ ! -e "$usr/lib/veltr/veltr" ] || fail "veltr-cli holds the window"

run() {
  (cd "$work/home" && env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u DISPLAY -u WAYLAND_DISPLAY \
    HOME="$work/home" "$@")
}
run "$usr/bin/veltr-cli" --version | contains '^veltr-cli ' || fail "veltr-cli --version"
run "$usr/bin/veltr-cli" --simulate scan >"$work/scan.txt" || fail "veltr-cli --simulate scan"
grep -q 'XR .* yes$' "$work/scan.txt" || { cat "$work/scan.txt"; fail "the scan finds no XR drive"; }
run "$usr/bin/qorscsi-list" --simulate | contains 'XR ' || fail "qorscsi-list lists no XR device"
# --ports takes what QORSCSI_PORTS takes, over the environment's.
run env QORSCSI_PORTS=floppy "$usr/bin/qorscsi-list" --ports sim | contains 'XR ' ||
  fail "qorscsi-list --ports sim lists no XR device"
run env QORSCSI_PORTS=floppy "$usr/bin/veltr-cli" --ports sim scan | contains 'XR .* yes$' ||
  fail "veltr-cli --ports sim scan finds no XR drive"
status=0
run "$usr/bin/veltr-cli" --simulate --ports sim scan >/dev/null 2>&1 || status=$?
[ "$status" -eq 2 ] || fail "--simulate with --ports is no usage error (exit $status)"
run "$usr/bin/veltr-cli" --simulate health --prometheus "$work/veltr.prom" >"$work/health.txt" ||
  { cat "$work/health.txt"; fail "veltr-cli --simulate health"; }
grep -q '^veltr_drive_health{address="0:5:0",serial="4102233"} 0$' "$work/veltr.prom" ||
  fail "the health check wrote no healthy drive"
# The same root refuses the window (dpkg unpacks it, but leaves it
# unconfigured): the test tells the two apart.
if install_into_root "${window[0]}"; then
  fail "veltr installed without the Qt GUI libraries: the test root holds them after all"
fi
grep -Eq "veltr depends on libqt6widgets6" "$work/dpkg.txt" ||
  { grep -v "files list file" "$work/dpkg.txt"; fail "veltr was refused for another reason"; }

echo "veltr-cli installs and runs without the Qt GUI libraries: all checks passed"
