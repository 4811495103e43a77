#!/usr/bin/env python3
"""Scripted runs of the gates: each gate is a real `pelmark` process.

    tools/gates/run_gates.py --quick       the quick set (CTest runs it)
    tools/gates/run_gates.py --all         the whole catalogue
    tools/gates/run_gates.py bus passive   the named runs
    tools/gates/run_gates.py --list        the runs, and whether this build has them

Every run gets a folder of its own (settings, frames, log), the offscreen
video driver, the dummy audio driver and PEL_EXIT_AFTER just past the end of
its script. Once the process has ended, its log and its frames are checked:
the frames the script asks for before it starts waiting on the match, each
PNG with its BUS/1 document whose last answer is its own screenshot; the
lines the run must log; no gate failure line; exit status 0 (the game ends a
script that the watchdog cut short with status 3, which only the runs cut
short on purpose accept); and what each named frame is for, read from its
State answer (a match running, the tower standing, the brick in the air, the
cat in the phase the frame names, damage dealt), so that a run whose frames
merely exist does not pass with its feature broken. The table gives
the gate, the result, the seconds it took and the frames written; runs whose
script this build does not have yet are listed as not built. Failed runs keep
their folder (its path is printed); --keep keeps every folder.

A script's steps and its match count on the game's frame steps, each at most
0.1 s, so a busy CI machine that draws 4 frames a second plays the same
script and the same match as a fast one, only slower in wall time; the
checks look at lines, files and documents, never at timings. A game whose
log stays silent for SILENCE_LIMIT seconds is ended as hung, its threads'
stacks written by gdb to stacks.txt in its folder.
"""

import argparse
import concurrent.futures
import dataclasses
import functools
import json
import os
import re
import resource
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import netpair

ROOT = Path(__file__).resolve().parents[2]
# The build whose game runs; --build sets it.
BUILD = ROOT / "build"

# Lines that always fail a run: a failed start, a gate's failure verdict.
FAILURE = re.compile(r"init failed|[A-Z_]+_FAILED\b")
# A frame due this close to the watchdog may not be reached on a slow machine.
FRAME_MARGIN = 3.0
# Seconds of PEL_EXIT_AFTER past the script's last step when a run sets none.
EXIT_MARGIN = 5.0
# State digests (one every 60 ticks) the two players of a pair must share.
PAIR_DIGESTS = 3
# The game's exit status when the watchdog ended a script that had steps left.
CUT_SHORT = 3
# A game whose log stays silent this long is hung (in the graphics driver,
# for one): a scripted run logs GATE_CLOCK every 10 s of its clock, some 100 s
# of wall time at one frame a second.
SILENCE_LIMIT = 300.0
# What wait_for returns for a game it ended as hung.
HUNG = "hung"
# A game still running, in wait_all.
UNSET = object()
# Seconds gdb has to write a hung game's stacks.
STACKS_LIMIT = 120.0


@dataclasses.dataclass
class Gate:
    """One scripted run: a PEL_BUSTEST script with its environment and checks."""

    name: str
    bustest: str
    env: dict = dataclasses.field(default_factory=dict)
    # PEL_EXIT_AFTER; None: just past the script's last step.
    exit_after: float | None = None
    # Frames to check; None: every Capture due before the script first waits
    # on the match (Finish or a check) and before the watchdog.
    frames: list | None = None
    # Regular expressions the log must match.
    lines: list = dataclasses.field(default_factory=list)
    quick: bool = False
    # The run that goes first in the same settings folder (a restart after it).
    after: str | None = None
    # What the named frames are for, as their State answers show it: (frame,
    # Want), or (frame, path of keys into the answer, value); "a|b" for any
    # one of several frames.
    state: list = dataclasses.field(default_factory=list)
    # Regular expressions the log must not match.
    forbidden: list = dataclasses.field(default_factory=list)
    # The settings file the run starts from, as text; None: no file.
    settings_text: str | None = None
    # Exit statuses that pass: CUT_SHORT too for a run the watchdog ends on
    # purpose before its script does.
    statuses: tuple = (0,)
    # Every frame's State answer must list no text run drawn past its box,
    # over another or partly under a later control (display.text_overflow).
    fits: bool = False
    # A networked pair: the second instance's PEL_BUSTEST script, run beside
    # this one, and how the two meet: "local" over the local test link,
    # "online" through a relay the harness starts.
    guest: str | None = None
    link: str | None = None
    # Frames of the second instance, as `frames` for the first.
    guest_frames: list | None = None


@dataclasses.dataclass(frozen=True)
class Want:
    """What a frame is for: `test` takes the frame's State answer (None when
    it cannot be read) and holds when the frame shows it; `text` says what
    was missing, `shows` (the State answer to a text), when given, what the
    frame shows instead. A want that holds the frame to the run's log too
    (`logged`) takes the log's text as a second argument of both."""

    text: str
    test: object
    shows: object = None
    logged: bool = False

    def problem(self, state, log=""):
        """Empty when the frame shows what it is for, else what it shows."""
        extra = (log,) if self.logged else ()
        if self.test(state, *extra):
            return ""
        if not isinstance(state, dict):
            return "no State answer"
        if isinstance(self.test, _On) and _match(state) is None:
            return f"no match, the screen {state.get('front')}"
        return (self.shows(state, *extra) if self.shows else "") or self.text


@dataclasses.dataclass(frozen=True)
class Series:
    """What a run of frames shows together ("a|b|c": all of them, in that
    order): `problem` takes their State answers as (frame, answer) pairs and
    says what they show instead, empty when they show it."""

    text: str
    problem: object


def _match(state):
    match = state.get("match") if isinstance(state, dict) else None
    return match if isinstance(match, dict) else None


def _towers(match, side=None, slot=None, kind=None):
    return [t for t in match.get("towers") or [] if (side is None or t.get("side") == side)
            and (slot is None or t.get("slot") == slot) and (kind is None or t.get("kind") == kind)]


def _units(match, side=None, kind=None):
    return [u for u in match.get("units") or [] if (side is None or u.get("side") == side)
            and (kind is None or u.get("kind") == kind)]


def _local_side(state):
    return (state.get("network") or {}).get("side", 0)


class _On:
    """A test of the frame's match, false when the frame shows none."""

    def __init__(self, test):
        self.inner = test

    def __call__(self, state):
        match = _match(state)
        return match is not None and bool(self.inner(match, state))


def _on(test):
    return _On(test)


def value_at(path, expected):
    """The value at `path` in the State answer is `expected`."""
    def test(state):
        if not isinstance(state, dict):
            return False
        value = state
        for key in path:
            value = value.get(key) if isinstance(value, dict) else None
        return value == expected
    return Want(f"{'.'.join(path)} is not {expected!r}", test)


RUNNING = Want("no match running", _on(lambda m, s: m.get("result") is None))
ENDED = Want("no match result", _on(lambda m, s: m.get("result") is not None))
# Health is kept as a fraction of the unit's full health.
DAMAGE = Want("no unit hurt", _on(lambda m, s: any(u.get("hp", 1.0) < 1.0 for u in _units(m))))
SHOOTING = Want("no shot fired", _on(lambda m, s: m.get("shots_fired", 0) > 0))
AIMING = Want("the slingshot not aimed", lambda state: isinstance(state, dict) and state.get("sling_aim") is True)

# The watchdog of a run that plays its match against the computer to the
# result (frontier, helicopter): 400 to 1,170 s seen, and a match the two
# sides hold even lasts longer.
MATCH_TO_RESULT = 1800


def tower(side=None, slot=None, kind=None, level=None, count=1):
    """At least `count` towers so; `side` "local": the instance's own side."""
    what = " ".join(str(x) for x in [kind, f"level {level}" if level else None,
                                      f"on slot {slot}" if slot is not None else None] if x)
    def test(m, s):
        own = _local_side(s) if side == "local" else side
        found = [t for t in _towers(m, own, slot, kind) if level is None or t.get("level") == level]
        return len(found) >= count
    return Want(f"fewer than {count} towers {what}".rstrip(), _on(test))


def no_tower(slot):
    return Want(f"a tower still on slot {slot}", _on(lambda m, s: not _towers(m, slot=slot)))


def unit(side=None, kind=None):
    whose = f" of side {side}" if side is not None else ""
    return Want(f"no {kind or 'unit'}{whose}", _on(lambda m, s: _units(m, side, kind)))


def projectile(kind):
    def test(m, s):
        return any(p.get("kind") == kind for p in m.get("projectiles") or [])
    return Want(f"no {kind} in the air", _on(test))


def slung(side, at_least=1):
    """At least that many casts of side's slingshot ("local": the
    instance's own side); 0: none at all."""
    def test(m, s):
        used = (m.get("slings_used") or [0, 0])[_local_side(s) if side == "local" else side]
        return used >= at_least if at_least else used == 0
    what = ("none" if at_least == 1 else f"fewer than {at_least}") if at_least else "a cast"
    return Want(f"side {side} slung {what}", _on(test))


def sling_ready(side):
    """No cast under way: a cast starts the slingshot's cooldown."""
    return Want(f"a cast of side {side} under way", _on(lambda m, s: (m.get("sling_cd") or [0, 0])[side] <= 0))


def gate_hit(side):
    return Want(f"side {side}'s gate not hit", _on(lambda m, s: (m.get("gate_hits") or [0, 0])[side] > 0))


def cat_in(*phases, cycles=None):
    """The cat in one of the phases (a burst's later frames may find it in
    the next one), after one of the counts of whole cycles when given."""
    def test(m, s):
        cat = m.get("cat") or {}
        return cat.get("phase") in phases and (cycles is None or cat.get("cycles") in cycles)

    def shows(state):
        cat = (_match(state) or {}).get("cat") or {}
        return f"the cat in phase {cat.get('phase')} after {cat.get('cycles')} cycles"
    after = f" after {' or '.join(map(str, cycles))} cycles" if cycles else ""
    return Want(f"the cat not in phase {' or '.join(phases)}{after}", _on(test), shows)


# The match's ticks a second, and the lengths of the cat's sleeps in ticks
# (28.0 to 43.97 s), a fresh one each time it settles.
TICKS_PER_SECOND = 30
CAT_SLEEP_TICKS = (840, 1319)
# A CAT_RETURN line: the phase the cat has come to, its tick, and its age in
# that phase, which says the tick the phase began however late the poll saw it.
CAT_RETURN_LINE = re.compile(r"CAT_RETURN t=\S+ phase=(\w+) cycles=\d+ .* tick=(\d+) age=([\d.]+)")


def sleep_text(ticks):
    return f"{ticks} ticks ({ticks / TICKS_PER_SECOND:.2f} s)"


