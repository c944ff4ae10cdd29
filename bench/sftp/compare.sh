#!/usr/bin/env bash
# Side-by-side comparison of quorvel-ftp --sftp with OpenSSH's sftp and curl's SFTP on one OpenSSH sshd
# on loopback, in one run: download to a file and upload, both from and to tmpfs. Every client logs in
# with the same ed25519 key, checks the server's host key and uses its own default cipher and request
# pipeline. The clients take turns (the order rotates every round). Prints medians, the spread (fastest
# and slowest run), the speed relative to sftp and to curl, CPU time and peak memory as a Markdown table.
#
# Run as root (sshd needs a system user to log in as):
#   bench/sftp/compare.sh
# Knobs (environment):
#   QUORVEL_FTP          the quorvel-ftp binary (default: the newest build*/app/quorvel-ftp of the repository)
#   BENCH_SIZE_MIB       size of the transferred file in MiB (default 1024)
#   BENCH_ROUNDS         repetitions of every measurement (default 5)
#   BENCH_KEEP=1         keep the work directory (under /dev/shm) for a look afterwards
# A quick run: BENCH_SIZE_MIB=64 BENCH_ROUNDS=3 bench/sftp/compare.sh
set -euo pipefail
# shellcheck source=bench/compare-common.sh
source "$(dirname "${BASH_SOURCE[0]}")/../compare-common.sh"

size_mib=${BENCH_SIZE_MIB:-1024}
rounds=${BENCH_ROUNDS:-5}
bench_user=quorvelbench
clients=(quorvel-ftp sftp curl)
scenarios=(get-file put)

takes_part() { true; }

check_prerequisites() {
  [[ $(id -u) -eq 0 ]] || die "run as root: sshd needs a system user"
  local tool
  for tool in /usr/sbin/sshd ssh-keygen sftp curl /usr/bin/time useradd chpasswd timeout; do
    command -v "$tool" >/dev/null || die "$tool is missing (scripts/install-deps.sh installs it)"
  done
  curl -V | grep -q '^Protocols:.* sftp' || die "this curl was built without SFTP"
  quorvel_ftp=$(newest_build QUORVEL_FTP app/quorvel-ftp)
  [[ -x $quorvel_ftp ]] || die "$quorvel_ftp is not an executable"
}

prepare_files() {
  make_work_dir quorvel-sftp-bench
  echo "compare.sh: writing a ${size_mib} MiB file to $work" >&2
  write_big_file
  cp "$root/big.bin" "$work/upload.bin"
  chown -R "$bench_user" "$root"
  ssh-keygen -q -t ed25519 -N '' -f "$work/host_ed25519"
  ssh-keygen -q -t ed25519 -N '' -f "$work/client/id_ed25519"
  cp "$work/client/id_ed25519.pub" "$work/authorized_keys"
  chmod 644 "$work/authorized_keys"
  mkdir -p /run/sshd
  # No client reads the machine's own known_hosts, agent or ssh configuration.
  export HOME=$work/client
  unset SSH_AUTH_SOCK QUORVEL_PASSWORD
}

write_sshd_config() {
  cat >"$work/sshd_config" <<CONFIG
Port $port
ListenAddress 127.0.0.1
HostKey $work/host_ed25519
PidFile $work/sshd.pid
AuthorizedKeysFile $work/authorized_keys
UsePAM no
StrictModes no
PasswordAuthentication no
KbdInteractiveAuthentication no
PubkeyAuthentication yes
PermitRootLogin no
AllowUsers $bench_user
X11Forwarding no
AllowTcpForwarding no
Subsystem sftp internal-sftp -d $root
ForceCommand internal-sftp -d $root
CONFIG
  chmod 600 "$work/sshd_config"
}

server_greets() {
  timeout 2 bash -c "exec 3<>/dev/tcp/127.0.0.1/$port && head -c 7 <&3" 2>/dev/null | grep -q SSH-2.0
}

launch_sshd() {
  write_sshd_config
  /usr/sbin/sshd -D -e -f "$work/sshd_config" 2>"$work/server.log" &
  server_pid=$!
}

start_sshd() {
  start_on_a_free_port sshd launch_sshd
}

# The host key as each client wants it: a known_hosts line, and its SHA-256 fingerprint.
write_host_key_checks() {
  read -r key_type key_blob _ <"$work/host_ed25519.pub"
  echo "[127.0.0.1]:$port $key_type $key_blob" >"$work/client/known_hosts"
  fingerprint=$(ssh-keygen -l -E sha256 -f "$work/host_ed25519.pub" | awk '{print $2}')
}

