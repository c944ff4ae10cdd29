#!/usr/bin/env bash
# Builds the fuzz targets with clang (AddressSanitizer, UndefinedBehaviorSanitizer, libFuzzer) in
# build-fuzz and runs each for FUZZ_SECONDS (default 30) on a copy of its seed corpus, so that the
# repository stays as it was. Exits non-zero when a target finds anything (crash, sanitizer report,
# leak, time-out, memory limit) or does not build.
#
#   FUZZ_SECONDS    run time per target (default 30)
#   FUZZ_RSS_MB     memory limit per target in MiB (default 2048)
#   FUZZ_BUILD_DIR  build folder (default <repo>/build-fuzz)
#   FUZZ_TARGETS    space-separated subset of targets (default: every folder in fuzz/corpus)
#
# A finding is kept in <build>/fuzz-findings/<target>/ and printed as base64; it belongs in a regular
# test (tests/hostile/FuzzFindingsTest.cpp) once understood.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${FUZZ_SECONDS:-30}
rss_mb=${FUZZ_RSS_MB:-2048}

if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ is missing (scripts/install-deps.sh installs it)" >&2
  exit 1
fi

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUORVEL_FUZZ=ON -DQUORVEL_ENGINE_ONLY=ON -DQUORVEL_BUILD_TESTS=OFF -DQUORVEL_BUILD_BENCH=OFF \
  -DQUORVEL_WERROR=ON >/dev/null
cmake --build "$build" --target fuzz_targets

if [[ -n ${FUZZ_TARGETS:-} ]]; then
  read -r -a targets <<<"$FUZZ_TARGETS"
else
  targets=()
  for dir in "$root"/fuzz/corpus/*/; do
    targets+=("$(basename "$dir")")
  done
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
findings=$build/fuzz-findings
failed=()

for target in "${targets[@]}"; do
  binary=$build/fuzz/$target
  if [[ ! -x $binary ]]; then
    echo "fuzz: $target: no such target" >&2
    failed+=("$target")
    continue
  fi
  corpus=$work/$target
  rm -rf "${findings:?}/$target"
  mkdir -p "$corpus" "$findings/$target"
  cp "$root/fuzz/corpus/$target"/* "$corpus/"
  log=$work/$target.log
  echo "fuzz: $target for ${seconds}s"
  # -timeout bounds one input, -max_total_time the run; -rss_limit_mb and -malloc_limit_mb bound memory.
  # Leak detection stays on: a leak is a finding like any other.
  status=0
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    timeout --kill-after=30 $((seconds + 120)) \
    "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb="$rss_mb" -malloc_limit_mb="$rss_mb" \
    -print_final_stats=1 -artifact_prefix="$findings/$target/" "$corpus" >"$log" 2>&1 || status=$?
  if [[ $status -ne 0 ]]; then
    echo "fuzz: $target FAILED (exit $status)" >&2
    tail -n 60 "$log" >&2
    for finding in "$findings/$target"/*; do
      [[ -f $finding ]] || continue
      echo "fuzz: $target finding $(basename "$finding"), base64: $(base64 -w0 "$finding")" >&2
    done
    failed+=("$target")
  else
    grep -E '^(Done|stat::number_of_executed_units)' "$log" | tr '\n' ' '
    echo
  fi
done

if [[ ${#failed[@]} -ne 0 ]]; then
  echo "fuzz: findings or failures in: ${failed[*]}" >&2
  exit 1
fi
echo "fuzz: ${#targets[@]} targets ran ${seconds}s each without a finding"
