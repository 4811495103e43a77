#!/usr/bin/env python3
"""The harness's wait for a game: a game that ends gives its status, one
whose log falls silent is ended as hung with its stacks kept, one that keeps
talking past its limit is ended as still running; and the runs themselves,
single and paired, are held to the silence limit."""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import run_gates  # noqa: E402


class WaitFor(unittest.TestCase):
    def setUp(self):
        self.folder = Path(tempfile.mkdtemp(prefix="gate-runner-test-"))
        self.log = self.folder / "log.txt"

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def start(self, script):
        with open(self.log, "wb") as log:
            return subprocess.Popen([sys.executable, "-c", script], stdout=log, stderr=subprocess.STDOUT,
                                    start_new_session=True)

    def test_verdicts(self):
        cases = [
            # name, the fake game, limit, silence, the status wanted
            ("ends", "print('x', flush=True); raise SystemExit(7)", 600.0, 600.0, 7),
            # Silent from the start, as a game stuck in the driver.
            ("silent", "import time; time.sleep(600)", 600.0, 2.0, run_gates.HUNG),
            # Talks all along: the limit, not the silence, ends it.
            ("talks past its limit", "import time\nwhile True:\n    print('GATE_CLOCK', flush=True)\n"
             "    time.sleep(0.05)", 3.0, 600.0, None),
        ]
        for name, script, limit, silence, wanted in cases:
            with self.subTest(name):
                (self.folder / "stacks.txt").unlink(missing_ok=True)
                process = self.start(script)
                status = run_gates.wait_for(process, limit, self.log, silence=silence)
                self.assertEqual(status, wanted)
                self.assertIsNotNone(process.poll(), "the process is gone")
                stacks = self.folder / "stacks.txt"
                self.assertEqual(stacks.exists(), wanted == run_gates.HUNG)

    @unittest.skipUnless(shutil.which("gdb"), "no gdb")
    def test_a_hung_game_leaves_its_stacks(self):
        process = self.start("import time; time.sleep(600)")
        self.assertEqual(run_gates.wait_for(process, 600.0, self.log, silence=2.0), run_gates.HUNG)
        text = (self.folder / "stacks.txt").read_text(encoding="utf-8", errors="replace")
        self.assertIn("#0", text, text[-400:])

    def test_a_pair_is_watched_at_once(self):
        # The guest falls silent at once; the host talks for as long as its
        # peer lives, as a host waiting on a stuck guest does. Watched one
        # after the other, the host would run to its limit first.
        guest = self.start("import time; time.sleep(600)")
        host_log = self.folder / "host.txt"
        host_script = ("import os, time\nwhile True:\n    try:\n        os.kill(%d, 0)\n"
                       "    except OSError:\n        raise SystemExit(0)\n"
                       "    print('GATE_CLOCK', flush=True)\n    time.sleep(0.05)" % guest.pid)
        with open(host_log, "wb") as log:
            host = subprocess.Popen([sys.executable, "-c", host_script], stdout=log, stderr=subprocess.STDOUT,
                                    start_new_session=True)
        statuses = run_gates.wait_all([host, guest], 60.0, [host_log, self.log], silence=3.0)
        self.assertEqual(statuses, [0, run_gates.HUNG])
        self.assertTrue((self.folder / "stacks.txt").exists())

    def test_a_failure_line_is_quoted_from_its_marker(self):
        (self.folder / "frames").mkdir()
        said = ("SLING_GATE_FAILED: матч завершён, а ни один бросок не отнял жизнь ворот: попыток 11, бросков 1, "
                "отнято жизней 0 (монет было до 2070): t=488, победитель AI, жизни (0/30)")
        self.log.write_text(f"[2026-12-16T15:51:06.995Z error pelmark::sling_gate] {said}\n", encoding="utf-8")
        self.assertEqual(run_gates.check_run(self.folder, 0, 600.0, [], []), [said])

    def test_check_run_reports_a_hung_game(self):
        (self.folder / "frames").mkdir()
        self.log.write_text("GATE_CLOCK run=10.0 match=8.0 wall=12.0\n", encoding="utf-8")
        problems = run_gates.check_run(self.folder, run_gates.HUNG, 600.0, [], [])
        self.assertEqual(len(problems), 1)
        self.assertTrue(problems[0].startswith("hung: its log silent for"), problems[0])
        self.assertIn("stacks.txt", problems[0])


