#!/usr/bin/env bash
# Builds the Debian package and tries it as a user would: lintian finds no error in it, it holds the
# programs, the help, the menu entry, the icons, the metadata and the documents with their dependencies;
# installed with dpkg (apt fetching what it depends on) both programs run from /usr/bin as an ordinary
# user and the window finds its help; removed, it leaves no file behind, and every package apt pulled in
# for it is purged again, so that the machine ends as it began. Needs root (or sudo). Arguments go to
# scripts/package.sh (and so to cmake's configure step).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
source=$PWD

as_root=()
if [[ $(id -u) -ne 0 ]]; then
  as_root=(sudo)
fi

fail() {
  printf 'test-package: FAILED: %s\n' "$*" >&2
  exit 1
}
check() {
  local what="$1"
  shift
  "$@" || fail "$what"
  printf 'test-package: ok: %s\n' "$what"
}

quorvel_installed() {
  # shellcheck disable=SC2016 # the format is dpkg-query's, not the shell's
  dpkg-query -W -f='${db:Status-Status}' quorvel 2>/dev/null | grep -qx installed
}
absent() { ! test -e "$1" && ! test -L "$1"; }
contains() { grep -Fq -- "$1" <<<"$2"; }
lacks() { ! contains "$1" "$2"; }

installed_packages() {
  dpkg-query -W -f='${db:Status-Status} ${binary:Package} ${Version}\n' | awk '$1 == "installed" { print $2, $3 }' |
    LC_ALL=C sort
}

quorvel_installed && fail "quorvel is installed on this machine already; this test would replace it"

work=$(mktemp -d)
# The build's output is shown when it fails; when it succeeds, its last line is the package's path.
if ! bash scripts/package.sh "$@" >"$work/build.log" 2>&1; then
  cat "$work/build.log"
  rm -rf "$work"
  fail "building the package"
fi
deb=$(tail -n 1 "$work/build.log")
window_pid=""
before="$work/packages-before"
installed_packages >"$before"

# Whatever happens, the package and the packages installed for it go again.
restore_machine() {
  [[ -n "$window_pid" ]] && kill "$window_pid" 2>/dev/null
  if quorvel_installed; then
    "${as_root[@]}" dpkg -r quorvel >/dev/null
  fi
  local added
  [[ -f "$before" ]] || return 0
  added=$(LC_ALL=C comm -13 <(cut -d' ' -f1 "$before") <(installed_packages | cut -d' ' -f1))
  if [[ -n "$added" ]]; then
    # shellcheck disable=SC2086
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -q -o DPkg::Lock::Timeout=600 purge -y $added >/dev/null
  fi
}
trap 'restore_machine; rm -rf "$work"' EXIT

printf '\n---- the package: %s\n' "$deb"
[[ $(basename "$deb") =~ ^quorvel_4\.0\.[0-9]+_$(dpkg --print-architecture)\.deb$ ]] ||
  fail "unexpected file name $(basename "$deb")"

printf '\n---- lintian\n'
lintian --fail-on error "$deb" 2> >(grep -v "running with root privileges" >&2) || fail "lintian reports errors"

printf '\n---- dpkg-deb -I\n'
info=$(dpkg-deb -I "$deb")
printf '%s\n' "$info"
field() { dpkg-deb -f "$deb" "$1"; }
# The package names of a relation field, one a line, alternatives included.
names() { field "$1" | sed -E 's/[,|]/\n/g' | sed -E 's/^ *//; s/[ (].*//'; }
check "version 4.0.<n>" grep -Eqx '4\.0\.[0-9]+' <<<"$(field Version)"
for dependency in libqt6widgets6 libqt6keychain1 libssl3 libstdc++6 qt6-translations-l10n fonts-liberation fonts-liberation2; do
  check "depends on $dependency" grep -Fqx "$dependency" <<<"$(names Depends)"
done
check "recommends a Secret Service provider" grep -Fqx gnome-keyring <<<"$(names Recommends)"
check "described in English" contains "FTP client for the desktop" "$(field Description)"
check "described in Russian" contains "FTP-клиент для рабочего стола" "$(field Description)"