def cat_sleep():
    """The cat asleep for a sleep of its length: the seconds it has slept and
    the seconds it has left add up to the whole sleep, to the tick."""
    def ticks(m):
        cat = m.get("cat") or {}
        age, left = cat.get("age"), cat.get("until_wake")
        if cat.get("phase") != "sleep" or not all(isinstance(x, (int, float)) for x in (age, left)):
            return None
        return round((age + left) * TICKS_PER_SECOND)

    def test(m, s):
        n = ticks(m)
        return n is not None and CAT_SLEEP_TICKS[0] <= n <= CAT_SLEEP_TICKS[1]

    def shows(state):
        n = ticks(_match(state) or {})
        if n is None:
            return "the cat not asleep, or no age and time to waking in the document"
        cat = _match(state)["cat"]
        return (f"the cat asleep {cat['age']:.2f} s with {cat['until_wake']:.2f} s to go: a sleep of {sleep_text(n)} "
                f"outside {sleep_text(CAT_SLEEP_TICKS[0])} to {sleep_text(CAT_SLEEP_TICKS[1])}")
    return Want("the cat's sleep not of its length", _on(test), shows)


def wake_seen():
    """The cat wakes at the end of the sleep drawn, as frames a few ticks
    apart see it: the first frame's tick and time to waking give the tick
    the sleep ends; each later frame before that tick finds the cat asleep,
    each from it on awake, and some frame on each side of it lies within a
    second of it."""
    def problem(frames):
        (name, first), rest = frames[0], frames[1:]
        m = _match(first) or {}
        cat = m.get("cat") or {}
        left, tick = cat.get("until_wake"), m.get("tick")
        if cat.get("phase") != "sleep" or not isinstance(left, (int, float)) or not isinstance(tick, int):
            return f"{name}: the cat not asleep, or no tick and time to waking in the document"
        end = tick + round(left * TICKS_PER_SECOND)
        drawn = f"the sleep's drawn end at tick {end} ({name}: {left:.2f} s to waking at tick {tick})"
        seen = []
        for frame, state in rest:
            fm = _match(state)
            if fm is None or not isinstance(fm.get("tick"), int):
                return f"{frame}: no match tick"
            seen.append((fm["tick"], (fm.get("cat") or {}).get("phase"), frame))
        for at, phase, frame in seen:
            if at < end and phase != "sleep":
                return f"{frame}: the cat seen in phase {phase} at tick {at}, {end - at} ticks before {drawn}"
            if at >= end and phase == "sleep":
                return f"{frame}: the cat still asleep at tick {at}, {at - end} ticks past {drawn}"
        if not any(end - TICKS_PER_SECOND <= at < end for at, _, _ in seen):
            return f"no frame in the second before {drawn}"
        if not any(end <= at < end + TICKS_PER_SECOND for at, _, _ in seen):
            return f"no frame in the second from {drawn}"
        return ""
    return Series("the cat not seen to wake at the end of its sleep", problem)


def logged_sleeps(log):
    """The sleeps the CAT_RETURN lines see whole, in ticks: from the tick a
    sleep began to the tick the cat next changed phase."""
    sleeps, began = [], None
    for phase, tick, age in CAT_RETURN_LINE.findall(log):
        start = int(tick) - round(float(age) * TICKS_PER_SECOND)
        if phase == "Sleep":
            began = start if began is None else began
        elif began is not None:
            sleeps.append(start - began)
            began = None
    return sleeps


def cat_sleeps_logged():
    """Every sleep the cat-return gate's lines time is of the cat's length,
    and they time at least one."""
    def problem(state, log):
        sleeps = logged_sleeps(log)
        if not sleeps:
            return "no whole sleep of the cat in the CAT_RETURN lines"
        wrong = [sleep_text(n) for n in sleeps if not CAT_SLEEP_TICKS[0] <= n <= CAT_SLEEP_TICKS[1]]
        if wrong:
            return (f"the cat slept {', '.join(wrong)} where a sleep lasts {sleep_text(CAT_SLEEP_TICKS[0])} to "
                    f"{sleep_text(CAT_SLEEP_TICKS[1])}")
        return ""
    return Want("the cat's sleeps not of their length", lambda state, log: not problem(state, log), problem,
                logged=True)


def towers_fired(side):
    """Side's towers have fired and hurt an enemy by this frame: the match's
    tally of what its towers did (shells of Cannons and Splash towers, ticks
    a Beam burned, pulses of Glue towers), and of the health enemies lost in
    a finished tower's range with no unit or brick of the side there to do
    it."""
    def tally(m):
        fire = m.get("tower_fire") or {}
        return [(fire.get(key) or [0, 0])[side] for key in ["shots", "burn_ticks", "glue_pulses", "hurt"]]

    def fired_and_hurt(m, s):
        shots, burns, pulses, hurt = tally(m)
        return shots + burns + pulses > 0 and hurt > 0

    def shows(state):
        shots, burns, pulses, hurt = tally(_match(state) or {})
        return (f"side {side}'s towers fired {shots} shots, burned {burns} ticks and pulsed glue {pulses} times "
                f"and took {hurt:g} of enemies' health")
    return Want(f"side {side}'s towers never hurt an enemy", _on(fired_and_hurt), shows)


def won(side):
    return Want(f"side {side} has not won", _on(lambda m, s: (m.get("result") or [None])[0] == side))


def ordered(side, kind, value=None):
    """An order of side that the match took (its receipt says it changed
    something); a unit sent shows here long after it has fallen."""
    def taken(r):
        order = r.get("order")
        named = order == kind or (isinstance(order, dict) and kind in order and value in (None, order[kind]))
        return r.get("side") == side and r.get("changed") is True and named
    return Want(f"no {kind} {value or ''} of side {side} taken".replace("  ", " "),
                _on(lambda m, s: any(taken(r) for r in m.get("command_receipts") or [])))


# --- The wave planner ------------------------------------------------------------

def card_text(orders):
    """A card as the planner lists it: each squad's kind and start delay."""
    return ", ".join(f"{o.get('kind')} {o.get('delay_seconds')} s" for o in orders) or "nothing"


def saved_card(squads):
    """The card the planner shows is the card saved: the frame's saved
    formation is, order for order, what the planner holds, and that is the
    `squads` the script composed (a save that drops an order shows here)."""
    def problem(state):
        shown = (state.get("wave_planner") or {}).get("orders") or []
        saved = state.get("formation") or []
        if len(shown) != squads:
            return f"the planner shows {card_text(shown)}, not {squads} squads"
        if saved != shown:
            return f"the saved card holds {card_text(saved)} where the planner shows {card_text(shown)}"
        return ""
    return Want(f"the saved card is not the planner's {squads} squads",
                lambda state: isinstance(state, dict) and not problem(state), problem)


# Match ticks a second: a wave's wait is its card delay in ticks.
TICKS_PER_SECOND = 30


def queue_waits(waves, saved):
    """Where the queued waves' waits are not their card delays: each wave
    waits its delay in ticks, the head less once the match has counted it
    down since the launch (only the head's wait runs); empty when they are."""
    waits = [w.get("wait_ticks") for w in waves]
    given = [TICKS_PER_SECOND * (o.get("delay_seconds") or 0) for o in saved]
    held = [isinstance(wait, int) and (0 <= wait <= delay if i == 0 else wait == delay)
            for i, (wait, delay) in enumerate(zip(waits, given))]
    if all(held):
        return ""
    wanted = ", ".join(f"{delay} or less" if i == 0 else str(delay) for i, delay in enumerate(given))
    return (f"the waves wait {', '.join(str(w) for w in waits)} ticks where the saved card's delays "
            f"({', '.join(str(o.get('delay_seconds')) for o in saved)} s) give {wanted}")


def queued_card(side, empty=False):
    """Side's paid queue holds the saved card, wave for wave, each wave
    waiting its delay (a launch pays for every squad of the card); `empty`:
    nothing queued at all (a launch without the coins pays for none)."""
    def problem(m, s):
        waves = (m.get("waves") or [[], []])[side]
        saved = [] if empty else s.get("formation") or []
        if [w.get("kind") for w in waves] == [o.get("kind") for o in saved] and (saved or empty):
            return queue_waits(waves, saved)
        kinds = ", ".join(str(w.get("kind")) for w in waves) or "nothing"
        if empty:
            return f"{len(waves)} waves queued ({kinds}) where a launch without the coins queues none"
        return f"{len(waves)} waves queued ({kinds}) where the saved card holds {len(saved)} ({card_text(saved)})"
    text = f"side {side}'s queue not empty" if empty else f"side {side}'s queue is not the saved card"
    return Want(text, _on(lambda m, s: not problem(m, s)), lambda state: problem(_match(state) or {}, state))


def units_entered(m, side):
    """The units side's gate let onto the road so far, by kind in lower
    case; None when the document lacks the count."""
    counts = m.get("units_entered")
    if not isinstance(counts, list) or side >= len(counts) or not isinstance(counts[side], dict):
        return None
    return counts[side]


def squad_sizes():
    """Units a squad of each kind (lower case) brings onto the road."""
    return {kind.lower(): unit["squad"] for kind, unit in balance()["units"].items()}


def counted_text(counts):
    return ", ".join(f"{n} {kind}" for kind, n in sorted(counts.items())) or "nothing"


def waves_left(side):
    """Side's queued waves leave as the kinds they were queued as: the units
    its gate let onto the road between the first frame and the last are a
    squad of each wave that left its queue meanwhile, kind for kind."""
    def problem(frames):
        (first, before), (last, after) = frames[0], frames[-1]
        mb, ma = _match(before), _match(after)
        if mb is None or ma is None:
            return f"{first if mb is None else last}: no match"
        eb, ea = units_entered(mb, side), units_entered(ma, side)
        if eb is None or ea is None:
            return "no count of the units that entered the road in the document"
        left = {}
        for wave in (mb.get("waves") or [[], []])[side]:
            kind = str(wave.get("kind")).lower()
            left[kind] = left.get(kind, 0) + 1
        for wave in (ma.get("waves") or [[], []])[side]:
            kind = str(wave.get("kind")).lower()
            left[kind] = left.get(kind, 0) - 1
        left = {kind: n for kind, n in left.items() if n}
        if not left or any(n < 0 for n in left.values()):
            return f"no wave of side {side}'s queue left it between {first} and {last}"
        sizes = squad_sizes()
        wanted = {kind: n * sizes.get(kind, 1) for kind, n in left.items()}
        came = {kind: ea.get(kind, 0) - eb.get(kind, 0) for kind in set(ea) | set(eb)}
        came = {kind: n for kind, n in came.items() if n}
        if came != wanted:
            waves = ", ".join(f"{n} {kind}" for kind, n in sorted(left.items()))
            return (f"side {side}'s gate let {counted_text(came)} onto the road where the waves that left its queue "
                    f"({waves}) bring {counted_text(wanted)}")
        return ""
    return Series(f"side {side}'s waves did not leave as their kinds", problem)


# --- The campaign house -----------------------------------------------------------