check_result() {
  local client=$1 scenario=$2
  local expected=$((size_mib * 1024 * 1024))
  case $scenario in
    get-file) [[ $(stat -c %s "$work/download/$client.bin") -eq $expected ]] ;;
    put) [[ $(stat -c %s "$root/up-$client.bin") -eq $expected ]] ;;
  esac
}

# Fills the array cmd with the command line of a client for a scenario.
command_for() {
  local client=$1 scenario=$2
  local key=$work/client/id_ed25519 target=$work/download/$client.bin
  case $client in
    quorvel-ftp)
      local base=("$quorvel_ftp" --sftp -u "$bench_user" --identity "$key" --pin "$fingerprint" --no-progress
        "127.0.0.1:$port")
      case $scenario in
        get-file) cmd=("${base[@]}" get --force big.bin "$target") ;;
        put) cmd=("${base[@]}" put "$work/upload.bin" "up-$client.bin") ;;
      esac
      ;;
    sftp)
      local batch=$work/client/sftp-batch
      case $scenario in
        get-file) echo "get big.bin $target" >"$batch" ;;
        put) echo "put $work/upload.bin up-$client.bin" >"$batch" ;;
      esac
      cmd=(sftp -q -F /dev/null -b "$batch" -P "$port" -i "$key" -o BatchMode=yes -o IdentitiesOnly=yes
        -o StrictHostKeyChecking=yes -o "UserKnownHostsFile=$work/client/known_hosts" "$bench_user@127.0.0.1")
      ;;
    curl)
      # curl wants the fingerprint's base64 alone.
      local base=(curl --silent --show-error -u "$bench_user:" --key "$key" --pubkey "$key.pub"
        --hostpubsha256 "${fingerprint#SHA256:}")
      case $scenario in
        get-file) cmd=("${base[@]}" -o "$target" "sftp://127.0.0.1:$port$root/big.bin") ;;
        put) cmd=("${base[@]}" -T "$work/upload.bin" "sftp://127.0.0.1:$port$root/up-$client.bin") ;;
      esac
      ;;
  esac
}

describe_machine() {
  echo "$(describe_host)."
  echo "Server: OpenSSH sshd $(dpkg-query -W -f='${Version}' openssh-server 2>/dev/null || echo '?') on 127.0.0.1" \
    "(internal-sftp), files on tmpfs. Clients: quorvel-ftp $(quorvel_ftp_version)," \
    "sftp $(dpkg-query -W -f='${Version}' openssh-client 2>/dev/null || echo '?'), curl $(curl_version)" \
    "(libssh2 $(curl -V | sed -n 's/.*libssh2\/\([^ ]*\).*/\1/p'))."
  echo "File: $size_mib MiB; $rounds rounds; medians of wall time and CPU time (user + system), fastest and" \
    "slowest run, largest peak RSS."
}

print_table() {
  summarise_results '
    function smallest(column, key,    i, low) {
      low = cell[key, 1, column] + 0
      for (i = 2; i <= n[key]; i++) if (cell[key, i, column] + 0 < low) low = cell[key, i, column] + 0
      return low
    }
    END {
      print "| scenario | client | median s | MiB/s | MiB/s range | vs sftp | vs curl | CPU s | peak RSS MiB |"
      print "|---|---|---:|---:|---:|---:|---:|---:|---:|"
      for (k = 1; k <= keys; k++) {
        key = order[k]
        split(key, part, SUBSEP)
        wall = median(4, key)
        printf "| %s | %s | %.3f | %.0f | %.0f to %.0f | %.2f | %.2f | %.3f | %.1f |\n", part[1], part[2], wall,
               mib / wall, mib / largest(4, key), mib / smallest(4, key),
               median(4, part[1] SUBSEP "sftp") / wall, median(4, part[1] SUBSEP "curl") / wall,
               median(5, key), largest(6, key) / 1024
      }
    }' -v mib="$size_mib"
}

main() {
  check_prerequisites
  trap clean_up EXIT
  prepare_user "Quorvel SFTP benchmark user"
  prepare_files
  start_sshd
  write_host_key_checks
  run_all measure
  echo
  describe_machine
  echo
  print_table
}

main "$@"
