#!/usr/bin/env python3
"""What a player sees of a silent online opponent, measured on real
processes through `pelmark-relay` on loopback, with the timeline printed:

    tools/gates/silent_opponent.py stall     two pelmark, the guest stopped 10 s
    tools/gates/silent_opponent.py no-ack    a pelmark host against a client
                                             that never acknowledges
    tools/gates/silent_opponent.py hold      two pelmark, the guest's main thread
                                             held 15 s while the host quits
    tools/gates/silent_opponent.py bye-reset two clients, one says goodbye and
                                             closes with a reset
    tools/gates/silent_opponent.py garbage-reset
                                             the same with 64 random bytes in
                                             place of the goodbye
    tools/gates/silent_opponent.py stop      two pelmark, the guest's whole
                                             process stopped 8 to 20 s while
                                             the host quits
    tools/gates/silent_opponent.py away      the same, stopped 20 to 40 s, past
                                             the relay's drop, the host quitting
                                             16 to 25 s in
    tools/gates/silent_opponent.py           stall and no-ack

stall: the guest is stopped (SIGSTOP) for 10 s mid-match and continued. The
host's "LINK_RECONNECTING on=... tick=..." lines say when its reconnect banner
came and went; its last tick before the hold is reckoned from its "SIM tick="
lines (30 ticks a second). Fails unless the banner came within 3 s of the
last tick and stayed until the ticks ran again, and the digests agree.

no-ack: a scripted guest plays the lobby with the host, and once the match
runs acknowledges nothing: it keeps its keep-alives and resumes each time the
relay drops it. Fails unless the relay ends it and the host shows the
goodbye's text within the grace time plus 15 s of the first tick it left
unacknowledged.

hold: the guest's main thread alone is held for 15 s (a helper stops it with
ptrace while its link and match threads run on, as a long hang of that
thread would), and the host quits (SIGTERM, which says goodbye) 5 s into the
hold. Fails unless the guest shows a leave's text ("Друг вышел из комнаты"
or the goodbye's) within 15 s of the hold's end. `--pairs N` plays N pairs
at once (the load of 2N games).

bye-reset: two scripted clients in a room with a running match; the guest
stops reading the server's ticks, writes its Bye and closes, so its kernel
resets the connection with the ticks unread. Fails unless the other client
gets the server's Bye within 2 s (the grace is 30 s) in every one of
`--rooms N` rooms (default 14).

garbage-reset: as bye-reset, with 64 random bytes written in place of the
Bye: the relay must send the guest away (the other client gets the Bye at
once), not take the reset for a drop that holds the seat.

stop: the guest's whole process is stopped (SIGSTOP, as a laptop's lid
closed) for 8 to 20 s, the host quits (SIGTERM, which says goodbye) 1 to 5 s
into the stop, and the guest is continued (SIGCONT). Fails unless the guest
shows "Друг вышел из комнаты" within 60 s of its continuing. `--pairs N`
plays N pairs at once, `--runs N` that many rounds one after another, each
pair with its own stop and quit time (a fixed sequence); `--local` plays
over the nearby test link instead of the relay.

away: as stop, with the guest stopped 20 to 40 s, past the relay's 15 s
drop, and the host quitting 16 to 25 s into the stop (always before the
guest continues), within the guest's 30 s grace: the guest resumes its seat
and must show "Друг вышел из комнаты" within 60 s of its continuing.
`--killed` kills the host (SIGKILL, no goodbye) instead: the guest must show
"Связь с соперником прервалась" once the host's own grace is over.
`--stop-for S --quit-at Q` plays every pair with that one stop and quit.

Not part of the tests: each run takes one to two minutes of real time.
"""

import argparse
import datetime
import json
import os
import re
import select
import shutil
import signal
import socket
import ssl
import struct
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import netpair

ROOT = Path(__file__).resolve().parents[2]
TICKS_PER_SECOND = 30
GRACE = 30
STALL = 10.0
START_LIMIT = 240.0
# "[2026-12-16T12:37:04.199Z info  pelmark::net_trace] NET_TRACE SIM tick=60 ..."
STAMP = re.compile(r"^\[(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d+)Z[^\]]*\] (.*)$", re.M)
SIM = re.compile(r"NET_TRACE SIM tick=(\d+) ")
BANNER = re.compile(r"LINK_RECONNECTING on=(true|false) tick=(\d+)")
LEFT_TEXT = "Связь с соперником прервалась. Можно подключиться заново."
# The App's line as it ends the match with that text.
APP_LEFT = "Онлайн-матч: " + LEFT_TEXT
ROOM_LINE = re.compile(r"NET_TRACE ROOM code=(\d{6})")
SHOT_LINE = re.compile(r"СКРИНШОТ: (\S+)")
OPEN_LINE = re.compile(r"NET_TRACE OPEN .* version=(\S+) rules=(\d+)")


