#!/usr/bin/env bash
# The optimised side of the test command: builds the Debian package from the Release build in
# build-release/ and tries it (tests/package/test-package.sh), then builds the multi-gigabyte transfers
# in that same build and runs them there. scripts/test.sh runs it beside the sanitizer stages.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

step_started=$SECONDS
step() {
  printf '\n---- release-stage: %s (%s)\n' "$1" "$(date +%T)"
  step_started=$SECONDS
}
step_done() {
  printf -- '---- release-stage: done in %d min %02d s\n' $(((SECONDS - step_started) / 60)) \
    $(((SECONDS - step_started) % 60))
}

# The tests are configured in the package's build but built only when named, so that the package
# builds no more than itself and the benchmarks.
step "building the package from build-release/ and trying it"
bash tests/package/test-package.sh -DQUORVEL_BUILD_TESTS=ON -DQUORVEL_TESTS_IN_ALL=OFF \
  -DQUORVEL_BUILD_BENCH=ON
step_done

step "building the multi-gigabyte transfers in build-release/"
cmake --build build-release --target large_tests
step_done

step "running the multi-gigabyte transfers in build-release/"
ctest --test-dir build-release --output-on-failure -j 2 --timeout 900 --no-tests=error -L large
step_done
