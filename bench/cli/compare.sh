#!/usr/bin/env bash
# Side-by-side comparison of quorvel-ftp with curl and lftp on one vsftpd on loopback, in one run:
# download to /dev/null and to a file, upload from tmpfs, each in passive and active mode, and a listing
# of a large directory. The clients take turns (the order rotates every round), so a machine that
# slows down during the run slows all of them alike. Prints medians, the speed relative to curl, CPU
# time and peak memory as a Markdown table.
#
# Run as root (vsftpd needs a system user to log in as, and a chroot):
#   bench/cli/compare.sh
# Knobs (environment):
#   QUORVEL_FTP          the quorvel-ftp binary (default: the newest build*/app/quorvel-ftp of the repository)
#   BENCH_SIZE_MIB       size of the transferred file in MiB (default 1024)
#   BENCH_ROUNDS         repetitions of every measurement (default 7)
#   BENCH_LIST_ENTRIES   entries of the listed directory (default 100000)
#   BENCH_KEEP=1         keep the work directory (under /dev/shm) for a look afterwards
#   BENCH_USER           the log-in user (default quorvelbench): a run of one's own beside another
# A quick run: BENCH_SIZE_MIB=64 BENCH_ROUNDS=3 BENCH_LIST_ENTRIES=10000 bench/cli/compare.sh
set -euo pipefail
# shellcheck source=bench/compare-common.sh
source "$(dirname "${BASH_SOURCE[0]}")/../compare-common.sh"

size_mib=${BENCH_SIZE_MIB:-1024}
rounds=${BENCH_ROUNDS:-7}
list_entries=${BENCH_LIST_ENTRIES:-100000}
bench_user=quorvelbench
clients=(quorvel-ftp curl lftp)
scenarios=(get-null-pasv get-null-port get-file-pasv get-file-port put-pasv put-port list-pasv list-port)
quorvel_ftp_options=()
curl_options=()
lftp_settings=("ftp:ssl-allow no")

check_prerequisites() {
  check_server_prerequisites curl lftp
  quorvel_ftp=$(newest_build QUORVEL_FTP app/quorvel-ftp)
  [[ -x $quorvel_ftp ]] || die "$quorvel_ftp is not an executable"
}

prepare_files() {
  make_work_dir quorvel-bench
  echo "compare.sh: writing a ${size_mib} MiB file and $list_entries directory entries to $work" >&2
  write_big_file
  cp "$root/big.bin" "$work/upload.bin"
  make_listing_dir
  chown -R "$bench_user" "$root"
}

takes_part() { true; }

# What a run must have left behind, so that a fast failure never counts as a fast transfer.
check_result() {
  local client=$1 scenario=$2 output=$3
  local expected=$((size_mib * 1024 * 1024))
  case ${scenario%-*} in
    get-file) [[ $(stat -c %s "$work/download/$client.bin") -eq $expected ]] ;;
    put) [[ $(stat -c %s "$root/up-$client.bin") -eq $expected ]] ;;
    list) [[ $(wc -l <"$output") -ge $list_entries ]] ;;
    *) true ;;
  esac
}

describe_machine() {
  echo "$(describe_host)."
  echo "Server: vsftpd $(vsftpd_version) on 127.0.0.1, files on tmpfs." \
    "Clients: quorvel-ftp $(quorvel_ftp_version) ($quorvel_ftp), curl $(curl_version), lftp $(lftp_version)."
  echo "File: $size_mib MiB; listing: $list_entries entries; $rounds rounds; medians of wall time and CPU time (user + system), largest peak RSS."
}

print_table() {
  summarise_results '
    END {
      gib = mib / 1024
      print "| scenario | client | median s | range s | MiB/s | speed vs curl | CPU s | CPU s per GiB | peak RSS MiB |"
      print "|---|---|---:|---:|---:|---:|---:|---:|---:|"
      for (k = 1; k <= keys; k++) {
        key = order[k]
        split(key, part, SUBSEP)
        listing = part[1] ~ /^list/
        curlKey = part[1] SUBSEP "curl"
        wall = median(4, key); cpu = median(5, key); rss = largest(6, key)
        speed = listing ? "" : sprintf("%.0f", mib / wall)
        perGib = listing ? "" : sprintf("%.3f", cpu / gib)
        printf "| %s | %s | %.3f | %s | %s | %.2f | %.3f | %s | %.1f |\n", part[1], part[2], wall, spread(4, key), speed,
               median(4, curlKey) / wall, cpu, perGib, rss / 1024
        if (part[2] == "quorvel-ftp") {
          scenarios++
          if (wall <= median(4, curlKey)) asFast++
          if (cpu <= median(5, curlKey)) asFrugal++
          if (rss > peak) peak = rss
        }
      }
      printf "\nquorvel-ftp against the aims: as fast as curl or faster in %d of %d scenarios, CPU time at most " \
             "curl'"'"'s in %d of %d, largest peak RSS %.1f MiB (aim: under 16 MiB).\n", asFast, scenarios, asFrugal,
             scenarios, peak / 1024
    }' -v mib="$size_mib"
}

main() {
  check_prerequisites
  trap clean_up EXIT
  prepare_user "Quorvel FTP benchmark user"
  prepare_files
  start_server
  write_client_credentials
  run_all measure
  echo
  describe_machine
  echo
  print_table
}

main "$@"
