#!/usr/bin/env bash
# The one test command. After installing what is missing it runs three chains side by side:
#  - builds everything, the window included, with AddressSanitizer and UndefinedBehaviorSanitizer into
#    build-asan/ and runs every test there but the multi-gigabyte transfers;
#  - at a lower priority, builds the Debian package from its optimised Release build in build-release/,
#    installs it, tries it and removes it again (needs root or sudo), then runs the multi-gigabyte
#    transfers in that build (scripts/release-stage.sh);
#  - at that same lower priority, fuzzes every parser of server input (scripts/fuzz.sh).
# QUORVEL_QUICK=1 skips the sanitizers and the fuzzing: every test then runs in the plain build/, and the
# package is tried as above.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

run_started=$SECONDS
stage="starting"
stage_started=$SECONDS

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
  for pid in "${beside_pid[@]}"; do
    kill -- -"$pid" 2>/dev/null || true
  done
  if [[ $status -ne 0 ]]; then
    printf '\n==== test.sh: FAILED in stage: %s (exit %d) after %s ====\n' "$stage" "$status" \
      "$(duration $((SECONDS - run_started)))"
  fi
}
trap on_exit EXIT

# start_beside <name> <title> <niceness> <command...>: runs the command in its own process group at the
# given niceness, its output kept until finish_beside <name> prints it.
declare -A beside_pid beside_log beside_title
start_beside() {
  local name=$1 title=$2 niceness=$3
  shift 3
  beside_log[$name]=$(mktemp)
  beside_title[$name]=$title
  # A new session is a group of its own to the kernel's scheduler where it groups sessions
  # (autogroup), and such a group takes its share whatever its processes' niceness: the group gets the
  # niceness too.
  # The chain's own time ends its output; the wait for it may come much later.
  setsid bash -c 'echo "$1" >/proc/self/autogroup 2>/dev/null || true
    status=0
    nice -n "$@" || status=$?
    printf "==== test.sh: done in %d min %02d s ====\n" $((SECONDS / 60)) $((SECONDS % 60))
    exit $status' beside "$niceness" "$@" >"${beside_log[$name]}" 2>&1 &
  beside_pid[$name]=$!
  printf '\n==== test.sh: %s, beside the stages below (%s) ====\n' "$title" "$(date +%T)"
}
finish_beside() {
  local name=$1 status=0
  begin "waiting for ${beside_title[$name]}"
  wait "${beside_pid[$name]}" || status=$?
  unset "beside_pid[$name]"
  cat "${beside_log[$name]}"
  rm -f "${beside_log[$name]}"
  if [[ $status -ne 0 ]]; then
    stage=${beside_title[$name]}
    exit "$status"
  fi
}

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

  # Three chains share the two cores, each in its own process group so that a failing stage stops the
  # others with everything they started. The sanitizer build and its tests, in the foreground, have the
  # processor first; the optimised build, its package and the multi-gigabyte transfers, and the fuzzing
  # follow at a lower priority, so that no test's time limit is tightened by them. Both start at once:
  # the sanitizer tests spend most of their time waiting on their servers, and what runs beside them is
  # what the build before them left undone. The fuzzing is not put lower still: its five minutes of
  # runs on one core then waited for the sanitizer build and ended the whole run alone.
  # Each chain's build runs as many jobs as there are cores, not ninja's two more: three chains run them.
  export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
  start_beside release "the optimised build in build-release/: the package, then the multi-gigabyte transfers" \
    5 bash scripts/release-stage.sh
  start_beside fuzz "fuzzing every parser of server input" 5 bash scripts/fuzz.sh

  begin "building the engine, the window and every test with sanitizers into build-asan/"
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_SANITIZE=ON \
    -DQUORVEL_ENGINE_ONLY=OFF -DQUORVEL_BUILD_TESTS=ON -DQUORVEL_TESTS_IN_ALL=ON -DQUORVEL_BUILD_BENCH=OFF \
    -DQUORVEL_FUZZ=OFF -DQUORVEL_WERROR=ON
  cmake --build build-asan

  begin "running the tests under the sanitizers"
  # The multi-gigabyte transfers run in the optimised build; under the sanitizers they would only be
  # slow.
  ctest --test-dir build-asan --output-on-failure -j 2 --timeout 900 --no-tests=error -LE large

  finish_beside release
  finish_beside fuzz
fi

end_stage
stage="done"
printf '\n==== test.sh: all stages passed in %s ====\n' "$(duration $((SECONDS - run_started)))"