def stamped(text):
    """(unix time, line text) of each log line with a time stamp."""
    out = []
    for m in STAMP.finditer(text):
        t = datetime.datetime.fromisoformat(m.group(1)).replace(tzinfo=datetime.timezone.utc).timestamp()
        out.append((t, m.group(2)))
    return out


def sim_ticks(lines):
    return [(t, int(m.group(1))) for t, line in lines if (m := SIM.search(line))]


def last_tick(lines):
    ticks = sim_ticks(lines)
    return ticks[-1][1] if ticks else 0


def start_player(build, folder, role, env, script=None):
    (folder / role / "settings").mkdir(parents=True, exist_ok=True)
    run_env = dict(env, PEL_BUSTEST=script or f"online-{role}", PEL_GATE_DIR=str(folder / role / "frames"),
                   PEL_SETTINGS_DIR=str(folder / role / "settings"))
    log = open(folder / role / "log.txt", "wb")
    process = subprocess.Popen([str(build / "pelmark")], cwd=folder / role, env=run_env, stdout=log,
                               stderr=subprocess.STDOUT, start_new_session=True)
    process.log_path = folder / role / "log.txt"
    return process


def log_of(process):
    return process.log_path.read_text(encoding="utf-8", errors="replace")


def stop_all(processes):
    for p in processes:
        if p.poll() is None:
            try:
                os.killpg(p.pid, signal.SIGCONT)
                os.killpg(p.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            p.wait()


def wait_until(check, limit, step=0.2):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        if check():
            return True
        time.sleep(step)
    return check()


def clock(t, zero):
    return f"{t - zero:7.2f} s"


def player_env(build, relay):
    env = {k: v for k, v in os.environ.items() if not k.startswith("PEL_")}
    env.update({"SDL_VIDEODRIVER": "offscreen", "SDL_AUDIODRIVER": "dummy", "LP_NUM_THREADS": "2",
                "PEL_LOG": "info", "PEL_NET_TRACE": "1", "PEL_ROOM_TIME": "day", "PEL_ONLINE_DIAG": "1",
                "PEL_ONLINE_DIAG_SECONDS": "900", "PEL_EXIT_AFTER": "1200",
                "PEL_ONLINE_SERVER": relay.address, "PEL_ONLINE_TEST_CA": relay.ca})
    return env


# ---------------------------------------------------------------- stall

def stall(build, folder):
    relay = netpair.Relay(build, folder / "relay", grace=GRACE)
    env = player_env(build, relay)
    host = start_player(build, folder, "host", env)
    processes = [host]
    try:
        if not netpair.wait_for_line(host.log_path, ROOM_LINE, host, START_LIMIT):
            return ["the host made no room"]
        code = ROOM_LINE.search(log_of(host)).group(1)
        guest = start_player(build, folder, "guest", dict(env, PEL_ONLINE_JOIN_CODE=code))
        processes.append(guest)
        if not wait_until(lambda: last_tick(stamped(log_of(guest))) >= 300, START_LIMIT):
            return ["the match did not reach tick 300 at the guest"]
        held_from = last_tick(stamped(log_of(host)))
        stopped = time.time()
        os.killpg(guest.pid, signal.SIGSTOP)
        time.sleep(STALL)
        continued = time.time()
        os.killpg(guest.pid, signal.SIGCONT)
        if not wait_until(lambda: last_tick(stamped(log_of(host))) >= held_from + 600, START_LIMIT):
            return ["the host's match did not go on after the stop"]
    finally:
        stop_all(processes)
        relay.stop()

    host_lines, guest_text = stamped(log_of(host)), log_of(guest)
    problems = netpair.digest_problems(log_of(host), guest_text, at_least=10)
    banner = [(t, m.group(1) == "true", int(m.group(2))) for t, line in host_lines if (m := BANNER.search(line))]
    after_stop = [b for b in banner if b[0] >= stopped - 1]
    ons = [b for b in after_stop if b[1]]
    if not ons:
        return problems + ["the host's banner never came: " + repr(banner)]
    on_time, _, on_tick = ons[0]
    offs = [b for b in after_stop if not b[1] and b[0] > on_time]
    if not offs:
        return problems + ["the host's banner never went: " + repr(banner)]
    off_time, _, held = offs[0]
    ticks = sim_ticks(host_lines)
    before = [(t, k) for t, k in ticks if k <= held]
    after = [(t, k) for t, k in ticks if k > held]
    if not before or not after:
        return problems + ["no SIM lines around the hold"]
    # The host's match stands at its last tick when the banner goes (it may
    # lag the server's ticks a little when the banner comes). Ticks came at
    # 30 a second up to the hold, and again from its end.
    last_time = before[-1][0] + (held - before[-1][1]) / TICKS_PER_SECOND
    again_time = after[0][0] - (after[0][1] - held) / TICKS_PER_SECOND
    print("stall timeline (host; 0 = the guest stopped):")
    print(f"  {clock(last_time, stopped)}  the host's last tick, {held} (reckoned from SIM tick={before[-1][1]})")
    print(f"  {clock(on_time, stopped)}  banner on at tick {on_tick}: {on_time - last_time:.2f} s after the last tick")
    print(f"  {clock(continued, stopped)}  the guest continued")
    print(f"  {clock(off_time, stopped)}  banner off at tick {held}")
    print(f"  {clock(again_time, stopped)}  the ticks ran again (reckoned from SIM tick={after[0][1]})")
    common, _ = netpair.compare_digests(netpair.digests(log_of(host)), netpair.digests(guest_text))
    print(f"  digests compared: {common}, all equal: {not problems}")
    if on_time - last_time > 3.0:
        problems.append(f"the banner came {on_time - last_time:.2f} s after the last tick")
    if len([b for b in after_stop if b[0] > on_time and b[0] < off_time]) > 0:
        problems.append("the banner came and went more than once: " + repr(after_stop))
    if off_time < continued:
        problems.append("the banner went before the guest was continued")
    if abs(off_time - again_time) > 1.0:
        problems.append(f"the banner went {off_time - again_time:+.2f} s from the ticks running again")
    return problems


# ---------------------------------------------------------------- no-ack

class RelayClient:
    """The relay wire over TLS, stream only, as a game client that joins a
    room and, once told to, acknowledges nothing."""

    def __init__(self, address, ca, version, rules):
        self.host, port = address.rsplit(":", 1)
        self.port = int(port)
        self.context = ssl.create_default_context(cafile=ca)
        self.version, self.rules = version, rules
        self.received = b""
        self.seen = 0  # the last server message id taken
        self.sent = {}  # our messages not yet acknowledged, by id
        self.last_id = 0
        self.acknowledges = True
        self.started = time.monotonic()
        self.last_keep_alive = 0.0
        self.tls = None
        self.token = None
        # The connection closed; what it brought before is still handed out.
        self.ended = False

    def request(self, word, field):
        raw = socket.create_connection((self.host, self.port), timeout=10)
        self.tls = self.context.wrap_socket(raw, server_hostname=self.host)
        self.tls.sendall(f"PELRELAY/3 {word} {field} {self.version} {self.rules}\n".encode())
        line = b""
        while not line.endswith(b"\n"):
            b = self.tls.recv(1)
            if not b:
                return "(closed)"
            line += b
        self.tls.setblocking(False)
        self.received = b""
        self.ended = False
        return line.decode().strip()

    def join(self, code):
        reply = self.request("JOIN", code)
        words = reply.split()
        if words[:1] == ["ROOM"]:
            self.token = words[4]
        return reply

    def resume(self):
        try:
            self.tls.close()
        except OSError:
            pass
        reply = self.request("RESUME", self.token)
        if reply.startswith("ROOM"):
            for mid, message in sorted(self.sent.items()):
                self.frame(1, mid, message)
        return reply

    def frame(self, kind, value, payload=b""):
        data = struct.pack("<IBQ", len(payload) + 9, kind, value) + payload
        self.tls.setblocking(True)
        try:
            self.tls.sendall(data)
        finally:
            self.tls.setblocking(False)

    def send_packet(self, packet):
        self.send_message(b"\x01" + json.dumps(packet, separators=(",", ":")).encode())

    def send_start(self, seed):
        """The room's host starts a match: the server's ticks begin."""
        packet = {"Start": {"session": 1, "seed": seed}}
        self.send_message(b"\x04" + struct.pack("<Q", seed) + json.dumps(packet, separators=(",", ":")).encode())

    def send_message(self, message):
        self.last_id += 1
        self.sent[self.last_id] = message
        self.frame(1, self.last_id, message)

    def pump(self, wait=0.05):
        """New server messages (relay message bytes) and other frames; None
        once the connection is closed and what came before it was taken."""
        if self.ended:
            return None
        now = time.monotonic()
        if now - self.last_keep_alive >= 1.0:
            self.last_keep_alive = now
            try:
                self.frame(7, int((now - self.started) * 1000))
            except OSError:
                self.ended = True
        select.select([self.tls], [], [], wait)
        try:
            while True:
                chunk = self.tls.recv(65536)
                if not chunk:
                    self.ended = True
                    break
                self.received += chunk
        except (ssl.SSLWantReadError, BlockingIOError):
            pass
        except OSError:
            self.ended = True
        if self.ended and not self.received:
            return None
        messages, frames = [], []
        while len(self.received) >= 4:
            length = struct.unpack_from("<I", self.received)[0]
            if len(self.received) < 4 + length:
                break
            kind, value = struct.unpack_from("<BQ", self.received, 4)
            payload = self.received[13:4 + length]
            self.received = self.received[4 + length:]
            if kind == 1:
                if value <= self.seen:
                    continue  # sent again after a resume
                self.seen = value
                if self.acknowledges and not self.ended:
                    try:
                        self.frame(2, value)
                    except OSError:
                        self.ended = True
                messages.append(payload)
            elif kind == 2:
                self.sent.pop(value, None)
            else:
                frames.append((kind, value, payload))
        if self.ended:
            self.received = b""  # a frame cut short by the close never completes
        return messages, frames


def no_ack(build, folder):
    relay = netpair.Relay(build, folder / "relay", grace=GRACE)
    env = player_env(build, relay)
    host = start_player(build, folder, "host", env)
    events = []
    problems = []
    try:
        if not netpair.wait_for_line(host.log_path, ROOM_LINE, host, START_LIMIT):
            return ["the host made no room"]
        text = log_of(host)
        code = ROOM_LINE.search(text).group(1)
        version, rules = OPEN_LINE.search(text).groups()
        client = RelayClient(relay.address, relay.ca, version, rules)
        reply = client.join(code)
        if not reply.startswith("ROOM"):
            return [f"JOIN {code}: {reply}"]
        # The lobby, as a guest: hello, the host's welcome, ready; then the
        # server's ticks.
        client.send_packet({"Hello": {"protocol": "PEL-BT/1", "version": version, "rules": int(rules)}})
        session = None
        first_unacked = None
        deadline = time.monotonic() + START_LIMIT
        while first_unacked is None and time.monotonic() < deadline:
            got = client.pump()
            if got is None:
                return ["the relay closed the scripted guest in the lobby"]
            for message in got[0]:
                if message[:1] == b"\x01":
                    packet = json.loads(message[1:])
                    if "Welcome" in packet and session is None:
                        session = packet["Welcome"]["session"]
                        client.send_packet({"Ready": {"session": session, "ready": True}})
                elif message[:1] == b"\x03" and first_unacked is None:
                    # The match runs: from here on nothing is acknowledged.
                    client.acknowledges = False
                    first_unacked = time.time()
                    events.append((first_unacked, "the first tick, left unacknowledged"))
        if first_unacked is None:
            return ["the match did not start"]
        limit = GRACE + 15 + 30
        ended = None
        while ended is None and time.time() - first_unacked < limit:
            got = client.pump()
            if got is not None:
                continue
            events.append((time.time(), "dropped by the relay"))
            reply = client.resume()
            events.append((time.time(), f"RESUME: {reply[:12]}"))
            if not reply.startswith("ROOM"):
                ended = time.time()
        if ended is None:
            problems.append(f"still in the room {limit} s after the first unacknowledged tick")
        left_at = None

        def frame_after(when):
            for t, line in stamped(log_of(host)):
                if t > when and (m := SHOT_LINE.search(line)):
                    return m.group(1)
            return None

        def host_told():
            nonlocal left_at
            for t, line in stamped(log_of(host)):
                if APP_LEFT in line:
                    left_at = t
                    return True
            return False
        # The host's gate goes on to its next capture: the lobby with the text.
        if wait_until(host_told, 30):
            wait_until(lambda: frame_after(left_at) is not None, 45)
    finally:
        stop_all([host])
        relay.stop()

    host_lines = stamped(log_of(host))
    for t, line in host_lines:
        if t >= first_unacked - 1 and (BANNER.search(line) or LEFT_TEXT in line):
            events.append((t, "host: " + line.split("] ")[-1][:90]))
    ticks = sim_ticks(host_lines)
    events.sort()
    print("no-ack timeline (0 = the first tick the scripted guest left unacknowledged):")
    for t, what in events:
        print(f"  {clock(t, first_unacked)}  {what}")
    moved = [k for t, k in ticks if t >= first_unacked]
    if moved:
        print(f"  host's SIM ticks meanwhile: {moved[0]} .. {moved[-1]}")
    if left_at is not None and frame_after(left_at):
        print(f"  the host's next frame: {frame_after(left_at)}")
    if left_at is None:
        problems.append("the host never showed the goodbye's text")
    elif left_at - first_unacked > GRACE + 15:
        problems.append(f"the host showed the text {left_at - first_unacked:.1f} s in, beyond {GRACE + 15} s")
    return problems


# ---------------------------------------------------------------- hold

HOLD = 15.0
QUIT_INTO_HOLD = 5.0
TOLD_WITHIN = 15.0
# The guest's App ending the match with a leave's text: the host's Leave or
# the server's goodbye, whichever reached it first.
APP_TOLD = re.compile(r"Онлайн-матч: (Друг вышел из комнаты|Связь с соперником прервалась)")
PTRACE_SEIZE, PTRACE_INTERRUPT, PTRACE_DETACH = 0x4206, 0x4207, 17
WALL = 0x40000000


def hold_main_thread(pid, seconds):
    """Holds the main thread of `pid` (its thread id is the process id) for
    `seconds` while its other threads run on. A forked helper traces it, so
    that this process's own waits on the game see nothing of the stop.
    Returns (helper pid, whether the thread was stopped)."""
    import ctypes
    ready_r, ready_w = os.pipe()
    helper = os.fork()
    if helper == 0:
        os.close(ready_r)
        libc = ctypes.CDLL(None, use_errno=True)
        libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p]
        held = libc.ptrace(PTRACE_SEIZE, pid, None, None) == 0 and libc.ptrace(PTRACE_INTERRUPT, pid, None, None) == 0
        if held:
            held = os.waitpid(pid, WALL)[0] == pid
        os.write(ready_w, b"1" if held else b"0")
        if held:
            time.sleep(seconds)
            libc.ptrace(PTRACE_DETACH, pid, None, None)
        os._exit(0 if held else 1)
    os.close(ready_w)
    held = os.read(ready_r, 1) == b"1"
    os.close(ready_r)
    return helper, held


