"""The harness's frame checks (Want) against small State answers: each must
pass the frame it is for and fail, saying what the frame shows, a frame with
no match, the wrong tower, the wrong unit, the wrong result, the cat in
another phase, an idle tower, an encyclopedia page whose number is not the
balance's or that draws a line more, a saved card that is not the plan
shown, a queue that is not the card, or a level's stars that are not the
rule's."""

import json
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools" / "gates"))

import run_gates as g  # noqa: E402

# The balance as pelmark-gates --balance prints it, cut to what the pages
# below read.
BALANCE = {
    "bank_bonus": [0.18, 0.3, 0.45], "bank_cap": 0.9,
    "branches": {"cannon": [{"cost": [120, 160, 220], "count": [2, 3, 4], "duration": [0, 0, 0], "path": 1,
                             "period": [5, 4.5, 4], "power": [0.48, 0.56, 0.64], "radius": [2.2, 2.5, 2.8]}]},
    "guard_factor": [1.0, 1.4, 1.85], "guard_respawn": [9, 8, 7], "heal_lock": 3, "shield_lock": 4,
    "rank": {"area": [1.08, 1.16, 1.25], "bank_bonus": [0.03, 0.06, 0.09], "damage": [1.12, 1.25, 1.4],
             "guard_damage": [1.12, 1.25, 1.4], "guard_health": [1.15, 1.3, 1.5],
             "guard_respawn": [0.94, 0.88, 0.82], "paint_damage": [2, 3, 4], "range": [1.04, 1.08, 1.12],
             "rate": [1.08, 1.16, 1.25]},
    "towers": {"Cannon": {"area": [0, 0, 0], "damage": [9, 14, 22], "price": [60, 55, 85], "range": [2.8, 3, 3.3],
                          "rate": [1.1, 1.2, 1.35], "slow": [0, 0, 0]}},
    "units": {"Squad": {"damage": 8, "gate_damage": 1, "hp": 45, "price": 50, "range": 3.2, "speed": 1.5, "squad": 5},
              "Guard": {"damage": 12, "gate_damage": 0, "hp": 165, "price": 0, "range": 0.9, "speed": 1.6,
                        "squad": 3},
              # What the road checks read of the other kinds: their squads.
              "Car": {"squad": 2}, "Tank": {"squad": 1}, "Plane": {"squad": 1}, "Sniper": {"squad": 2},
              "AntiAir": {"squad": 3}, "Helicopter": {"squad": 1}},
}


def entered(sends):
    """The units a side's gate let onto the road for `sends` squads by kind
    (Squad=2, Tank=1), with the squads of BALANCE."""
    counts = {kind.lower(): 0 for kind in g.SENT_AT}
    for kind, n in sends.items():
        counts[kind.lower()] += round(n * BALANCE["units"][kind]["squad"])
    return counts


def state(front="Closed", language="ru", **match):
    """A State answer; `match` None for a frame without a match."""
    doc = {"front": front, "settings": {"language": language}, "library": {}}
    doc["match"] = None if match.get("none") else {"result": None, "towers": [], "units": [], "projectiles": [],
                                                   **match}
    return doc


def page(entry, body, language="ru", branch=0, level=1, heading="Базовые характеристики"):
    """The encyclopedia at an entry; a branch page's rank is its second section."""
    doc = state("Library", language, none=True)
    sections = [{"heading": heading, "body": body}]
    if branch:
        sections.insert(0, {"heading": "Рикошет", "body": "Цепочка пуль по близким целям"})
    doc["library"] = {"entry": entry, "branch": branch, "level": level, "page": sections}
    return doc


def planned(shown, saved, queued=(), side=0, waits=None):
    """A frame of the planned script: the planner's card, the saved one and
    the side's paid queue, its waves waiting `waits` ticks (None: their
    delays to the tick)."""
    waves = [[], []]
    waits = waits or [30 * o["delay_seconds"] for o in queued]
    waves[side] = [{"id": i + 1, "kind": o["kind"], "wait_ticks": wait, "paid": 100}
                   for i, (o, wait) in enumerate(zip(queued, waits))]
    doc = state(waves=waves)
    doc["wave_planner"] = {"orders": list(shown)}
    doc["formation"] = list(saved)
    return doc


