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
#   BENCH_KEEP=1         keep the work directory (under /dev/shm) for a look afterwards
# A quick run: BENCH_SIZE_MIB=64 BENCH_ROUNDS=3 bench/tls/compare.sh
set -euo pipefail
export LC_ALL=C

size_mib=${BENCH_SIZE_MIB:-1024}
rounds=${BENCH_ROUNDS:-5}
run_limit_s=300
bench_user=quorvelbench
clients=(quorvel-ftp curl lftp)
scenarios=(get-null-pasv get-null-port get-file-pasv get-file-port put-pasv put-port)

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

die() {
  echo "compare.sh: $*" >&2
  exit 1
}

find_quorvel_ftp() {
  if [[ -n ${QUORVEL_FTP:-} ]]; then
    echo "$QUORVEL_FTP"
    return
  fi
  local candidate newest=
  for candidate in "$repo"/build*/app/quorvel-ftp; do
    if [[ -x $candidate && ( -z $newest || $candidate -nt $newest ) ]]; then
      newest=$candidate
    fi
  done
  [[ -n $newest ]] || die "no quorvel-ftp built under $repo; build it or set QUORVEL_FTP"
  echo "$newest"
}

check_prerequisites() {
  [[ $(id -u) -eq 0 ]] || die "run as root: vsftpd needs a system user and a chroot"
  local tool
  for tool in /usr/sbin/vsftpd curl lftp openssl /usr/bin/time useradd chpasswd timeout; do
    command -v "$tool" >/dev/null || die "$tool is missing (scripts/install-deps.sh installs it)"
  done
  quorvel_ftp=$(find_quorvel_ftp)
  "$quorvel_ftp" --help | grep -q -- --tls || die "$quorvel_ftp has no --tls"
  if grep -qx "$bench_user" /etc/ftpusers 2>/dev/null; then
    die "/etc/ftpusers denies FTP to $bench_user"
  fi
}

# ---- the server ----

listed_shell() {
  local shell
  for shell in /bin/sh /bin/bash /usr/bin/sh /usr/bin/bash; do
    if grep -qx "$shell" /etc/shells && [[ -x $shell ]]; then
      echo "$shell"
      return
    fi
  done
  die "/etc/shells lists no shell; vsftpd's PAM stack refuses users without one"
}

prepare_user() {
  if ! id "$bench_user" >/dev/null 2>&1; then
    useradd --system --no-create-home --home-dir / --shell "$(listed_shell)" \
      --comment "Quorvel FTP benchmark user" "$bench_user"
  fi
  password=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
  printf '%s:%s\n' "$bench_user" "$password" | chpasswd
}

prepare_files() {
  work=$(mktemp -d /dev/shm/quorvel-tls-bench-XXXXXX)
  chmod 755 "$work"
  root=$work/home
  mkdir -p "$root" "$work/empty" "$work/download" "$work/client" "$work/tls"
  echo "compare.sh: writing a ${size_mib} MiB file to $work" >&2
  head -c $((size_mib * 1024 * 1024)) /dev/urandom >"$root/big.bin"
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
}

write_vsftpd_config() {
  cat >"$work/vsftpd.conf" <<CONFIG
listen=YES
listen_ipv6=NO
background=NO
listen_address=127.0.0.1
listen_port=$port
anonymous_enable=NO
local_enable=YES
write_enable=YES
local_umask=022
chroot_local_user=YES
allow_writeable_chroot=YES
local_root=$root
secure_chroot_dir=$work/empty
pam_service_name=vsftpd
userlist_enable=NO
seccomp_sandbox=NO
isolate=NO
isolate_network=NO
connect_from_port_20=NO
pasv_enable=YES
port_enable=YES
ssl_enable=YES
rsa_cert_file=$work/tls/server.pem
rsa_private_key_file=$work/tls/server.key
allow_anon_ssl=NO
force_local_logins_ssl=YES
force_local_data_ssl=YES
require_ssl_reuse=YES
ssl_ciphers=HIGH
dirmessage_enable=NO
xferlog_enable=NO
syslog_enable=NO
vsftpd_log_file=$work/vsftpd.log
CONFIG
  chmod 600 "$work/vsftpd.conf"
}

server_greets() {
  timeout 2 bash -c "exec 3<>/dev/tcp/127.0.0.1/$port && head -c 3 <&3" 2>/dev/null | grep -q 220
}

start_server() {
  local attempt wait
  for ((attempt = 0; attempt < 5; attempt++)); do
    port=$((20000 + RANDOM % 30000))
    write_vsftpd_config
    /usr/sbin/vsftpd "$work/vsftpd.conf" 0<>"$work/server.log" 1>&0 2>&0 &
    server_pid=$!
    for ((wait = 0; wait < 50; wait++)); do
      if server_greets; then
        return
      fi
      kill -0 "$server_pid" 2>/dev/null || break
      sleep 0.1
    done
    stop_server
  done
  die "vsftpd did not start: $(cat "$work/server.log")"
}

