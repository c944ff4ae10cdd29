#!/usr/bin/env bash
# Configures and builds everything into build/ (Ninja, RelWithDebInfo, warnings as errors).
# Extra arguments go to cmake's configure step, e.g. scripts/build.sh -DQUORVEL_BUILD_BENCH=OFF
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# Every option is given, so that a build/ configured differently by hand earlier is built in full again.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_WERROR=ON -DQUORVEL_BUILD_TESTS=ON \
  -DQUORVEL_BUILD_BENCH=ON -DQUORVEL_ENGINE_ONLY=OFF -DQUORVEL_SANITIZE=OFF -DQUORVEL_FUZZ=OFF "$@"
cmake --build build
