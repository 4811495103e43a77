#!/usr/bin/env python3
"""Gives the hiss that stops dead in a spoken clip a short release.

espeak-ng ends a hiss (the "сь" of "прорвались", an "s" before a "t") within
a sample: 5 kHz noise at full level, then silence, which clicks. Wherever the
clip's sample steps (its high frequencies) fall from a steady level into 5 ms
of quiet, the hiss fades over the 5 ms before, on the half cosine that ends
every effect; the voice beneath it (a low-passed copy) goes on as it was.

    release_stops.py CLIP.raw RATE

CLIP.raw holds signed 16-bit little-endian mono samples and is rewritten in
place. tests/audio (Sounds.NoneStopsDead) holds every clip to the same rule.
"""
import array
import math
import sys

QUIET_STEP = 0.01   # a step below this is quiet
LOUD_STEP = 0.03    # a stop from below this is too faint to matter
QUIET_MS = 5
RELEASE_MS = 5
LOW_CUT_HZ = 800.0  # what stays when the hiss fades


def steps(x):
    return [0.0] + [abs(x[i] - x[i - 1]) for i in range(1, len(x))]


def dead_stops(x, rate):
    """Sample indexes where a steady hiss falls into quiet within a millisecond."""
    n = len(x)
    d = steps(x)
    ms = rate // 1000
    quiet = rate * QUIET_MS // 1000
    next_loud = [n] * (n + 1)
    for i in range(n - 1, -1, -1):
        next_loud[i] = i if d[i] >= QUIET_STEP else next_loud[i + 1]
    out = []
    for i in range(4 * ms, n):
        if d[i - 1] < QUIET_STEP or min(next_loud[i], n) < min(i + quiet, n):
            continue
        last = max(d[i - ms:i])
        earlier = max(d[i - 4 * ms:i - 3 * ms])
        if last >= LOUD_STEP and last > earlier / 2:
            out.append(i)
    return out


def low_passed(x, rate):
    # One pole forward and back: no delay against the clip.
    a = 1.0 - math.exp(-2.0 * math.pi * LOW_CUT_HZ / rate)
    y = list(x)
    for order in (range(len(y)), range(len(y) - 1, -1, -1)):
        state = None
        for i in order:
            state = y[i] if state is None else state + (y[i] - state) * a
            y[i] = state
    return y


def release(x, low, rate, stop):
    n = min(stop, rate * RELEASE_MS // 1000)
    for k in range(n):
        i = stop - n + k
        w = 0.5 * (1.0 + math.cos(math.pi * (k + 1) / n))
        x[i] = low[i] + (x[i] - low[i]) * w


def quantised(x):
    return [max(-32768, min(32767, round(v * 32768.0))) / 32768.0 for v in x]


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[0], file=sys.stderr)
        return 2
    path, rate = sys.argv[1], int(sys.argv[2])
    pcm = array.array("h")
    with open(path, "rb") as f:
        pcm.frombytes(f.read())
    if sys.byteorder != "little":
        pcm.byteswap()
    x = [v / 32768.0 for v in pcm]
    # A release can uncover a stop just before it: go again until none is left.
    for _ in range(8):
        found = dead_stops(x, rate)
        if not found:
            break
        low = low_passed(x, rate)
        for stop in found:
            release(x, low, rate, stop)
        x = quantised(x)
    else:
        print(f"{path}: a stop is left after eight passes", file=sys.stderr)
        return 1
    out = array.array("h", [max(-32768, min(32767, round(v * 32768.0))) for v in x])
    if sys.byteorder != "little":
        out.byteswap()
    with open(path, "wb") as f:
        f.write(out.tobytes())
    return 0


if __name__ == "__main__":
    sys.exit(main())