def house_drawn(progress):
    """The house draws the saved progress (`progress`, ten levels' stars, as
    the run's settings file holds it): each room badge in sight lit with its
    level's stars, and the card's level line ending with "N ★" for a level
    that has any."""
    def problem(state):
        drawn = ((state.get("campaign_house") if isinstance(state, dict) else None) or {}).get("drawn")
        if not isinstance(drawn, dict) or not drawn.get("badges"):
            return "no room badge drawn in the document"
        wrong = [f"room {level} with {lit} stars lit where {progress[level - 1]} are saved"
                 for level, lit in drawn["badges"] if lit != progress[level - 1]]
        line = str(drawn.get("level_line") or "")
        level, stars = re.search(r"\d+", line), re.search(r"(\d+) ★$", line)
        if level is None or not 1 <= int(level[0]) <= len(progress):
            wrong.append(f"the level line {line!r} names no level")
        elif (int(stars[1]) if stars else 0) != progress[int(level[0]) - 1]:
            wrong.append(f"the level line {line!r} where level {level[0]} has {progress[int(level[0]) - 1]} stars saved")
        return "the house draws " + "; ".join(wrong) if wrong else ""
    return Want("the house does not draw the saved stars", lambda state: not problem(state), problem)


# --- The campaign's stars -------------------------------------------------------

def f32(value):
    """A number as single precision holds it."""
    return struct.unpack("f", struct.pack("f", value))[0]


# Where the match's campaign counters (the document's `campaign`) count each
# kind: squads sent by the player per unit kind in `orders`, towers built
# per tower kind in `built`.
SENT_AT = {"Car": 0, "Squad": 1, "Tank": 2, "Plane": 3, "Sniper": 4, "AntiAir": 5, "Guard": 6, "Helicopter": 7}
BUILT_AT = {"Cannon": 0, "Splash": 1, "Glue": 2, "Beam": 3, "Barracks": 4, "Bank": 5}

# Each level's extra goal as the counters that meet it, each (counter, kind,
# at least): "sent" and "built" by kind, the plain counters of `campaign`
# by name, "slung" the player's slingshot casts. Written from what the
# levels' mission cards ask, not from the game's own test.
CAMPAIGN_GOALS = {
    1: [("built", "Cannon", 1), ("upgrades", None, 1), ("sent", "Squad", 2)],
    2: [("sent", "Tank", 1), ("sent", "Sniper", 1)],
    3: [("built", "Glue", 1), ("sent", "Car", 1)],
    4: [("sent", "Plane", 1), ("sent", "AntiAir", 1)],
    5: [("built", "Barracks", 1), ("rallied", None, 1)],
    6: [("built", "Bank", 1), ("planned", None, 1)],
    7: [("slung", None, 1)],
    8: [("branched", None, 1)],
    9: [("sent", "Helicopter", 1), ("sent", "AntiAir", 1)],
    10: [("planned", None, 1), ("branched", None, 1), ("slung", None, 1)],
}


GOAL_COUNTER_NAMES = {"sent": "{kind} sends", "built": "{kind} built", "upgrades": "upgrades", "rallied": "rallies",
                      "planned": "plans launched", "branched": "specialisations", "slung": "slingshot casts"}


def goal_counter(m, counter, kind, sent=None):
    """The count of one goal's counter in the frame's match; None when the
    document does not have it. `sent`, when given, is the player's own sends
    by kind, taken instead of the match's counters."""
    counters = m.get("campaign") if isinstance(m.get("campaign"), dict) else {}
    if counter == "sent" and sent is not None:
        value = sent.get(kind)
    elif counter == "slung":
        value = (m.get("slings_used") or [None])[0]
    elif counter in ("sent", "built"):
        counts = counters.get("orders" if counter == "sent" else "built")
        index = (SENT_AT if counter == "sent" else BUILT_AT)[kind]
        value = counts[index] if isinstance(counts, list) and index < len(counts) else None
    else:
        value = counters.get(counter)
    return value if isinstance(value, int) and not isinstance(value, bool) else None


def campaign_goal(level, m, sent=None):
    """Whether the frame's counters meet the level's extra goal, and what
    they show: (True, "1 Cannon built, 1 upgrades, 2 Squad sends"), with
    a counter short of the goal marked with what it needs; met is None
    when the document lacks a counter. `sent`: the player's own sends by
    kind, taken instead of the match's send counters."""
    met, shown = True, []
    for counter, kind, least in CAMPAIGN_GOALS[level]:
        value = goal_counter(m, counter, kind, sent)
        name = GOAL_COUNTER_NAMES[counter].format(kind=kind)
        if value is None:
            return None, f"no count of {name} in the document"
        short = value < least
        met = met and not short
        shown.append(f"{value} {name}" + (f" of {least} needed" if short else ""))
    return met, ", ".join(shown)


