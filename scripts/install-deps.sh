#!/usr/bin/env bash
# Installs what the build, the tests and the benchmarks need on a fresh Debian 12 machine.
# Safe to run again: when every package is already installed (or unpacked) it does nothing.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ clang libclang-rt-14-dev libssl-dev libssh-dev libcrypt-dev pkg-config
  # a second build of the same sources takes the compiler's output from the cache; a fast linker for
  # the sanitizer build's many test programs
  ccache mold
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # real FTP servers and clients to compare against
  python3-pyftpdlib python3-openssl openssl vsftpd curl lftp wget
  # what the unpacked proftpd and pure-ftpd (below) run with
  libacl1 libcap2 libcrypt1 libhiredis0.14 libidn2-0 libmemcached11 libmemcachedutil2 libncursesw6 libpam0g
  libpcre2-8-0 libpcre2-posix3 libsodium23 libssl3 libtinfo6 zlib1g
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

# Debian's FTP servers exclude one another (each provides ftp-server), and vsftpd is installed above:
# proftpd and pure-ftpd are unpacked from their packages instead, where the tests look for them. No
# maintainer script runs, so no service starts on port 21 and no user, inetd entry or configuration
# of the machine is added.
unpacked_dir=/opt/quorvel/ftp-servers
unpacked=(
  # package:a program it must hold
  proftpd-core:usr/sbin/proftpd
  pure-ftpd:usr/sbin/pure-ftpd
)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
  if [[ "$status" != "installed" ]]; then
    missing+=("$package")
  fi
done
missing_unpacked=()
for entry in "${unpacked[@]}"; do
  if [[ ! -x "$unpacked_dir/${entry%%:*}/${entry#*:}" ]]; then
    missing_unpacked+=("${entry%%:*}")
  fi
done

if [[ ${#missing[@]} -eq 0 && ${#missing_unpacked[@]} -eq 0 ]]; then
  echo "install-deps: all ${#packages[@]} packages are installed, ${#unpacked[@]} unpacked"
  exit 0
fi

sudo=()
if [[ $(id -u) -ne 0 ]]; then
  if ! command -v sudo >/dev/null; then
    echo "install-deps: missing ${missing[*]} ${missing_unpacked[*]}; run this as root or install sudo" >&2
    exit 1
  fi
  sudo=(sudo)
fi

apt_options=(-o DPkg::Lock::Timeout=600 -q)
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "${apt_options[@]}" update >/dev/null
if [[ ${#missing[@]} -gt 0 ]]; then
  echo "install-deps: installing ${missing[*]}"
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "${apt_options[@]}" install -y --no-install-recommends \
    "${missing[@]}" >/dev/null
fi

if [[ ${#missing_unpacked[@]} -gt 0 ]]; then
  echo "install-deps: unpacking ${missing_unpacked[*]} into $unpacked_dir"
  download_dir=$(mktemp -d)
  trap '"${sudo[@]}" rm -rf "$download_dir"' EXIT
  # apt downloads as its own unprivileged user, into a folder that user may write.
  chmod 0755 "$download_dir"
  if id _apt >/dev/null 2>&1; then
    "${sudo[@]}" chown _apt "$download_dir"
  fi
  (cd "$download_dir" && "${sudo[@]}" apt-get "${apt_options[@]}" download "${missing_unpacked[@]}" >/dev/null)
  "${sudo[@]}" mkdir -p "$unpacked_dir"
  for package in "${missing_unpacked[@]}"; do
    # Unpacked beside its final place and moved there whole, so that an interrupted run leaves no half.
    "${sudo[@]}" rm -rf "$unpacked_dir/$package.new" "$unpacked_dir/$package"
    "${sudo[@]}" dpkg-deb -x "$download_dir/${package}"_*.deb "$unpacked_dir/$package.new"
    "${sudo[@]}" mv "$unpacked_dir/$package.new" "$unpacked_dir/$package"
  done
  for entry in "${unpacked[@]}"; do
    if ldd "$unpacked_dir/${entry%%:*}/${entry#*:}" | grep -q 'not found'; then
      echo "install-deps: $unpacked_dir/${entry%%:*}/${entry#*:} misses libraries; add their packages above:" >&2
      ldd "$unpacked_dir/${entry%%:*}/${entry#*:}" | grep 'not found' >&2
      exit 1
    fi
  done
fi
echo "install-deps: done"
