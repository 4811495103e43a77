"""What the networked runs need beside the game: a relay on loopback with
throw-away certificates, the wait for a line in a log, the comparison of two
players' state digests, and a proxy that loses datagrams and cuts streams.

Used by run_gates.py (the pairs) and soak_online.py (the long run).
"""

import json
import random
import re
import socket
import subprocess
import threading
import time
from pathlib import Path

# The state line the net trace writes every 60 ticks (PEL_NET_TRACE=1).
SIM_LINE = re.compile(r"NET_TRACE SIM tick=(\d+) digest=([0-9a-fA-Fx]+)")
# The relay's verdict that the two players' digests differ.
DESYNC_LINE = re.compile(r"NET_TRACE RELAY_DESYNC\b")
# What the second instance waits for in the first one's log before it
# starts: the local host listening, the online host's room made.
HOST_READY = {
    "local": re.compile(r"Тестовая связь ждёт второго игрока: (\S+)"),
    "online": re.compile(r"NET_TRACE ROOM code=\d+"),
}


def free_port():
    """A loopback port free for TCP and UDP at this moment."""
    while True:
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as tcp:
            tcp.bind(("127.0.0.1", 0))
            port = tcp.getsockname()[1]
            with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as udp:
                try:
                    udp.bind(("127.0.0.1", port))
                except OSError:
                    continue
            return port


def hosted_address(log):
    """The address a local host names in its waiting line in the file `log`
    (given port 0, it listens where the system picks); None before the line."""
    try:
        found = HOST_READY["local"].search(Path(log).read_text(encoding="utf-8", errors="replace"))
    except OSError:
        return None
    return found.group(1) if found else None


def wait_for_line(log, pattern, process, limit):
    """Waits until `pattern` shows in the file `log`; False when the process
    ends first or `limit` seconds pass."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        try:
            if pattern.search(Path(log).read_text(encoding="utf-8", errors="replace")):
                return True
        except OSError:
            pass
        if process.poll() is not None:
            return False
        time.sleep(0.2)
    return False


class Relay:
    """`pelmark-relay` on a free loopback port, with a certificate authority
    made for this run; stopped by `stop` (SIGTERM, then SIGKILL)."""

    def __init__(self, build, folder, grace=None, start_limit=60.0):
        folder = Path(folder)
        (folder / "ca").mkdir(parents=True, exist_ok=True)
        made = subprocess.run([str(build / "tools" / "gates" / "pelmark-test-ca"), str(folder / "ca")],
                              capture_output=True, text=True, timeout=start_limit)
        if made.returncode != 0:
            raise RuntimeError(f"pelmark-test-ca: {made.stderr.strip()}")
        files = json.loads(made.stdout)
        self.ca = files["ca"]
        command = [str(build / "tools" / "relay" / "pelmark-relay"), "--cert", files["cert"], "--key", files["key"],
                   "--listen", "127.0.0.1:0", "--workers", "1"]
        if grace is not None:
            command += ["--grace", str(grace)]
        self.log = open(folder / "relay-log.txt", "wb")
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=self.log, start_new_session=True)
        self.address = None
        # The port is printed once the server listens.
        found = {}

        def read():
            for raw in self.process.stdout:
                line = raw.decode("utf-8", "replace")
                self.log.write(raw)
                self.log.flush()
                m = re.search(r"listening on (\S+)", line)
                if m and "address" not in found:
                    found["address"] = m.group(1)
        self._reader = threading.Thread(target=read, daemon=True)
        self._reader.start()
        deadline = time.monotonic() + start_limit
        while "address" not in found and self.process.poll() is None and time.monotonic() < deadline:
            time.sleep(0.05)
        if "address" not in found:
            self.stop()
            raise RuntimeError("pelmark-relay did not start (see relay-log.txt)")
        self.address = found["address"]

    def port(self):
        return int(self.address.rsplit(":", 1)[1])

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self._reader.join(timeout=5)
        self.log.close()


def digests(text):
    """Tick to state digest, as one player's log gives them."""
    return {int(m.group(1)): m.group(2) for m in SIM_LINE.finditer(text)}