stop_server() {
  if [[ -n ${server_pid:-} ]]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=
  fi
}

clean_up() {
  stop_server
  if [[ -n ${work:-} && ${BENCH_KEEP:-0} != 1 ]]; then
    rm -rf "$work"
  fi
}

# ---- the clients ----

write_client_credentials() {
  export QUORVEL_PASSWORD=$password
  printf 'machine 127.0.0.1 login %s password %s\n' "$bench_user" "$password" >"$work/client/netrc"
  chmod 600 "$work/client/netrc"
}

lftp_script() {
  local passive=$1 action=$2
  local script=$work/client/lftp-script
  {
    echo "set cmd:fail-exit yes"
    echo "set net:max-retries 1"
    echo "set net:timeout 60"
    echo "set ftp:ssl-force yes"
    echo "set ftp:ssl-protect-data yes"
    echo "set ftp:ssl-protect-list yes"
    echo "set ssl:verify-certificate yes"
    echo "set ssl:ca-file $work/tls/ca.pem"
    echo "set xfer:clobber on"
    echo "set ftp:passive-mode $passive"
    echo "open -u $bench_user,$password ftp://127.0.0.1:$port"
    echo "$action"
  } >"$script"
  chmod 600 "$script"
  echo "$script"
}

command_for() {
  local client=$1 scenario=$2
  local mode=${scenario##*-} kind=${scenario%-*}
  local url=ftp://127.0.0.1:$port
  local target=/dev/null
  [[ $kind == get-file ]] && target=$work/download/$client.bin
  case $client in
    quorvel-ftp)
      local base=("$quorvel_ftp" -u "$bench_user" --no-progress --tls --cacert "$work/tls/ca.pem")
      [[ $mode == port ]] && base+=(--active)
      base+=("127.0.0.1:$port")
      case $kind in
        get-null | get-file) cmd=("${base[@]}" get --force big.bin "$target") ;;
        put) cmd=("${base[@]}" put "$work/upload.bin" "up-$client.bin") ;;
      esac
      ;;
    curl)
      local base=(curl --silent --show-error --ssl-reqd --cacert "$work/tls/ca.pem" --netrc-file "$work/client/netrc")
      [[ $mode == port ]] && base+=(--ftp-port 127.0.0.1)
      case $kind in
        get-null | get-file) cmd=("${base[@]}" -o "$target" "$url/big.bin") ;;
        put) cmd=("${base[@]}" -T "$work/upload.bin" "$url/up-$client.bin") ;;
      esac
      ;;
    lftp)
      local passive=on
      [[ $mode == port ]] && passive=off
      local action
      case $kind in
        get-null | get-file) action="get big.bin -o $target" ;;
        put) action="put $work/upload.bin -o up-$client.bin" ;;
      esac
      cmd=(lftp -f "$(lftp_script "$passive" "$action")")
      ;;
  esac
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

measure() {
  local client=$1 scenario=$2 round=$3
  rm -f "$work/download/$client.bin" "$root/up-$client.bin"
  local cmd
  command_for "$client" "$scenario"
  local started=$EPOCHREALTIME
  local status=0
  timeout "$run_limit_s" /usr/bin/time -f '%U %S %M' -o "$work/client/time" "${cmd[@]}" \
    >"$work/client/stdout" 2>"$work/client/stderr" || status=$?
  local ended=$EPOCHREALTIME
  if [[ $status -ne 0 ]] || ! check_result "$client" "$scenario"; then
    echo "compare.sh: $client $scenario round $round failed (status $status): $(head -c 500 "$work/client/stderr")" >&2
    echo "$scenario	$client	$round	failed" >>"$work/failures.tsv"
    rm -f "$work/download/$client.bin" "$root/up-$client.bin"
    return
  fi
  local user sys rss
  read -r user sys rss <"$work/client/time"
  awk -v scenario="$scenario" -v client="$client" -v round="$round" -v started="$started" -v ended="$ended" \
    -v user="$user" -v sys="$sys" -v rss="$rss" \
    'BEGIN { printf "%s\t%s\t%s\t%.6f\t%.2f\t%s\n", scenario, client, round, ended - started, user + sys, rss }' \
    >>"$work/results.tsv"
  rm -f "$work/download/$client.bin" "$root/up-$client.bin"
}