def hold(build, folder, pairs):
    relay = netpair.Relay(build, folder / "relay", grace=GRACE)
    env = player_env(build, relay)
    processes = []
    results = []
    try:
        hosts, guests = [], []
        for n in range(pairs):
            host = start_player(build, folder, f"host{n}", env, "online-host")
            processes.append(host)
            hosts.append(host)
        for n, host in enumerate(hosts):
            if not netpair.wait_for_line(host.log_path, ROOM_LINE, host, START_LIMIT):
                return [f"host {n} made no room"]
            code = ROOM_LINE.search(log_of(host)).group(1)
            guest = start_player(build, folder, f"guest{n}", dict(env, PEL_ONLINE_JOIN_CODE=code), "online-guest")
            processes.append(guest)
            guests.append(guest)
        for n, guest in enumerate(guests):
            if not wait_until(lambda: last_tick(stamped(log_of(guest))) >= 300, START_LIMIT):
                return [f"the match of pair {n} did not reach tick 300 at the guest"]
        started = time.monotonic()
        helpers = []
        for n, guest in enumerate(guests):
            helper, held = hold_main_thread(guest.pid, HOLD)
            if not held:
                return ["this machine lets no process stop another's thread (ptrace)"]
            helpers.append(helper)
        time.sleep(max(0.0, started + QUIT_INTO_HOLD - time.monotonic()))
        for host in hosts:
            host.send_signal(signal.SIGTERM)
        # Each guest runs again when its helper ends; they were held one
        # after the other, so they end in that order.
        released = []
        for helper in helpers:
            os.waitpid(helper, 0)
            released.append(time.monotonic())
        told = [None] * pairs
        deadline = released[-1] + 120
        while None in told and time.monotonic() < deadline:
            for n, guest in enumerate(guests):
                if told[n] is None and APP_TOLD.search(log_of(guest)):
                    told[n] = time.monotonic() - released[n]
            time.sleep(0.1)
        for n, guest in enumerate(guests):
            text = log_of(guest)
            m = APP_TOLD.search(text)
            results.append((n, told[n], m.group(1) if m else None, last_tick(stamped(text))))
    finally:
        stop_all(processes)
        relay.stop()
    print(f"hold: {pairs} pair(s), the guest's main thread held {HOLD:.0f} s, the host quit {QUIT_INTO_HOLD:.0f} s in:")
    problems = []
    for n, after, text, tick in results:
        seen = f"{after:.1f} s after the hold, \"{text}\"" if after is not None else "never told"
        print(f"  pair {n}: {seen}; the guest's last traced tick {tick}")
        if after is None or after > TOLD_WITHIN:
            problems.append(f"pair {n}: {seen}")
    told_in_time = sum(1 for _, after, _, _ in results if after is not None and after <= TOLD_WITHIN)
    print(f"  told within {TOLD_WITHIN:.0f} s: {told_in_time} of {len(results)}")
    return problems


