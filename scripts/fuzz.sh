#!/usr/bin/env bash
# Builds the libFuzzer targets (tests/fuzz) with clang-14 into build-fuzz and runs each one,
# starting from its seed corpus (tests/fuzz/corpus/NAME, copied: the repository is not
# written). Prints executions and executions per second per target; fails on any finding
# (the input is kept in build-fuzz/findings).
#   bash scripts/fuzz.sh                 15 seconds per target (CI)
#   bash scripts/fuzz.sh --time 60       seconds per target
#   bash scripts/fuzz.sh --runs 10000000 a number of executions per target (the long run;
#                                        with --time as well, whichever comes first)
#   bash scripts/fuzz.sh --only fuzz_tftp ...
#   bash scripts/fuzz.sh --max-len 256  a smaller input limit for every target run
#   bash scripts/fuzz.sh --no-asan      UBSan only (build-fuzz-noasan): several times faster,
#                                        for very long runs of the slow targets
# Inputs are kept to 1 KB (a BOOTP request is 300 bytes); language files may reach 8 KB,
# requests to the privileged helper 2 KB.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
asan=ON
limit=()
only=()
maxlen_all=
while (($#)); do
  case $1 in
    --time) limit+=(-max_total_time="$2"); shift 2 ;;
    --runs) limit+=(-runs="$2"); shift 2 ;;
    --only) only+=("$2"); shift 2 ;;
    --max-len) maxlen_all=$2; shift 2 ;;
    --no-asan) asan=OFF; shift ;;
    *) echo "usage: $0 [--time SECONDS | --runs N] [--max-len BYTES] [--no-asan] [--only TARGET]..." >&2; exit 2 ;;
  esac
done
if [ "$asan" = ON ]; then BUILD="${ATCONFIG_FUZZ_BUILD:-$ROOT/build-fuzz}"; else BUILD="$ROOT/build-fuzz-noasan"; fi

((${#limit[@]})) || limit=(-max_total_time=15)

if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  mkdir -p "$BUILD"
  CC=clang-14 CXX=clang++-14 cmake -S "$ROOT" -B "$BUILD" -DATCONFIG_FUZZ=ON -DATCONFIG_FUZZ_ASAN="$asan" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$BUILD/configure.log" 2>&1 ||
    { tail -n 30 "$BUILD/configure.log" >&2; exit 1; }
fi
cmake --build "$BUILD" -j"$(nproc)" >"$BUILD/build.log" 2>&1 || { tail -n 40 "$BUILD/build.log" >&2; exit 1; }

targets=()
for src in "$ROOT"/tests/fuzz/fuzz_*.cpp; do
  name=$(basename "$src" .cpp)
  if ((${#only[@]})) && [[ " ${only[*]} " != *" $name "* ]]; then continue; fi
  targets+=("$name")
done

export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export ASAN_OPTIONS=detect_leaks=1
export QT_LOGGING_RULES="*.debug=false;*.warning=false"
mkdir -p "$BUILD/findings"
failed=0
printf '%-20s %12s %10s %8s %s\n' target executions exec/s seconds result
for name in "${targets[@]}"; do
  corpus="$BUILD/corpus/$name"
  mkdir -p "$corpus"
  cp -n "$ROOT/tests/fuzz/corpus/$name/"* "$corpus/" 2>/dev/null || true
  log="$BUILD/$name.log"
  start=$(date +%s)
  result=ok
  maxlen=1024
  [ "$name" = fuzz_langfile ] && maxlen=8192
  # The helper takes requests up to 1753 bytes: the fuzzer must reach past that limit.
  [ "$name" = fuzz_privrequest ] && maxlen=2048
  [ -n "$maxlen_all" ] && maxlen=$maxlen_all
  if ! "$BUILD/$name" "${limit[@]}" -max_len="$maxlen" -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$BUILD/findings/$name-" "$corpus" >"$log" 2>&1; then
    result="FINDING (see $log and $BUILD/findings)"
    failed=1
  fi
  secs=$(($(date +%s) - start))
  runs=$(awk '/stat::number_of_executed_units:/ {print $2}' "$log" | tail -n 1)
  rate=$(awk '/stat::average_exec_per_sec:/ {print $2}' "$log" | tail -n 1)
  printf '%-20s %12s %10s %8s %s\n' "$name" "${runs:-?}" "${rate:-?}" "$secs" "$result"
  if [ "$result" != ok ]; then grep -m 20 -E 'ERROR|SUMMARY|runtime error|#[0-9]+ 0x' "$log" >&2 || tail -n 20 "$log" >&2; fi
done
exit "$failed"
