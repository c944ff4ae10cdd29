#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/install-deps.sh
bash scripts/build.sh

if [[ -x build/app/quorvel-ftp ]]; then
  exec build/app/quorvel-ftp --help
fi

echo "build/app/quorvel-ftp is not built yet. Built so far:"
echo "executables:"
find build -type f -perm -u+x -not -path '*/CMakeFiles/*' -not -name '*.so*' -not -name '*.sh' | sort | sed 's/^/  /'
echo "libraries:"
find build -type f \( -name '*.a' -o -name '*.so' -o -name '*.so.*' \) -not -path '*/CMakeFiles/*' | sort | sed 's/^/  /'