# ---------------------------------------------------------------- bye-reset

BYE_WITHIN = 2.0


def bye_reset(build, folder, runs, garbage=False):
    relay = netpair.Relay(build, folder / "relay", grace=GRACE)
    problems = []
    delays = []
    try:
        for run in range(runs):
            host = RelayClient(relay.address, relay.ca, "0.16.15", 7)
            reply = host.request("HOST", "-")
            if not reply.startswith("ROOM"):
                return [f"HOST: {reply}"]
            guest = RelayClient(relay.address, relay.ca, "0.16.15", 7)
            reply = guest.join(reply.split()[1])
            if not reply.startswith("ROOM"):
                return [f"JOIN: {reply}"]
            host.send_start(42 + run)
            ticks = 0
            deadline = time.monotonic() + 30
            while ticks < 3 and time.monotonic() < deadline:
                host.pump(0.01)
                got = guest.pump(0.01)
                if got is None:
                    return ["the relay closed the guest before the match"]
                ticks += sum(1 for m in got[0] if m[:1] == b"\x03")
            if ticks < 3:
                return ["no ticks reached the guest"]
            # The guest stops reading; the server's next ticks wait unread.
            until = time.monotonic() + 0.3
            while time.monotonic() < until:
                host.pump(0.01)
            if garbage:
                guest.tls.setblocking(True)
                guest.tls.sendall(os.urandom(64))
            else:
                guest.frame(6, 0)
            guest.tls.close()
            left = time.monotonic()
            told = None
            while told is None and time.monotonic() - left < GRACE + 15:
                got = host.pump(0.01)
                if got is None:
                    break
                if any(kind == 6 for kind, _, _ in got[1]):
                    told = time.monotonic() - left
            try:
                host.tls.close()
            except OSError:
                pass
            delays.append(told)
    finally:
        relay.stop()
    at_once = [d for d in delays if d is not None and d <= BYE_WITHIN]
    shown = ", ".join("never" if d is None else f"{d:.2f}" for d in delays)
    name = "garbage-reset" if garbage else "bye-reset"
    print(f"{name}: {len(at_once)} of {len(delays)} goodbyes reached the other client within {BYE_WITHIN:.0f} s")
    print(f"  seconds after the close: {shown}")
    if len(at_once) != len(delays):
        problems.append(f"{len(delays) - len(at_once)} {'garbage' if garbage else 'goodbyes'} ahead of a reset taken for drops")
    return problems


