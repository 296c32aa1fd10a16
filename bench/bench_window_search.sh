#!/usr/bin/env bash
# bench_window_search in the namespaces of tests/e2e/bench_search.sh (as root; not a ctest test),
# then atconfig-cli search over the same modules.
#   ATCONFIG_BUILD_DIR=build MODULES=1000 bash bench/bench_window_search.sh
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BENCH_PROGRAM=bench_window_search BENCH_CLI=1 exec bash "$ROOT/tests/e2e/bench_search.sh" "$@"
