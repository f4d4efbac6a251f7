#!/bin/sh
# Coverage-guided fuzzing of the cron reader and the timestamp formats with
# libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer.
#
#   fuzz/run.sh [SECONDS-PER-TARGET]      (default 180)
#
# Builds each target with clang++ straight from the few sources it needs (no
# Qt), runs it for the given time over a working corpus seeded from
# fuzz/corpus/<target>, prints the executions, and fails when a target
# finds a crash or a broken check. Found inputs stay in the build folder
# (FUZZ_BUILD, default build/fuzz); a crashing input is left there as
# crash-* for adding to the seed corpus once it is fixed.
set -eu

SECONDS_PER_TARGET=${1:-180}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${FUZZ_BUILD:-$ROOT/build/fuzz}
case $BUILD in /*) ;; *) BUILD=$ROOT/$BUILD ;; esac

SUDO=
[ "$(id -u)" -eq 0 ] || SUDO=sudo

# The compiler and its fuzzing runtime, from Debian's packages.
find_clang() {
  for c in clang++ clang++-16 clang++-15 clang++-14; do
    if command -v "$c" >/dev/null 2>&1; then echo "$c"; return 0; fi
  done
  return 1
}

can_link_fuzzer() {
  probe=$(mktemp -d)
  printf '%s\n' '#include <cstdint>' '#include <cstddef>' \
    'extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }' \
    > "$probe/probe.cpp"
  if "$CXX" -fsanitize=fuzzer,address,undefined "$probe/probe.cpp" -o "$probe/probe" \
       >/dev/null 2>&1; then
    rm -rf "$probe"; return 0
  fi
  rm -rf "$probe"; return 1
}

install_packages() {
  echo "Installing: $*"
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$@"
}

CXX=$(find_clang || true)
if [ -z "$CXX" ]; then
  install_packages clang libclang-rt-14-dev
  CXX=$(find_clang)
fi
if ! can_link_fuzzer; then
  install_packages libclang-rt-14-dev libfuzzer-14-dev
  can_link_fuzzer || { echo "fuzz: $CXX cannot link -fsanitize=fuzzer" >&2; exit 1; }
fi

mkdir -p "$BUILD"
CXXFLAGS="-std=c++20 -g -O1 -fno-omit-frame-pointer -Wall -Wextra \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all -I$ROOT/src"

# Each target: the sources it needs besides the fuzzer itself (fuzz/sources.txt),
# and the longest input worth trying (a cron file reaches its 20th entry well
# within 12000 bytes).
target_sources() {
  sed -n "s/^$1 //p" "$ROOT/fuzz/sources.txt"
}
target_max_len() {
  case $1 in
    cron_reader) echo 12000 ;;
    timestamp) echo 2048 ;;
  esac
}

export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

status=0
summary=""
for target in cron_reader timestamp; do
  sources=$(target_sources "$target")
  maxlen=$(target_max_len "$target")
  exe=$BUILD/${target}_fuzzer
  echo "== building $target"
  # shellcheck disable=SC2086
  (cd "$ROOT" && $CXX $CXXFLAGS fuzz/${target}_fuzzer.cpp $sources -o "$exe")

  work=$BUILD/corpus/$target
  artifacts=$BUILD/artifacts/$target
  mkdir -p "$work" "$artifacts"
  log=$BUILD/$target.log
  dict=
  [ -f "$ROOT/fuzz/$target.dict" ] && dict="-dict=$ROOT/fuzz/$target.dict"

  echo "== fuzzing $target for $SECONDS_PER_TARGET s"
  began=$(date +%s)
  set +e
  # shellcheck disable=SC2086
  "$exe" -max_total_time="$SECONDS_PER_TARGET" -timeout=10 -rss_limit_mb=2048 \
    -max_len="$maxlen" -print_final_stats=1 -artifact_prefix="$artifacts/" $dict \
    "$work" "$ROOT/fuzz/corpus/$target" >"$log" 2>&1
  rc=$?
  set -e
  took=$(( $(date +%s) - began ))
  if [ "$rc" -ne 0 ]; then
    # The report of the finding: from the first line that tells it.
    sed -n '/ERROR:\|runtime error\|fuzzer: /,$p' "$log" | head -n 40
  else
    grep -E '^(Done|stat::)' "$log"
  fi

  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)
  inputs=$(find "$work" -type f | wc -l)
  found=$(find "$artifacts" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \
            -o -name 'oom-*' -o -name 'slow-unit-*' \) -printf '%f\n')
  line="$target: ${runs:-?} executions in $took s (${speed:-?}/s), coverage ${cov:-?},"
  line="$line working corpus $inputs inputs"
  if [ "$rc" -ne 0 ] || [ -n "$found" ]; then
    status=1
    line="$line, FAILED (exit $rc)"
    for f in $found; do line="$line
    found: $artifacts/$f"; done
  fi
  summary="$summary$line
"
done

echo
echo "== fuzzing summary"
printf '%s' "$summary"
exit $status
