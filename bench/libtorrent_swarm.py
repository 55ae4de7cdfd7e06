#!/usr/bin/python3
"""libtorrent's download of one file on loopback: the peer download benchmark's reference.

One seeding session and N downloading sessions, each on its own address
(--first-ip, then the next ones), joined by connect_peer only: no tracker, DHT,
local discovery, UPnP or NAT-PMP. Each downloader connects to the seed and to
every other downloader, so in a swarm they trade pieces among themselves.
--transport allows only TCP or only uTP. Everything is written under --work.

Run by Debian's own python3 (/usr/bin/python3), which has python3-libtorrent.
Prints "key=value" lines and "result=ok" when every downloaded file equals
the original (cmp); any failure prints "result=error: why" and exits 1.
Rates are bytes per second: steady between 10% and 90% of the file, whole
from the downloaders' start to the last piece checked.
"""

import argparse
import ipaddress
import os
import re
import subprocess
import sys
import time

import libtorrent as lt

PIECE = 256 * 1024


def fail(why):
    print("result=error: " + why, flush=True)
    sys.exit(1)


def session_for(ip, port, transport):
    utp = transport == "utp"
    settings = {
        "listen_interfaces": "%s:%d" % (ip, port),
        # Outgoing connections leave from the session's own address too, so
        # each peer is seen at its own address.
        "outgoing_interfaces": ip,
        "enable_dht": False,
        "enable_lsd": False,
        "enable_upnp": False,
        "enable_natpmp": False,
        "enable_outgoing_utp": utp,
        "enable_incoming_utp": utp,
        "enable_outgoing_tcp": not utp,
        "enable_incoming_tcp": not utp,
        "alert_mask": lt.alert.category_t.error_notification,
    }
    if utp:
        # 4 MiB, as for the node's own UDP listener: with the kernel's default
        # receive buffer, a loaded machine drops datagrams and uTP backs off to a
        # few MB/s. TCP keeps the kernel's own buffer tuning.
        settings["recv_socket_buffer_size"] = 4 << 20
        settings["send_socket_buffer_size"] = 4 << 20
    return lt.session(settings)


def add(s, info, save_path):
    p = lt.add_torrent_params()
    p.ti = info
    p.save_path = save_path
    p.flags &= ~(lt.torrent_flags.paused | lt.torrent_flags.auto_managed)
    return s.add_torrent(p)


def crossing(samples, goal):
    """The time the byte count first reached goal, between samples."""
    prev_t, prev_b = None, 0
    for t, b in samples:
        if b >= goal:
            if prev_t is None or b == prev_b:
                return t
            return prev_t + (t - prev_t) * (goal - prev_b) / (b - prev_b)
        prev_t, prev_b = t, b
    return None