def compare_digests(first, second):
    """(ticks both logged, the first tick whose digests differ or None)."""
    common = sorted(set(first) & set(second))
    for tick in common:
        if first[tick] != second[tick]:
            return len(common), tick
    return len(common), None


def digest_problems(host_text, guest_text, at_least):
    """What is wrong with the two logs' digests; empty when they agree on at
    least `at_least` ticks and the relay saw no desync."""
    problems = []
    common, differing = compare_digests(digests(host_text), digests(guest_text))
    if differing is not None:
        problems.append(f"digests differ at tick {differing}")
    elif common < at_least:
        problems.append(f"{common} digests in common, fewer than {at_least}")
    if DESYNC_LINE.search(host_text) or DESYNC_LINE.search(guest_text):
        problems.append("the relay reported a desync")
    return problems


class LossyProxy:
    """A loopback stand-in for a bad network between the players and the
    relay: TCP is carried as it is, each datagram is lost with probability
    `loss` in either direction, and `cut()` closes every stream at once, as
    a dropped connection would. The clients reach it at `port`."""

    def __init__(self, upstream_port, loss, seed=1):
        self.loss = loss
        self.upstream = ("127.0.0.1", upstream_port)
        self.random = random.Random(seed)
        self.lock = threading.Lock()
        self.streams = []  # open (client, upstream) socket pairs
        self.datagrams = {"sent": 0, "lost": 0}
        self.cuts = 0
        self.port = free_port()
        self.tcp = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.tcp.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.tcp.bind(("127.0.0.1", self.port))
        self.tcp.listen(16)
        self.udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.udp.bind(("127.0.0.1", self.port))
        self.udp_peers = {}  # client address -> its own socket toward the relay
        self.closed = False
        for target in (self._accept, self._udp_in):
            threading.Thread(target=target, daemon=True).start()

    def _lost(self):
        with self.lock:
            self.datagrams["sent"] += 1
            if self.random.random() < self.loss:
                self.datagrams["lost"] += 1
                return True
            return False

    def _accept(self):
        while not self.closed:
            try:
                client, _ = self.tcp.accept()
            except OSError:
                return
            try:
                upstream = socket.create_connection(self.upstream)
            except OSError:
                client.close()
                continue
            for s in (client, upstream):
                s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            pair = (client, upstream)
            with self.lock:
                self.streams.append(pair)
            for a, b in (pair, pair[::-1]):
                threading.Thread(target=self._pipe, args=(a, b, pair), daemon=True).start()

    def _pipe(self, source, sink, pair):
        try:
            while True:
                data = source.recv(65536)
                if not data:
                    break
                sink.sendall(data)
        except OSError:
            pass
        for s in (source, sink):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
        # A stream that ended by itself is no longer there to cut.
        with self.lock:
            ours = pair in self.streams
            if ours:
                self.streams.remove(pair)
        if ours:
            for s in pair:
                s.close()

    def _udp_in(self):
        while not self.closed:
            try:
                data, client = self.udp.recvfrom(65536)
            except OSError:
                return
            with self.lock:
                toward = self.udp_peers.get(client)
                if toward is None:
                    toward = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                    toward.connect(self.upstream)
                    self.udp_peers[client] = toward
                    threading.Thread(target=self._udp_back, args=(toward, client), daemon=True).start()
            if not self._lost():
                try:
                    toward.send(data)
                except OSError:
                    pass

    def _udp_back(self, toward, client):
        while not self.closed:
            try:
                data = toward.recv(65536)
            except OSError:
                return
            if not self._lost():
                try:
                    self.udp.sendto(data, client)
                except OSError:
                    pass

    def cut(self, counted=True):
        """Closes every open stream; the clients see their connection drop."""
        with self.lock:
            streams, self.streams = self.streams, []
            self.cuts += 1 if counted else 0
        for pair in streams:
            for s in pair:
                try:
                    s.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                s.close()
        return len(streams)

    def close(self):
        self.closed = True
        self.cut(counted=False)
        for s in [self.tcp, self.udp, *self.udp_peers.values()]:
            try:
                s.close()
            except OSError:
                pass
