#!/usr/bin/env bash
# Retakes the desktop screenshots on the demo database under Xvfb, driving kapor-desktop with
# xdotool (packages xdotool, x11-apps, netpbm). Usage, from the repository:
#   xvfb-run -a -s "-screen 0 1280x900x24" docs/screenshots/retake.sh BUILD_DIR
# The progress window passes too quickly to catch here: desktop_tests with KAPOR_SCREENSHOTS
# and QT_QPA_PLATFORM=xcb saves it, and the classified report's preview (preview-classified.png):
#   KAPOR_SCREENSHOTS=DIR QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x900x24" \
#     BUILD_DIR/apps/desktop/desktop_tests --gtest_filter='*Classification*'
# (that run also saves classification-window.png and range-form.png of its own fixture).
set -u
BUILD=$(realpath "${1:?build dir}"); OUT=$(realpath "$(dirname "$0")"); WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
"$BUILD/apps/cli/kapor" db init --db "$WORK/demo.db" >/dev/null &&
  "$BUILD/apps/cli/kapor" db seed --demo --db "$WORK/demo.db" >/dev/null || exit 1
# helpers for driving kapor-desktop under Xvfb (no window manager: focus follows the pointer)
W=
find() { xdotool search --onlyvisible --name "$1" 2>/dev/null | tail -1; }
waitfor() { for i in $(seq 1 150); do W=$(find "$1"); if [ -n "$W" ]; then xdotool mousemove --window $W 5 5; xdotool windowfocus $W 2>/dev/null; sleep 0.5; return 0; fi; sleep 0.2; done; echo "timeout waiting for $1"; xdotool search --onlyvisible --name . | while read w; do echo " open: $(xdotool getwindowname $w)"; done; return 1; }
# shot NAME [WINDOW]: a window as PNG; names not kept in docs go to the work folder
shot() { local to="$OUT"; case "$1" in shell.png|main-window.png|lookup.png|preview.png|export.png) ;; *) to="$WORK";; esac
  xwd -silent -id "${2:-$W}" -out "$WORK/s.xwd" && xwdtopnm -quiet "$WORK/s.xwd" 2>/dev/null | pnmtopng -quiet > "$to/$1"; echo "shot $1"; }
k() { xdotool key --delay 80 "$@"; sleep 0.3; }
t() { xdotool type --delay 40 "$1"; sleep 0.2; }
list() { xdotool search --onlyvisible --name . | while read w; do echo " open: $w $(xdotool getwindowname $w) $(xdotool getwindowgeometry $w | tr '\n' ' ')"; done; }
cd "$WORK"
XDG_CONFIG_HOME="$WORK/cfg" "$BUILD/apps/desktop/kapor-desktop" --db "$WORK/demo.db" > "$WORK/app.log" 2>&1 &
APP=$!
waitfor "KAPOR -" && shot shell.png
SHELLW=$W
# Informes > Informe del Movimiento Contable (menus take no keys without a window manager)
xdotool mousemove --window $SHELLW 95 9 click 1; sleep 1.5; xdotool mousemove 150 32 click 1; sleep 0.5
waitfor "Informe del Movimiento Contable" || exit 1
FORM=$W
# by keyboard, in tab order: year, month, their lookup, first voucher, its lookup
k Tab; t 2026; k Tab; t 03; k Tab; k Tab; k Tab; k space
waitfor "Comprobante" || { shot fail.png $FORM; list; }
sleep 0.5; t "000301"; sleep 0.5; shot lookup.png
k Return; sleep 0.5
waitfor "Informe del Movimiento Contable"
c() { xdotool mousemove --window $FORM $1 $2 click ${3:-1}; sleep 0.4; }
c 320 130; k ctrl+a; t 000307; k Tab
c 260 239; sleep 0.5; t "Centro de Costo Sumario"; k Return; sleep 0.5
shot main-window.png
c 289 299
waitfor "Dispositivo de Salida"; shot device.png
k Return
waitfor "Vista Previa" && PRE=$W; sleep 1; shot preview.png
xdotool mousemove --window $PRE 848 21 click 1; sleep 0.5
# a SQL-driven report with the export: Cuenta Ccosto Resumido
waitfor "Informe del Movimiento Contable"
c 260 239; sleep 0.5; t "Cuenta Ccosto R"; k Return; sleep 0.5
shot main-window-sql.png
c 289 299
waitfor "Dispositivo de Salida"; k Return
waitfor "Vista Previa" && PRE=$W; sleep 1; shot preview-sql.png
xdotool mousemove --window $PRE 676 21 click 1
waitfor "Exportacion"; EXP=$W; t "EXCEL"; sleep 0.3; shot export.png
xdotool mousemove --window $EXP 514 70 click 1
waitfor "Exportar a"; sleep 0.5; shot filedialog.png
k ctrl+a; t "$WORK/cuenta ccosto.xlsx"; k Return
waitfor "Exportacion"; EXP=$W; shot export-chosen.png
xdotool mousemove --window $EXP 405 98 click 1; sleep 1
M=$(xdotool search --onlyvisible --name "^Exportacion$" | tail -1); shot export-done.png $M
test -s "$WORK/cuenta ccosto.xlsx" && echo "exported $(file -b "$WORK/cuenta ccosto.xlsx")"
kill $APP