def campaign_won(level=1, lives=14, start=20, goal=True, stars=3, saved=3, result=0, game_goal=None, road=None,
                 waiting=0, **counts):
    """A won-NN frame of the campaign gate: its counters meet the first
    level's extra goal (a Cannon built and raised, two Squads sent) or,
    `goal` False, send one Squad short; `counts` sets counters of its own
    (sent_Tank=1, built_Glue=1, upgrades=0, slung=1, ...). The game's own
    verdict on the goal is `goal` unless `game_goal` says otherwise. The
    player's gate let the squads the counters count onto the road unless
    `road` (squads by kind) says otherwise; `waiting` units of the player
    still stand at its gate."""
    orders, built = [0] * 8, [0] * 6
    built[g.BUILT_AT["Cannon"]] = 1
    orders[g.SENT_AT["Squad"]] = 2 if goal else 1
    campaign = {"orders": orders, "built": built, "upgrades": 1, "kills": 3, "rallied": 0, "planned": 0,
                "branched": 0, "ai_next": 0.0, "ai_wave": 0, "attack": None}
    slung = counts.pop("slung", 0)
    for key, value in counts.items():
        counter, _, kind = key.partition("_")
        if kind:
            (orders if counter == "sent" else built)[(g.SENT_AT if counter == "sent" else g.BUILT_AT)[kind]] = value
        else:
            campaign[key] = value
    if road is None:
        road = {kind: orders[at] for kind, at in g.SENT_AT.items() if orders[at]}
    doc = state(result=[result, ""], lives=[lives, 0], campaign_lives=[start, 5], arena=level, campaign=campaign,
                campaign_goal=goal if game_goal is None else game_goal, campaign_stars=stars, slings_used=[slung, 0],
                units_entered=[entered(road), entered({"Squad": 9})], deploying=[waiting, 0])
    doc["campaign_progress"] = [0] * 10
    doc["campaign_progress"][level - 1] = saved
    return doc


def squad_stats(hp):
    return g.filled("unit_stats", 0, {"cost": 50, "count": 5, "hp": hp, "dps": 8, "range": 3.2, "speed": 1.5,
                                      "leak": 1})


