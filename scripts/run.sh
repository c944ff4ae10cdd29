#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/install-deps.sh
bash scripts/build.sh

# The window program is not built yet; the command-line client is the program for now.
exec build/app/quorvel-ftp "${@:---help}"