# The clients of one scenario, in the order of this round.
clients_of() {
  local scenario=$1 round=$2
  local taking=() client i
  for client in "${clients[@]}"; do
    if [[ $client == curl && $scenario == *-port ]]; then
      continue
    fi
    taking+=("$client")
  done
  for ((i = 0; i < ${#taking[@]}; i++)); do
    echo "${taking[$(((i + round) % ${#taking[@]}))]}"
  done
}

run_all() {
  : >"$work/results.tsv"
  : >"$work/failures.tsv"
  local round scenario client
  for round in $(seq "$rounds"); do
    echo "compare.sh: round $round of $rounds" >&2
    for scenario in "${scenarios[@]}"; do
      for client in $(clients_of "$scenario" "$round"); do
        measure "$client" "$scenario" "$round"
      done
    done
  done
}

# ---- the table ----

describe_machine() {
  local cpu
  cpu=$(lscpu 2>/dev/null | sed -n 's/^Model name: *//p' | head -n 1)
  echo "Machine: ${cpu:-unknown CPU}, $(nproc) CPUs, $(awk '/MemTotal/ {printf "%.0f GiB", $2 / 1048576}' /proc/meminfo) RAM, Linux $(uname -r)."
  echo "Server: vsftpd $(dpkg-query -W -f='${Version}' vsftpd 2>/dev/null || echo '?') on 127.0.0.1 with TLS forced," \
    "OpenSSL $(openssl version | awk '{print $2}'), files on tmpfs." \
    "Clients: quorvel-ftp $("$quorvel_ftp" --version | awk '{print $2}') --tls, curl $(curl --version | awk 'NR == 1 {print $2}') --ssl-reqd," \
    "lftp $(lftp --version | awk 'NR == 1 {print $4}') with ftp:ssl-force."
  echo "File: $size_mib MiB; $rounds rounds; medians of wall time and CPU time (user + system), largest peak RSS."
}

print_table() {
  awk -F '\t' -v mib="$size_mib" '
    function sortValues(values, n,    i, j, v) {
      for (i = 2; i <= n; i++) {
        v = values[i]
        for (j = i - 1; j >= 1 && values[j] > v; j--) values[j + 1] = values[j]
        values[j + 1] = v
      }
    }
    function median(values, n,    half) {
      sortValues(values, n)
      half = int((n + 1) / 2)
      return (n % 2) ? values[half] : (values[half] + values[half + 1]) / 2
    }
    {
      key = $1 SUBSEP $2
      n[key]++
      wall[key, n[key]] = $4
      cpu[key, n[key]] = $5
      if ($6 > rss[key]) rss[key] = $6
      if (!(key in seen)) { seen[key] = 1; order[++keys] = key }
    }
    END {
      gib = mib / 1024
      for (k = 1; k <= keys; k++) {
        key = order[k]
        count = n[key]
        for (i = 1; i <= count; i++) { w[i] = wall[key, i]; c[i] = cpu[key, i] }
        medianWall[key] = median(w, count)
        medianCpu[key] = median(c, count)
        delete w; delete c
      }
      print "| scenario | client | median s | MiB/s | speed vs curl | CPU s per GiB | CPU vs curl | peak RSS MiB |"
      print "|---|---|---:|---:|---:|---:|---:|---:|"
      for (k = 1; k <= keys; k++) {
        key = order[k]
        split(key, part, SUBSEP)
        curlKey = part[1] SUBSEP "curl"
        haveCurl = (curlKey in medianWall)
        printf "| %s | %s | %.3f | %.0f | %s | %.3f | %s | %.1f |\n", part[1], part[2], medianWall[key],
               mib / medianWall[key], haveCurl ? sprintf("%.2f", medianWall[curlKey] / medianWall[key]) : "",
               medianCpu[key] / gib, haveCurl ? sprintf("%.2f", medianCpu[key] / medianCpu[curlKey]) : "",
               rss[key] / 1024
        if (part[2] == "quorvel-ftp" && haveCurl) {
          scenarios++
          if (medianWall[key] <= medianWall[curlKey]) asFast++
          if (medianCpu[key] <= medianCpu[curlKey]) asFrugal++
        }
      }
      printf "\nquorvel-ftp against the aims: as fast as curl or faster in %d of %d scenarios, CPU time at most " \
             "curl'"'"'s in %d of %d.\n", asFast, scenarios, asFrugal, scenarios
    }' "$work/results.tsv"
  if [[ -s $work/failures.tsv ]]; then
    echo
    echo "Failed runs (left out of the table):"
    sort "$work/failures.tsv" | uniq -c | awk '{print "- " $2 " " $3 ": " $1 " of '"$rounds"'"}'
  fi
}

main() {
  check_prerequisites
  trap clean_up EXIT
  prepare_user
  prepare_files
  prepare_certificates
  start_server
  write_client_credentials
  run_all
  echo
  describe_machine
  echo
  print_table
}

main "$@"
