#!/usr/bin/env bash
# The golden reports on PostgreSQL's own scale-out, each in a database of its own on the test
# cluster, so that they run beside the other tests:
#   golden_pg_scale.sh standby KAPOR       the fixtures go into the primary and the reports run
#                                          on a streaming hot standby of it (scripts/pg-standby)
#   golden_pg_scale.sh partitioned KAPOR   the reports run on MCN partitioned by period
# Without a server named in KAPOR_TEST_PG the test is skipped (77, which ctest reports as a
# skip), never passed.
set -uo pipefail
mode=$1
kapor=$2
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
if [ -z "${KAPOR_TEST_PG:-}" ]; then
  echo "golden $mode: skipped, KAPOR_TEST_PG not set"
  exit 77
fi

db=kapor_golden_$mode
primary="$KAPOR_TEST_PG dbname=$db"
state=$(mktemp -d)
cleanup() {
  if [ "$mode" = standby ]; then
    KAPOR_PG_STANDBY_STATE=$state/standby "$root/scripts/pg-standby" stop >/dev/null 2>&1
  fi
  psql "$KAPOR_TEST_PG" -X -q -c "DROP DATABASE IF EXISTS $db" >/dev/null 2>&1
  rm -rf "$state"
}
trap cleanup EXIT
psql "$KAPOR_TEST_PG" -X -q -c "DROP DATABASE IF EXISTS $db" -c "CREATE DATABASE $db" || exit 1

case "$mode" in
  standby)
    settings=$(KAPOR_PG_STANDBY_STATE=$state/standby "$root/scripts/pg-standby" start) || exit 1
    eval "$settings"
    reports="$KAPOR_TEST_PG_STANDBY dbname=$db"
    KAPOR_TEST_PG=$primary KAPOR_GOLDEN_REPORT_PG=$reports \
      bash "$here/golden/run_golden.sh" "$kapor" postgres || exit 1
    # The pages came from a server in recovery: the standby, not the primary.
    [ "$(psql "$reports" -XAtc 'SELECT pg_is_in_recovery()')" = t ] ||
      { echo "golden standby: the reports did not run on a standby"; exit 1; }
    ;;
  partitioned)
    KAPOR_TEST_PG=$primary KAPOR_GOLDEN_INIT_ARGS=--partition-by-period \
      bash "$here/golden/run_golden.sh" "$kapor" postgres || exit 1
    # The last fixture's movements sit in partitions of their months.
    parts=$(psql "$primary" -XAtc "SELECT COUNT(*) FROM pg_inherits i JOIN pg_class c
      ON c.oid = i.inhrelid WHERE i.inhparent = 'mcn'::regclass AND c.relname <> 'mcn_default'")
    [ "${parts:-0}" -gt 0 ] || { echo "golden partitioned: MCN has no partition of a month"; exit 1; }
    ;;
  *)
    echo "usage: $0 standby|partitioned KAPOR" >&2
    exit 2
    ;;
esac