# A stand-in for the game: with FAKE_GAME "silent" it falls silent after
# its first line (a pair's host once it listens; its guest still talks) for
# longer than the test's limit but not for ever; else it logs a clock line
# every 0.15 s for 1.5 s. Either way it then ends with status 0.
FAKE_GAME = """#!/usr/bin/env python3
import os, sys, time
role = os.environ.get("PEL_BUSTEST", "")
print("Тестовая связь ждёт второго игрока: 127.0.0.1:5612" if role == "local-host" else "started", flush=True)
if os.environ["FAKE_GAME"] == "silent" and role != "local-guest":
    time.sleep(float(os.environ["FAKE_SILENCE"]))
else:
    for _ in range(10):
        print("GATE_CLOCK run=1.0 match=1.0 wall=1.0", flush=True)
        time.sleep(0.15)
"""

# A silence the test's limit must end; without the limit the fake game ends
# by itself after it, and the run passes.
FAKE_SILENCE = 20.0
TEST_SILENCE_LIMIT = 2.0
# A script as pelmark-gates describes one, with no steps.
NO_SCRIPT = {"steps": 0, "last": 0.0, "finish": None, "checks": [], "frames": []}


class SilenceLimit(unittest.TestCase):
    """run_gate and run_pair end a game whose log falls silent for
    SILENCE_LIMIT as hung; shortened here so that the test is quick."""

    def setUp(self):
        self.folder = Path(tempfile.mkdtemp(prefix="gate-silence-test-"))
        build = self.folder / "build"
        build.mkdir()
        game = build / "pelmark"
        game.write_text(FAKE_GAME, encoding="utf-8")
        game.chmod(0o755)
        self.args = argparse.Namespace(build=build, out=str(self.folder / "runs"), keep=False)
        Path(self.args.out).mkdir()
        self.saved_limit = run_gates.SILENCE_LIMIT
        run_gates.SILENCE_LIMIT = TEST_SILENCE_LIMIT
        # The stacks' own test is WaitFor's; gdb here would only add seconds.
        self.saved_stacks = run_gates.save_stacks
        self.stacks_taken = []
        run_gates.save_stacks = lambda pid, path: self.stacks_taken.append(path)

    def tearDown(self):
        run_gates.SILENCE_LIMIT = self.saved_limit
        run_gates.save_stacks = self.saved_stacks
        shutil.rmtree(self.folder, ignore_errors=True)

    def env(self, behaviour):
        return dict(os.environ, FAKE_GAME=behaviour, FAKE_SILENCE=str(FAKE_SILENCE))

    def test_the_limit_stands_at_five_minutes(self):
        # A scripted run logs GATE_CLOCK every 10 s of its clock: some 100 s
        # of wall time at a frame a second, well inside the limit.
        self.assertEqual(self.saved_limit, 300.0)

    def test_a_single_run(self):
        for behaviour, wanted in [("silent", "HUNG"), ("talks", "PASS")]:
            with self.subTest(behaviour):
                gate = run_gates.Gate("fake", "fake", exit_after=5.0, frames=[])
                self.stacks_taken.clear()
                outcome = run_gates.run_gate(gate, NO_SCRIPT, self.args, self.env(behaviour))
                self.assertEqual(outcome.result, wanted, outcome.note)
                self.assertEqual(len(self.stacks_taken), int(wanted == "HUNG"))

    def test_a_pair(self):
        gate = run_gates.Gate("fake-pair", "local-host", guest="local-guest", link="local", exit_after=5.0,
                              frames=[], guest_frames=[])
        scripts = {"fake-pair": NO_SCRIPT, "fake-pair/guest": NO_SCRIPT}
        # Two fakes log no digests, so a pair that talks fails, but not as hung.
        outcome = run_gates.run_pair(gate, scripts, self.args, self.env("talks"))
        self.assertNotEqual(outcome.result, "HUNG", outcome.note)
        # The host falls silent once it listens, while its guest talks on.
        outcome = run_gates.run_pair(gate, scripts, self.args, self.env("silent"))
        self.assertEqual(outcome.result, "HUNG", outcome.note)
        self.assertEqual([p.parent.name for p in self.stacks_taken], ["host"])


if __name__ == "__main__":
    unittest.main()
