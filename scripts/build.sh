#!/usr/bin/env bash
# Configures and builds everything into build/ (Ninja, RelWithDebInfo, warnings as errors).
# Extra arguments go to cmake's configure step, e.g. scripts/build.sh -DQUORVEL_BUILD_BENCH=OFF
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_WERROR=ON "$@"
cmake --build build
