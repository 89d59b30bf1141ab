#!/usr/bin/env bash
# The fleet examples the package ships (packaging/fleet): promtool accepts
# the alert rules and their own test passes; systemd accepts the service and
# the timer, with no warning (the service's program replaced by the built
# veltr-cli, since none may be installed here).
#
#   check_fleet_examples.sh FLEET_FOLDER VELTR_CLI
set -euo pipefail
fleet=$1
program=$2

# shellcheck source=SCRIPTDIR/checks.sh
source "$(dirname "$0")/checks.sh"

command -v promtool >/dev/null || fail "promtool is not installed (Debian package prometheus, scripts/setup)"
promtool check rules "$fleet/veltr-alerts.yml" || fail "promtool check rules"
promtool test rules "$fleet/veltr-alerts-test.yml" || fail "promtool test rules"

command -v systemd-analyze >/dev/null || fail "systemd-analyze is not installed (Debian package systemd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sed "s|/usr/bin/veltr-cli|$program|" "$fleet/veltr-health.service" >"$work/veltr-health.service"
cp "$fleet/veltr-health.timer" "$work/"
grep -q "^ExecStart=$program health " "$work/veltr-health.service" || fail "the service runs no veltr-cli health"
(cd "$work" && systemd-analyze verify --man=no veltr-health.service veltr-health.timer) \
  >"$work/verify.txt" 2>&1 || { cat "$work/verify.txt"; fail "systemd-analyze verify"; }
if [ -s "$work/verify.txt" ]; then
  cat "$work/verify.txt"
  fail "systemd-analyze verify warns"
fi
echo "the fleet examples pass promtool and systemd-analyze"
