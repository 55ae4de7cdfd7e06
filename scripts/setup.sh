#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12; does nothing when all is there.
set -euo pipefail

packages=(build-essential cmake ninja-build pkg-config libace-dev zlib1g-dev libssl-dev openssl
          googletest libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
          python3 iproute2 unzip nftables vde-switch vde-wirefilter
          # HTTP proxies the proxy tunnel tests start on their own, with their own configuration.
          squid tinyproxy
          # The one web server of tests and benchmarks, started with its own
          # configuration (tests/common/Nginx.h): the web-server client's test
          # reads from it, and curl fetching from it is the download benchmark's reference.
          nginx curl
          # libtorrent through its Python binding, run by Debian's python3: the peer
          # download benchmark's swarm reference, sessions on their own loopback addresses.
          python3-libtorrent
          # The NAT lab: address translation between network namespaces, and a
          # STUN server and client run beside the probing's verdict.
          nftables stun-client stun-server
          # flock(1), a third holder of the seed locks.
          util-linux
          # The media fixtures' maker, and ffprobe, the media tests' oracle.
          ffmpeg)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
# The proxies, nginx and the STUN server are only started by the tests, on their own
# addresses with their own configuration: keep the packages from starting
# system services (a system squid would listen on every address and resolve names).
policy=/usr/sbin/policy-rc.d
own_policy=""
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$policy" >/dev/null
  $SUDO chmod 755 "$policy"
  own_policy=1
fi
status=0
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" || status=$?
[ -z "$own_policy" ] || $SUDO rm -f "$policy"
exit $status
