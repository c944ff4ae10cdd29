#!/usr/bin/env bash
# The main window beside curl on one vsftpd on loopback, in one run: a listing of a large directory
# shown by the window, a download and an upload of a large file through the window, each against curl
# doing the same. The window runs offscreen through window_bench, in its own mode (active, PORT), so
# curl runs in active mode too. The two take turns (the order swaps every round), so a machine that
# slows down during the run slows both alike. The window also moves a small file, to show whether its
# memory grows with the size. Prints medians, ratios to curl, CPU time, peak memory and the window's
# longest time without running its events, as Markdown tables.
#
# Run as root (vsftpd needs a system user to log in as, and a chroot):
#   bench/window/compare.sh
# Knobs (environment):
#   WINDOW_BENCH         the window_bench binary (default: the newest build*/bench/window/window_bench)
#   BENCH_SIZE_MIB       size of the large file in MiB (default 1024)
#   BENCH_SMALL_MIB      size of the small file in MiB (default 64; 0 leaves it out)
#   BENCH_ROUNDS         repetitions of every measurement (default 5)
#   BENCH_LIST_ENTRIES   entries of the listed directory (default 100000)
#   BENCH_SCENARIOS      the measurements to make, out of list, get, put (default: all three)
#   BENCH_KEEP=1         keep the work directory (under /dev/shm) for a look afterwards
# A quick run: BENCH_SIZE_MIB=64 BENCH_SMALL_MIB=16 BENCH_ROUNDS=3 BENCH_LIST_ENTRIES=10000 bench/window/compare.sh
# The listing alone: BENCH_SCENARIOS=list BENCH_SMALL_MIB=0 BENCH_SIZE_MIB=1 bench/window/compare.sh
set -euo pipefail
# shellcheck source=bench/compare-common.sh
source "$(dirname "${BASH_SOURCE[0]}")/../compare-common.sh"

size_mib=${BENCH_SIZE_MIB:-1024}
small_mib=${BENCH_SMALL_MIB:-64}
rounds=${BENCH_ROUNDS:-5}
list_entries=${BENCH_LIST_ENTRIES:-100000}
bench_user=quorvelwinbench
# clients_of rotates this by the round: curl goes first in the odd rounds, the window in the even ones.
clients=(window curl)
read -r -a scenarios <<<"${BENCH_SCENARIOS:-list get put}"
if ((small_mib > 0)); then
  [[ " ${scenarios[*]} " == *" get "* ]] && scenarios+=(get-small)
  [[ " ${scenarios[*]} " == *" put "* ]] && scenarios+=(put-small)
fi

check_prerequisites() {
  check_server_prerequisites curl
  window_bench=$(newest_build WINDOW_BENCH bench/window/window_bench)
  [[ -x $window_bench ]] || die "$window_bench is not an executable"
}

prepare_files() {
  make_work_dir quorvel-window-bench upload client/wd
  echo "compare.sh: writing a ${size_mib} MiB file, a ${small_mib} MiB file and $list_entries directory entries to $work" >&2
  write_big_file
  # The window stores a file under its own name: the sources carry the remote names.
  cp "$root/big.bin" "$work/upload/up-window.bin"
  ln "$work/upload/up-window.bin" "$work/upload/up-curl.bin"
  if ((small_mib > 0)); then
    head -c $((small_mib * 1024 * 1024)) "$root/big.bin" >"$root/small.bin"
    cp "$root/small.bin" "$work/upload/up-window-small.bin"
  fi
  make_listing_dir
  chown -R "$bench_user" "$root"
}

# ---- the clients ----

# Only the window moves the small file.
takes_part() {
  local client=$1 scenario=$2
  [[ $client == window || $scenario != *-small ]]
}

# The file a scenario moves, its size in MiB, and the remote name of an upload.
remote_file() { [[ $1 == *-small ]] && echo small.bin || echo big.bin; }
scenario_mib() { [[ $1 == *-small ]] && echo "$small_mib" || echo "$size_mib"; }
upload_name() { [[ $1 == *-small ]] && echo "up-$2-small.bin" || echo "up-$2.bin"; }

