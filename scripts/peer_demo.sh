#!/usr/bin/env bash
# A package downloaded whole from a peer on loopback: starts an RS+RDC
# (127.0.63.100), seed A (127.0.63.101) and downloader B (127.0.63.102) as
# three zvcore hosts, each in a working folder of its own. A makes the seed of
# a 200 MB random file (uuid from its digest) and serves it; B is given a copy
# of the seed file and no address of A, adds the source and downloads it.
# Then the script itself compares B's copy with A's file (cmp, sha1sum) and
# prints the time and the rate. Every host it started is stopped and every
# folder it made is removed on every exit.
# Usage: peer_demo.sh PATH-OF-ZVCORE
# Exit status: 0 when B's copy is A's file, 1 when a step or a check fails or
# B has not finished within 10 minutes.
set -euo pipefail
zvcore=$(realpath "${1:?usage: $0 PATH-OF-ZVCORE}")
size_mb=200
limit=600
rs_ip=127.0.63.100
a_ip=127.0.63.101
b_ip=127.0.63.102
rs_port=63100
server="$rs_ip:$rs_port:$rs_port"
name=demo.bin
data=${XDG_DATA_HOME:-$HOME/.local/share}
mkdir -p "$data"
base=$(mktemp -d "$data/zvcore-peer-demo.XXXXXX")
pids=()

# Closes the consoles (the end of input stops a host), waits a while, then
# ends what is left by its process id, and removes the folders.
stop_all() {
  local status=$? pid i
  trap - EXIT INT TERM
  for fd in 7 8 9; do eval "exec $fd>&-" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do
    for ((i = 0; i < 200; i++)); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
      kill -TERM "$pid" 2>/dev/null || true
      sleep 2
      kill -KILL "$pid" 2>/dev/null || true
    fi
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$base"
  exit "$status"
}
trap stop_all EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

fail() {
  echo "peer demo: $*" >&2
  local who
  for who in rs a b; do
    [ -f "$base/$who/out.txt" ] || continue
    echo "--- last lines of $who's output:" >&2
    tail -n 15 "$base/$who/out.txt" >&2
  done
  exit 1
}

