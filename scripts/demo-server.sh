#!/usr/bin/env bash
# A throwaway FTP server to try the window with: pyftpdlib on 127.0.0.1:2121, anonymous login with
# write access, serving a small demo folder made afresh in a temporary directory. Ctrl+C stops it and
# the folder goes with it.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/install-deps.sh >/dev/null

port="${1:-2121}"
demo=$(mktemp -d)
trap 'rm -rf "$demo"' EXIT
mkdir -p "$demo/pub/docs" "$demo/Документы" "$demo/upload"
printf 'Hello from the Quorvel demo server.\n' >"$demo/readme.txt"
printf 'Привет! Это файл с русским именем.\n' >"$demo/Документы/привет.txt"
head -c 1048576 /dev/urandom >"$demo/pub/random-1MiB.bin"
printf 'Nested file.\n' >"$demo/pub/docs/notes.txt"

echo "demo server: ftp://127.0.0.1:$port/ (login anonymous, any password), folder $demo"
/usr/bin/python3 -m pyftpdlib --interface 127.0.0.1 --port "$port" --directory "$demo" --write