# Fills the array cmd with the command line of the window or curl for scenario.
turn_command() {
  local client=$1 scenario=$2
  local kind=${scenario%-small}
  case $client in
    curl)
      local base=(curl --silent --show-error --netrc-file "$work/client/netrc" --ftp-port 127.0.0.1)
      local url=ftp://127.0.0.1:$port
      case $kind in
        list) cmd=("${base[@]}" "$url/many/") ;;
        get) cmd=("${base[@]}" -o "$work/download/curl.bin" "$url/$(remote_file "$scenario")") ;;
        put) cmd=("${base[@]}" -T "$work/upload/up-curl.bin" "$url/$(upload_name "$scenario" curl)") ;;
      esac
      ;;
    window)
      local base=("$window_bench" ftp://127.0.0.1 "$port" "$bench_user")
      case $kind in
        list) cmd=("${base[@]}" list many) ;;
        get) cmd=("${base[@]}" get "$(remote_file "$scenario")" "$work/download/window.bin") ;;
        put) cmd=("${base[@]}" put "$work/upload/$(upload_name "$scenario" window)") ;;
      esac
      ;;
  esac
}

# What a run must have left behind, so that a fast failure never counts as a fast transfer.
check_result() {
  local client=$1 scenario=$2 output=$3
  local expected=$(($(scenario_mib "$scenario") * 1024 * 1024))
  case ${scenario%-small} in
    get) [[ $(stat -c %s "$work/download/$client.bin") -eq $expected ]] ;;
    put) [[ $(stat -c %s "$root/$(upload_name "$scenario" "$client")") -eq $expected ]] ;;
    list)
      if [[ $client == curl ]]; then
        [[ $(wc -l <"$output") -ge $list_entries ]]
      else
        [[ $(figure lines "$output") -ge $list_entries ]]
      fi
      ;;
  esac
}

# A figure that window_bench printed as "name value".
figure() {
  awk -v name="$1" '$1 == name { print $2; found = 1 } END { if (!found) print "-" }' "$2"
}

# One measurement. curl: wall time from the shell's clock, CPU and peak memory from time(1). The
# window: its own figures from log-in to the end of the command, which is what curl's whole run does;
# the start of Qt and the window is reported apart.
measure_turn() {
  local client=$1 scenario=$2 round=$3
  clean_transfers
  local cmd
  turn_command "$client" "$scenario"
  local output=$work/client/stdout
  local started=$EPOCHREALTIME
  local status=0
  (cd "$work/client/wd" && run_timed) || status=$?
  local ended=$EPOCHREALTIME
  if [[ $status -ne 0 ]] || ! check_result "$client" "$scenario" "$output"; then
    die "$client $scenario round $round failed (status $status): $(head -c 2000 "$work/client/stderr")"
  fi
  if [[ $client == curl ]]; then
    record_run "$scenario" curl "$round" "$started" "$ended" - - - - - - - - - -
  else
    local name values=()
    for name in session_s session_cpu_s peak_rss_kib command_s command_cpu_s transfer_s pump_runs \
      longest_gap_ms longest_gap_command_ms peak_rss_before_kib; do
      values+=("$(figure "$name" "$output")")
    done
    awk -v scenario="$scenario" -v round="$round" -v started="$started" -v ended="$ended" \
      -v values="${values[*]}" -v widthBefore="$(figure width_before "$output")" \
      -v widthAfter="$(figure width_after "$output")" \
      'BEGIN { n = split(values, v, " ")
               printf "%s\twindow\t%s", scenario, round
               for (i = 1; i <= n; i++) printf "\t%s", v[i]
               printf "\t%.6f\t%s\t%s\n", ended - started, widthBefore, widthAfter }' >>"$work/results.tsv"
  fi
  clean_transfers
}

# ---- the tables ----

describe_machine() {
  echo "$(describe_host), load average before the run $load_before."
  echo "Server: vsftpd $(vsftpd_version) on 127.0.0.1, files on tmpfs." \
    "Clients: window_bench (Qt $(dpkg-query -W -f='${Version}' libqt6widgets6 2>/dev/null || echo '?'), offscreen), curl $(curl_version), both in active mode (PORT)."
  echo "Large file: $size_mib MiB; small file: $small_mib MiB; listing: $list_entries entries; $rounds rounds; medians, largest peak RSS."
}

