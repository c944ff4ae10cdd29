#!/usr/bin/env bash
# The one test command: installs what is missing, builds, runs every test, then builds the engine with
# AddressSanitizer and UndefinedBehaviorSanitizer, runs its tests again, and fuzzes the parsers. Between
# the two it builds the Debian package, installs it, tries it and removes it again (needs root or sudo).
# QUORVEL_QUICK=1 skips the sanitizer and fuzzing stages.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

stage="starting"
begin() {
  stage="$1"
  printf '\n==== test.sh: %s (%s) ====\n' "$stage" "$(date +%T)"
}
report_failure() {
  local status=$?
  if [[ $status -ne 0 ]]; then
    printf '\n==== test.sh: FAILED in stage: %s (exit %d) ====\n' "$stage" "$status"
  fi
}
trap report_failure EXIT

begin "installing dependencies"
bash scripts/install-deps.sh

begin "building build/"
bash scripts/build.sh

begin "running the tests in build/"
ctest --test-dir build --output-on-failure -j 2 --timeout 900 --no-tests=error

begin "packaging"
bash tests/package/test-package.sh

if [[ "${QUORVEL_QUICK:-0}" == "1" ]]; then
  printf '\n==== test.sh: QUORVEL_QUICK=1: sanitizer stage skipped ====\n'
else
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

  # Leaks inside the system's own libraries (fonts, D-Bus) are theirs, not ours.
  export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan-suppressions.txt:print_suppressions=0"

  begin "building the engine and the window with sanitizers into build-asan/"
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_SANITIZE=ON \
    -DQUORVEL_ENGINE_ONLY=OFF -DQUORVEL_BUILD_BENCH=OFF -DQUORVEL_WERROR=ON
  cmake --build build-asan

  begin "running the tests under the sanitizers"
  # The multi-gigabyte transfers ran in build/ already; under the sanitizers they would only be slow.
  ctest --test-dir build-asan --output-on-failure -j 2 --timeout 900 --no-tests=error -LE large

  begin "fuzzing every parser of server input"
  bash scripts/fuzz.sh
fi

stage="done"
printf '\n==== test.sh: all stages passed ====\n'
