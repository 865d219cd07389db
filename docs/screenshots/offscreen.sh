#!/usr/bin/env bash
# Takes the pictures that need no window manager: what the desktop test sees on the offscreen
# platform (the bad-filter message, the device dialog and the print dialog it presets, the
# lookup) and an .xlsx export of the demo company as LibreOffice lays it out (through its PDF,
# since the headless LibreOffice has no picture export). Needs soffice and pdftoppm.
#   docs/screenshots/offscreen.sh BUILD_DIR
set -euo pipefail
BUILD=$(realpath "${1:?build dir}"); OUT=$(realpath "$(dirname "$0")"); WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export XDG_CONFIG_HOME=$WORK/cfg TZ=UTC LC_ALL=C.UTF-8
KAPOR_SCREENSHOTS=$WORK/shots QT_QPA_PLATFORM=offscreen "$BUILD/apps/desktop/desktop_tests" \
  --gtest_filter='DesktopTest.*' >"$WORK/tests.log" 2>&1 || { tail "$WORK/tests.log"; exit 1; }
for s in bad-filter device-dialog print-dialog lookup; do cp "$WORK/shots/$s.png" "$OUT/"; done
kapor=$BUILD/apps/cli/kapor
"$kapor" db init --db "$WORK/demo.db" >/dev/null
"$kapor" db seed --demo --db "$WORK/demo.db" >/dev/null
"$kapor" report "Cuenta Sumario" --db "$WORK/demo.db" --year 2026 --month 3 \
  --vouchers 000303-000303 --now "2026-04-02 10:00:00" --text /dev/null \
  --export EXCEL --export-file "$WORK/cuenta-sumario.xlsx"
(cd "$WORK" && HOME=$WORK soffice --headless --convert-to pdf cuenta-sumario.xlsx >/dev/null 2>&1)
pdftoppm -png -r 110 -f 1 -l 1 -x 0 -y 0 -W 935 -H 420 -singlefile "$WORK/cuenta-sumario.pdf" \
  "$OUT/xlsx-libreoffice"
echo "docs/screenshots: bad-filter, device-dialog, print-dialog, lookup, xlsx-libreoffice"