# ---------------------------------------------------------------- stop

STOP_TOLD_WITHIN = 60.0
PEER_LEFT = "Друг вышел из комнаты"
# The end of a networked match with its text, online or nearby.
MATCH_ENDED = re.compile(r"(?:Онлайн-матч|Локальный матч): ([^\n]*)")
LOCAL_READY = re.compile(r"ждёт второго игрока")


def stop_plan(count, first):
    """(stop seconds, quit seconds into the stop) for `count` pairs: stops
    from 8 to 20 s, quits from 1 to 5 s, spread by a fixed sequence."""
    plan = []
    for n in range(first, first + count):
        stop_for = 8.0 + (n * 7.3) % 12.0
        quit_at = 1.0 + (n * 2.9) % 4.0
        plan.append((stop_for, quit_at))
    return plan


def away_plan(count, first):
    """(stop seconds, quit seconds into the stop) for `count` pairs: stops
    from 20 to 40 s, quits from 16 to 25 s and at least 2 s before the
    guest continues, spread by a fixed sequence."""
    plan = []
    for n in range(first, first + count):
        stop_for = 20.0 + (n * 7.3) % 20.0
        quit_at = 16.0 + (n * 2.9) % (min(25.0, stop_for - 2.0) - 16.0)
        plan.append((stop_for, quit_at))
    return plan


