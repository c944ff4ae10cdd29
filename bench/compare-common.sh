# shellcheck shell=bash
# What the comparison scripts bench/*/compare.sh share: a vsftpd of their own on loopback with a system
# user and the files on tmpfs, the clients in turns under time(1), and medians for Markdown tables.
# Sourced, not run. The script that sources it sets, before it calls these functions:
#   bench_user           the system user the clients log in as
#   size_mib, rounds     the size of the large file in MiB and the repetitions of every measurement
#   list_entries         the entries of the listed directory, if it lists one
#   clients, scenarios   who takes turns in what; takes_part CLIENT SCENARIO says who sits one out
# and, for the command-line clients quorvel-ftp, curl and lftp (command_for and measure):
#   quorvel_ftp          the quorvel-ftp binary
#   quorvel_ftp_options, curl_options, lftp_settings   what each of them is told beyond the log-in
#   check_result CLIENT SCENARIO OUTPUT                 whether a run left behind what it should
#   skip_failed_runs=1   to leave a failed run out of the table (failures.tsv) instead of stopping
# A TLS server is asked for by vsftpd_tls_config, the lines that replace ssl_enable=NO.
# BENCH_USER in the environment replaces bench_user: every run sets a fresh password for its user, so
# two runs at once on one machine need users of their own, or the later one locks the earlier one out.
# Those variables are assigned there, not here:
# shellcheck disable=SC2154

# Decimal points as awk and time(1) write them, whatever the user's locale.
export LC_ALL=C

run_limit_s=300
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

die() {
  echo "compare.sh: $*" >&2
  exit 1
}

# Whether the build directory DIR was configured with the sanitizers or for fuzzing: its programs run
# several times slower and hold tens of MiB of shadow memory, so their figures say nothing about speed.
instrumented_build() {
  local dir=$1
  grep -Eqx 'QUORVEL_(SANITIZE|FUZZ):BOOL=(ON|TRUE|1)' "$dir/CMakeCache.txt" 2>/dev/null
}

# The program named by the environment variable VARIABLE, or else the most recently built
# build*/PATH of the repository that is not instrumented, so that neither a stale build directory nor
# a sanitizer build is measured by mistake.
newest_build() {
  local variable=$1 path=$2
  if [[ -n ${!variable:-} ]]; then
    echo "${!variable}"
    return
  fi
  local candidate newest=
  for candidate in "$repo"/build*/"$path"; do
    instrumented_build "${candidate%/"$path"}" && continue
    if [[ -x $candidate && (-z $newest || $candidate -nt $newest) ]]; then
      newest=$candidate
    fi
  done
  [[ -n $newest ]] || die "no ${path##*/} built under $repo; build it or set $variable"
  echo "$newest"
}

