#!/usr/bin/env bash
# Golden reports: each tests/golden/cases/NAME.case names a fixture and the command-line
# arguments of one run; the text pages (NAME.txt), the delimited file (NAME.syt, when the case
# writes one), the spreadsheet export (NAME.exp, from a case's --export-file export.txt), the
# report's lines (NAME.csv, from a case's --csv lines.csv), the exit code and standard error
# (NAME.out) must equal the reviewed baselines. Where PostgreSQL
# cannot store what the fixture holds (an amount of three decimals in NUMERIC(18,2)), a
# baseline NAME.postgres.KIND stands for NAME.KIND on that backend.
# A fixture is its TABLE.csv files, and setup.sql, run after them, for what the import cannot
# store (texts padded with blanks: the import clips them as every reader does).
#   run_golden.sh KAPOR sqlite|postgres [CASE...]     REGEN=1 rewrites the baselines of the
#   backend (on PostgreSQL only its own NAME.postgres.KIND ones).
# On PostgreSQL, KAPOR_GOLDEN_INIT_ARGS are further options of "kapor db init" (such as
# --partition-by-period), and KAPOR_GOLDEN_REPORT_PG names a hot standby of KAPOR_TEST_PG's
# database: the fixtures go into the primary, the reports run on the standby once it has
# replayed them.
set -uo pipefail
kapor=$1
backend=${2:-sqlite}
shift 2 || true
here=$(cd "$(dirname "$0")" && pwd)
fixtures=$(cd "$here/../fixtures" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TZ=UTC LC_ALL=C.UTF-8
# The user's own KAPOR.INI never reaches the baselines.
export XDG_CONFIG_HOME=$work/config
now="2026-12-22 09:30:00"

if [ "$backend" = postgres ]; then
  if [ -z "${KAPOR_TEST_PG:-}" ]; then
    echo "golden postgres: skipped, KAPOR_TEST_PG not set"
    exit 0
  fi
  user=$(psql "$KAPOR_TEST_PG" -Atc 'SELECT session_user')
  if [ -n "${KAPOR_GOLDEN_REPORT_PG:-}" ]; then
    # The imports' commits are on disk when they return, so the standby can have them at once.
    export PGOPTIONS='-c synchronous_commit=on'
  fi
else
  user=$(id -un)
fi

# Waits until the standby has replayed what the primary has written; 30 s at most.
wait_for_replay() {
  local lsn i
  lsn=$(psql "$KAPOR_TEST_PG" -XAtc 'SELECT pg_current_wal_flush_lsn()') || return 1
  for ((i = 0; i < 1500; i++)); do
    [ "$(psql "$KAPOR_GOLDEN_REPORT_PG" -XAtc "SELECT pg_last_wal_replay_lsn() >= '$lsn'")" = t ] &&
      return 0
    sleep 0.02
  done
  echo "golden: the standby did not replay $lsn within 30 s" >&2
  return 1
}

# A fresh database holding one fixture: every TABLE.csv of the fixture folder, with the
# placeholder @USER@ standing for the user who runs the tests.
make_db() {
  local fixture=$1 db
  if [ "$backend" = postgres ]; then
    db=$KAPOR_TEST_PG
    psql -q "$db" -c 'DROP SCHEMA IF EXISTS public CASCADE; CREATE SCHEMA public' >/dev/null 2>&1
  else
    db=$work/$fixture.db
    rm -f "$db" "$db"-wal "$db"-shm
  fi
  # shellcheck disable=SC2086  # the init options are words
  "$kapor" db init --db "$db" ${KAPOR_GOLDEN_INIT_ARGS:-} >/dev/null || return 1
  for csv in "$fixtures/$fixture"/*.csv; do
    [ -e "$csv" ] || continue
    local t; t=$(basename "$csv" .csv)
    sed "s/@USER@/$user/g" "$csv" >"$work/$t.csv"
    "$kapor" db import --db "$db" "$t" "$work/$t.csv" >/dev/null || return 1
  done
  if [ -f "$fixtures/$fixture/setup.sql" ]; then
    if [ "$backend" = postgres ]; then
      psql -q -X -v ON_ERROR_STOP=1 "$db" -f "$fixtures/$fixture/setup.sql" >/dev/null || return 1
    else
      sqlite3 -bail "$db" <"$fixtures/$fixture/setup.sql" || return 1
    fi
  fi
  if [ "$backend" = postgres ] && [ -n "${KAPOR_GOLDEN_REPORT_PG:-}" ]; then
    wait_for_replay >&2 || return 1
    db=$KAPOR_GOLDEN_REPORT_PG
  fi
  echo "$db"
}

pass=0
fail=0
cases=("$@")
[ ${#cases[@]} -gt 0 ] || cases=($(cd "$here/cases" && ls *.case | sed 's/\.case$//'))
for name in "${cases[@]}"; do
  file=$here/cases/$name.case
  fixture=$(sed -n 's/^fixture: *//p' "$file")
  args=$(sed -n 's/^args: *//p' "$file")
  db=$(make_db "$fixture") || { echo "FAIL $name: fixture $fixture did not load"; fail=$((fail+1)); continue; }
  [ "$fixture" = none ] && db=$work/missing.db
  out=$work/$name
  mkdir -p "$out"
  (cd "$out" && eval "\"$kapor\" $args --db \"$db\" --now \"$now\" --text \"$out/pages.txt\"" \
      >"$out/stdout" 2>"$out/stderr")
  code=$?
  {
    echo "exit: $code"
    sed "s/\b$user\b/@USER@/g; s#$work#@WORK@#g" "$out/stderr"
  } >"$out/result.out"
  # The user name is right-aligned: fold the blanks before it so any login gives one text.
  [ -f "$out/pages.txt" ] && sed "s/ *\b$user\b/ @USER@/g" "$out/pages.txt" >"$out/result.txt"
  ok=1
  for kind in out txt syt exp csv; do
    got=$out/result.$kind
    [ "$kind" = syt ] && got=$out/report.syt
    [ "$kind" = exp ] && got=$out/export.txt
    [ "$kind" = csv ] && got=$out/lines.csv
    want=$here/cases/$name.$kind
    own=$here/cases/$name.$backend.$kind
    [ "$backend" = postgres ] && [ -f "$own" ] && want=$own
    if [ "${REGEN:-}" = 1 ] && { [ "$backend" = sqlite ] || [ "$want" = "$own" ]; }; then
      if [ -f "$got" ]; then cp "$got" "$want"; else rm -f "$want"; fi
      continue
    fi
    if [ -f "$want" ] || [ -f "$got" ]; then
      if ! diff -u "$want" "$got" >"$out/diff.$kind" 2>&1; then
        ok=0
        echo "FAIL $name ($kind, $backend):"
        head -40 "$out/diff.$kind"
      fi
    fi
  done
  if [ $ok = 1 ]; then pass=$((pass+1)); else fail=$((fail+1)); fi
done
echo "golden $backend: $pass passed, $fail failed"
[ $fail -eq 0 ]