def stop_round(build, folder, plan, local, killed=False):
    relay = None if local else netpair.Relay(build, folder / "relay", grace=GRACE)
    processes, results = [], []
    try:
        hosts, guests = [], []
        for n in range(len(plan)):
            if local:
                env = {k: v for k, v in os.environ.items() if not k.startswith("PEL_")}
                env.update({"SDL_VIDEODRIVER": "offscreen", "SDL_AUDIODRIVER": "dummy", "LP_NUM_THREADS": "2",
                            "PEL_LOG": "info", "PEL_NET_TRACE": "1", "PEL_ROOM_TIME": "day",
                            "PEL_ONLINE_DIAG": "1", "PEL_ONLINE_DIAG_SECONDS": "900", "PEL_EXIT_AFTER": "1200",
                            "PEL_LOCAL_TEST": "127.0.0.1:0"})
                host = start_player(build, folder, f"host{n}", env, "local-host")
                host.pair_env = env
            else:
                env = player_env(build, relay)
                host = start_player(build, folder, f"host{n}", env, "online-host")
            processes.append(host)
            hosts.append(host)
        for n, host in enumerate(hosts):
            if local:
                if not netpair.wait_for_line(host.log_path, LOCAL_READY, host, START_LIMIT):
                    return [f"host {n} did not listen"], []
                # The host listens on a port the system picked and names it.
                guest_env = dict(host.pair_env, PEL_LOCAL_TEST=netpair.hosted_address(host.log_path))
                guest = start_player(build, folder, f"guest{n}", guest_env, "local-guest")
            else:
                if not netpair.wait_for_line(host.log_path, ROOM_LINE, host, START_LIMIT):
                    return [f"host {n} made no room"], []
                code = ROOM_LINE.search(log_of(host)).group(1)
                guest = start_player(build, folder, f"guest{n}", dict(player_env(build, relay),
                                                                      PEL_ONLINE_JOIN_CODE=code), "online-guest")
            processes.append(guest)
            guests.append(guest)
        for n, guest in enumerate(guests):
            if not wait_until(lambda: last_tick(stamped(log_of(guest))) >= 150, START_LIMIT):
                return [f"the match of pair {n} did not reach tick 150 at the guest"], []
        # One timeline for all pairs: every guest stopped at 0, each host
        # quits and each guest continues at its own time.
        start = time.monotonic()
        for guest in guests:
            os.killpg(guest.pid, signal.SIGSTOP)
        steps = []
        for n, (stop_for, quit_at) in enumerate(plan):
            steps.append((quit_at, "quit", n))
            steps.append((stop_for, "continue", n))
        continued = [None] * len(plan)
        continued_wall = [None] * len(plan)
        for at, what, n in sorted(steps):
            time.sleep(max(0.0, start + at - time.monotonic()))
            if what == "quit":
                hosts[n].send_signal(signal.SIGKILL if killed else signal.SIGTERM)
            else:
                os.killpg(guests[n].pid, signal.SIGCONT)
                continued[n] = time.monotonic()
                continued_wall[n] = time.time()
        told = [None] * len(plan)
        deadline = max(continued) + STOP_TOLD_WITHIN
        while None in told and time.monotonic() < deadline:
            for n, guest in enumerate(guests):
                if told[n] is None and (m := MATCH_ENDED.search(log_of(guest))):
                    # From the line's own time stamp: pairs are looked at
                    # only once every step of the round is done.
                    shown = [t for t, line in stamped(log_of(guest)) if MATCH_ENDED.search(line)]
                    after = (shown[0] - continued_wall[n]) if shown else time.monotonic() - continued[n]
                    told[n] = (after, m.group(1))
            time.sleep(0.1)
        for n, guest in enumerate(guests):
            results.append((plan[n], told[n]))
    finally:
        stop_all(processes)
        if relay:
            relay.stop()
    return [], results