# node NAME IP EXTRA-INI: the working folder and "config/config.ini".
node() {
  local dir="$base/$1" port=${2##*.}
  port=$((63000 + port))
  mkdir -p "$dir/config" "$dir/share"
  {
    echo '[Network]'
    echo "\"LOCALIP\"=\"$2\""
    printf '"TCPPORT"=dword:%08x\n' "$port"
    printf '"UDPPORT"=dword:%08x\n' "$port"
    echo "\"SERVER\"=\"$server\""
    if [ -n "$3" ]; then printf '%b\n' "$3"; fi
  } >"$dir/config/config.ini"
}

# start NAME FD ARGS...: a host whose console reads the fifo held on FD, its
# keys and crash dumps in its own folder.
start() {
  local who=$1 fd=$2 dir="$base/$1"
  shift 2
  mkfifo "$dir/console"
  ZV_KEY_DIR="$dir/keys" ZV_DUMP_DIR="$dir" \
    "$zvcore" --workdir "$dir" "$@" <"$dir/console" >"$dir/out.txt" 2>&1 &
  pids+=($!)
  eval "exec $fd>\"$dir/console\""
}

# waitfor FILE TEXT SECONDS [PID]: TEXT (a fixed string) shows in FILE; false
# after SECONDS or as soon as the host PID has ended.
waitfor() {
  local i
  for ((i = 0; i < $3 * 10; i++)); do
    grep -qF -- "$2" "$1" 2>/dev/null && return 0
    if [ -n "${4:-}" ] && ! kill -0 "$4" 2>/dev/null; then
      grep -qF -- "$2" "$1" 2>/dev/null && return 0
      return 1
    fi
    sleep 0.1
  done
  return 1
}

node rs "$rs_ip" '"ISROOT"=dword:00000001\n"ISROOTDOMAIN"=dword:00000001\n[Switch]\n"MODEOFSOURCE"=dword:00000002'
node a "$a_ip" ''
node b "$b_ip" ''

echo "making a $size_mb MB random file and its seed in $base/a"
head -c "$((size_mb * 1024 * 1024))" /dev/urandom >"$base/a/share/$name"
made=$(cd "$base" && ZV_KEY_DIR="$base/a/keys" ZV_DUMP_DIR="$base/a" \
  "$zvcore" --workdir a --ip "$a_ip" --make-seed "a/share/$name" 2>&1) || fail "make-seed failed: $made"
seed=$(sed -n 's/^seed: //p' <<<"$made")
uuid=$(sed -n 's/^uuid: //p' <<<"$made")
[[ -n $seed && -n $uuid && -f $seed ]] || fail "make-seed printed no seed: $made"
echo "seed of $name: uuid $uuid"
mkdir -p "$base/b/given"
cp "$seed" "$base/b/given/"
given="$base/b/given/$(basename "$seed")"

start rs 7 --rs "$server"
waitfor "$base/rs/out.txt" "Q: Quit" 30 "${pids[0]}" || fail "the RS+RDC did not start"
echo "RS+RDC: $server"
start a 8 --fine --rs "$server" --serve "$uuid"
waitfor "$base/a/out.txt" "$uuid loaded as integrated src" 120 "${pids[1]}" || fail "A did not take its seed in"
waitfor "$base/a/out.txt" "serve $uuid: " 60 "${pids[1]}" || fail "A did not start serving"
grep -qF "serve $uuid: 0/0" "$base/a/out.txt" || fail "A refused to serve"
echo "A ($a_ip): $(grep -F "serve $uuid: " "$base/a/out.txt" | head -1)"

began=$(date +%s.%N)
start b 9 --fine --rs "$server" --add-source "$given" --download "$uuid"
waitfor "$base/b/out.txt" "download $uuid: " 60 "${pids[2]}" || fail "B did not start the download"
grep -qF "download $uuid: started" "$base/b/out.txt" || fail "B refused the download"
echo "B ($b_ip): downloading $uuid, at most $limit s"
# The task's line at 3280, or the end of the task after its failed checks.
done_line="${uuid:0:5}... $name state:2/3280"
for ((i = 0; ; i++)); do
  grep -qF -- "$done_line" "$base/b/out.txt" && break
  grep -qF -- "$uuid download failed its content check" "$base/b/out.txt" &&
    fail "B's copy failed its content check"
  kill -0 "${pids[2]}" 2>/dev/null || fail "B ended before its download finished"
  ((i < limit * 10)) || fail "B has not finished within $limit s"
  sleep 0.1
done
ended=$(date +%s.%N)
grep -qF "***download OK***" "$base/b/out.txt" || fail "B's task did not say download OK"

grep -qF "******$uuid download verified" "$base/b/out.txt" || fail "B did not report its copy verified"
grep -qF "$uuid added as dynamic seed" "$base/b/out.txt" || fail "B did not add its copy as a dynamic seed"
copy="$base/b/share/$uuid/$name"
[ -f "$copy" ] || fail "B's copy is not at $copy"
cmp "$base/a/share/$name" "$copy" || fail "B's copy differs from A's file"
a_sum=$(sha1sum <"$base/a/share/$name")
b_sum=$(sha1sum <"$copy")
[ "$a_sum" = "$b_sum" ] || fail "sha1sum of B's copy is not A's"
echo "B: download OK, verified, added as dynamic seed"
echo "cmp: equal; sha1sum ${b_sum%% *} (both)"
awk -v s="$began" -v e="$ended" -v mb="$size_mb" \
  'BEGIN { t = e - s; printf "elapsed %.1f s, rate %.1f MB/s\n", t, (t > 0 ? mb / t : 0) }'
