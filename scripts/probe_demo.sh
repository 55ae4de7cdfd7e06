#!/usr/bin/env bash
# Firewall and NAT probing on loopback: starts an RS (127.0.24.1) and two
# peers (127.0.24.2, 127.0.24.3) as zvnode hosts, each in a working
# directory of its own, prints each peer's firewall byte and NAT type as soon
# as the peer has saved them, and stops the three hosts again.
# Usage: probe_demo.sh PATH-OF-ZVNODE
set -euo pipefail
zvnode=${1:?usage: $0 PATH-OF-ZVNODE}
tcp=16661
udp=16660
server="127.0.24.1:$tcp:$udp"
data=${XDG_DATA_HOME:-$HOME/.local/share}
mkdir -p "$data"
base=$(mktemp -d "$data/zvnode-probe-demo.XXXXXX")
pids=()

stop_all() {
  for fd in 7 8 9; do eval "exec $fd>&-" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap stop_all EXIT

# start NAME IP FD EXTRA-INI: a host whose console reads the fifo held on FD.
start() {
  local dir="$base/$1"
  mkdir -p "$dir/config"
  {
    echo '[Network]'
    echo "\"LOCALIP\"=\"$2\""
    printf '"TCPPORT"=dword:%08x\n' "$tcp"
    printf '"UDPPORT"=dword:%08x\n' "$udp"
    echo "\"SERVER\"=\"$server\""
    if [ -n "$4" ]; then echo "$4"; fi
  } >"$dir/config/config.ini"
  mkfifo "$dir/console"
  "$zvnode" --workdir "$dir" <"$dir/console" >"$dir/out.txt" 2>&1 &
  pids+=($!)
  eval "exec $3>\"$dir/console\""
}

# waitfor FILE TEXT SECONDS
waitfor() {
  local i
  for ((i = 0; i < $3 * 10; i++)); do
    grep -q "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

start rs 127.0.24.1 7 '"ISROOT"=dword:00000001'
if ! waitfor "$base/rs/out.txt" '^node ' 20; then
  echo "the RS did not start; see $base/rs" >&2
  exit 1
fi
echo "RS: $(grep '^node ' "$base/rs/out.txt")"
start peer1 127.0.24.2 8 ''
start peer2 127.0.24.3 9 ''

for peer in peer1:127.0.24.2 peer2:127.0.24.3; do
  name=${peer%%:*}
  ip=${peer#*:}
  IFS=. read -r a b c d <<<"$ip"
  key=$(((a << 24) + (b << 16) + (c << 8) + d))
  if waitfor "$base/$name/config/Preferences" "$key-" 30; then
    record=$(grep -o "$key-[0-9]*,[0-9]*" "$base/$name/config/Preferences" | head -1)
    firewall=${record#*-}
    firewall=${firewall%,*}
    nat=${record##*,}
    printf '%s (%s): firewall byte %d (TCP %d, UDP %d), NAT type %d\n' "$name" "$ip" "$firewall" \
      $((firewall & 15)) $((firewall >> 4)) "$nat"
  else
    echo "$name ($ip): nothing known after 30 s; see $base/$name" >&2
  fi
done

for dir in "$base"/peer1 "$base"/peer2; do
  grep -h "Setting UDP firewall" "$dir"/log/* 2>/dev/null | head -1 | sed "s|^|$(basename "$dir"): |" || true
done
for fd in 9 8 7; do echo Q >&"$fd" || true; done
stop_all
trap - EXIT
echo "stopped; working directories under $base"