printf '\n---- dpkg-deb -c\n'
contents=$(dpkg-deb -c "$deb" | awk '{ print $6 ($7 == "->" ? " -> " $8 : "") }' | sed 's|^\./|/|')
expected=(
  "/usr/bin/quorvel -> ../lib/quorvel/quorvel"
  /usr/bin/quorvel-ftp
  /usr/lib/quorvel/quorvel
  /usr/lib/quorvel/Help.rtf
  /usr/share/applications/quorvel.desktop
  /usr/share/icons/hicolor/scalable/apps/quorvel.svg
  /usr/share/metainfo/org.quorvel.Quorvel.metainfo.xml
  /usr/share/quorvel/screenshots/main-window.png
  /usr/share/doc/quorvel/README.md
  /usr/share/doc/quorvel/copyright
  /usr/share/doc/quorvel/changelog.gz
)
for size in 16 32 48 64 128 256; do
  expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/quorvel.png")
done
for path in "${expected[@]}"; do
  check "the package holds $path" grep -Fqx "$path" <<<"$contents"
done
check "no plain LICENSE beside the copyright file" lacks /LICENSE "$contents"
# The metadata validated together with the desktop entry it names, as a software centre reads them.
dpkg-deb -x "$deb" "$work/package"
check "appstreamcli validate-tree" appstreamcli validate-tree --no-net "$work/package"

printf '\n---- dpkg -i\n'
if ! "${as_root[@]}" dpkg -i "$deb"; then
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -q -o DPkg::Lock::Timeout=600 -f install -y --no-install-recommends
fi
check "installed" quorvel_installed

printf '\n---- the installed programs, as an ordinary user\n'
home="$work/home"
mkdir "$home"
chmod 755 "$work"
chown nobody "$home"
chmod 700 "$home"
as_user=(env -i PATH=/usr/bin:/bin HOME="$home" XDG_RUNTIME_DIR="$home" LANG=C.UTF-8
  QT_QPA_PLATFORM=offscreen setpriv --reuid=nobody --regid=nogroup --clear-groups)
version=$(cd "$home" && "${as_user[@]}" /usr/bin/quorvel-ftp --version)
check "quorvel-ftp --version runs from /usr/bin" test "$version" = "quorvel-ftp 4.0"

(cd "$home" && exec "${as_user[@]}" /usr/bin/quorvel) >"$work/window.log" 2>&1 &
window_pid=$!
sleep 5
check "the window is still running offscreen after 5 s" kill -0 "$window_pid"
# The window opens the help file beside the program it runs from; the running process's own executable
# is where it looks, whatever link started it.
executable=$(readlink "/proc/$window_pid/exe")
check "the window runs /usr/lib/quorvel/quorvel" test "$executable" = /usr/lib/quorvel/quorvel
check "its help is beside it" cmp -s "$(dirname "$executable")/Help.rtf" "$source/data/Help.rtf"
kill "$window_pid"
wait "$window_pid" 2>/dev/null || true
window_pid=""

printf '\n---- the desktop entry, the icon and the metadata where the desktop looks for them\n'
for path in "${expected[@]}"; do
  check "installed: ${path%% -> *}" test -e "${path%% -> *}"
done
check "desktop-file-validate" desktop-file-validate /usr/share/applications/quorvel.desktop
check "the menu entry's icon is in the hicolor theme" test "$(grep -x 'Icon=.*' \
  /usr/share/applications/quorvel.desktop)" = Icon=quorvel
screenshot=$(sed -n 's|.*<image>\(.*\)</image>.*|\1|p' /usr/share/metainfo/org.quorvel.Quorvel.metainfo.xml)
check "the metadata's screenshot is the picture installed" \
  test -f "/usr/share/quorvel/screenshots/$(basename "$screenshot")"
check "the screenshot is a PNG" cmp -s -n 8 <(printf '\x89PNG\r\n\x1a\n') \
  "/usr/share/quorvel/screenshots/$(basename "$screenshot")"

printf '\n---- dpkg -r\n'
"${as_root[@]}" dpkg -r quorvel
# Every file and link the package held, and the folders that were its alone.
while read -r path; do
  check "gone: $path" absent "$path"
done < <(grep -v '/$' <<<"$contents" | sed 's/ -> .*//'; printf '%s\n' /usr/lib/quorvel /usr/share/quorvel /usr/share/doc/quorvel)

printf '\n---- the machine as before\n'
restore_machine
check "the same packages in the same versions as before the test" \
  diff -u "$before" <(installed_packages)
printf '\ntest-package: all checks passed\n'