def tcp_bytes_between(addresses, seen):
    """Adds to seen each TCP connection end whose both addresses are among
    addresses, with the bytes it received so far (ss). A connection that has
    closed keeps its last count, so the sum of seen is every byte that
    crossed TCP between them (up to the last look)."""
    try:
        out = subprocess.run(["/usr/bin/ss", "-tinH"], capture_output=True, text=True, timeout=10).stdout
    except (OSError, subprocess.SubprocessError):
        return
    key = None
    for line in out.splitlines():
        if "ESTAB" in line or "CLOSE" in line:
            ends = [f for f in line.split() if ":" in f][-2:]
            # A listening session's end shows as "ip%lo:port" (bound to the device).
            hosts = [e.rsplit(":", 1)[0].split("%")[0] for e in ends]
            key = tuple(ends) if len(ends) == 2 and hosts[0] in addresses and hosts[1] in addresses else None
            continue
        m = re.search(r"bytes_received:(\d+)", line)
        if key and m:
            seen[key] = max(seen.get(key, 0), int(m.group(1)))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--file", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--peers", type=int, default=1)
    ap.add_argument("--transport", choices=["tcp", "utp"], default="tcp")
    ap.add_argument("--first-ip", default="127.0.65.200")
    ap.add_argument("--port", type=int, default=26600)
    ap.add_argument("--timeout", type=float, default=600)
    a = ap.parse_args()

    size = os.path.getsize(a.file)
    first = ipaddress.IPv4Address(a.first_ip)
    ips = [str(first + i) for i in range(a.peers + 1)]
    os.makedirs(a.work, exist_ok=True)

    fs = lt.file_storage()
    lt.add_files(fs, a.file)
    ct = lt.create_torrent(fs, PIECE, flags=lt.create_torrent.v1_only)
    lt.set_piece_hashes(ct, os.path.dirname(os.path.abspath(a.file)))
    info = lt.torrent_info(ct.generate())
    name = os.path.basename(a.file)

    sessions = [session_for(ip, a.port, a.transport) for ip in ips]
    seed = add(sessions[0], info, os.path.dirname(os.path.abspath(a.file)))
    until = time.monotonic() + 60
    while not seed.status().is_seeding:
        if time.monotonic() > until:
            fail("the seed did not check its file: %s" % seed.status().state)
        time.sleep(0.01)
    for s in sessions:
        if not s.is_listening():
            fail("a session does not listen")

    start = time.monotonic()
    handles = []
    for i in range(1, len(ips)):
        h = add(sessions[i], info, os.path.join(a.work, "d%d" % i))
        handles.append(h)
    for i, h in enumerate(handles, 1):
        for j in range(len(ips)):
            if j != i:
                h.connect_peer((ips[j], a.port))

    samples = [[] for _ in handles]
    total = []
    finished = [None] * len(handles)
    tcp_seen = {}
    next_look = start
    deadline = start + a.timeout
    while None in finished:
        now = time.monotonic()
        if now > deadline:
            fail("time-out: %d of %d downloaders finished" % (len(handles) - finished.count(None), len(handles)))
        done = 0
        for k, h in enumerate(handles):
            st = h.status()
            samples[k].append((now, st.total_wanted_done))
            done += st.total_wanted_done
            if finished[k] is None and st.is_seeding:
                finished[k] = now
        total.append((now, done))
        if now >= next_look:
            tcp_bytes_between(set(ips), tcp_seen)
            next_look = now + 0.05
        time.sleep(0.002)

    seed_upload = seed.status().total_payload_upload
    # Over TCP nearly every byte crosses a TCP connection of the sessions; over uTP none does.
    share = sum(tcp_seen.values()) / float(size * len(handles))
    if (a.transport == "tcp") != (share > 0.5):
        fail("the data did not go over %s: TCP share %.4f" % (a.transport, share))
    for k in range(len(handles)):
        got = os.path.join(a.work, "d%d" % (k + 1), name)
        if subprocess.run(["/usr/bin/cmp", "-s", got, a.file]).returncode != 0:
            fail("downloader %d's file differs from the original" % (k + 1))

    def steady(series, whole):
        t10, t90 = crossing(series, 0.1 * whole), crossing(series, 0.9 * whole)
        return 0.8 * whole / (t90 - t10) if t10 is not None and t90 is not None and t90 > t10 else -1

    for k in range(len(handles)):
        print("peer%d_steady_Bps=%.0f" % (k + 1, steady(samples[k], size)))
        print("peer%d_whole_Bps=%.0f" % (k + 1, size / (finished[k] - start)))
    last = max(finished) - start
    print("bytes=%d" % size)
    print("peers=%d" % len(handles))
    print("last_s=%.3f" % last)
    print("steady_Bps=%.0f" % steady(total, size * len(handles)))
    print("whole_Bps=%.0f" % (size * len(handles) / last))
    print("seed_upload_bytes=%d" % seed_upload)
    print("tcp_share=%.4f" % share)
    print("result=ok", flush=True)


if __name__ == "__main__":
    main()
