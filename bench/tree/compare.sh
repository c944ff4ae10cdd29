#!/usr/bin/env bash
# Side-by-side comparison of whole-tree transfers on one vsftpd on loopback: quorvel-ftp get -r and
# put -r beside lftp's mirror and mirror -R (one connection each, as ours) and wget -r (downloads
# only), in passive and active mode, and the window's folder download (window_bench get-tree: the
# directory selected, the download button, the folder chooser answered) in the window's own active
# mode. The tree holds 1,000 files of 4 KiB in 10 folders and three files of 64 MiB. The clients take
# turns (the order rotates every round). Prints medians, the speed relative to lftp, CPU time and peak
# memory as a Markdown table. The window's time is its whole program, the start of Qt included.
#
# Run as root (vsftpd needs a system user to log in as, and a chroot):
#   bench/tree/compare.sh
# Knobs (environment):
#   QUORVEL_FTP          the quorvel-ftp binary (default: the newest build*/app/quorvel-ftp of the repository)
#   WINDOW_BENCH         the window_bench binary (default: the newest build*/bench/window/window_bench)
#   BENCH_WINDOW=0       leave the window out (for a build without QUORVEL_BUILD_BENCH)
#   BENCH_SMALL_FILES    small files in the tree (default 1000), spread over 10 folders
#   BENCH_BIG_MIB        size of each of the three large files in MiB (default 64)
#   BENCH_ROUNDS         repetitions of every measurement (default 5)
#   BENCH_KEEP=1         keep the work directory (under /dev/shm) for a look afterwards
#   BENCH_USER           the log-in user (default quorvelbench)
# A quick run: BENCH_SMALL_FILES=200 BENCH_BIG_MIB=8 BENCH_ROUNDS=2 bench/tree/compare.sh
set -euo pipefail
# shellcheck source=bench/compare-common.sh
source "$(dirname "${BASH_SOURCE[0]}")/../compare-common.sh"

small_files=${BENCH_SMALL_FILES:-1000}
big_mib=${BENCH_BIG_MIB:-64}
rounds=${BENCH_ROUNDS:-5}
bench_user=quorvelbench
clients=(quorvel-ftp lftp wget)
[[ ${BENCH_WINDOW:-1} != 0 ]] && clients+=(window)
scenarios=(get-pasv get-port put-pasv put-port)
lftp_settings=("ftp:ssl-allow no" "mirror:parallel-transfer-count 1")

check_prerequisites() {
  check_server_prerequisites lftp wget
  quorvel_ftp=$(newest_build QUORVEL_FTP app/quorvel-ftp)
  [[ -x $quorvel_ftp ]] || die "$quorvel_ftp is not an executable"
  if [[ " ${clients[*]} " == *" window "* ]]; then
    window_bench=$(newest_build WINDOW_BENCH bench/window/window_bench)
    [[ -x $window_bench ]] || die "$window_bench is not an executable"
  fi
}

# The tree, once on the server (tree/) and once as the folder every upload sends (upload/tree).
prepare_files() {
  make_work_dir quorvel-tree upload
  echo "compare.sh: writing $small_files files of 4 KiB and three of $big_mib MiB to $work" >&2
  local tree=$root/tree folder i
  for ((folder = 0; folder < 10; folder++)); do
    mkdir -p "$tree/folder-$folder"
  done
  for ((i = 0; i < small_files; i++)); do
    head -c 4096 /dev/urandom >"$tree/folder-$((i % 10))/file-$i.dat"
  done
  for i in 1 2 3; do
    head -c $((big_mib * 1024 * 1024)) /dev/urandom >"$tree/big-$i.bin"
  done
  cp -r "$tree" "$work/upload/tree"
  chown -R "$bench_user" "$root"
  tree_files=$((small_files + 3))
  tree_bytes=$((small_files * 4096 + 3 * big_mib * 1024 * 1024))
}

takes_part() {
  local client=$1 scenario=$2
  case $client in
    wget) [[ $scenario == get-* ]] ;;
    # The window downloads in its own mode; passive mode is its proxy check box's.
    window) [[ $scenario == get-port ]] ;;
    *) true ;;
  esac
}

# wget finds the password in ~/.netrc only.
write_wget_credentials() {
  cp "$work/client/netrc" "$work/client/.netrc"
}

