#!/usr/bin/env python3
"""The online soak: two `pelmark` processes play through a relay on loopback
for a long time over a bad network, and must never fall out of step.

    tools/gates/soak_online.py                 30 minutes, 5% loss, a cut every 5 minutes
    tools/gates/soak_online.py --minutes 5     a shorter run

The harness starts `pelmark-relay` with throw-away certificates and, in front
of it, a proxy that loses each datagram with the given probability in either
direction and closes every stream at each cut, so both players drop their
connection and resume. The players run "online-host" and "online-guest" with
the online gate's long diagnosis (at most 15 minutes a match), one match after
another until the time is up. It fails on a desync (the players' state
digests differ, or the relay reports one), a match ended by a link failure,
a gate failure line, a process that does not end cleanly, or a match that
stopped ticking. It prints its figures: matches, minutes, digests compared,
cuts, datagrams lost and each player's reconnects and retransmits.

Not part of the tests: it takes as long as it is told to.
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import netpair

ROOT = Path(__file__).resolve().parents[2]
# The diagnosis runs 185 .. 900 s a match.
MATCH_SHORTEST = 185.0
MATCH_LONGEST = 900.0
# App-clock seconds from start to the match's first tick, generously.
START_ALLOWANCE = 180.0
ERROR_LINE = re.compile(r"NET_TRACE ERROR .*")
FAILED_LINE = re.compile(r"init failed|[A-Z_]+_FAILED\b.*")
METRICS = re.compile(r"NET_TRACE METRICS .*reconnects: (\d+).*checked_tick: (\d+).*udp_received: (\d+), "
                     r"tcp_received: (\d+), retransmits: (\d+)")
TICKS_PER_DIGEST = 60
TICKS_PER_SECOND = 30


def one_match(args, index, seconds, proxy, relay, base_env, folder, next_cut, soak_start):
    """One match of `seconds`; (problems, figures, next cut time)."""
    folder = folder / f"match-{index}"
    env = dict(base_env, PEL_ONLINE_DIAG="1", PEL_ONLINE_DIAG_SECONDS=f"{seconds:g}", PEL_ONLINE_FIND="1",
               PEL_NET_TRACE="1", PEL_ONLINE_SERVER=f"127.0.0.1:{proxy.port}", PEL_ONLINE_TEST_CA=relay.ca,
               PEL_EXIT_AFTER=f"{seconds + START_ALLOWANCE:g}")
    limit = seconds + 2 * START_ALLOWANCE
    processes = []
    problems = []
    for role in ["host", "guest"]:
        if processes and not netpair.wait_for_line(folder / "host" / "log.txt", netpair.HOST_READY["online"],
                                                   processes[0], START_ALLOWANCE):
            problems.append("the host never made its room")
            break
        (folder / role / "settings").mkdir(parents=True)
        run_env = dict(env, PEL_BUSTEST=f"online-{role}", PEL_GATE_DIR=str(folder / role / "frames"),
                       PEL_SETTINGS_DIR=str(folder / role / "settings"))
        with open(folder / role / "log.txt", "wb") as log:
            processes.append(subprocess.Popen([str(args.build / "pelmark")], cwd=folder / role, env=run_env,
                                              stdout=log, stderr=subprocess.STDOUT, start_new_session=True))
    deadline = time.monotonic() + limit
    while any(p.poll() is None for p in processes) and time.monotonic() < deadline:
        if time.monotonic() >= next_cut:
            cut = proxy.cut()
            print(f"  {(time.monotonic() - soak_start) / 60:5.1f} min: cut {cut} streams", flush=True)
            next_cut += args.cut_every
        time.sleep(0.5)
    statuses = []
    for p in processes:
        if p.poll() is None:
            os.killpg(p.pid, signal.SIGKILL)
            p.wait()
            statuses.append(None)
        else:
            statuses.append(p.returncode)
    if problems:
        return problems, {}, next_cut

    texts = [(folder / role / "log.txt").read_text(encoding="utf-8", errors="replace") for role in ["host", "guest"]]
    for role, status, text in zip(["host", "guest"], statuses, texts):
        if status != 0:
            problems.append(f"{role}: exit status {status}")
        for pattern in (ERROR_LINE, FAILED_LINE):
            m = pattern.search(text)
            if m:
                problems.append(f"{role}: {m.group(0)[:200]}")
    # The match must have ticked most of its length on both sides and agreed
    # on every digest.
    wanted = int(seconds * 0.8 * TICKS_PER_SECOND / TICKS_PER_DIGEST)
    problems += netpair.digest_problems(*texts, at_least=wanted)
    host_digests, guest_digests = netpair.digests(texts[0]), netpair.digests(texts[1])
    common, _ = netpair.compare_digests(host_digests, guest_digests)
    figures = {"digests": common, "last_tick": max(set(host_digests) & set(guest_digests), default=0)}
    for role, text in zip(["host", "guest"], texts):
        last = None
        for last in METRICS.finditer(text):
            pass
        if last:
            figures[role] = dict(zip(["reconnects", "checked_tick", "udp_received", "tcp_received", "retransmits"],
                                     map(int, last.groups())))
    return problems, figures, next_cut


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--minutes", type=float, default=30.0, help="how long to play (default 30)")
    parser.add_argument("--loss", type=float, default=0.05, help="datagrams lost each way (default 0.05)")
    parser.add_argument("--cut-every", type=float, default=300.0, help="seconds between stream cuts (default 300)")
    parser.add_argument("--build", type=Path, default=ROOT / "build", help="the build folder (default build/)")
    parser.add_argument("--keep", action="store_true", help="keep the run folder even when it passes")
    args = parser.parse_args()
    args.build = args.build.resolve()
    for needed in ["pelmark", "tools/relay/pelmark-relay", "tools/gates/pelmark-test-ca"]:
        if not (args.build / needed).is_file():
            parser.error(f"no {needed} in {args.build}: build the project first")

    base_env = {k: v for k, v in os.environ.items() if not k.startswith("PEL_")}
    base_env.update({"SDL_VIDEODRIVER": "offscreen", "SDL_AUDIODRIVER": "dummy", "LP_NUM_THREADS": "2",
                     "PEL_LOG": "info", "PEL_ROOM_TIME": "day"})
    folder = Path(tempfile.mkdtemp(prefix="soak-online-"))
    print(f"soak: {args.minutes:g} min, {args.loss:.0%} datagrams lost each way, a cut every {args.cut_every:g} s; "
          f"folder {folder}", flush=True)
    relay = netpair.Relay(args.build, folder / "relay")
    proxy = netpair.LossyProxy(relay.port(), args.loss)
    start = time.monotonic()
    next_cut = start + args.cut_every
    total = args.minutes * 60.0
    problems = []
    matches = []
    try:
        while not problems:
            left = total - (time.monotonic() - start)
            if left < MATCH_SHORTEST / 2 and matches:
                break
            seconds = min(MATCH_LONGEST, max(MATCH_SHORTEST, left))
            print(f"  {(time.monotonic() - start) / 60:5.1f} min: match {len(matches) + 1}, {seconds:g} s", flush=True)
            found, figures, next_cut = one_match(args, len(matches) + 1, seconds, proxy, relay, base_env, folder,
                                                 next_cut, start)
            problems += found
            matches.append(figures)
    finally:
        proxy.close()
        relay.stop()
    minutes = (time.monotonic() - start) / 60.0
    print(f"matches {len(matches)}, {minutes:.1f} min, cuts {proxy.cuts}, datagrams through the proxy "
          f"{proxy.datagrams['sent']}, lost {proxy.datagrams['lost']}")
    for i, figures in enumerate(matches, 1):
        line = f"  match {i}: {figures.get('digests', 0)} digests equal up to tick {figures.get('last_tick', 0)}"
        for role in ["host", "guest"]:
            m = figures.get(role)
            if m:
                line += (f"; {role} reconnects {m['reconnects']}, retransmits {m['retransmits']}, "
                         f"datagrams {m['udp_received']}, stream {m['tcp_received']}")
        print(line)
    if problems:
        print("FAIL: " + "; ".join(problems[:5]))
        print(f"folder: {folder}")
        return 1
    print("PASS: no desync")
    if args.keep:
        print(f"folder: {folder}")
    else:
        shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
