#!/usr/bin/env bash
# The one test command. After installing what is missing it
#  - builds everything, the window included, with AddressSanitizer and UndefinedBehaviorSanitizer into
#    build-asan/ and runs every test there but the multi-gigabyte transfers;
#  - beside those tests, which mostly wait on their servers, builds the Debian package from its
#    optimised Release build in build-release/, installs it, tries it and removes it again (needs root
#    or sudo); then runs the multi-gigabyte transfers in that build;
#  - fuzzes every parser of server input, at a lower priority beside the stages above, so that it takes
#    the time they leave over.
# QUORVEL_QUICK=1 skips the sanitizers and the fuzzing: every test then runs in the plain build/, and the
# package is tried as above.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

run_started=$SECONDS
stage="starting"
stage_started=$SECONDS
fuzz_pid=""
package_pid=""

duration() {
  local seconds=$1
  printf '%d min %02d s' $((seconds / 60)) $((seconds % 60))
}
end_stage() {
  if [[ "$stage" != "starting" ]]; then
    printf '==== test.sh: %s: %s ====\n' "$stage" "$(duration $((SECONDS - stage_started)))"
  fi
}
begin() {
  end_stage
  stage="$1"
  stage_started=$SECONDS
  printf '\n==== test.sh: %s (%s) ====\n' "$stage" "$(date +%T)"
}
on_exit() {
  local status=$?
  local pid
  for pid in "$fuzz_pid" "$package_pid"; do
    if [[ -n "$pid" ]]; then
      kill -- -"$pid" 2>/dev/null || true
    fi
  done
  if [[ $status -ne 0 ]]; then
    printf '\n==== test.sh: FAILED in stage: %s (exit %d) after %s ====\n' "$stage" "$status" \
      "$(duration $((SECONDS - run_started)))"
  fi
}
trap on_exit EXIT

begin "installing dependencies"
bash scripts/install-deps.sh

if [[ "${QUORVEL_QUICK:-0}" == "1" ]]; then
  printf '\n==== test.sh: QUORVEL_QUICK=1: the sanitizer and fuzzing stages are skipped ====\n'

  begin "building build/"
  bash scripts/build.sh

  begin "running the tests in build/"
  ctest --test-dir build --output-on-failure -j 2 --timeout 900 --no-tests=error

  begin "packaging"
  bash tests/package/test-package.sh
else
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  # Leaks inside the system's own libraries (fonts, D-Bus) are theirs, not ours.
  export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan-suppressions.txt:print_suppressions=0"

  begin "building the engine, the window and every test with sanitizers into build-asan/"
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_SANITIZE=ON \
    -DQUORVEL_ENGINE_ONLY=OFF -DQUORVEL_BUILD_TESTS=ON -DQUORVEL_TESTS_IN_ALL=ON -DQUORVEL_BUILD_BENCH=OFF \
    -DQUORVEL_FUZZ=OFF -DQUORVEL_WERROR=ON
  cmake --build build-asan

  # The fuzzers build with clang in build-fuzz/ and run one target at a time; niced, they take only the
  # processor time that the stages below leave, so that no test's time limit is tightened by them. Its
  # own process group, so that a failing stage stops it with everything it started.
  fuzz_log=$(mktemp)
  fuzz_started=$SECONDS
  setsid nice -n 10 bash scripts/fuzz.sh >"$fuzz_log" 2>&1 &
  fuzz_pid=$!
  printf '\n==== test.sh: fuzzing every parser of server input, beside the stages below (%s) ====\n' \
    "$(date +%T)"

  # The package's own build serves the large transfers too: the tests are configured there, but only
  # the large ones are built, after the package. The tests below spend most of their time waiting on
  # their servers, so the package is built beside them, niced so that the tests keep the processor
  # they ask for; its output follows theirs.
  release_options=(-DQUORVEL_BUILD_TESTS=ON -DQUORVEL_TESTS_IN_ALL=OFF -DQUORVEL_BUILD_BENCH=ON)
  package_log=$(mktemp)
  package_started=$SECONDS
  setsid nice -n 5 bash tests/package/test-package.sh "${release_options[@]}" >"$package_log" 2>&1 &
  package_pid=$!
  printf '\n==== test.sh: packaging from the optimised build in build-release/, beside the tests (%s) ====\n' \
    "$(date +%T)"

  begin "running the tests under the sanitizers"
  # The multi-gigabyte transfers run in the optimised build below; under the sanitizers they would
  # only be slow.
  ctest --test-dir build-asan --output-on-failure -j 2 --timeout 900 --no-tests=error -LE large

  begin "waiting for the packaging"
  package_status=0
  wait "$package_pid" || package_status=$?
  package_pid=""
  cat "$package_log"
  rm -f "$package_log"
  printf '==== test.sh: packaging took %s in all ====\n' "$(duration $((SECONDS - package_started)))"
  if [[ $package_status -ne 0 ]]; then
    stage="packaging from the optimised build in build-release/"
    exit "$package_status"
  fi

  begin "building the multi-gigabyte transfers in build-release/"
  cmake --build build-release --target large_tests

  begin "running the multi-gigabyte transfers in build-release/"
  ctest --test-dir build-release --output-on-failure -j 2 --timeout 900 --no-tests=error -L large

  begin "waiting for the fuzzing"
  fuzz_status=0
  wait "$fuzz_pid" || fuzz_status=$?
  fuzz_pid=""
  cat "$fuzz_log"
  rm -f "$fuzz_log"
  printf '==== test.sh: fuzzing took %s in all ====\n' "$(duration $((SECONDS - fuzz_started)))"
  if [[ $fuzz_status -ne 0 ]]; then
    stage="fuzzing every parser of server input"
    exit "$fuzz_status"
  fi
fi

end_stage
stage="done"
printf '\n==== test.sh: all stages passed in %s ====\n' "$(duration $((SECONDS - run_started)))"