class WantTable(unittest.TestCase):
    def assert_problem(self, found, problem):
        """`found` names `problem`, or is empty where no problem is expected."""
        if problem:
            self.assertIn(problem, found)
        else:
            self.assertEqual(found, "")

    def setUp(self):
        g.balance.cache_clear()
        self.real_balance = g.balance
        g.balance = lambda build=None: BALANCE

    def tearDown(self):
        g.balance = self.real_balance

    def test_each_want_passes_its_frame_and_names_what_another_shows(self):
        cannon = {"side": 0, "slot": 0, "kind": "cannon", "level": 1}
        idle = {"shots": [0, 0], "burn_ticks": [0, 0], "glue_pulses": [0, 0], "hurt": [0, 0]}
        card = [{"kind": "Tank", "delay_seconds": 5}, {"kind": "Tank", "delay_seconds": 15},
                {"kind": "Helicopter", "delay_seconds": 15}]
        cases = [
            # (what, want, State answer, "" to pass or a piece of the problem)
            ("running", g.RUNNING, state(), ""),
            ("no match", g.RUNNING, state("Home", none=True), "no match, the screen Home"),
            ("no State", g.RUNNING, None, "no State answer"),
            ("the match over", g.RUNNING, state(result=[1, "ai"]), "no match running"),
            ("the tower", g.tower(0, slot=0, kind="cannon"), state(towers=[cannon]), ""),
            ("the wrong tower", g.tower(0, slot=0, kind="cannon"), state(towers=[{**cannon, "kind": "splash"}]),
             "fewer than 1 towers cannon on slot 0"),
            ("the other side's tower", g.tower(0, slot=0), state(towers=[{**cannon, "side": 1}]), "fewer than 1"),
            ("sold", g.no_tower(0), state(), ""),
            ("not sold", g.no_tower(0), state(towers=[cannon]), "a tower still on slot 0"),
            ("sold, no match", g.no_tower(0), state("Home", none=True), "no match, the screen Home"),
            ("the unit", g.unit(0, "tank"), state(units=[{"side": 0, "kind": "tank"}]), ""),
            ("the wrong unit", g.unit(0, "tank"), state(units=[{"side": 0, "kind": "car"}]), "no tank of side 0"),
            ("the other side's unit", g.unit(0, "tank"), state(units=[{"side": 1, "kind": "tank"}]), "no tank"),
            ("won", g.won(1), state(result=[1, "ai"]), ""),
            ("the wrong result", g.won(1), state(result=[0, "player"]), "side 1 has not won"),
            ("no result yet", g.won(1), state(), "side 1 has not won"),
            ("asleep", g.cat_in("sleep", cycles=(1,)), state(cat={"phase": "sleep", "cycles": 1}), ""),
            ("awake", g.cat_in("sleep", cycles=(1,)), state(cat={"phase": "wake", "cycles": 1}),
             "the cat in phase wake after 1 cycles"),
            ("asleep a cycle early", g.cat_in("sleep", cycles=(1,)), state(cat={"phase": "sleep", "cycles": 0}),
             "the cat in phase sleep after 0 cycles"),
            # A sleep is 840 to 1,319 ticks: slept and left add up to it.
            ("the shortest sleep", g.cat_sleep(), state(cat={"phase": "sleep", "age": 1.0, "until_wake": 27.0}), ""),
            ("the longest sleep", g.cat_sleep(), state(cat={"phase": "sleep", "age": 30.5, "until_wake": 13.466667}),
             ""),
            ("a tick too long", g.cat_sleep(), state(cat={"phase": "sleep", "age": 30.5, "until_wake": 13.5}),
             "a sleep of 1320 ticks (44.00 s)"),
            ("a tick too short", g.cat_sleep(), state(cat={"phase": "sleep", "age": 1.0, "until_wake": 26.966667}),
             "a sleep of 839 ticks"),
            ("a sleep a third too long", g.cat_sleep(),
             state(cat={"phase": "sleep", "age": 1.2, "until_wake": 45.766666}),
             "the cat asleep 1.20 s with 45.77 s to go: a sleep of 1409 ticks (46.97 s) outside 840 ticks (28.00 s) to "
             "1319 ticks (43.97 s)"),
            ("awake", g.cat_sleep(), state(cat={"phase": "wake", "age": 1.0, "until_wake": 0.0}), "not asleep"),
            ("towers that fired and hurt", g.towers_fired(0), state(tower_fire={**idle, "shots": [4, 0],
                                                                                  "hurt": [0.5, 0]}), ""),
            ("a beam that burned and hurt", g.towers_fired(0), state(tower_fire={**idle, "burn_ticks": [90, 0],
                                                                                   "hurt": [0.5, 0]}), ""),
            ("glue that pulsed and hurt", g.towers_fired(0), state(tower_fire={**idle, "glue_pulses": [3, 0],
                                                                                 "hurt": [0.1, 0]}), ""),
            ("towers idle", g.towers_fired(0), state(tower_fire={"shots": [0, 9], "burn_ticks": [0, 40],
                                                                "glue_pulses": [0, 2], "hurt": [0, 2]}),
             "side 0's towers fired 0 shots, burned 0 ticks and pulsed glue 0 times"),
            ("towers that hurt nobody", g.towers_fired(0), state(tower_fire={**idle, "shots": [12, 0]}),
             "fired 12 shots, burned 0 ticks and pulsed glue 0 times and took 0"),
            # The plan shown in the planner, the card saved for free, the queue.
            ("the card saved as shown", g.saved_card(3), planned(card, card), ""),
            ("a save that dropped the last order", g.saved_card(3), planned(card, card[:2]),
             "the saved card holds Tank 5 s, Tank 15 s where the planner shows Tank 5 s, Tank 15 s, Helicopter 15 s"),
            ("a save with the delays of another card", g.saved_card(3),
             planned(card, [card[0], card[1], {**card[2], "delay_seconds": 10}]), "Helicopter 10 s where"),
            ("a planner that never filled", g.saved_card(3), planned([], []), "the planner shows nothing, not 3"),
            ("the card queued", g.queued_card(0), planned(card, card, queued=card), ""),
            # Only the head's wait runs: it may have counted down since the launch.
            ("the card queued, the head counting down", g.queued_card(0),
             planned(card, card, queued=card, waits=[132, 450, 450]), ""),
            ("the head due", g.queued_card(0), planned(card, card, queued=card, waits=[0, 450, 450]), ""),
            ("every wave queued 2 s late", g.queued_card(0), planned(card, card, queued=card, waits=[195, 510, 510]),
             "the waves wait 195, 510, 510 ticks where the saved card's delays (5, 15, 15 s) give 150 or less, 450, 450"),
            ("the head queued late", g.queued_card(0), planned(card, card, queued=card, waits=[160, 450, 450]),
             "the waves wait 160, 450, 450 ticks"),
            ("a wave behind the head counting down", g.queued_card(0),
             planned(card, card, queued=card, waits=[132, 432, 450]), "the waves wait 132, 432, 450 ticks"),
            ("the last wave queued early", g.queued_card(0), planned(card, card, queued=card, waits=[150, 450, 0]),
             "the waves wait 150, 450, 0 ticks"),
            ("a launch that queued two of three", g.queued_card(0), planned(card, card, queued=card[:2]),
             "2 waves queued (Tank, Tank) where the saved card holds 3"),
            ("the card queued for the other side", g.queued_card(0), planned(card, card, queued=card, side=1),
             "0 waves queued"),
            ("nothing queued without the coins", g.queued_card(0, empty=True), planned(card, card), ""),
            ("a launch paid without the coins", g.queued_card(0, empty=True), planned(card, card, queued=card[:1]),
             "1 waves queued (Tank) where a launch without the coins queues none"),
            ("the squad's page", g.library_page("ru", 9), page(9, squad_stats(45)), ""),
            ("a squad's page one hit point up", g.library_page("ru", 9), page(9, squad_stats(46)),
             "where the balance gives"),
            ("the wrong entry", g.library_page("ru", 9), page(10, squad_stats(45)), "entry 10 shown"),
            ("the wrong language", g.library_page("en", 9), page(9, squad_stats(45)), "language ru shown"),
            ("another screen", g.library_page("ru", 9), state("Pause"), "the screen Pause"),
            ("no page drawn", g.library_page("ru", 9), {**page(9, ""), "library": {"entry": 9, "branch": 0,
                                                                                   "level": 1, "page": []}},
             "no page drawn"),
            ("the guards' page", g.library_page("ru", 22),
             page(22, g.filled("guard_stats", 0, {"hp": 165, "dps": 12, "range": 0.9})), ""),
            ("a cannon's table", g.library_page("ru", 5),
             page(5, g.tower_rows("Cannon", 0, BALANCE), heading="Башня"), ""),
            ("a cannon's table one level off", g.library_page("ru", 5, level=1),
             page(5, g.tower_rows("Cannon", 0, BALANCE), level=3, heading="Башня"), "level 3 shown"),
        ]
        for what, want, answer, problem in cases:
            with self.subTest(what):
                found = want.problem(answer)
                if problem:
                    self.assertIn(problem, found)
                    self.assertFalse(want.test(answer))
                else:
                    self.assertEqual(found, "")

    def test_a_branch_page_holds_its_rank_to_the_catalog_line_for_line(self):
        values = {"rank": "2", "price": 160, "damage": 1.25, "rate": 1.16, "range": 1.08, "area": 1.16}
        heading = g.filled("branch_rank", 0, values)
        stats = g.filled("branch_tower_stats", 0, values)
        # The ricochet's description at rank 2: three more enemies, 56% kept.
        said = ("Пулька отскакивает от цели и поражает ещё до 3 врагов поблизости. Каждый отскок сохраняет 56% "
                "урона. Лучше всего работает против плотных групп.")
        want = g.library_page("ru", 5, 1, 2)
        cases = [
            ("as the catalog has it", heading, stats + "\n\n" + said, ""),
            ("a rank dearer", g.filled("branch_rank", 0, {**values, "price": 161}), stats + "\n\n" + said,
             "heading"),
            ("the description of rank 3", heading, stats + "\n\n" + said.replace("до 3", "до 4"), "до 4"),
            ("a line more at the end", heading, stats + "\n\n" + said + "\nЕщё строка", "'Ещё строка' drawn"),
            ("a line more before the description", heading, stats + "\n\nЕщё строка\n" + said, "'Ещё строка' drawn"),
            ("the description left out", heading, stats + "\n\n", "where the balance gives 'Пулька"),
        ]
        for what, drawn_heading, body, problem in cases:
            with self.subTest(what):
                self.assert_problem(want.problem(page(5, body, branch=1, level=2, heading=drawn_heading)), problem)

    def test_a_page_with_a_line_more_fails(self):
        want = g.library_page("ru", 9)
        self.assertIn("'Ещё строка' drawn where the balance gives nothing",
                      want.problem(page(9, squad_stats(45) + "\nЕщё строка")))

    def test_stars_are_the_rules_in_the_match_the_progress_and_the_log(self):
        line = "CAMPAIGN_RESULT level=1 winner=0 stars={} t=1.00 lesson=9/9"
        cases = [
            # (what, frame, log, "" to pass or a piece of the problem)
            ("three stars", campaign_won(), line.format(3), ""),
            # 14 of 20 is 0.7 to the last bit of single precision.
            ("two stars: a life short", campaign_won(lives=13, stars=2, saved=2), line.format(2), ""),
            ("two stars: the goal missed", campaign_won(goal=False, stars=2, saved=2), line.format(2), ""),
            ("one star", campaign_won(lives=13, goal=False, stars=1, saved=1), line.format(1), ""),
            ("three earned, saved as two", campaign_won(saved=2), line.format(3),
             "the saved progress 2 where the rule gives 3 stars (won, the extra goal met (1 Cannon built, 1 upgrades, "
             "2 Squad sends), 14 of 20 lives)"),
            ("logged one off", campaign_won(), line.format(2), "CAMPAIGN_RESULT stars=2 where the rule gives 3"),
            ("the match says two", campaign_won(stars=2), line.format(3), "match.campaign_stars 2 where"),
            ("a life short, yet three", campaign_won(lives=13), line.format(3),
             "match.campaign_stars 3, the saved progress 3, CAMPAIGN_RESULT stars=3 where the rule gives 2"),
            ("no line logged", campaign_won(), "", "no CAMPAIGN_RESULT line of level 1"),
            ("another level's line", campaign_won(), line.format(3).replace("level=1", "level=2"),
             "no CAMPAIGN_RESULT line of level 1"),
            ("no starting lives", {**campaign_won(), "match": {**campaign_won()["match"], "campaign_lives": None}},
             line.format(3), "no lives or starting lives"),
            ("no match", state("Campaign", none=True), line.format(3), "no match, the screen Campaign"),
            # The game's own goal is not taken on trust: the counters judge it.
            ("the game asks three Squads", campaign_won(game_goal=False, stars=2, saved=2), line.format(2),
             "match.campaign_goal false, match.campaign_stars 2, the saved progress 2, CAMPAIGN_RESULT stars=2 "
             "where the rule gives 3 stars (won, the extra goal met (1 Cannon built, 1 upgrades, 2 Squad sends), "
             "14 of 20 lives)"),
            ("the game takes one Squad for two", campaign_won(goal=False, game_goal=True), line.format(3),
             "match.campaign_goal true, match.campaign_stars 3, the saved progress 3, CAMPAIGN_RESULT stars=3 "
             "where the rule gives 2 stars (won, the extra goal not met (1 Cannon built, 1 upgrades, "
             "1 Squad sends of 2 needed), 14 of 20 lives)"),
            ("the goal's verdict alone wrong", campaign_won(game_goal=False), line.format(3),
             "match.campaign_goal false where the rule gives 3"),
            ("the goal met without a raise", campaign_won(upgrades=0), line.format(3),
             "where the rule gives 2 stars (won, the extra goal not met (1 Cannon built, 0 upgrades of 1 needed"),
            ("no counters", {**campaign_won(), "match": {**campaign_won()["match"], "campaign": None}},
             line.format(3), "no count of Cannon built in the document"),
            # The sends are the player's own: the squads its gate let onto the road.
            ("the opponent's squads counted as the player's", campaign_won(road={}), line.format(3),
             "match.campaign.orders counts 2 Squad sends where the player's gate let 0 Squad units onto the road "
             "(0 squads), match.campaign_goal true, match.campaign_stars 3, the saved progress 3, "
             "CAMPAIGN_RESULT stars=3 where the rule gives 2 stars (won, the extra goal not met (1 Cannon built, "
             "1 upgrades, 0 Squad sends of 2 needed)"),
            ("the player's two and the opponent's too", campaign_won(sent_Squad=5, road={"Squad": 2}),
             line.format(3), "match.campaign.orders counts 5 Squad sends where the player's gate let 10 Squad units "
             "onto the road (2 squads)"),
            ("a sent Tank not counted", campaign_won(road={"Squad": 2, "Tank": 1}), line.format(3),
             "match.campaign.orders counts 0 Tank sends where the player's gate let 1 Tank units"),
            ("the last squad partly on the road", campaign_won(road={"Squad": 1.4}), line.format(3), ""),
            ("the last squad still at the gate", campaign_won(road={"Squad": 1}, waiting=5, goal=False, game_goal=True),
             line.format(3), "where the rule gives 2 stars"),
            ("a squad counted twice, none waiting", campaign_won(sent_Squad=3, road={"Squad": 2}), line.format(3),
             "counts 3 Squad sends"),
            ("no road count", {**campaign_won(), "match": {**campaign_won()["match"], "units_entered": None}},
             line.format(3), "no count of the units that entered the road"),
        ]
        want = g.campaign_stars(1)
        for what, frame, log, problem in cases:
            with self.subTest(what):
                self.assert_problem(want.problem(frame, log), problem)

    def test_each_levels_goal_is_read_from_its_counters(self):
        def match(orders=(0,) * 8, built=(0,) * 6, slung=0, **plain):
            # The counters as the document writes them: sends by kind in the
            # order Car, Squad, Tank, Plane, Sniper, AntiAir, Guard,
            # Helicopter, towers in the order Cannon, Splash, Glue, Beam,
            # Barracks, Bank.
            campaign = {"orders": list(orders), "built": list(built), "upgrades": 0, "kills": 0, "rallied": 0,
                        "planned": 0, "branched": 0, **plain}
            return {"campaign": campaign, "slings_used": [slung, 3]}

        cases = [
            # (level, counters, met)
            (1, match(orders=(0, 2, 0, 0, 0, 0, 0, 0), built=(1, 0, 0, 0, 0, 0), upgrades=1), True),
            (1, match(orders=(0, 1, 2, 0, 0, 0, 0, 0), built=(1, 0, 0, 0, 0, 0), upgrades=1), False),
            (1, match(orders=(0, 2, 0, 0, 0, 0, 0, 0), built=(0, 1, 0, 0, 0, 0), upgrades=1), False),
            (2, match(orders=(0, 0, 1, 0, 1, 0, 0, 0)), True),
            (2, match(orders=(0, 1, 0, 0, 1, 0, 0, 0)), False),
            (3, match(orders=(1, 0, 0, 0, 0, 0, 0, 0), built=(0, 0, 1, 0, 0, 0)), True),
            (3, match(orders=(1, 0, 0, 0, 0, 0, 0, 0), built=(0, 0, 0, 1, 0, 0)), False),
            (4, match(orders=(0, 0, 0, 1, 0, 1, 0, 0)), True),
            (4, match(orders=(0, 0, 0, 1, 0, 0, 0, 1)), False),
            (5, match(built=(0, 0, 0, 0, 1, 0), rallied=1), True),
            (5, match(built=(0, 0, 0, 0, 1, 0)), False),
            (6, match(built=(0, 0, 0, 0, 0, 1), planned=1), True),
            (6, match(built=(0, 0, 0, 0, 1, 0), planned=1), False),
            (7, match(slung=1), True),
            (7, match(built=(1, 1, 1, 1, 1, 1)), False),
            (8, match(branched=1), True),
            (8, match(upgrades=5), False),
            (9, match(orders=(0, 0, 0, 0, 0, 1, 0, 1)), True),
            (9, match(orders=(0, 0, 0, 1, 0, 1, 0, 0)), False),
            (10, match(planned=1, branched=1, slung=1), True),
            (10, match(planned=1, branched=1), False),
        ]
        for level, counters, met in cases:
            with self.subTest(level=level, counters=counters):
                self.assertIs(g.campaign_goal(level, counters)[0], met)
        # The other side's casts are not the player's.
        self.assertEqual(g.campaign_goal(7, match()), (False, "0 slingshot casts of 1 needed"))

    def test_the_cat_return_lines_time_each_whole_sleep(self):
        def line(phase, cycles, tick, age):
            return (f"CAT_RETURN t={tick / 30:.2f} phase={phase} cycles={cycles} jumps=0 height=0.00 towers=2 toys=5 "
                    f"pos=[-22.8125, -6.40625] bed=[-22.8125, -6.40625] tick={tick} age={age:.3f}")
        # The first sleep began with the match: no line sees it begin.
        woke = line("Wake", 0, 1005, 0.1)
        cases = [
            # (what, log, "" to pass or a piece of the problem)
            ("a sleep of 1,000 ticks seen late", "\n".join(
                [woke, line("Sleep", 1, 2003, 0.1), line("Wake", 1, 3005, 0.133)]), ""),
            ("the shortest and the longest", "\n".join(
                [woke, line("Sleep", 1, 2000, 0.0), line("Wake", 1, 2840, 0.0), line("Watch", 1, 2913, 0.033),
                 line("Sleep", 2, 4000, 0.0), line("Wake", 2, 5319, 0.0)]), ""),
            ("a sleep a tick too long", "\n".join([woke, line("Sleep", 1, 2000, 0.0), line("Wake", 1, 3325, 0.167)]),
             "the cat slept 1320 ticks (44.00 s) where a sleep lasts 840 ticks (28.00 s) to 1319 ticks (43.97 s)"),
            ("the second sleep of 46.83 s", "\n".join(
                [woke, line("Sleep", 1, 2000, 0.0), line("Wake", 1, 3405, 0.0), line("Sleep", 2, 5000, 0.0),
                 line("Wake", 2, 5900, 0.0)]), "the cat slept 1405 ticks (46.83 s) where"),
            ("a sleep too short", "\n".join([woke, line("Sleep", 1, 2000, 0.0), line("Wake", 1, 2839, 0.0)]),
             "the cat slept 839 ticks"),
            ("no sleep seen whole", "\n".join([woke, line("Sleep", 1, 2000, 0.0)]), "no whole sleep"),
            ("no lines", "", "no whole sleep"),
        ]
        want = g.cat_sleeps_logged()
        for what, log, problem in cases:
            with self.subTest(what):
                self.assert_problem(want.problem(state(), log), problem)

    def test_the_waves_that_left_are_the_units_on_the_road(self):
        def frame(queued, road, side=0):
            doc = state(waves=[[], []], units_entered=[entered({}), entered({})])
            doc["match"]["waves"][side] = [{"kind": kind, "wait_ticks": 30} for kind in queued]
            doc["match"]["units_entered"][side] = entered(road)
            return doc
        before = frame(["Tank", "Helicopter"], {})
        cases = [
            # (what, the last frame, "" to pass or a piece of the problem)
            ("both left as queued", frame([], {"Tank": 1, "Helicopter": 1}), ""),
            ("the head left, the other waits", frame(["Helicopter"], {"Tank": 1}), ""),
            ("the Tank left as a Squad", frame([], {"Squad": 1, "Helicopter": 1}),
             "side 0's gate let 1 helicopter, 5 squad onto the road where the waves that left its queue "
             "(1 helicopter, 1 tank) bring 1 helicopter, 1 tank"),
            ("a wave that left and never came", frame([], {"Tank": 1}), "let 1 tank onto the road where"),
            ("a squad more than the queue let go", frame([], {"Tank": 2, "Helicopter": 1}), "let 1 helicopter, 2 tank"),
            ("nothing left", frame(["Tank", "Helicopter"], {}), "no wave of side 0's queue left it"),
            ("on the other side's road", frame([], {"Tank": 1, "Helicopter": 1}, side=1),
             "side 0's gate let nothing onto the road"),
        ]
        want = g.waves_left(0)
        for what, after, problem in cases:
            with self.subTest(what):
                self.assert_problem(want.problem([("15-cancel-refund", before), ("17-queue-released", after)]), problem)

    def test_the_cat_is_seen_to_wake_at_the_end_of_its_sleep(self):
        def frame(tick, phase, until_wake=0.0):
            return state(tick=tick, cat={"phase": phase, "until_wake": until_wake})
        # Asleep at tick 100 with 30 s to go: the sleep ends at tick 1000.
        asleep = ("01-cat-asleep", frame(100, "sleep", 30.0))

        def edge(*seen):
            return [asleep] + [(f"wake-edge-{i:02}", frame(t, p)) for i, (t, p) in enumerate(seen)]
        cases = [
            ("woke at the end", edge((960, "sleep"), (997, "sleep"), (999, "sleep"), (1000, "wake"), (1012, "wake")),
             ""),
            ("woke 30 ticks early", edge((960, "sleep"), (975, "wake"), (999, "wake"), (1003, "wake")),
             "wake-edge-01: the cat seen in phase wake at tick 975, 25 ticks before the sleep's drawn end at tick 1000 "
             "(01-cat-asleep: 30.00 s to waking at tick 100)"),
            ("a tick late", edge((990, "sleep"), (1000, "sleep"), (1004, "wake")),
             "wake-edge-01: the cat still asleep at tick 1000, 0 ticks past"),
            ("no frame just before", edge((940, "sleep"), (1003, "wake")), "no frame in the second before"),
            ("no frame just after", edge((990, "sleep"), (1040, "wake")), "no frame in the second from"),
            ("awake in the first frame", [("01-cat-asleep", frame(100, "wake"))] + edge((990, "sleep"))[1:],
             "01-cat-asleep: the cat not asleep"),
            ("no frames", [asleep, ("wake-edge-00", None)], "wake-edge-00: no match tick"),
        ]
        want = g.wake_seen()
        for what, frames, problem in cases:
            with self.subTest(what):
                self.assert_problem(want.problem(frames), problem)

    def test_the_house_draws_the_saved_stars(self):
        saved = [3, 2, 1, 0, 0, 0, 0, 0, 0, 0]

        def house(badges, line="Уровень 4 / 10"):
            doc = state("Campaign", none=True)
            doc["campaign_house"] = {"drawn": {"badges": badges, "level_line": line}}
            return doc
        cases = [
            ("as saved", house([[1, 3], [2, 2], [3, 1], [4, 0]]), ""),
            ("the badges in sight only", house([[3, 1], [4, 0], [5, 0]]), ""),
            ("a won level's card", house([[1, 3]], "Уровень 2 / 10  ·  2 ★"), ""),
            ("a star fewer on each", house([[1, 2], [2, 1], [3, 0], [4, 0]]),
             "the house draws room 1 with 2 stars lit where 3 are saved; room 2 with 1 stars lit where 2 are saved; "
             "room 3 with 0 stars lit where 1 are saved"),
            ("a star fewer on the card", house([[1, 3]], "Level 2 / 10  ·  1 ★"),
             "the level line 'Level 2 / 10  ·  1 ★' where level 2 has 2 stars saved"),
            ("stars on a level not won", house([[1, 3]], "Уровень 4 / 10  ·  1 ★"), "level 4 has 0 stars saved"),
            ("no badges", house([]), "no room badge drawn"),
            ("not the house", state("Home", none=True), "no room badge drawn"),
        ]
        want = g.house_drawn(saved)
        for what, frame, problem in cases:
            with self.subTest(what):
                self.assert_problem(want.problem(frame), problem)

    def test_stars_kept_from_before_stay(self):
        line = "CAMPAIGN_RESULT level=1 winner=0 stars=2 t=1.00 lesson=9/9"
        self.assertEqual(g.campaign_stars(1, before=3).problem(campaign_won(lives=13, stars=2, saved=3), line), "")

    def test_number_text_is_the_pages_form(self):
        for value, text in [(3, "3"), (2.5, "2.5"), (0.48, "0.48"), (44.999, "45"), (90, "90"), (100, "100"),
                            (0, "0"), (305.25, "305.25"), (1.45, "1.45")]:
            self.assertEqual(g.number_text(value), text)


