#!/usr/bin/env bash
# FTP over TLS side by side: quorvel-ftp --tls, curl --ssl-reqd and lftp with TLS forced, in turns on
# one vsftpd on loopback that demands TLS for the log-in and for data (and, as by default, that every
# data connection resume the control connection's TLS session). A 1 GiB download to /dev/null and to a
# file and a 1 GiB upload from tmpfs, in passive and active mode. The order of the clients rotates every
# round. Prints medians, the speed relative to curl, CPU time per GiB and peak memory as a Markdown
# table. curl sits out the active mode: curl 7.88 stalls for good after it has accepted vsftpd's TLS data
# connection there (seen with -v: "Connection accepted from server", then nothing).
#
# Run as root (vsftpd needs a system user to log in as, and a chroot):
#   bench/tls/compare.sh
# Knobs (environment):
#   QUORVEL_FTP          the quorvel-ftp binary (default: the newest build*/app/quorvel-ftp of the repository)
#   BENCH_SIZE_MIB       size of the transferred file in MiB (default 1024)
#   BENCH_ROUNDS         repetitions of every measurement (default 5)
#   BENCH_SCENARIOS      the scenarios to run, separated by spaces (default: all six), for more rounds of
#                        one figure in the same time, as get-file-pasv for the download to a file
#   BENCH_USER           the log-in user (default quorvelbench): a run of one's own beside another
#   BENCH_KEEP=1         keep the work directory (under /dev/shm) for a look afterwards
# A quick run: BENCH_SIZE_MIB=64 BENCH_ROUNDS=3 bench/tls/compare.sh
set -euo pipefail
# shellcheck source=bench/compare-common.sh
source "$(dirname "${BASH_SOURCE[0]}")/../compare-common.sh"

size_mib=${BENCH_SIZE_MIB:-1024}
rounds=${BENCH_ROUNDS:-5}
bench_user=quorvelbench
clients=(quorvel-ftp curl lftp)
read -r -a scenarios <<<"${BENCH_SCENARIOS:-get-null-pasv get-null-port get-file-pasv get-file-port put-pasv put-port}"
skip_failed_runs=1

check_prerequisites() {
  check_server_prerequisites curl lftp openssl
  quorvel_ftp=$(newest_build QUORVEL_FTP app/quorvel-ftp)
  # The help goes into a variable first: grep -q stops reading at the first match, and the help's
  # writer, met by a closed pipe, would fail the pipeline.
  local help
  help=$("$quorvel_ftp" --help)
  [[ $help == *--tls* ]] || die "$quorvel_ftp has no --tls"
}

prepare_files() {
  make_work_dir quorvel-tls-bench tls
  echo "compare.sh: writing a ${size_mib} MiB file to $work" >&2
  write_big_file
  cp "$root/big.bin" "$work/upload.bin"
  chown -R "$bench_user" "$root"
}

# An authority of the run's own and a server certificate it signed for 127.0.0.1, which every client
# is told to trust: all three check the certificate as they would on the internet.
prepare_certificates() {
  local tls=$work/tls
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$tls/ca.key" \
    -out "$tls/ca.pem" -subj "/CN=Quorvel benchmark authority" -days 2 \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign 2>/dev/null
  openssl req -x509 -CA "$tls/ca.pem" -CAkey "$tls/ca.key" -newkey ec -pkeyopt ec_paramgen_curve:P-256 \
    -nodes -keyout "$tls/server.key" -out "$tls/server.pem" -subj /CN=127.0.0.1 -days 2 \
    -addext basicConstraints=critical,CA:FALSE -addext subjectAltName=IP:127.0.0.1 2>/dev/null
  chmod 600 "$tls/server.key"
  vsftpd_tls_config="ssl_enable=YES
rsa_cert_file=$tls/server.pem
rsa_private_key_file=$tls/server.key
allow_anon_ssl=NO
force_local_logins_ssl=YES
force_local_data_ssl=YES
require_ssl_reuse=YES
ssl_ciphers=HIGH"
  quorvel_ftp_options=(--tls --cacert "$tls/ca.pem")
  curl_options=(--ssl-reqd --cacert "$tls/ca.pem")
  lftp_settings=("ftp:ssl-force yes" "ftp:ssl-protect-data yes" "ftp:ssl-protect-list yes"
    "ssl:verify-certificate yes" "ssl:ca-file $tls/ca.pem")
}

takes_part() {
  local client=$1 scenario=$2
  [[ ! ($client == curl && $scenario == *-port) ]]
}

check_result() {
  local client=$1 scenario=$2
  local expected=$((size_mib * 1024 * 1024))
  case ${scenario%-*} in
    get-file) cmp -s "$work/download/$client.bin" "$root/big.bin" ;;
    put) [[ $(stat -c %s "$root/up-$client.bin") -eq $expected ]] ;;
    *) true ;;
  esac
}

describe_machine() {
  echo "$(describe_host)."
  echo "Server: vsftpd $(vsftpd_version) on 127.0.0.1 with TLS forced," \
    "OpenSSL $(openssl version | awk '{print $2}'), files on tmpfs." \
    "Clients: quorvel-ftp $(quorvel_ftp_version) --tls, curl $(curl_version) --ssl-reqd," \
    "lftp $(lftp_version) with ftp:ssl-force."
  echo "File: $size_mib MiB; $rounds rounds; medians of wall time and CPU time (user + system), largest peak RSS."
}

print_table() {
  summarise_results '
    END {
      gib = mib / 1024
      print "| scenario | client | median s | range s | MiB/s | speed vs curl | CPU s per GiB | CPU vs curl |" \
            " peak RSS MiB |"
      print "|---|---|---:|---:|---:|---:|---:|---:|---:|"
      for (k = 1; k <= keys; k++) {
        key = order[k]
        split(key, part, SUBSEP)
        curlKey = part[1] SUBSEP "curl"
        haveCurl = (curlKey in seen)
        wall = median(4, key); cpu = median(5, key)
        printf "| %s | %s | %.3f | %s | %.0f | %s | %.3f | %s | %.1f |\n", part[1], part[2], wall, spread(4, key),
               mib / wall,
               haveCurl ? sprintf("%.2f", median(4, curlKey) / wall) : "", cpu / gib,
               haveCurl ? sprintf("%.2f", cpu / median(5, curlKey)) : "", largest(6, key) / 1024
        if (part[2] == "quorvel-ftp" && haveCurl) {
          scenarios++
          if (wall <= median(4, curlKey)) asFast++
          if (cpu <= median(5, curlKey)) asFrugal++
        }
      }
      printf "\nquorvel-ftp against the aims: as fast as curl or faster in %d of %d scenarios, CPU time at most " \
             "curl'"'"'s in %d of %d.\n", asFast, scenarios, asFrugal, scenarios
    }' -v mib="$size_mib"
  if [[ -s $work/failures.tsv ]]; then
    echo
    echo "Failed runs (left out of the table):"
    cut -f1,2 "$work/failures.tsv" | sort | uniq -c | awk '{print "- " $2 " " $3 ": " $1 " of '"$rounds"'"}'
  fi
}

main() {
  check_prerequisites
  trap clean_up EXIT
  prepare_user "Quorvel FTP benchmark user"
  prepare_files
  prepare_certificates
  start_server
  write_client_credentials
  run_all measure
  echo
  describe_machine
  echo
  print_table
}

main "$@"