tree_command_for() {
  local client=$1 scenario=$2
  local mode=${scenario##*-} kind=${scenario%-*}
  local target=$work/download/$client
  case $client in
    quorvel-ftp)
      cmd=("$quorvel_ftp" -u "$bench_user" --no-progress)
      [[ $mode == port ]] && cmd+=(--active)
      cmd+=("127.0.0.1:$port")
      if [[ $kind == get ]]; then
        cmd+=(get -r tree "$target")
      else
        cmd+=(put -r "$work/upload/tree" "up-$client")
      fi
      ;;
    lftp)
      local passive=on
      [[ $mode == port ]] && passive=off
      local action="mirror tree $target"
      [[ $kind == put ]] && action="mirror -R $work/upload/tree up-$client"
      cmd=(lftp -f "$(lftp_script "$passive" "$action")")
      ;;
    window)
      cmd=("$window_bench" 127.0.0.1 "$port" "$bench_user" get-tree tree "$target")
      ;;
    wget)
      cmd=(env "HOME=$work/client" wget --quiet --recursive --level=inf --no-host-directories
        --directory-prefix="$target")
      [[ $mode == port ]] && cmd+=(--no-passive-ftp)
      cmd+=("ftp://127.0.0.1:$port/tree/")
      ;;
  esac
}

# Every file of the tree arrived whole, and nothing else: a fast failure never counts.
tree_arrived() {
  local folder=$1
  [[ -d $folder ]] || return 1
  local files bytes
  files=$(find "$folder" -type f | wc -l)
  bytes=$(find "$folder" -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }')
  [[ $files -eq $tree_files && $bytes -eq $tree_bytes ]]
}

check_tree() {
  local client=$1 scenario=$2
  if [[ ${scenario%-*} == get ]]; then
    # wget puts the remote path under its prefix, the window the selected directory in the chosen folder.
    local folder=$work/download/$client
    [[ $client == wget || $client == window ]] && folder=$folder/tree
    tree_arrived "$folder"
  else
    tree_arrived "$root/up-$client"
  fi
}

clean_trees() {
  rm -rf "$work/download/"* "$root"/up-*
}

measure_tree() {
  local client=$1 scenario=$2 round=$3
  clean_trees
  local cmd
  tree_command_for "$client" "$scenario"
  local started=$EPOCHREALTIME
  local status=0
  run_timed || status=$?
  local ended=$EPOCHREALTIME
  if [[ $status -ne 0 ]] || ! check_tree "$client" "$scenario"; then
    die "$client $scenario round $round failed (status $status): $(head -c 500 "$work/client/stderr")"
  fi
  record_run "$scenario" "$client" "$round" "$started" "$ended"
  clean_trees
}

wget_version() { wget --version | awk 'NR == 1 {print $3}'; }

describe_machine() {
  echo "$(describe_host)."
  echo "Server: vsftpd $(vsftpd_version) on 127.0.0.1, files on tmpfs." \
    "Clients: quorvel-ftp $(quorvel_ftp_version) ($quorvel_ftp), lftp $(lftp_version) (mirror, one connection)," \
    "wget $(wget_version) (-r, downloads only)."
  if [[ " ${clients[*]} " == *" window "* ]]; then
    echo "Window: window_bench (offscreen, active mode only), timed as a whole program."
  fi
  echo "Tree: $small_files files of 4 KiB in 10 folders and three of $big_mib MiB ($((tree_bytes / 1048576)) MiB);" \
    "$rounds rounds; medians of wall time and CPU time (user + system), largest peak RSS."
}

print_table() {
  summarise_results '
    END {
      print "| scenario | client | median s | range s | MiB/s | time vs lftp | CPU s | peak RSS MiB |"
      print "|---|---|---:|---:|---:|---:|---:|---:|"
      for (k = 1; k <= keys; k++) {
        key = order[k]
        split(key, part, SUBSEP)
        wall = median(4, key)
        printf "| %s | %s | %.3f | %s | %.0f | %.2f | %.3f | %.1f |\n", part[1], part[2], wall, spread(4, key),
               mib / wall, wall / median(4, part[1] SUBSEP "lftp"), median(5, key), largest(6, key) / 1024
        if (part[2] == "quorvel-ftp") {
          scenarios++
          if (wall <= median(4, part[1] SUBSEP "lftp")) asFast++
        }
      }
      printf "\nquorvel-ftp against the aim: at most lftp'"'"'s time in %d of %d scenarios.\n", asFast, scenarios
    }' -v mib="$((tree_bytes / 1048576))"
}

main() {
  check_prerequisites
  trap clean_up EXIT
  prepare_user "Quorvel FTP benchmark user"
  prepare_files
  start_server
  write_client_credentials
  write_wget_credentials
  run_all measure_tree
  echo
  describe_machine
  echo
  print_table
}

main "$@"