def own_sends(m, side=0):
    """The squads side sent, by kind, from the units its gate let onto the
    road (a squad still partly at the gate counts); None when the document
    lacks the count."""
    entered = units_entered(m, side)
    if entered is None:
        return None
    sizes = squad_sizes()
    return {kind: -(-entered.get(kind.lower(), 0) // sizes.get(kind.lower(), 1)) for kind in SENT_AT}


def counted_sends(m, sent):
    """Where the match's send counters are not the player's own squads:
    each kind's counter is the squads its gate let onto the road, or up to
    the squads still waiting at it more."""
    waiting = (m.get("deploying") or [0, 0])[0]
    sizes = squad_sizes()
    wrong = []
    for kind, own in sent.items():
        counted = goal_counter(m, "sent", kind)
        slack = -(-waiting // sizes.get(kind.lower(), 1)) if waiting else 0
        if counted is not None and not own <= counted <= own + slack:
            wrong.append(f"match.campaign.orders counts {counted} {kind} sends where the player's gate let "
                         f"{units_entered(m, 0).get(kind.lower(), 0)} {kind} units onto the road ({own} squads)")
    return wrong


def campaign_stars(level, before=0):
    """The stars of a won campaign level, worked out from its frame's
    document by the rule (one, one more for the extra goal, judged from the
    match's counters, one more for lives kept at 0.7 of the level's start or
    better, the share in single precision), and what the match, the saved
    progress (the better of the stars `before` and these) and the run's
    CAMPAIGN_RESULT line say of them."""
    def problem(state, log):
        m = _match(state)
        if m is None:
            return f"no match, the screen {state.get('front')}"
        start, lives = m.get("campaign_lives"), (m.get("lives") or [None])[0]
        if not start or lives is None:
            return "no lives or starting lives of the level in the document"
        sent = own_sends(m)
        if sent is None:
            return "no count of the units that entered the road in the document"
        goal, counts = campaign_goal(level, m, sent)
        if goal is None:
            return counts
        won = (m.get("result") or [None])[0] == 0
        kept = f32(lives) >= f32(f32(start[0]) * f32(0.7))
        stars = (1 + goal + kept) if won else 0
        why = (f"{'won' if won else 'not won'}, the extra goal {'met' if goal else 'not met'} ({counts}), "
               f"{lives} of {start[0]} lives")
        problems = counted_sends(m, sent)
        if m.get("campaign_goal") is not goal:
            problems.append(f"match.campaign_goal {json.dumps(m.get('campaign_goal'))}")
        if m.get("campaign_stars") != stars:
            problems.append(f"match.campaign_stars {m.get('campaign_stars')}")
        saved = (state.get("campaign_progress") or [None] * 10)[level - 1]
        if saved != max(stars, before):
            problems.append(f"the saved progress {saved}")
        logged = re.findall(rf"CAMPAIGN_RESULT level={level} winner=\d+ stars=(\d+)", log)
        if not logged:
            problems.append(f"no CAMPAIGN_RESULT line of level {level}")
        problems += [f"CAMPAIGN_RESULT stars={n}" for n in logged if int(n) != stars]
        return f"{', '.join(problems)} where the rule gives {stars} stars ({why})" if problems else ""
    return Want(f"level {level}'s stars not as the rule gives them",
                lambda state, log: isinstance(state, dict) and not problem(state, log),
                lambda state, log: problem(state, log), logged=True)


def either(*wants):
    return Want(" and ".join(w.text for w in wants), lambda state: any(w.test(state) for w in wants))


def running(*frames):
    return [(frame, RUNNING) for frame in frames]


# --- The encyclopedia's pages ------------------------------------------------

LANGUAGES = {"ru": 0, "en": 1, "zh-Hans": 2}
# The unit each unit entry describes, and the tower of each tower entry
# (entry 22 is the Barracks' guards, its page the guards' stats).
ENTRY_UNITS = {9: "Squad", 10: "Sniper", 11: "AntiAir", 12: "Car", 13: "Tank", 14: "Plane", 22: "Guard",
               24: "Helicopter"}
ENTRY_TOWERS = {5: "Cannon", 6: "Splash", 7: "Glue", 8: "Beam", 19: "Barracks", 20: "Bank", 22: "Barracks"}


@functools.cache
def library_labels():
    return json.loads((ROOT / "assets" / "data" / "library.json").read_text(encoding="utf-8"))["labels"]


@functools.cache
def branch_texts():
    """Each branch's description as the catalog writes it, with its
    placeholders, by tower kind (lower case) and path."""
    catalog = json.loads((ROOT / "assets" / "data" / "branch_catalog.json").read_text(encoding="utf-8"))
    return {(b["kind"], b["path"]): b["description"] for b in catalog["branches"]}


def branch_description(kind, path, rank, language, numbers):
    """A branch's description at a rank, its numbers the balance's."""
    branch = next(b for b in numbers["branches"][kind] if b["path"] == path)
    r = rank - 1
    values = {"power": 100 * branch["power"][r], "amount": branch["power"][r], "count": branch["count"][r],
              "duration": branch["duration"][r], "period": branch["period"][r], "radius": branch["radius"][r],
              "paint_damage": numbers["rank"]["paint_damage"][r], "shield_lock": numbers["shield_lock"],
              "heal_lock": numbers["heal_lock"]}
    text = branch_texts()[(kind, path)][language]
    for name, value in values.items():
        text = text.replace("{" + name + "}", number_text(value))
    return text


@functools.cache
def balance(build=None):
    """The match's own numbers that the pages show, as the game's build holds
    them (pelmark-gates --balance)."""
    lister = Path(build or BUILD) / "tools" / "gates" / "pelmark-gates"
    out = subprocess.run([str(lister), "--balance"], capture_output=True, text=True, check=True)
    return json.loads(out.stdout)


def number_text(value):
    """The pages' number form: two decimals, trailing zeros and point dropped."""
    text = f"{value:.2f}"
    return text.rstrip("0").rstrip(".") if "." in text else text


def filled(key, language, values):
    text = library_labels()[key][language]
    for name, value in values.items():
        text = text.replace("{" + name + "}", value if isinstance(value, str) else number_text(value))
    return text


def tower_rows(kind, language, numbers):
    """The level table of a tower entry, as the balance gives it."""
    record, guard = numbers["towers"][kind], numbers["units"]["Guard"]
    label = {"Beam": "beam_row", "Barracks": "barracks_row", "Bank": "bank_row"}.get(kind, "tower_row")
    rows = []
    for i in range(3):
        row = {key: record[key][i] for key in ["price", "damage", "rate", "range", "area"]}
        row.update(level=str(i + 1), slow=100 * record["slow"][i], bonus=100 * numbers["bank_bonus"][i],
                   guard_hp=guard["hp"] * numbers["guard_factor"][i], guard_dps=guard["damage"] * numbers["guard_factor"][i],
                   respawn=numbers["guard_respawn"][i])
        text = filled(label, language, row)
        extra = {"Splash": "area", "Glue": "glue_row"}.get(kind)
        rows.append(text + ("\n" + filled(extra, language, row) if extra else ""))
    return "\n\n".join(rows) + "\n\n" + library_labels()["prices"][language]


def page_numbers(state, numbers):
    """What the drawn page of the frame's open entry shows that the balance
    does not give: the stats of a unit, the level table of a tower, a
    branch's rank; empty when they agree or the page has none."""
    library = state.get("library") or {}
    entry, branch, level = library.get("entry"), library.get("branch", 0), library.get("level", 1)
    language = LANGUAGES.get((state.get("settings") or {}).get("language"), 0)
    page = library.get("page") or []
    if not page:
        return "no page drawn"
    expected = []
    if branch == 0 and entry in ENTRY_UNITS:
        unit = numbers["units"][ENTRY_UNITS[entry]]
        values = {"cost": unit["price"], "count": unit["squad"], "hp": unit["hp"], "dps": unit["damage"],
                  "range": unit["range"], "speed": unit["speed"], "leak": unit["gate_damage"]}
        expected.append((0, None, filled("guard_stats" if entry == 22 else "unit_stats", language, values)))
    if branch == 0 and entry in ENTRY_TOWERS and entry != 22:
        expected.append((0, None, tower_rows(ENTRY_TOWERS[entry], language, numbers)))
    if branch in (1, 2, 3) and entry in ENTRY_TOWERS:
        kind = ENTRY_TOWERS[entry]
        path = next((b for b in numbers["branches"][kind.lower()] if b["path"] == branch), None)
        if path is not None:
            r = min(max(level, 1), 3) - 1
            rank = numbers["rank"]
            barracks = kind == "Barracks"
            values = {"rank": str(r + 1), "price": path["cost"][r],
                      "damage": (rank["guard_damage"] if barracks else rank["damage"])[r], "rate": rank["rate"][r],
                      "range": rank["range"][r], "area": rank["area"][r], "health": rank["guard_health"][r],
                      "respawn": rank["guard_respawn"][r], "bonus": 100 * rank["bank_bonus"][r],
                      "cap": 100 * numbers["bank_cap"]}
            stats = "branch_bank_stats" if kind == "Bank" else "branch_guard_stats" if barracks else "branch_tower_stats"
            # A branch's stats run on into its own description at the rank.
            body = filled(stats, language, values) + "\n\n" + branch_description(kind.lower(), branch, r + 1,
                                                                                 language, numbers)
            expected.append((1, filled("branch_rank", language, values), body))
    for index, heading, body in expected:
        if index >= len(page):
            return f"entry {entry}: no section {index + 1} drawn"
        drawn = page[index]
        if heading is not None and drawn.get("heading") != heading:
            return f"entry {entry}: heading {drawn.get('heading')!r} drawn where the balance gives {heading!r}"
        text = drawn.get("body", "")
        # Line for line: a line more or less is a fault too.
        if text != body:
            drawn_lines, given_lines = text.split("\n"), body.split("\n")
            # The first line that differs, or the first one only one of them has.
            line = next((i for i, (a, b) in enumerate(zip(drawn_lines, given_lines)) if a != b),
                        min(len(drawn_lines), len(given_lines)))
            drawn_line = repr(drawn_lines[line]) if line < len(drawn_lines) else "nothing"
            given_line = repr(given_lines[line]) if line < len(given_lines) else "nothing"
            return f"entry {entry}: {drawn_line} drawn where the balance gives {given_line}"
    return ""


def library_page(language=None, entry=None, branch=None, level=None, numbers=True):
    """The encyclopedia showing what the frame's name says: the language, the
    entry (None: the contents), the branch and the level, with the numbers of
    its page as the balance has them."""
    said = [f"{key} {value}" for key, value in
            [("language", language), ("entry", entry), ("branch", branch), ("level", level)] if value is not None]

    def shows(state):
        if not isinstance(state, dict):
            return "no State answer"
        library = state.get("library") or {}
        if state.get("front") != "Library":
            return f"the screen {state.get('front')}, not the encyclopedia"
        found = {"language": (state.get("settings") or {}).get("language"), "entry": library.get("entry"),
                 "branch": library.get("branch"), "level": library.get("level")}
        wanted = {"language": {"ru": "ru", "en": "en", "zh": "zh-Hans"}.get(language), "entry": entry,
                  "branch": branch, "level": level}
        for key, value in wanted.items():
            if (value is not None or (key == "entry" and entry is None)) and found[key] != value:
                return f"{key} {found[key]} shown"
        if numbers and entry is not None:
            return page_numbers(state, balance())
        return ""

    return Want(f"the encyclopedia not at {', '.join(said) or 'its contents'}", lambda state: not shows(state), shows)


def library_tour():
    """The frames of the library tour (without its match), as the script
    names them: every entry in each language, the bottoms and levels of some."""
    ids = [e["id"] for e in json.loads((ROOT / "assets" / "data" / "library.json").read_text(encoding="utf-8"))["entries"]]
    frames = []
    for lang in ["ru", "en", "zh"]:
        frames.append(f"{lang}-00-contents")
        for n in ids:
            frames.append(f"{lang}-entry-{n}")
            if n in (1, 5, 15, 18, 19, 20, 21, 22, 23, 24):
                frames.append(f"{lang}-entry-{n}-bottom")
            if n == 5:
                frames.append(f"{lang}-tower-level-3")
            if n in (19, 20, 22):
                frames += [f"{lang}-entry-{n}-level-2", f"{lang}-entry-{n}-level-3"]
        frames.append(f"{lang}-units-contents")
    return frames


def branches_tour():
    """The frames of the branches tour: each tower entry's paths at their
    ranks (all three in Russian, the top one in the others), and the articles."""
    frames = []
    for lang, ranks in [("ru", [1, 2, 3]), ("en", [3]), ("zh", [3])]:
        for n in [5, 6, 7, 8, 19, 20, 22]:
            frames += [f"{lang}-entry-{n}-path-{p}-rank-{r}" for p in (1, 2, 3) for r in ranks]
            frames.append(f"{lang}-entry-{n}-text")
        for n in [2, 11, 24]:
            frames += [f"{lang}-entry-{n}-overview", f"{lang}-entry-{n}-scroll"]
    return frames


def library_frames(frames):
    """What each of the library tours' frames is for, read from its name."""
    wants = []
    for name in frames:
        if found := re.fullmatch(r"(ru|en|zh)-(\d\d)-contents", name):
            wants.append((name, library_page(found[1])))
        elif found := re.fullmatch(r"(ru|en|zh)-units-contents", name):
            wants.append((name, library_page(found[1])))
        elif found := re.fullmatch(r"(ru|en|zh)-tower-level-3", name):
            wants.append((name, library_page(found[1], 5, level=3)))
        elif found := re.fullmatch(r"(ru|en|zh)-entry-(\d+)-path-(\d)-rank-(\d)", name):
            wants.append((name, library_page(found[1], int(found[2]), int(found[3]), int(found[4]))))
        elif found := re.fullmatch(r"(ru|en|zh)-entry-(\d+)-level-(\d)", name):
            wants.append((name, library_page(found[1], int(found[2]), level=int(found[3]))))
        elif found := re.fullmatch(r"(ru|en|zh)-entry-(\d+)(-bottom|-text|-overview|-scroll)?", name):
            wants.append((name, library_page(found[1], int(found[2]))))
    return wants


WATCHDOG = r"PEL_EXIT_AFTER={:g}: завершаем процесс по ватчдогу"
RESULT = r"BUSTEST_RESULT winner=(PLAYER|AI|DRAW) t=\d+s lives=\(\d+/\d+\) coins=\(-?\d+/-?\d+\) leaked=\(\d+/\d+\) BUS_ONLY=1"


def burst(name, count):
    """The frames of a burst: "{name}-00" to "{name}-{count}"."""
    return [f"{name}-{i:02}" for i in range(count + 1)]


def rule_checks():
    """The rule-check scripts and their variants: each ends with its own Quit."""
    passage = burst("player-passage", 18) + burst("enemy-passage", 18)
    retreat = ["retreat-00-bank-on-front", "retreat-01-grace", "retreat-02-countdown", "retreat-03-packed"]
    branches = [f"world-{i:02}-{part}" for i in range(18) for part in ["choice", "rank-3", "effect-00", "uncovered"]]
    frontier = ["00-home", "01-territory", "02-six-buildings", "03-delivery", "04-three-guards",
                *burst("guard-idle", 12), "05-bank-delivery", "06-post-actions", "07-guard-aim",
                "08-aim-after-navigation", "09-rally-changed"]
    frontier_full = ["10-post-level-2", "11-post-level-3", "12-bank-level-2", "13-sell-visible", "14-slot-released",
                     "15-frontier-battle", "16-library-pauses-capture", "17-resumed"]
    frontier_state = [*running("01-territory"), ("03-delivery", tower(0, kind="barracks")),
                      ("04-three-guards", unit(0, "guard")), ("05-bank-delivery", tower(0, kind="bank")),
                      ("07-guard-aim", Want("no rally aim", lambda state: (state or {}).get("rally_aim") is not None))]
    # The script composes three squads (Tank, Tank, Helicopter) before it saves.
    planned_state = [*running("01-field"), ("03-free-saved-card", saved_card(3)),
                     ("04-unaffordable-launch", queued_card(0, empty=True))]
    helicopter = ["00-home", "01-helicopter-library", "02-helicopter-rotated", "03-library-bottom", "04-seven-units",
                  "05-helicopter-close"]
    helicopter_state = [("01-helicopter-library", value_at(["front"], "Library")), *running("04-seven-units"),
                        ("05-helicopter-close", either(unit(0, "helicopter"), ordered(0, "Send", "Helicopter")))]
    return [
        # Both sides' Tanks filmed as they pass their posts.
        Gate("guard-passage", "guard-passage", exit_after=180, frames=passage, quick=True,
             state=[("player-passage-00", unit(0, "tank")), ("enemy-passage-00", unit(1, "tank")),
                    ("player-passage-00|enemy-passage-00", unit(None, "guard"))]),
        # A Bank on the front loses its ground, counts down and packs up:
        # some four minutes of match, too long for the quick set.
        Gate("planned-retreat", "planned-retreat", exit_after=360, frames=retreat,
             state=[("retreat-00-bank-on-front", tower(0, kind="bank"))],
             lines=[r"RETREAT_LOST slot=\d+", r"RETREAT_PACKED slot=\d+"]),
        # The card composed without money is saved as the planner shows it
        # and launched in vain; the launch paid later queues the whole card.
        Gate("planned", "planned", exit_after=125,
             state=planned_state + running("10-resumed") + [("12-manual-launch-paid", queued_card(0)),
                                                            # What left the queue after the cancel is what came
                                                            # onto the road.
                                                            ("15-cancel-refund|17-queue-released", waves_left(0))]),
        Gate("planned-ui", "planned", env={"PEL_PLANNED_UI_ONLY": "1"}, state=planned_state),
        Gate("branches-world", "branches-world", exit_after=600, frames=branches + ["branches-all-done"],
             lines=["BRANCH_VISUAL_FIXTURE"],
             state=[*running("world-00-choice"), ("world-00-rank-3", Want("no tower at rank 3", _on(
                 lambda m, s: any(t.get("rank") == 3 for t in _towers(m, 0)))))]),
        # The frontier's interface part; the whole run hands over to the
        # living gate.
        Gate("frontier-ui", "frontier", env={"PEL_FRONTIER_UI_ONLY": "1"}, exit_after=240, frames=frontier,
             state=frontier_state),
        Gate("frontier-ui-en-low", "frontier", exit_after=240, frames=frontier, state=frontier_state,
             env={"PEL_FRONTIER_UI_ONLY": "1", "PEL_FRONTIER_LANGUAGE": "en", "PEL_FRONTIER_LOW": "1"}),
        Gate("frontier-ui-zh", "frontier", exit_after=240, frames=frontier, state=frontier_state,
             env={"PEL_FRONTIER_UI_ONLY": "1", "PEL_FRONTIER_LANGUAGE": "zh"}),
        # The whole run: the Barracks raised twice, the Bank raised and sold,
        # the encyclopedia over the battle, then the living gate plays the
        # match to its result.
        Gate("frontier", "frontier", exit_after=MATCH_TO_RESULT, frames=frontier + frontier_full + ["result"], lines=[RESULT],
             state=frontier_state + [("10-post-level-2", tower(0, kind="barracks", level=2)),
                                     ("11-post-level-3", tower(0, kind="barracks", level=3)),
                                     ("12-bank-level-2", tower(0, kind="bank", level=2)),
                                     ("14-slot-released", Want("the Bank not sold", _on(
                                         lambda m, s: not _towers(m, 0, kind="bank")))),
                                     ("16-library-pauses-capture", value_at(["front"], "Library")),
                                     *running("17-resumed"), ("result", ENDED)]),
        Gate("helicopter-ui", "helicopter", env={"PEL_HELICOPTER_UI_ONLY": "1"}, exit_after=120, frames=helicopter,
             state=helicopter_state),
        Gate("helicopter", "helicopter", exit_after=MATCH_TO_RESULT, frames=helicopter + ["12-result"],
             state=helicopter_state + [("12-result", ENDED)], lines=[r"HELICOPTER_REVIEW_RESULT flags=\d+"]),
        Gate("helicopter-stress", "helicopter", exit_after=MATCH_TO_RESULT,
             env={"PEL_CAMERA_STRESS": "1", "PEL_FRONTIER_LOW": "1", "PEL_FRONTIER_LANGUAGE": "en"},
             frames=helicopter + ["stress-camera-18", "stress-camera-36", "stress-camera-64", "12-result"],
             state=helicopter_state + [("12-result", ENDED)],
             lines=[r"HELICOPTER_REVIEW_RESULT flags=\d+"]),
    ]


def networked_pairs():
    """The networked scripts, each pair one match between two instances; both
    instances must log the same state digests."""
    online_frames = ["00_home", "01_online", "03_room", "04_started", "05_match", "06_army", "07_pause",
                     "08_resume", "09_final", "10_disconnect"]
    online_state = [*running("04_started", "05_match"), ("06_army", unit())]
    return [
        # The short match over the local link: the host pauses, resumes and
        # leaves. Each side presses ready once the other has joined and
        # times the rest, and its watchdog, from the start of the match.
        Gate("local-pair", "local-host", guest="local-guest", link="local",
             state=running("01_started", "02_match")),
        # Both meet there and play the online gate's default match; the gate
        # presses ready until the lobby has it, however late the guest came,
        # so this pair is the one the quick set holds.
        Gate("local-pair-body", "local-host", guest="local-guest", link="local", env={"PEL_ONLINE_BODY": "1"},
             quick=True,
             exit_after=150, frames=["00_room", *online_frames[3:]], guest_frames=["00_room", *online_frames[3:]],
             state=online_state),
        # Through the relay: the host opens its room, the guest takes it from
        # the list.
        Gate("online-pair", "online-host", guest="online-guest", link="online", env={"PEL_ONLINE_FIND": "1"},
             exit_after=150, frames=online_frames, guest_frames=online_frames, state=online_state),
        # Each side saves up 1000 coins and hits the other's gate in turn; a
        # cast that lands takes a life one time in two, so a turn may take
        # several casts, some three minutes of saving each. Both log the
        # check's verdict and quit.
        Gate("online-pair-gates", "online-host", guest="online-guest", link="online",
             env={"PEL_ONLINE_FIND": "1", "PEL_ONLINE_GATES": "1"}, exit_after=2400,
             frames=[*online_frames[:3], "02-started", "gate-arc-overview", "gate-final"],
             guest_frames=[*online_frames[:3], "02-started", "gate-arc-overview", "gate-final"],
             state=[*running("02-started"), ("gate-final", gate_hit(0)), ("gate-final", gate_hit(1))],
             lines=[r"ROOM_GATE_COMPLETE hits=\[\d+, \d+\] used=\[\d+, \d+\] lives=\[\d+, \d+\] BUS_ONLY=1"]),
        # Three towers a side, twelve bricks, a slot rebuilt: some twenty
        # minutes of saving up.
        Gate("local-pair-towers", "local-host", guest="local-guest", link="local", env={"PEL_ONLINE_TOWERS": "1"},
             exit_after=2400, frames=["00_room", "02-started", "03-towers-ready", "28-all-destroyed", "30-verified"],
             guest_frames=["00_room", "02-started", "03-towers-ready", "28-all-destroyed", "30-verified"],
             state=[*running("02-started"), ("03-towers-ready", tower("local", level=3)),
                    ("03-towers-ready", tower("local", count=3)),
                    ("06-brick-l1", projectile("brick")), ("28-all-destroyed", slung("local", 6)),
                    ("30-verified", tower("local", kind="cannon"))],
             lines=[r"TOWER_GATE_COMPLETE: сторона \d"]),
    ]


def match_checks():
    """The matches the living gate plays for side 0 and the cat gates watch."""
    # The living match's frames up to its middle game: every match lasts that long.
    living = ["00-menu", "01-opening", "02-claimed", "03-radial", "04-contact", "05-midgame"]
    ends = f"{RESULT}|{WATCHDOG.format(430)}"
    # The living gate builds from its first turns; by the middle game the
    # two sides have met and hurt each other.
    living_state = [*running("01-opening", "05-midgame"), ("02-claimed|03-radial", tower(0)),
                    ("04-contact|05-midgame|06-roles|07-battlefield", DAMAGE)]
    cat = ["00-menu", "01-cat-asleep", "sleep-11", "03-waking", "wake-09", "04-watching-soldiers", "motion-39",
           "05-first-paw", "first-hunt-17", "06-sleep-after-first-side", "07-other-side-wake",
           "08-other-side-paw", "second-hunt-17", "09-two-cycles-complete", *burst("wake-edge", 20),
           *burst("second-wake-edge", 20)]
    # Every frame of the cat gate in the phase its stage films, on the cycle
    # its name says: sleep, wake, watch and the wash that takes the paw's
    # place on the first, back to sleep, wake and wash on the second, asleep
    # after two. A stage's own frame comes within a second of its phase's
    # start, its burst may run into the next phase.
    first, second = (0,), (1,)
    # Each of the three sleeps it films lasts as long as a sleep may.
    cat_state = [("01-cat-asleep", cat_in("sleep", cycles=first)),
                 *[(f, cat_sleep()) for f in ["01-cat-asleep", "06-sleep-after-first-side", "09-two-cycles-complete"]],
                 *[(f, cat_in("sleep", cycles=first)) for f in burst("sleep", 11)],
                 ("03-waking", cat_in("wake", cycles=first)),
                 *[(f, cat_in("wake", "watch", cycles=first)) for f in burst("wake", 9)],
                 ("04-watching-soldiers", cat_in("watch", cycles=first)),
                 *[(f, cat_in("watch", "wash", cycles=first)) for f in burst("motion", 39)],
                 ("05-first-paw", cat_in("wash", cycles=first)),
                 *[(f, cat_in("wash", "settle", cycles=first)) for f in burst("first-hunt", 17)],
                 ("06-sleep-after-first-side", cat_in("sleep", cycles=second)),
                 ("07-other-side-wake", cat_in("wake", cycles=second)),
                 ("08-other-side-paw", cat_in("wash", cycles=second)),
                 *[(f, cat_in("wash", "settle", cycles=second)) for f in burst("second-hunt", 17)],
                 ("09-two-cycles-complete", cat_in("sleep", cycles=(2, 3))),
                 *running("02-blue-carpet-overview"),
                 # Each wake filmed as it comes: at the end of the sleep drawn.
                 ("|".join(["01-cat-asleep", *burst("wake-edge", 20)]), wake_seen()),
                 ("|".join(["06-sleep-after-first-side", *burst("second-wake-edge", 20)]), wake_seen())]
    skirmish = ["00_menu", "01_overview", "02_skirmish", "03_fire", "04_fire", "05_pencil", "06_rocket",
                "07_debris", "08_debris", "09_overview"]
    return [
        # A whole match against the computer: its result, or the watchdog
        # of a match that outlasts the script's last frame.
        Gate("living", "living", exit_after=430, frames=living, lines=[ends], statuses=(0, CUT_SHORT),
             state=living_state),
        # The same with the cat's phases logged; its first return to sleep
        # comes within the first minute.
        Gate("cat-return", "cat-return", exit_after=430, frames=living + ["return-sleep-1"],
             lines=[ends, r"CAT_RETURN t=\S+ phase=Sleep cycles=1 "], statuses=(0, CUT_SHORT),
             state=[*living_state, ("return-sleep-1", cat_sleeps_logged())]),
        # The cat through two of its cycles; the gate quits once it has seen them.
        Gate("cat", "cat", exit_after=200, frames=cat, lines=["CAT_GATE_COMPLETE: "], state=cat_state),
        # The first shots come when the two sides' squads meet, some 30 s in,
        # a little later where the match thread runs behind: any fire frame.
        Gate("skirmish", "skirmish", frames=skirmish,
             # Every timed frame films the fight: the match still running.
             state=[*running("01_overview", "02_skirmish", "03_fire", "04_fire", "05_pencil", "06_rocket",
                             "07_debris", "08_debris", "09_overview"),
                    ("03_fire|04_fire|05_pencil", SHOOTING), ("04_fire|05_pencil|06_rocket", DAMAGE),
                    # Debris lives a few seconds: the timed frames show it
                    # when a unit fell just before, the parts watch always.
                    ("07_debris|08_debris|13_parts_live",
                     Want("no debris", lambda state: bool((state or {}).get("debris"))))]),
    ]


def catalogue():
    """Every scripted run, by the PEL_BUSTEST names of the game's catalogue."""
    # The bus test plays from its first second: a match, its first tower
    # selected and still standing. (Its upgrade may come before the tower is
    # finished on a fast machine, and its later rows ask for slots the
    # frontier may leave outside the player's ground.)
    bus_state = [*running("bustest_1_units"), ("bustest_3_selected", tower(0, slot=0)),
                 ("bustest_4_defense", tower(0, slot=0))]
    gates = [
        # The bus test's opening: four frames, then the watchdog.
        Gate("bus", "1", exit_after=25, lines=[WATCHDOG.format(25)], quick=True, statuses=(CUT_SHORT,),
             state=bus_state),
        # The whole bus test: it reports the match's result, or the watchdog
        # ends a match that outlasts the script.
        Gate("bus-full", "full", exit_after=900, lines=[f"{RESULT}|{WATCHDOG.format(900)}"], statuses=(0, CUT_SHORT),
             state=bus_state),
        # The computer against an idle player: it ends with the result.
        Gate("passive", "passive", exit_after=900, lines=[RESULT], frames=["result"], state=[("result", won(1))]),
        # The language tour leaves Chinese saved; the next start, in the same
        # settings folder, comes back in Chinese.
        Gate("languages", "languages", quick=True,
             state=[("26_saved_zh", ["settings", "language"], "zh-Hans")]),
        Gate("languages-reload", "languages-reload", quick=True, after="languages",
             state=[("00_reloaded_home_zh", ["settings", "language"], "zh-Hans"),
                    ("02_reloaded_match_en", ["settings", "language"], "en")]),
        Gate("gates-review", "gates-review", quick=True, state=running("00-overview", "03-overview")),
        # The room tour, then the wait for the player's cannon to have the
        # computer's first squad in range: its towers seen to fire.
        Gate("table-room", "table-room", quick=True, exit_after=240,
             frames=["00-menu", "01-intro-room", "02-intro-moving", "03-table", "04-whole-room", "05-sofa-cat",
                     "06-child-table", "07-table-reset", "08-live-planner", "09-library", "10-tower-fire"],
             state=[*running("03-table", "07-table-reset"), ("03-table|07-table-reset", tower(0, slot=0)),
                    ("09-library", ["front"], "Library"), ("10-tower-fire", towers_fired(0))]),
        # The tower flow and the aircraft: short matches that write their
        # frames and end on the watchdog just past their last step.
        # The tower flow: the upgrade tapped 1.6 s after the build may find
        # the tower unfinished on a fast machine; the sale does not.
        Gate("visual", "visual", quick=True,
             state=[*running("01_field"), ("03_tower|04_upgrade", tower(0, slot=0, kind="cannon")),
                    ("05_sold", no_tower(0)),
                    ("06_deployment|06_assault", ordered(0, "Send", "Squad")),
                    ("08_sniper", ordered(0, "Send", "Sniper")),
                    ("10_antiair|11_battle", ordered(0, "Send", "AntiAir"))]),
        Gate("air", "air", quick=True,
             state=[("01_takeoff|02_flyover|03_flight", either(unit(0, "plane"), ordered(0, "Send", "Plane")))]),
        # The sling gate saves up behind eight cannons, then casts at the
        # computer's gate and frames the flight; a cast takes a life one time
        # in two, so it saves up for another until one has (some four
        # minutes each), then quits. Seed 3: the slingshot's own stream gives
        # way at the first strike on a gate. The computer's casts would draw
        # from it too if one struck the player's gate first; in 20 matches of
        # seed 3 (easy and normal, the orders a frame later or earlier) none
        # did, the first cast took a life and the player still held 24 lives
        # or more. A miss and a second saving (the cast-again path, which
        # the check's own tests cover) may lose the match to the computer.
        # The gate's reaction is a burst the quit may cut short where frames
        # come slowly: only its first frame is sure.
        Gate("sling", "sling", exit_after=1500, env={"PEL_TEST_SEED": "3"},
             lines=[r"SLING_GATE_READY t=\S+ coins=\S+", r"SLING_GATE_HIT gate_hits=\[\d+, [1-9]\d*\]"],
             frames=["00_menu", "01_overview", "02_rest", "03_aim", "04_drag_no_cast", "05_pinch_no_cast",
                     "06_target", "07_pickup", "08_draw", "09_release", "10_brick_arc", "gate-reaction-00",
                     "12_recovered", "13_final"],
             state=[*running("01_overview"), ("03_aim", AIMING), ("04_drag_no_cast", sling_ready(0)),
                    ("05_pinch_no_cast", sling_ready(0)),
                    ("07_pickup|08_draw|09_release", slung(0)), ("12_recovered|13_final", gate_hit(1))]),
    ]
    gates += match_checks()
    gates += rule_checks()
    # The interface audit in each language, and the window zoom audit: no
    # text of any frame outside its box.
    # Its plan frames show the planner, opened once the match plays.
    audit_state = [("00_plan_top", ["front"], "Waves")]
    gates.append(Gate("audit-ui", "audit-ui", fits=True, state=audit_state))
    for lang in ["en", "zh"]:
        gates.append(Gate(f"audit-ui-{lang}", "audit-ui", env={"PEL_FRONTIER_LANGUAGE": lang}, fits=True,
                          state=audit_state))
    gates.append(Gate("audit-window", "audit-window", fits=True))
    # Scripts of the catalogue with no checks of their own here yet: their
    # frames and a clean end are checked.
    for name, state in [
        ("options", running("09_pause")), ("online-ui", [("ru_online", value_at(["front"], "Online"))]),
        ("voices", [*running("01_pause_ru", "03_pause_en", "05_pause_zh"),
                    ("01_pause_ru", value_at(["front"], "Pause"))]),
        # Every page where its name says, with the balance's numbers; then
        # the encyclopedia over the paused match.
        ("library", [*library_frames(library_tour()), *running("match-before-library", "match-resumed"),
                     *[(f, library_page("ru", 15)) for f in ["paused-start", "sling-loading", "sling-release",
                                                              "paused-later", "sling-rotated", "frozen-start",
                                                              "frozen-later", "article-scrolled"]],
                     ("returned-to-pause", value_at(["front"], "Pause"))]),
        ("branches-library", library_frames(branches_tour())),
        ("rally", [*running("00-idle"), ("01-marching", Want("no assault called", _on(
            lambda m, s: ((m.get("assaults") or [{}])[0]).get("used", 0) > 0)))]),
        # The match runs on the wall clock and the script on its own: where
        # frames come slowly the match may be over before the workshop's
        # cast at 160 s, so only its early frames are checked here.
        ("workshop", [*running("01_overview"), ("05_shared_slots", tower(0, slot=0)),
                      ("14_drag_no_shot", slung(0, 0)), ("15b_hint_no_shot", slung(0, 0))]),
        ("carpet", running("01_overview", "06_overview_final")),
        ("room-surface", running("01_overview", "06_overview_final")),
        ("presentation", running("01_overview", "09_ai_opening")),
        ("table-detail", running("ru-body-library")),
    ]:
        gates.append(Gate(name, name, state=state))
    # The combat script's timed frames film a running match (its sling at
    # 190 s is refused where the player has not saved 1,000 coins by then:
    # 973 seen, so the aim and the cast are not asked of them); it ends
    # waiting for the player's cannon, which stands by its own gate, to have
    # the computer's squads in range (the third or fourth minute), and frames
    # its fire.
    gates.append(Gate("combat", "combat", exit_after=400,
                      state=[*running("01_overview", "02_close", "03_fire", "04_fire", "05_debris", "06_overview",
                                      "07_child", "08_aim", "09_draw", "10_brick", "11_impact"),
                             ("02_close", tower(0, slot=0)), ("03_fire|04_fire", SHOOTING),
                             ("04_fire|05_debris|06_overview", DAMAGE), ("10-tower-fire", towers_fired(0))]))
    # The room check raises the nearest tower to level 3 and looks again at
    # low quality, then waits for the tower to have an enemy in range, frames
    # its fire and quits.
    gates.append(Gate("room-review", "room-review", exit_after=240,
                      frames=["00-menu", "01-overview", "02-build-glass", "03-level-1-glass", "04-level-2",
                              "05-level-2-glass", "06-level-3", "07-level-3-glass", "08-glass-low",
                              "09-overview-low", "10-tower-fire"],
                      # An upgrade may show a frame late where frames come slowly.
                      state=[("03-level-1-glass", tower(0, level=1)),
                             ("04-level-2|05-level-2-glass", tower(0, level=2)),
                             ("06-level-3|07-level-3-glass", tower(0, level=3)),
                             ("10-tower-fire", towers_fired(0))]))
    gates += networked_pairs()
    gates += campaign_runs()
    return gates


# The campaign gate ends each run with its own Quit: the watchdog, a lost
# level or a lesson target the player could not press fail it.
CAMPAIGN_FORBIDDEN = [r"PEL_EXIT_AFTER=\S+: завершаем процесс по ватчдогу", r"CAMPAIGN_RESULT level=\d+ winner=[12]",
                      r"Учебная цель .* перекрыта"]
CAMPAIGN_RATE = "6"
# The progress the house's climbs start from: three levels won.
STAIRS_PROGRESS = [3, 3, 3, 0, 0, 0, 0, 0, 0, 0]
CAMPAIGN_RATE_LINE = f"CAMPAIGN_TEST_RATE={CAMPAIGN_RATE}: ускоренная приёмка"


def campaign_won(level):
    return rf"CAMPAIGN_RESULT level={level} winner=0 stars=[1-3] t=\S+ lesson=(\d+)/\1\b"


def campaign_runs():
    """The campaign gate's runs, chosen by PEL_CAMPAIGN_GATE (no script of
    PEL_BUSTEST): each lists its frames and lines itself."""
    menus = ["00-home", "01-levels", "02-brief"]
    climb = [f"climb-{i:02}" for i in range(1, 16)]
    return [
        # The house after three won levels: the toy climbs the stairs to the
        # fourth room while fifteen frames are taken.
        Gate("campaign-stairs", "", env={"PEL_CAMPAIGN_GATE": "house-stairs", "PEL_CAMPAIGN_TEST_RATE": CAMPAIGN_RATE},
             exit_after=120, quick=True, forbidden=CAMPAIGN_FORBIDDEN,
             settings_text=json.dumps({"campaign": STAIRS_PROGRESS}),
             frames=["00-home"] + climb,
             state=[("|".join(f"climb-{i:02}" for i in range(1, 6)), ["campaign_house", "walk", "level"], 4),
                    ("climb-15", ["campaign_house", "walk"], None),
                    *[(frame, house_drawn(STAIRS_PROGRESS)) for frame in climb]]),
        # The same climb in the smallest window: no text of the house cut by
        # its box, another text or a control drawn over it.
        Gate("campaign-stairs-small", "", env={"PEL_CAMPAIGN_GATE": "house-stairs",
                                               "PEL_CAMPAIGN_TEST_RATE": CAMPAIGN_RATE, "PEL_TEST_WINDOW": "320x480"},
             exit_after=120, forbidden=CAMPAIGN_FORBIDDEN, fits=True,
             settings_text=json.dumps({"campaign": STAIRS_PROGRESS}),
             frames=["00-home"] + climb,
             state=[("|".join(f"climb-{i:02}" for i in range(1, 6)), ["campaign_house", "walk", "level"], 4),
                    *[(frame, house_drawn(STAIRS_PROGRESS)) for frame in climb]]),
        # The first level's lesson from the home screen to its result.
        Gate("campaign-lesson", "", env={"PEL_CAMPAIGN_GATE": "lesson", "PEL_CAMPAIGN_TEST_RATE": CAMPAIGN_RATE},
             exit_after=400, quick=True, forbidden=CAMPAIGN_FORBIDDEN,
             frames=menus + ["lesson-01-00-read", "won-01"],
             state=[("02-brief", value_at(["front"], "Mission")), *running("lesson-01-00-read"), ("won-01", won(0)),
                    ("won-01", campaign_stars(1)),
                    ("won-01", Want("no kill counted", _on(
                        lambda m, s: (m.get("campaign") or {}).get("kills", 0) > 0)))],
             lines=[CAMPAIGN_RATE_LINE, campaign_won(1), r"CAMPAIGN_MEASURE \{.*\"event\":\"first_success\""]),
        # The whole campaign, level after level: some fifteen minutes.
        Gate("campaign-full", "", env={"PEL_CAMPAIGN_GATE": "full", "PEL_CAMPAIGN_TEST_RATE": CAMPAIGN_RATE},
             exit_after=3600, forbidden=CAMPAIGN_FORBIDDEN,
             frames=menus + [f"won-{level:02}" for level in range(1, 11)],
             lines=[CAMPAIGN_RATE_LINE] + [campaign_won(level) for level in range(1, 11)],
             state=[*[(f"won-{level:02}", won(0)) for level in range(1, 11)],
                    *[(f"won-{level:02}", campaign_stars(level)) for level in range(1, 11)]]),
    ]


def describe(build, gates, env):
    """The game's own description of each script this build holds, by name."""
    lister = build / "tools" / "gates" / "pelmark-gates"
    known = {}
    if not lister.is_file():
        sys.exit(f"{lister} is missing: build the project first")
    for gate in gates:
        if not gate.bustest:
            # A campaign run: nothing to describe, its frames are its own list.
            known[gate.name] = {"steps": 0, "last": 0.0, "finish": None, "checks": [], "frames": []}
            continue
        run_env = dict(env, **gate.env)
        # A pair is built when both of its scripts are; the second one's
        # description goes under "{name}/guest".
        for key, bustest in [(gate.name, gate.bustest), (f"{gate.name}/guest", gate.guest)]:
            if bustest is None:
                continue
            out = subprocess.run([str(lister), bustest], env=run_env, capture_output=True, text=True)
            if out.returncode == 0 and out.stdout.strip():
                known[key] = json.loads(out.stdout.splitlines()[0])
        if gate.guest is not None and f"{gate.name}/guest" not in known:
            known.pop(gate.name, None)
    return known


def expected_frames(gate, script, exit_after):
    if gate.frames is not None:
        return list(gate.frames)
    waits = [script["finish"]] if script["finish"] is not None else []
    waits += [c["at"] for c in script["checks"]]
    until = min(waits + [exit_after - FRAME_MARGIN])
    return [f["name"] for f in script["frames"] if f["at"] < until]


def frame_state(frames, name):
    """The frame's State answer; None when it cannot be read."""
    try:
        document = json.loads((frames / f"{name}.json").read_text(encoding="utf-8"))
    except (OSError, ValueError):
        return None
    return next((a.get("data") for a in document.get("observations") or [] if a.get("query") == "State"), None)


def text_overflows(frames):
    """The text runs past their boxes or over others in the frames' documents, as notes."""
    notes = []
    for doc in sorted(frames.glob("*.json")):
        try:
            document = json.loads(doc.read_text(encoding="utf-8"))
        except (OSError, ValueError):
            continue  # check_frame reports it
        state = next((a.get("data") for a in document.get("observations") or [] if a.get("query") == "State"), None)
        if not isinstance(state, dict):
            continue
        for run in (state.get("display") or {}).get("text_overflow") or []:
            if run.get("covered"):
                notes.append(f"{doc.stem}: text {run.get('text')!r} ink {run.get('ink')} partly under the control "
                             f"at {run.get('box')}")
            elif run.get("over"):
                notes.append(f"{doc.stem}: text {run.get('text')!r} ink {run.get('ink')} over {run.get('over')!r} "
                             f"ink {run.get('box')}")
            else:
                notes.append(f"{doc.stem}: text {run.get('text')!r} ink {run.get('ink')} outside box {run.get('box')}")
    return notes


def check_frame(frames, name):
    """Empty when the frame and its document are as a capture writes them."""
    png = frames / f"{name}.png"
    doc = frames / f"{name}.json"
    if not png.is_file() or png.stat().st_size == 0:
        return f"no frame {name}.png"
    if png.read_bytes()[:8] != b"\x89PNG\r\n\x1a\n":
        return f"{name}.png is no PNG"
    try:
        document = json.loads(doc.read_text(encoding="utf-8"))
    except (OSError, ValueError) as error:
        return f"{name}.json: {error}"
    if document.get("protocol") != "BUS/1":
        return f"{name}.json: protocol {document.get('protocol')!r}"
    answers = document.get("observations") or []
    last = answers[-1] if answers else {}
    if last.get("query") != "Screenshot" or not last.get("ok") or not str(last.get("path", "")).endswith(f"{name}.png"):
        return f"{name}.json: its own screenshot is not the last answer"
    return ""


@dataclasses.dataclass
class Outcome:
    gate: str
    result: str
    seconds: float = 0.0
    frames: int = 0
    note: str = ""
    folder: str = ""
    settings: str = ""
    run_folder: str = ""


def launch(build, folder, env, settings=None, settings_text=None):
    """Starts one `pelmark` in `folder` (frames, settings, log.txt); the
    process, or the error text when it could not start."""
    frames = folder / "frames"
    if settings is None:
        settings = folder / "settings"
        settings.mkdir(parents=True)
        if settings_text is not None:
            (settings / "settings.json").write_text(settings_text, encoding="utf-8")
    env = dict(env, PEL_GATE_DIR=str(frames), PEL_SETTINGS_DIR=str(settings))
    with open(folder / "log.txt", "wb") as log:
        try:
            return subprocess.Popen([str(build / "pelmark")], cwd=folder, env=env, stdout=log,
                                    stderr=subprocess.STDOUT, start_new_session=True), settings
        except OSError as error:
            # A build relinking the game under the run, for one.
            return f"not started: {error}", settings


def kill(process):
    os.killpg(process.pid, signal.SIGKILL)
    process.wait()


def save_stacks(pid, path):
    """Every thread's stack of a live process, by gdb in batch mode, into
    `path`; a line saying why not when gdb cannot."""
    command = ["gdb", "-batch", "-nx", "-p", str(pid), "-ex", "thread apply all bt"]
    try:
        with open(path, "wb") as out:
            subprocess.run(command, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                           timeout=STACKS_LIMIT, check=False)
    except (OSError, subprocess.TimeoutExpired) as error:
        with open(path, "a", encoding="utf-8") as out:
            out.write(f"\nno stacks: {error}\n")


def wait_for(process, limit, log, silence=None):
    """The exit status; None once killed after `limit` seconds; HUNG once
    killed after its log stayed silent for `silence` seconds (None:
    SILENCE_LIMIT as it stands at the call), with its threads' stacks in
    stacks.txt beside the log."""
    return wait_all([process], limit, [log], silence)[0]


def wait_all(processes, limit, logs, silence=None):
    """wait_for for games that run together (a pair), watched at once: a
    silent guest is found while the host still plays, not after it."""
    silence = SILENCE_LIMIT if silence is None else silence
    started = time.monotonic()
    statuses = [UNSET] * len(processes)
    sizes = [(-1, started)] * len(processes)
    while UNSET in statuses:
        for i, process in enumerate(processes):
            if statuses[i] is UNSET and process.poll() is not None:
                statuses[i] = process.returncode
        if UNSET not in statuses:
            break
        time.sleep(1.0)
        now = time.monotonic()
        for i, (process, log) in enumerate(zip(processes, logs)):
            if statuses[i] is not UNSET:
                continue
            try:
                grown = log.stat().st_size
            except OSError:
                grown = 0
            size, changed = sizes[i]
            if grown != size:
                sizes[i] = size, changed = grown, now
            if now - changed >= silence:
                save_stacks(process.pid, log.parent / "stacks.txt")
                kill(process)
                statuses[i] = HUNG
            elif now - started >= limit:
                kill(process)
                statuses[i] = None
    return statuses


def ended_by_signal(folder, number):
    """A game a signal ended (a crash, for one), and whether its core is in
    its folder for a debugger."""
    try:
        name = signal.Signals(number).name
    except ValueError:
        name = f"signal {number}"
    cores = sorted(p.name for p in folder.glob("core*") if p.is_file())
    return f"ended by {name}" + (f"; its {cores[0]} is in {folder}" if cores else "")


def check_run(folder, status, limit, lines, frames_expected, state=(), forbidden=(), statuses=(0,), fits=False):
    """The problems of one finished process: its status, log and frames."""
    frames = folder / "frames"
    text = (folder / "log.txt").read_text(encoding="utf-8", errors="replace")
    problems = []
    if status == HUNG:
        problems.append(f"hung: its log silent for {SILENCE_LIMIT:g} s, ended; its threads' stacks are in "
                        f"{folder / 'stacks.txt'}")
    elif status is None:
        problems.append(f"still running after {limit:g} s")
    elif status < 0:
        problems.append(ended_by_signal(folder, -status))
    elif status not in statuses:
        problems.append(f"exit status {status}")
    for line in text.splitlines():
        if failure := FAILURE.search(line):
            # The game's own words, from its marker on: the time and logger
            # before it say nothing.
            problems.append(line[failure.start():].strip()[:240])
            break
    for pattern in lines:
        if not re.search(pattern, text):
            problems.append(f"no line /{pattern[:60]}/")
    for pattern in forbidden:
        if found := re.search(pattern, text):
            problems.append(found.group(0)[-160:])
    for name in frames_expected:
        problem = check_frame(frames, name)
        if problem:
            problems.append(problem)
    if fits and frames.is_dir():
        overflows = text_overflows(frames)
        if overflows:
            problems.append(f"{len(overflows)} text runs cut (past their boxes, over others or under a control), "
                            f"first {overflows[0]}")
    for entry in state:
        name, want = (entry[0], value_at(*entry[1:])) if len(entry) == 3 else entry
        if isinstance(want, Series):
            names = name.split("|")
            if found := want.problem([(n, frame_state(frames, n)) for n in names]):
                problems.append(f"{names[0]} to {names[-1]}: {found}")
            continue
        # "a|b": any one of the frames will do.
        found = [want.problem(frame_state(frames, n), text) for n in name.split("|")]
        if all(found):
            problems.append(f"{name}: {found[0]}")
    return problems


def frames_written(folder):
    frames = folder / "frames"
    return len(list(frames.glob("*.png"))) if frames.is_dir() else 0


def run_gate(gate, script, args, base_env, settings=None):
    """One run; `settings` is the folder of the run that went before it, if any."""
    exit_after = gate.exit_after if gate.exit_after is not None else script["last"] + EXIT_MARGIN
    folder = Path(tempfile.mkdtemp(prefix=f"gate-{gate.name}-", dir=args.out))
    env = dict(base_env, **gate.env)
    if gate.bustest:
        env["PEL_BUSTEST"] = gate.bustest
    env["PEL_EXIT_AFTER"] = f"{exit_after:g}"
    # A hung game is ended once its log falls silent; a slow one is given up
    # well after its watchdog: the script's clock runs at 0.1 of the wall
    # clock at 1 frame a second, as on a machine at load 60.
    limit = 10.0 * exit_after + 60.0
    started = time.monotonic()
    process, settings = launch(args.build, folder, env, settings, gate.settings_text)
    if isinstance(process, str):
        outcome = Outcome(gate.name, "FAIL", note=process, folder=str(folder))
        outcome.settings, outcome.run_folder = str(settings), str(folder)
        return outcome
    status = wait_for(process, limit, folder / "log.txt")
    seconds = time.monotonic() - started
    problems = check_run(folder, status, limit, gate.lines, expected_frames(gate, script, exit_after), gate.state,
                         gate.forbidden, gate.statuses, gate.fits)
    result = "HUNG" if status == HUNG else "FAIL" if problems else "PASS"
    outcome = Outcome(gate.name, result, seconds, frames_written(folder), "; ".join(problems[:3]))
    outcome.settings = str(settings)
    outcome.run_folder = str(folder)
    if problems or args.keep:
        outcome.folder = str(folder)
    return outcome


def run_pair(gate, scripts, args, base_env):
    """A networked pair: the first instance, then, once it listens or has made
    its room, the second; each is checked as a single run would be, and the
    two must log the same state digests."""
    folder = Path(tempfile.mkdtemp(prefix=f"gate-{gate.name}-", dir=args.out))
    roles = [("host", gate.bustest, scripts[gate.name], gate.frames),
             ("guest", gate.guest, scripts[f"{gate.name}/guest"], gate.guest_frames)]
    exit_after = gate.exit_after
    if exit_after is None:
        exit_after = max(script["last"] for _, _, script, _ in roles) + EXIT_MARGIN
    # As for a single run: the nearby pair keeps to the host's script clock,
    # which runs at 0.1 of the wall clock at 1 frame a second.
    limit = 10.0 * exit_after + 60.0
    env = dict(base_env, **gate.env, PEL_NET_TRACE="1", PEL_EXIT_AFTER=f"{exit_after:g}")
    outcome = Outcome(gate.name, "FAIL", folder=str(folder))
    outcome.run_folder = str(folder)
    started = time.monotonic()
    relay = None
    processes = []
    problems = []
    try:
        if gate.link == "online":
            relay = netpair.Relay(args.build, folder / "relay")
            env.update(PEL_ONLINE_SERVER=relay.address, PEL_ONLINE_TEST_CA=relay.ca)
        else:
            # The host listens on a port the system picks; the guest is
            # given the one its waiting line names.
            env["PEL_LOCAL_TEST"] = "127.0.0.1:0"
        for role, bustest, _, _ in roles:
            if processes:
                # The second joins what the first has opened; on a slow
                # machine that may take a while.
                host = processes[0]
                if not netpair.wait_for_line(folder / "host" / "log.txt", netpair.HOST_READY[gate.link], host, limit):
                    problems.append("host: never ready for the guest")
                    break
                if gate.link != "online":
                    env["PEL_LOCAL_TEST"] = netpair.hosted_address(folder / "host" / "log.txt")
            process, _ = launch(args.build, folder / role, dict(env, PEL_BUSTEST=bustest))
            if isinstance(process, str):
                problems.append(f"{role}: {process}")
                break
            processes.append(process)
        statuses = wait_all(processes, limit, [folder / role / "log.txt" for _, (role, _, _, _) in zip(processes, roles)])
    except RuntimeError as error:
        problems.append(str(error))
        statuses = []
    finally:
        for p in processes:
            if p.poll() is None:
                os.killpg(p.pid, signal.SIGKILL)
                p.wait()
        if relay is not None:
            relay.stop()
    outcome.seconds = time.monotonic() - started
    if len(statuses) == len(roles):
        texts = []
        for (role, _, script, frames), status in zip(roles, statuses):
            expected = frames if frames is not None else expected_frames(Gate(role, ""), script, exit_after)
            problems += [f"{role}: {p}"
                         for p in check_run(folder / role, status, limit, gate.lines, expected, gate.state)]
            outcome.frames += frames_written(folder / role)
            texts.append((folder / role / "log.txt").read_text(encoding="utf-8", errors="replace"))
        problems += netpair.digest_problems(*texts, at_least=PAIR_DIGESTS)
    outcome.result = "HUNG" if HUNG in statuses else "FAIL" if problems else "PASS"
    outcome.note = "; ".join(problems[:3])
    if not problems and not args.keep:
        outcome.folder = ""
        shutil.rmtree(folder, ignore_errors=True)
        outcome.run_folder = ""
    return outcome


def run_chain(chain, scripts, args, base_env):
    """Runs one after another, each in the settings folder of the first; a
    run whose predecessor failed is not started."""
    outcomes = []
    settings = None
    for gate in chain:
        if gate.guest is not None:
            outcomes.append(run_pair(gate, scripts, args, base_env))
            continue
        if outcomes and outcomes[-1].result != "PASS":
            outcomes.append(Outcome(gate.name, "FAIL", note=f"{outcomes[-1].gate} failed before it"))
            continue
        outcome = run_gate(gate, scripts[gate.name], args, base_env, settings)
        settings = Path(outcome.settings)
        outcomes.append(outcome)
    # A chain's folders go once it is done, unless one of them is kept: the
    # later runs' settings live in the first one's.
    if not any(o.folder for o in outcomes):
        for outcome in outcomes:
            if outcome.run_folder:
                shutil.rmtree(outcome.run_folder, ignore_errors=True)
    elif len(outcomes) > 1:
        for outcome in outcomes:
            outcome.folder = outcome.folder or outcome.run_folder
    return outcomes


def chain_length(chain, scripts):
    """A chain's watchdogs added up: how long its runs may last, in script seconds."""
    return sum(gate.exit_after if gate.exit_after is not None else scripts[gate.name]["last"] + EXIT_MARGIN
               for gate in chain)


def chains(runnable):
    """The runs in groups that share a settings folder, in order."""
    by_name = {g.name: g for g in runnable}
    groups = []
    for gate in runnable:
        if gate.after in by_name:
            continue
        group = [gate]
        while True:
            follower = next((g for g in runnable if g.after == group[-1].name), None)
            if follower is None:
                break
            group.append(follower)
        groups.append(group)
    return groups


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("names", nargs="*", help="runs to do (see --list)")
    parser.add_argument("--quick", action="store_true", help="the quick set")
    parser.add_argument("--all", action="store_true", help="the whole catalogue")
    parser.add_argument("--list", action="store_true", help="list the runs and whether they are built")
    parser.add_argument("--build", type=Path, default=ROOT / "build", help="the build folder (default build/)")
    parser.add_argument("--jobs", type=int, default=2, help="runs at once (default 2)")
    parser.add_argument("--out", default=None, help="where the run folders go (default: the temporary folder)")
    parser.add_argument("--keep", action="store_true", help="keep the folders of passing runs too")
    args = parser.parse_args()
    args.build = args.build.resolve()
    global BUILD
    BUILD = args.build
    if not (args.build / "pelmark").is_file():
        parser.error(f"no pelmark in {args.build}: build the project first")

    every = catalogue()
    by_name = {g.name: g for g in every}
    if args.all or args.list:
        chosen = every
    elif args.quick:
        chosen = [g for g in every if g.quick]
    else:
        unknown = [n for n in args.names if n not in by_name]
        if unknown or not args.names:
            parser.error(f"unknown runs: {' '.join(unknown)}" if unknown else "name runs, or --quick or --all")
        chosen = [by_name[n] for n in args.names]
    # A run that restarts after another brings that one along, first.
    for gate in list(chosen):
        before = by_name.get(gate.after) if gate.after else None
        if before is not None and before not in chosen:
            chosen.insert(chosen.index(gate), before)

    # The caller's own PEL_ switches stay out of the runs.
    base_env = {k: v for k, v in os.environ.items() if not k.startswith("PEL_")}
    base_env.update({
        "SDL_VIDEODRIVER": "offscreen",
        "SDL_AUDIODRIVER": "dummy",
        # Two rasteriser threads a run, so that runs side by side share the machine.
        "LP_NUM_THREADS": "2",
        "PEL_LOG": "info",
        # The room lit at noon whatever the hour of the run.
        "PEL_ROOM_TIME": "day",
    })
    if args.out:
        Path(args.out).mkdir(parents=True, exist_ok=True)
    # A game that crashes leaves a core (where the system puts cores: with
    # the pattern "core", in its run folder), for a debugger.
    soft, hard = resource.getrlimit(resource.RLIMIT_CORE)
    if soft != hard:
        resource.setrlimit(resource.RLIMIT_CORE, (hard, hard))

    scripts = describe(args.build, chosen, base_env)
    if args.list:
        for gate in chosen:
            script = scripts.get(gate.name)
            state = f"{script['steps']} steps, last at {script['last']} s" if script else "not built"
            chosen_by = f"PEL_BUSTEST={gate.bustest}" if gate.bustest else " ".join(f"{k}={v}" for k, v in gate.env.items())
            print(f"{gate.name:18} {chosen_by:30} {state}")
        return 0

    runnable = [g for g in chosen if g.name in scripts]
    outcomes = {g.name: Outcome(g.name, "NOT BUILT") for g in chosen if g.name not in scripts}
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        # The longest chains first, so that the set does not wait at its end
        # for the one long run that started last.
        ordered = sorted(chains(runnable), key=lambda chain: -chain_length(chain, scripts))
        futures = [pool.submit(run_chain, chain, scripts, args, base_env) for chain in ordered]
        for future in concurrent.futures.as_completed(futures):
            for outcome in future.result():
                outcomes[outcome.gate] = outcome
                print(f"  {outcome.gate}: {outcome.result} ({outcome.seconds:.1f} s)", file=sys.stderr, flush=True)

    print(f"{'gate':18} {'result':9} {'seconds':>8} {'frames':>7}  note")
    for gate in chosen:
        o = outcomes[gate.name]
        seconds = f"{o.seconds:.1f}" if o.result != "NOT BUILT" else "-"
        frames = str(o.frames) if o.result != "NOT BUILT" else "-"
        print(f"{o.gate:18} {o.result:9} {seconds:>8} {frames:>7}  {o.note}")
        if o.folder:
            print(f"{'':18} folder: {o.folder}")
    missing = [g.name for g in chosen if outcomes[g.name].result == "NOT BUILT"]
    if missing:
        print(f"not built yet ({len(missing)}): {' '.join(missing)}")
    failed = [o for o in outcomes.values() if o.result in ("FAIL", "HUNG")]
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
