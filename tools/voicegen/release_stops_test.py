#!/usr/bin/env python3
"""release_stops.py on made clips: a voice with a hiss cut dead inside it
comes out with the hiss faded over the 5 ms before its stop and the voice
beneath untouched; a hiss that already fades, a faint one and a clip without
a hiss come out as they went in.

The dead-stop rule is written out here again on purpose, as tests/audio
writes it for every recorded clip: a script whose own rule misses the stop
leaves it and exits 0, and only a rule of the test's own sees that.

    tools/voicegen/release_stops_test.py
"""
import array
import math
import os
import random
import subprocess
import sys
import tempfile
from pathlib import Path

SCRIPT = Path(__file__).resolve().parent / "release_stops.py"
RATE = 24000  # as make_voices.sh writes the clips
MS = RATE // 1000
HISS_START = 30 * MS
STOP = 90 * MS  # the hiss's last sample is STOP - 1
# The rule finds the stop after the step down from the hiss's last sample,
# and the release ends there.
FOUND = STOP + 1
LENGTH = 150 * MS
RELEASE = 5 * MS


def dead_stops(x):
    """Where sample steps fall into 5 ms of quiet while the last
    millisecond's steps are loud and more than half of those 3 ms before."""
    step = [0.0] + [abs(x[i] - x[i - 1]) for i in range(1, len(x))]
    found = []
    for i in range(4 * MS, len(x)):
        if step[i - 1] < 0.01 or any(s >= 0.01 for s in step[i:i + 5 * MS]):
            continue
        last = max(step[i - MS:i])
        if last >= 0.03 and last > max(step[i - 4 * MS:i - 3 * MS]) / 2:
            found.append(i)
    return found


def voice(i):
    """A low voice under the hiss, too smooth to have loud steps."""
    t = i / RATE
    edge = min(1.0, i / (10 * MS), (LENGTH - 1 - i) / (10 * MS))
    return 0.2 * edge * math.sin(2 * math.pi * 140 * t)


def hiss(i, level, start, stop, release, noise):
    """5 kHz-band noise on [start, stop) at `level`, cut dead, or faded over
    `release` samples on the half cosine."""
    if not start <= i < stop:
        return 0.0
    h = level * math.sin(2 * math.pi * 5000 * i / RATE + noise.uniform(-0.6, 0.6))
    if release and i >= stop - release:
        h *= 0.5 * (1 + math.cos(math.pi * (i - (stop - release) + 1) / release))
    return h


def made_clip(level, release=0, next_after_ms=None):
    """The voice with a hiss on [HISS_START, STOP), and when asked another,
    released, `next_after_ms` after the first one's stop."""
    noise = random.Random(96)
    x = []
    for i in range(LENGTH):
        v = voice(i) + hiss(i, level, HISS_START, STOP, release, noise)
        if next_after_ms is not None:
            start = STOP + next_after_ms * MS
            v += hiss(i, 0.1, start, start + 30 * MS, RELEASE, noise)
        x.append(max(-32768, min(32767, round(v * 32768))))
    return x


def run(samples):
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "clip.raw")
        with open(path, "wb") as f:
            f.write(array.array("h", samples).tobytes())
        done = subprocess.run([sys.executable, str(SCRIPT), path, str(RATE)], capture_output=True, text=True)
        with open(path, "rb") as f:
            out = array.array("h")
            out.frombytes(f.read())
    return done.returncode, done.stderr, list(out)


def peak_hiss(x, made, start, end):
    """The largest departure from the voice alone on [start, end)."""
    return max(abs(x[i] - made[i]) for i in range(start, end)) / 32768


def main():
    problems = []

    def check(ok, what):
        if not ok:
            problems.append(what)

    cut = made_clip(0.1)
    check(dead_stops([v / 32768 for v in cut]) == [FOUND], "the made clip has no dead stop where the hiss ends")
    code, err, out = run(cut)
    check(code == 0, f"a clip with a dead stop: exit {code} ({err.strip()})")
    x = [v / 32768 for v in out]
    left = dead_stops(x)
    check(not left, f"a dead stop left at samples {left[:5]}")
    check(len(out) == len(cut), "the clip's length changed")
    # Untouched outside the release: before it (the hiss in full) and after
    # the stop (the voice alone).
    check(out[:FOUND - RELEASE] == cut[:FOUND - RELEASE], "samples before the release changed")
    check(out[FOUND:] == cut[FOUND:], "samples after the stop changed")
    # Over the release the hiss fades millisecond by millisecond down to the
    # voice beneath, which goes on as it was.
    plain = [round(voice(i) * 32768) for i in range(LENGTH)]
    fading = [peak_hiss(out, plain, FOUND - RELEASE + k * MS, FOUND - RELEASE + (k + 1) * MS) for k in range(5)]
    check(fading[0] > 0.05, f"the release's first millisecond lost the hiss already: {fading[0]:.3f}")
    check(all(a > b for a, b in zip(fading, fading[1:])), f"the hiss does not fade over the release: {fading}")
    check(fading[-1] < 0.025, f"the hiss's last millisecond is still loud: {fading[-1]:.3f}")
    check(abs(out[STOP - 1] - plain[STOP - 1]) / 32768 < 0.01, "the last sample of the release is not the voice")

    # Quiet for only 7 ms after the stop, then another hiss: still a stop.
    code, err, out = run(made_clip(0.1, next_after_ms=7))
    left = dead_stops([v / 32768 for v in out])
    check(code == 0 and not left, f"a stop with another hiss 7 ms on: exit {code}, left at {left[:5]}")

    # Clips that need nothing come out to the byte.
    for name, clip in (("a hiss released over 5 ms", made_clip(0.1, RELEASE)),
                       ("a faint hiss cut dead", made_clip(0.008)),
                       ("a voice alone", made_clip(0.0))):
        code, err, out = run(clip)
        check(code == 0, f"{name}: exit {code} ({err.strip()})")
        check(out == clip, f"{name}: the clip changed")

    # Bad input is refused and the clip kept.
    done = subprocess.run([sys.executable, str(SCRIPT)], capture_output=True, text=True)
    check(done.returncode == 2, f"no arguments: exit {done.returncode}")

    for p in problems:
        print(f"FAILED: {p}")
    if not problems:
        print("release_stops: passed")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
