#!/usr/bin/env bash
# Installs what is missing, builds, and starts the window program (arguments go to it).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/install-deps.sh
bash scripts/build.sh

exec build/app/quorvel "$@"
