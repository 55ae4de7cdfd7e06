# Sourced by test.sh and bench.sh: they re-run themselves in a network
# namespace with only loopback, so nothing they start reaches another host.

# Inside the namespace: brings loopback up and refuses to go on anywhere else,
# e.g. when the flag is given by hand. $1 names the script, $2 its flag.
claim_loopback_namespace() {
  ip link set lo up
  if [ -n "$(ip -o addr show | awk '$2 != "lo"')" ]; then
    echo "$1: $2 given outside a loopback-only namespace" >&2
    exit 1
  fi
}

# True where a new network namespace can be made (root and unshare).
can_unshare_net() {
  command -v unshare >/dev/null 2>&1 && unshare --net true 2>/dev/null
}