class FrameChecks(unittest.TestCase):
    """check_run reads each named frame's State answer; "a|b" takes either."""

    def run_frames(self, frames, state_list):
        with tempfile.TemporaryDirectory() as folder:
            root = Path(folder)
            (root / "frames").mkdir()
            (root / "log.txt").write_text("", encoding="utf-8")
            for name, answer in frames.items():
                (root / "frames" / f"{name}.png").write_bytes(b"\x89PNG\r\n\x1a\n")
                doc = {"protocol": "BUS/1", "observations": [
                    {"query": "State", "data": answer},
                    {"query": "Screenshot", "ok": True, "path": f"{folder}/frames/{name}.png"}]}
                (root / "frames" / f"{name}.json").write_text(json.dumps(doc), encoding="utf-8")
            return g.check_run(root, 0, 10, [], list(frames), state_list)

    def test_either_frame_may_show_it_and_a_missing_one_fails(self):
        frames = {"03_tower": state(), "04_upgrade": state(towers=[{"side": 0, "slot": 0, "kind": "cannon"}])}
        want = g.tower(0, slot=0, kind="cannon")
        self.assertEqual(self.run_frames(frames, [("03_tower|04_upgrade", want)]), [])
        self.assertEqual(self.run_frames(frames, [("03_tower", want)]),
                         ["03_tower: fewer than 1 towers cannon on slot 0"])
        self.assertEqual(self.run_frames(frames, [("05_sold", g.no_tower(0))]),
                         ["05_sold: no State answer"])

    def test_the_visual_gates_sale_without_a_match_says_so(self):
        problems = self.run_frames({"05_sold": state("Home", none=True)}, [("05_sold", g.no_tower(0))])
        self.assertEqual(problems, ["05_sold: no match, the screen Home"])


class Catalogue(unittest.TestCase):
    def test_named_frames_are_checked_for_what_their_names_say(self):
        gates = {gate.name: gate for gate in g.catalogue()}
        checked = {name: {n for entry in gates[name].state for n in entry[0].split("|")} for name in gates}
        self.assertTrue({f"second-hunt-{i:02}" for i in range(18)} <= checked["cat"])
        self.assertIn("06-sleep-after-first-side", checked["cat"])
        self.assertTrue({"05_pencil", "06_rocket", "07_debris", "08_debris", "09_overview"} <= checked["skirmish"])
        self.assertEqual(len([n for n in checked["branches-library"] if "-path-" in n]), 3 * 7 * 5)
        self.assertIn("zh-entry-24-bottom", checked["library"])


if __name__ == "__main__":
    unittest.main()
