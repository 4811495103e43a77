#!/usr/bin/env python3
"""The harness's wait for a game: a game that ends gives its status, one
whose log falls silent is ended as hung with its stacks kept, one that keeps
talking past its limit is ended as still running."""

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


if __name__ == "__main__":
    unittest.main()
