#!/usr/bin/env bash
# Installs what the build, the tests and the benchmarks need on a fresh Debian 12 machine.
# Safe to run again: when every package is already installed it does nothing.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ clang libclang-rt-14-dev libssl-dev libssh-dev pkg-config
  # a second build of the same sources takes the compiler's output from the cache; a fast linker for
  # the sanitizer build's many test programs
  ccache mold
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # real FTP servers and clients to compare against
  python3-pyftpdlib python3-openssl openssl vsftpd curl lftp wget
  # a real SFTP server (sshd) and ssh-keygen for its keys
  openssh-server openssh-client
  # the window
  qt6-base-dev qt6-base-dev-tools libgl-dev qtkeychain-qt6-dev
  # Qt's own texts in Russian; fonts of the design's metrics (Liberation Sans Narrow is only in the
  # first Liberation package)
  qt6-translations-l10n fonts-liberation fonts-liberation2 fonts-comic-neue
  # a real keyring and a screen for the window tests; the check of the desktop entry
  dbus gnome-keyring xvfb desktop-file-utils
  # the Debian package: its dependencies, its checks and the metadata's validator
  dpkg-dev lintian appstream
)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
  if [[ "$status" != "installed" ]]; then
    missing+=("$package")
  fi
done

if [[ ${#missing[@]} -eq 0 ]]; then
  echo "install-deps: all ${#packages[@]} packages are installed"
  exit 0
fi

sudo=()
if [[ $(id -u) -ne 0 ]]; then
  if ! command -v sudo >/dev/null; then
    echo "install-deps: missing ${missing[*]}; run this as root or install sudo" >&2
    exit 1
  fi
  sudo=(sudo)
fi

echo "install-deps: installing ${missing[*]}"
apt_options=(-o DPkg::Lock::Timeout=600 -q)
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "${apt_options[@]}" update >/dev/null
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "${apt_options[@]}" install -y --no-install-recommends \
  "${missing[@]}" >/dev/null
echo "install-deps: done"
