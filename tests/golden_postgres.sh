#!/usr/bin/env bash
# The golden reports on PostgreSQL. Without a server named in KAPOR_TEST_PG the test is
# skipped (77, which ctest reports as a skip), never passed.
set -uo pipefail
if [ -z "${KAPOR_TEST_PG:-}" ]; then
  echo "golden postgres: skipped, KAPOR_TEST_PG not set"
  exit 77
fi
exec bash "$(dirname "$0")/golden/run_golden.sh" "$1" postgres
