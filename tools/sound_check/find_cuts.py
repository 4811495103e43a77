#!/usr/bin/env python3
"""Finds sounds cut mid-wave in a recording of the game's output.

Reads raw interleaved float32 little-endian stereo at 44,100 Hz (what SDL's
disk audio driver writes for the game's device: SDL_AUDIODRIVER=disk
SDL_DISKAUDIOFILE=FILE) and lists every jump of more than --step between two
samples of a channel whose next --quiet-ms stay below --quiet: a sound that
stopped within one sample. Exits 1 when it finds one, 2 on a bad file.
"""
import argparse
import array
import sys

RATE = 44100


def find_cuts(samples, channels, step, quiet, quiet_frames):
    cuts = []
    frames = len(samples) // channels
    for c in range(channels):
        x = samples[c::channels]
        # The next sample at or above `quiet`, scanning back from the end.
        loud_at = [frames] * (frames + 1)
        for n in range(frames - 1, -1, -1):
            loud_at[n] = n if abs(x[n]) >= quiet else loud_at[n + 1]
        for n in range(1, frames - quiet_frames):
            if abs(x[n] - x[n - 1]) > step and loud_at[n] >= n + quiet_frames:
                cuts.append((n, c, x[max(n - 4, 0):n + 2]))
    return sorted(cuts)


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("file")
    p.add_argument("--channels", type=int, default=2)
    p.add_argument("--step", type=float, default=0.05)
    p.add_argument("--quiet", type=float, default=0.01)
    p.add_argument("--quiet-ms", type=float, default=5.0)
    a = p.parse_args()
    data = array.array("f")
    try:
        with open(a.file, "rb") as f:
            raw = f.read()
    except OSError as e:
        print(f"{a.file}: {e.strerror}", file=sys.stderr)
        return 2
    usable = len(raw) - len(raw) % (4 * a.channels)
    if usable != len(raw):
        print(f"{a.file}: {len(raw) - usable} trailing bytes ignored", file=sys.stderr)
    data.frombytes(raw[:usable])
    if sys.byteorder != "little":
        data.byteswap()
    quiet_frames = max(1, round(a.quiet_ms * RATE / 1000))
    cuts = find_cuts(data, a.channels, a.step, a.quiet, quiet_frames)
    frames = len(data) // a.channels
    peak = max((abs(v) for v in data), default=0.0)
    print(f"{frames / RATE:.2f} s, peak {peak:.3f}, {len(cuts)} cut(s)")
    for n, c, around in cuts:
        values = " ".join(f"{v:.3f}" for v in around)
        print(f"  {n / RATE:.4f} s channel {c}: {values}")
    return 1 if cuts else 0


if __name__ == "__main__":
    sys.exit(main())