# Columns of results.tsv: scenario, client, round, seconds, CPU seconds, peak RSS KiB, then for the
# window only: command s, command CPU s, transfer s, pump runs, longest gap in transfers ms, longest
# gap in the command ms, peak RSS before the command KiB, whole program s, the window's width before
# and after the command.
print_tables() {
  # An awk program, whose backticks are Markdown.
  # shellcheck disable=SC2016
  summarise_results '
    function sizeOf(scenario) { return scenario ~ /-small$/ ? smallMib : mib }
    END {
      print "Listing (`ShowRemoteDir` beside `curl ftp://.../many/`); time from log-in to the end:\n"
      print "| client | median s | range s | time vs curl | CPU s | peak RSS MiB |"
      print "|---|---:|---:|---:|---:|---:|"
      curlKey = "list" SUBSEP "curl"
      for (k = 1; k <= keys; k++) {
        key = order[k]; split(key, part, SUBSEP)
        if (part[1] != "list") continue
        printf "| %s | %.3f | %s | %.2f | %.3f | %.1f |\n", part[2], median(4, key), spread(4, key),
               median(4, key) / median(4, curlKey),
               median(5, key), largest(6, key) / 1024
      }
      print "\nTransfers; time from log-in to the end, speed vs curl = curl'"'"'s time / the window'"'"'s:\n"
      print "| scenario | client | MiB | median s | range s | MiB/s | speed vs curl | CPU s | CPU s per GiB | peak RSS MiB |"
      print "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|"
      for (k = 1; k <= keys; k++) {
        key = order[k]; split(key, part, SUBSEP)
        if (part[1] == "list") continue
        size = sizeOf(part[1])
        curlKey = part[1] SUBSEP "curl"
        ratio = (curlKey in seen) ? sprintf("%.2f", median(4, curlKey) / median(4, key)) : ""
        printf "| %s | %s | %d | %.3f | %s | %.0f | %s | %.3f | %.3f | %.1f |\n", part[1], part[2], size, median(4, key),
               spread(4, key), size / median(4, key), ratio, median(5, key), median(5, key) / (size / 1024), largest(6, key) / 1024
      }
      print "\nThe window alone: the command without the log-in, time inside data transfers, runs of Qt'"'"'s events,"
      print "the longest time without one (median and largest of the rounds), peak RSS before and after the"
      print "command, the whole program with the start of Qt, and the window'"'"'s width before and after the command:\n"
      print "| scenario | command s | command CPU s | in transfers s | pump runs | longest gap in transfers ms | longest gap in command ms | RSS before command MiB | peak RSS MiB | growth MiB | program s | width px |"
      print "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
      for (k = 1; k <= keys; k++) {
        key = order[k]; split(key, part, SUBSEP)
        if (part[2] != "window") continue
        before = largest(13, key) / 1024; peak = largest(6, key) / 1024
        growth[part[1]] = peak - before
        gapMedian[part[1]] = median(11, key); gapLargest[part[1]] = largest(11, key)
        printf "| %s | %.3f | %.3f | %.3f | %.0f | %.1f / %.1f | %.1f / %.1f | %.1f | %.1f | %.1f | %.3f | %d → %d |\n",
               part[1], median(7, key), median(8, key), median(9, key), median(10, key), median(11, key),
               largest(11, key), median(12, key), largest(12, key), before, peak, growth[part[1]], median(14, key),
               median(15, key), median(16, key)
      }
      listKey = "list" SUBSEP "window"
      printf "\nAgainst the aims: listing %.2f× curl'"'"'s time (aim: at most 1×), peak RSS %.1f MiB (aim: at most 48)",
             median(4, listKey) / median(4, "list" SUBSEP "curl"), largest(6, listKey) / 1024
      for (k = 1; k <= keys; k++) {
        key = order[k]; split(key, part, SUBSEP)
        if (part[2] != "window" || part[1] == "list" || part[1] ~ /-small$/) continue
        curlKey = part[1] SUBSEP "curl"
        printf "; %s %.2f× curl'"'"'s speed (aim: at least %s×), CPU %.2f× curl'"'"'s, peak RSS %.1f MiB (aim: at most 40), " \
               "longest gap %.1f ms (aim: at most 50)", part[1], median(4, curlKey) / median(4, key),
               part[1] == "get" ? "0.9" : "0.95", median(5, key) / median(5, curlKey), largest(6, key) / 1024,
               gapLargest[part[1]]
        if ((part[1] "-small") in growth)
          printf ", memory growth %.1f MiB for %d MiB against %.1f MiB for %d MiB", growth[part[1]], mib,
                 growth[part[1] "-small"], smallMib
      }
      print "."
    }' -v mib="$size_mib" -v smallMib="$small_mib"
}

main() {
  check_prerequisites
  load_before=$(cut -d ' ' -f 1-3 /proc/loadavg)
  trap clean_up EXIT
  prepare_user "Quorvel window benchmark user"
  prepare_files
  start_server
  write_client_credentials
  run_all measure_turn
  echo
  describe_machine
  echo
  print_tables
}

main "$@"