# Root, vsftpd, the clients given and the tools of the run itself, and a user that may log in.
check_server_prerequisites() {
  bench_user=${BENCH_USER:-$bench_user}
  [[ $(id -u) -eq 0 ]] || die "run as root: vsftpd needs a system user and a chroot"
  local tool
  for tool in /usr/sbin/vsftpd "$@" /usr/bin/time useradd chpasswd timeout; do
    command -v "$tool" >/dev/null || die "$tool is missing (scripts/install-deps.sh installs it)"
  done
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

# The user, created with COMMENT if it is new, and a fresh password for this run.
prepare_user() {
  local comment=$1
  if ! id "$bench_user" >/dev/null 2>&1; then
    useradd --system --no-create-home --home-dir / --shell "$(listed_shell)" --comment "$comment" "$bench_user"
  fi
  password=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
  # Through standard input: a password never stands on a command line.
  printf '%s:%s\n' "$bench_user" "$password" | chpasswd
}

# The work directory /dev/shm/PREFIX-*: the server's root, the empty directory vsftpd's chroot wants,
# the clients' directories and any further SUBDIR given relative to it.
make_work_dir() {
  local prefix=$1
  shift
  work=$(mktemp -d "/dev/shm/$prefix-XXXXXX")
  chmod 755 "$work"
  root=$work/home
  mkdir -p "$root" "$work/empty" "$work/download" "$work/client" "${@/#/$work/}"
}

write_big_file() {
  head -c $((size_mib * 1024 * 1024)) /dev/urandom >"$root/big.bin"
}

make_listing_dir() {
  mkdir -p "$root/many"
  (cd "$root/many" && seq -f "entry-%07.0f.dat" 1 "$list_entries" | xargs touch)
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
${vsftpd_tls_config:-ssl_enable=NO}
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

# Starts a server on one of a few random ports, in case one is taken, and waits until it greets:
# launch starts it in the background on $port and sets server_pid; name is for the failure.
start_on_a_free_port() {
  local name=$1 launch=$2 attempt wait
  for ((attempt = 0; attempt < 5; attempt++)); do
    port=$((20000 + RANDOM % 30000))
    "$launch"
    for ((wait = 0; wait < 50; wait++)); do
      if server_greets; then
        return
      fi
      kill -0 "$server_pid" 2>/dev/null || break
      sleep 0.1
    done
    stop_server
  done
  die "$name did not start: $(cat "$work/server.log")"
}

launch_vsftpd() {
  write_vsftpd_config
  # vsftpd reports start-up errors on descriptor 0.
  /usr/sbin/vsftpd "$work/vsftpd.conf" 0<>"$work/server.log" 1>&0 2>&0 &
  server_pid=$!
}

start_server() {
  start_on_a_free_port vsftpd launch_vsftpd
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
  # The client under test reads it from its environment, which only its own user can see.
  export QUORVEL_PASSWORD=$password
  printf 'machine 127.0.0.1 login %s password %s\n' "$bench_user" "$password" >"$work/client/netrc"
  chmod 600 "$work/client/netrc"
}

# The lftp script of one measurement; lftp reads it with -f, so the password stays in a file.
lftp_script() {
  local passive=$1 action=$2
  local script=$work/client/lftp-script
  {
    echo "set cmd:fail-exit yes"
    echo "set net:max-retries 1"
    echo "set net:timeout 60"
    printf 'set %s\n' "${lftp_settings[@]}"
    echo "set xfer:clobber on"
    echo "set ftp:passive-mode $passive"
    echo "open -u $bench_user,$password ftp://127.0.0.1:$port"
    echo "$action"
  } >"$script"
  chmod 600 "$script"
  echo "$script"
}

# Fills the array cmd with the command line of a command-line client for a scenario KIND-MODE, where
# KIND is get-null, get-file, put or list and MODE pasv or port.
command_for() {
  local client=$1 scenario=$2
  local mode=${scenario##*-} kind=${scenario%-*}
  local url=ftp://127.0.0.1:$port
  local target=/dev/null
  [[ $kind == get-file ]] && target=$work/download/$client.bin
  case $client in
    quorvel-ftp)
      local base=("$quorvel_ftp" -u "$bench_user" --no-progress "${quorvel_ftp_options[@]}")
      [[ $mode == port ]] && base+=(--active)
      base+=("127.0.0.1:$port")
      case $kind in
        get-null | get-file) cmd=("${base[@]}" get --force big.bin "$target") ;;
        put) cmd=("${base[@]}" put "$work/upload.bin" "up-$client.bin") ;;
        list) cmd=("${base[@]}" ls many) ;;
      esac
      ;;
    curl)
      local base=(curl --silent --show-error "${curl_options[@]}" --netrc-file "$work/client/netrc")
      [[ $mode == port ]] && base+=(--ftp-port 127.0.0.1)
      case $kind in
        get-null | get-file) cmd=("${base[@]}" -o "$target" "$url/big.bin") ;;
        put) cmd=("${base[@]}" -T "$work/upload.bin" "$url/up-$client.bin") ;;
        list) cmd=("${base[@]}" "$url/many/") ;;
      esac
      ;;
    lftp)
      local passive=on
      [[ $mode == port ]] && passive=off
      local action
      case $kind in
        get-null | get-file) action="get big.bin -o $target" ;;
        put) action="put $work/upload.bin -o up-$client.bin" ;;
        list) action="ls many" ;;
      esac
      cmd=(lftp -f "$(lftp_script "$passive" "$action")")
      ;;
  esac
}

# Runs the array cmd under the run limit and time(1), which writes CPU and peak memory to client/time.
run_timed() {
  timeout "$run_limit_s" /usr/bin/time -f '%U %S %M' -o "$work/client/time" "${cmd[@]}" \
    >"$work/client/stdout" 2>"$work/client/stderr"
}

# Adds the line of a run timed by run_timed, from the shell's clock at STARTED and ENDED, to
# results.tsv: scenario, client, round, wall seconds, CPU seconds (user + system), peak RSS KiB, and
# any further columns given.
record_run() {
  local scenario=$1 client=$2 round=$3 started=$4 ended=$5
  shift 5
  local user sys rss
  read -r user sys rss <"$work/client/time"
  awk -v scenario="$scenario" -v client="$client" -v round="$round" -v started="$started" -v ended="$ended" \
    -v user="$user" -v sys="$sys" -v rss="$rss" -v more="$*" \
    'BEGIN { printf "%s\t%s\t%s\t%.6f\t%.2f\t%s", scenario, client, round, ended - started, user + sys, rss
             n = split(more, column, " ")
             for (i = 1; i <= n; i++) printf "\t%s", column[i]
             printf "\n" }' >>"$work/results.tsv"
}

