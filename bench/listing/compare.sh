#!/usr/bin/env bash
# A directory of many entries read by the engine over MLSD beside the same over LIST -a, on one
# pyftpdlib on loopback (it offers both), in turns that swap their order every round. Prints the medians
# of the time, the CPU time and the peak memory of each way as a Markdown table, and their ratio.
#
#   bench/listing/compare.sh
# Knobs (environment):
#   LISTING_BENCH        the listing_bench binary (default: the newest build*/bench/listing/listing_bench)
#   BENCH_ROUNDS         repetitions of every measurement (default 5)
#   BENCH_LIST_ENTRIES   entries of the listed directory (default 100000)
#   BENCH_KEEP=1         keep the work directory (under /dev/shm) for a look afterwards
set -euo pipefail
# shellcheck source=bench/compare-common.sh
source "$(dirname "${BASH_SOURCE[0]}")/../compare-common.sh"

rounds=${BENCH_ROUNDS:-5}
list_entries=${BENCH_LIST_ENTRIES:-100000}
listing_bench=$(newest_build LISTING_BENCH bench/listing/listing_bench)
[[ -x $listing_bench ]] || die "$listing_bench is not an executable"
/usr/bin/python3 -c 'import pyftpdlib' 2>/dev/null || die "pyftpdlib is missing (python3-pyftpdlib)"

make_work_dir quorvel-listing-bench
trap clean_up EXIT
make_listing_dir

launch_pyftpdlib() {
  # Anonymous and read-only: all a listing needs.
  /usr/bin/python3 -m pyftpdlib -i 127.0.0.1 -p "$port" -d "$root" >"$work/server.log" 2>&1 &
  server_pid=$!
}
start_on_a_free_port pyftpdlib launch_pyftpdlib

declare -A figures
for ((round = 1; round <= rounds; round++)); do
  ways=(mlsd list)
  ((round % 2 == 0)) && ways=(list mlsd)
  for way in "${ways[@]}"; do
    output=$("$listing_bench" "$port" /many "$way") || die "$way failed in round $round: $output"
    [[ $(awk '$1 == "entries" {print $2}' <<<"$output") == "$list_entries" ]] ||
      die "$way read other than $list_entries entries: $output"
    for name in seconds cpu_s peak_rss_kib; do
      figures[$way.$name]+="$(awk -v n="$name" '$1 == n {print $2}' <<<"$output") "
    done
  done
done

median() { tr ' ' '\n' <<<"$1" | grep -v '^$' | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

echo "| way | entries | seconds | CPU s | peak MiB |"
echo "|---|---|---|---|---|"
for way in mlsd list; do
  printf '| %s | %d | %s | %s | %.1f |\n' "$way" "$list_entries" "$(median "${figures[$way.seconds]}")" \
    "$(median "${figures[$way.cpu_s]}")" "$(awk -v k="$(median "${figures[$way.peak_rss_kib]}")" 'BEGIN {print k / 1024}')"
done
awk -v m="$(median "${figures[mlsd.seconds]}")" -v l="$(median "${figures[list.seconds]}")" \
  'BEGIN {printf "\nMLSD time / LIST -a time: %.2f\n", m / l}'
