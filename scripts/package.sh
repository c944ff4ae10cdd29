#!/usr/bin/env bash
# Builds the Debian package quorvel_4.0.<n>_<arch>.deb from a Release build of the product alone (no tests,
# no benchmarks) in build-release/, and prints its path. <n> is the number of commits of the sources
# (0 outside git). Extra arguments go to cmake's configure step.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

revision=0
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  revision=$(git rev-list --count HEAD)
  # The changelog's date, so that rebuilding a commit gives the same package.
  export SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}"
fi

# Debian's hardening flags (without debugging information: the package ships stripped programs).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS | sed -E 's/(^| )-g( |$)/ /') $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
export CXXFLAGS LDFLAGS

# Every option is given, so that a build-release/ configured differently earlier is built as a package.
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVEL_BUILD_TESTS=OFF \
  -DQUORVEL_BUILD_BENCH=OFF -DQUORVEL_ENGINE_ONLY=OFF -DQUORVEL_SANITIZE=OFF -DQUORVEL_FUZZ=OFF \
  -DQUORVEL_WERROR=ON -DQUORVEL_PACKAGE_REVISION="$revision" "$@" >/dev/null
cmake --build build-release
rm -f build-release/quorvel_*.deb
(cd build-release && cpack -G DEB >/dev/null)

package=$(ls build-release/quorvel_*.deb)
echo "$PWD/$package"