clean_transfers() {
  rm -f "$work/download/"*.bin "$root"/up-*.bin
}

# One measurement of a command-line client: wall time from the shell's clock, CPU and peak memory from
# time(1). A run that fails or leaves behind less than it should never counts as a fast transfer.
measure() {
  local client=$1 scenario=$2 round=$3
  clean_transfers
  local cmd
  command_for "$client" "$scenario"
  local started=$EPOCHREALTIME
  local status=0
  run_timed || status=$?
  local ended=$EPOCHREALTIME
  if [[ $status -ne 0 ]] || ! check_result "$client" "$scenario" "$work/client/stdout"; then
    echo "compare.sh: $client $scenario round $round failed (status $status): $(head -c 500 "$work/client/stderr")" >&2
    [[ ${skip_failed_runs:-0} == 1 ]] || exit 1
    printf '%s\t%s\t%s\tfailed\n' "$scenario" "$client" "$round" >>"$work/failures.tsv"
    clean_transfers
    return
  fi
  record_run "$scenario" "$client" "$round" "$started" "$ended"
  clean_transfers
}

# The clients that take part in a scenario, in the order of this round: the order rotates every round,
# so that a machine that slows down during the run slows all of them alike.
clients_of() {
  local scenario=$1 round=$2
  local taking=() client i
  for client in "${clients[@]}"; do
    if takes_part "$client" "$scenario"; then
      taking+=("$client")
    fi
  done
  for ((i = 0; i < ${#taking[@]}; i++)); do
    echo "${taking[$(((i + round) % ${#taking[@]}))]}"
  done
}

# Calls MEASURE CLIENT SCENARIO ROUND for every round, scenario and client.
run_all() {
  local measure=$1
  : >"$work/results.tsv"
  local round scenario client
  for round in $(seq "$rounds"); do
    echo "compare.sh: round $round of $rounds" >&2
    for scenario in "${scenarios[@]}"; do
      for client in $(clients_of "$scenario" "$round"); do
        "$measure" "$client" "$scenario" "$round"
      done
    done
  done
}

# ---- the tables ----

# The machine, without the full stop, so that a script can add to it.
describe_host() {
  local cpu
  cpu=$(lscpu 2>/dev/null | sed -n 's/^Model name: *//p' | head -n 1)
  echo "Machine: ${cpu:-unknown CPU}, $(nproc) CPUs, $(awk '/MemTotal/ {printf "%.0f GiB", $2 / 1048576}' /proc/meminfo) RAM, Linux $(uname -r)"
}

vsftpd_version() { dpkg-query -W -f='${Version}' vsftpd 2>/dev/null || echo '?'; }
curl_version() { curl --version | awk 'NR == 1 {print $2}'; }
lftp_version() { lftp --version | awk 'NR == 1 {print $4}'; }
quorvel_ftp_version() { "$quorvel_ftp" --version | awk '{print $2}'; }

# Runs the awk PROGRAM (an END block, with any awk options after it) over results.tsv, with its lines
# read into cell[scenario SUBSEP client, round, column] for the columns from the wall time on, the count
# of rounds in n[key] and the keys in the order they first came in order[1..keys]; median(column, key)
# largest(column, key) and spread(column, key) ("fastest-slowest", the machine's noise) sum up a column of
# a key over the rounds.
summarise_results() {
  local program=$1
  shift
  awk -F '\t' "$@" '
    function sortValues(values, n,    i, j, v) {
      for (i = 2; i <= n; i++) {
        v = values[i]
        for (j = i - 1; j >= 1 && values[j] > v; j--) values[j + 1] = values[j]
        values[j + 1] = v
      }
    }
    function median(column, key,    i, count, values, half) {
      count = n[key]
      for (i = 1; i <= count; i++) values[i] = cell[key, i, column] + 0
      sortValues(values, count)
      half = int((count + 1) / 2)
      return (count % 2) ? values[half] : (values[half] + values[half + 1]) / 2
    }
    function spread(column, key,    i, low, high, v) {
      low = high = cell[key, 1, column] + 0
      for (i = 2; i <= n[key]; i++) {
        v = cell[key, i, column] + 0
        if (v < low) low = v
        if (v > high) high = v
      }
      return sprintf("%.3f-%.3f", low, high)
    }
    function largest(column, key,    i, top) {
      top = 0
      for (i = 1; i <= n[key]; i++) if (cell[key, i, column] + 0 > top) top = cell[key, i, column] + 0
      return top
    }
    {
      key = $1 SUBSEP $2
      n[key]++
      for (c = 4; c <= NF; c++) cell[key, n[key], c] = $c
      if (!(key in seen)) { seen[key] = 1; order[++keys] = key }
    }'"$program" "$work/results.tsv"
}
