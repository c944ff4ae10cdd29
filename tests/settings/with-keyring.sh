#!/bin/sh
# Runs a test program against a keyring of its own: a private session bus with an unlocked
# gnome-keyring whose files live in a temporary folder, removed afterwards. Never the user's keyring.
set -eu
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -m 700 "$root/data" "$root/runtime"
export XDG_DATA_HOME="$root/data" XDG_RUNTIME_DIR="$root/runtime" QUORVEL_TEST_KEYRING=1
unset DISPLAY WAYLAND_DISPLAY
dbus-run-session -- sh -c 'printf test | gnome-keyring-daemon --unlock --components=secrets >/dev/null; exec "$@"' \
  sh "$@"