def stop(build, folder, pairs, runs, local, past_drop=False, killed=False, fixed=None):
    problems, results, loads = [], [], []
    planned = away_plan if past_drop else stop_plan
    for run in range(runs):
        plan = [fixed] * pairs if fixed else planned(pairs, run * pairs)
        loads.append(os.getloadavg()[0])
        failed, got = stop_round(build, folder / f"round{run}", plan, local, killed)
        loads.append(os.getloadavg()[0])
        problems += failed
        results += got
    link = "the nearby test link" if local else "the relay"
    ended = "was killed" if killed else "quit"
    expected = LEFT_TEXT if killed else PEER_LEFT
    print(f"{'away' if past_drop else 'stop'} over {link}: {len(results)} guest(s) stopped while the host {ended}:")
    right = 0
    for n, ((stop_for, quit_at), told) in enumerate(results):
        if told is None:
            seen = "never told"
        else:
            seen = f"told {told[0]:.1f} s after continuing: \"{told[1]}\""
        print(f"  {n:3}: stopped {stop_for:4.1f} s, the host {ended} {quit_at:.1f} s in; {seen}")
        if told is not None and told[1].startswith(expected):
            right += 1
        else:
            problems.append(f"guest {n}: {seen}")
    print(f"  the expected text: {right} of {len(results)}; load {min(loads):.0f} to {max(loads):.0f}")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("modes", nargs="*",
                        help="stall, no-ack, hold, bye-reset, garbage-reset, stop, away (default stall and no-ack)")
    parser.add_argument("--build", type=Path, default=ROOT / "build", help="the build folder (default build/)")
    parser.add_argument("--keep", action="store_true", help="keep the run folder even when it passes")
    parser.add_argument("--pairs", type=int, default=1, help="pairs played at once by hold and stop (default 1)")
    parser.add_argument("--rooms", type=int, default=14, help="rooms of bye-reset and garbage-reset (default 14)")
    parser.add_argument("--runs", type=int, default=1, help="rounds of stop, one after another (default 1)")
    parser.add_argument("--local", action="store_true", help="stop over the nearby test link, not the relay")
    parser.add_argument("--killed", action="store_true", help="away: the host is killed instead of quitting")
    parser.add_argument("--stop-for", type=float, help="away and stop: every guest stopped this many seconds")
    parser.add_argument("--quit-at", type=float, help="away and stop: every host quits this many seconds in")
    args = parser.parse_args()
    args.build = args.build.resolve()
    modes = ("stall", "no-ack", "hold", "bye-reset", "garbage-reset", "stop", "away")
    if (args.stop_for is None) != (args.quit_at is None):
        parser.error("--stop-for and --quit-at go together")
    fixed = (args.stop_for, args.quit_at) if args.stop_for is not None else None
    if fixed and not 0 < fixed[1] < fixed[0]:
        parser.error("the host quits during the stop: 0 < --quit-at < --stop-for")
    for run in args.modes:
        if run not in modes:
            parser.error(f"no run named {run}: {', '.join(modes)}")
    for needed in ["pelmark", "tools/relay/pelmark-relay", "tools/gates/pelmark-test-ca"]:
        if not (args.build / needed).is_file():
            parser.error(f"no {needed} in {args.build}: build the project first")
    folder = Path(tempfile.mkdtemp(prefix="silent-opponent-"))
    failed = False
    for run in args.modes or ["stall", "no-ack"]:
        problems = {"stall": stall, "no-ack": no_ack,
                    "hold": lambda b, f: hold(b, f, args.pairs),
                    "bye-reset": lambda b, f: bye_reset(b, f, args.rooms),
                    "garbage-reset": lambda b, f: bye_reset(b, f, args.rooms, garbage=True),
                    "stop": lambda b, f: stop(b, f, args.pairs, args.runs, args.local, fixed=fixed),
                    "away": lambda b, f: stop(b, f, args.pairs, args.runs, args.local, past_drop=True,
                                              killed=args.killed, fixed=fixed)}[run](args.build, folder / run)
        for p in problems:
            print(f"{run}: FAILED: {p}")
        failed |= bool(problems)
        if not problems:
            print(f"{run}: passed")
    if failed or args.keep:
        print(f"run folder kept: {folder}")
    else:
        shutil.rmtree(folder, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
