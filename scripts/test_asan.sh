#!/usr/bin/env bash
# Every test again on a build with AddressSanitizer and UndefinedBehaviorSanitizer, in its own
# folder (build-asan). Any sanitizer report fails the test that caused it.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${ATCONFIG_ASAN_BUILD:-$ROOT/build-asan}"
mkdir -p "$BUILD"
# Line tables are enough for the reports' stacks; -O1 and leaving out the benchmarks shorten
# the build, the longest stage of CI.
if ! cmake -S "$ROOT" -B "$BUILD" -DATCONFIG_ASAN=ON -DATCONFIG_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" >"$BUILD/configure.log" 2>&1; then
  tail -n 30 "$BUILD/configure.log" >&2
  exit 1
fi
cmake --build "$BUILD" -j"$(nproc)"
# A smaller quarantine of freed memory keeps peak memory near a normal build's, which the
# flood test bounds.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1:quarantine_size_mb=32}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# The sanitized tool runs several times slower while the Python flooders take the two cores: a
# lower flood rate keeps the test about the tool, not about the machine.
export FLOOD_RATE="${FLOOD_RATE:-20000}"
# Random close, switch, search and import moments inside the pauses: rounds per test.
export PAUSE_ROUNDS="${PAUSE_ROUNDS:-80}"
# Random operator sequences against modules with values of their own (fewer: each is slower).
export MODEL_ROUNDS="${MODEL_ROUNDS:-40}"
cd "$BUILD"
ctest --output-on-failure -j2 "$@"
