"""Searches sent while a stopped search is still finishing: chess programs
send stop (or position) and go back to back, sometimes several times over
(a few quick moves in analysis mode), and count one bestmove per go.

What keeps a stopped search finishing here is a local engine that ignores
stop (the UCI test engine, deaf): the program gives it a second for its
move before it ends it and writes the bestmove."""

import os
import re
import time
import unittest

from harness import BUSY, EngineTestCase, Reply, analysis, info_text, line
from test_fallback import TEST_ENGINE, local_path

ANALYSE = "/api/engine/analyse"
ME = "/api/engine/me"
LOCAL_LINE = re.compile(r"info depth \d+ .*\bpv a2a3\b.*")
STOP_BOUND = 1.0  # seconds the program waits for a local engine to answer stop


@unittest.skipUnless(TEST_ENGINE and os.path.exists(TEST_ENGINE), "the UCI test engine is not built")
class QueuedSearches(EngineTestCase):

    def setUp(self):
        self.service = self.start_service()
        self.engine = self.start_engine(self.service, key=self.KEY, env={
            "QUORVIK_FALLBACK_ENGINE": local_path(TEST_ENGINE), "QUORVIK_TEST_ENGINE": "deaf"})
        self.service.wait_request(ME)

    def start_finishing_search(self):
        """Starts a search that the service fails and the deaf local engine
        takes over; the next analysis request is answered with g1f3. Returns
        the mark before the search, once the engine's line is out."""
        self.service.on(ANALYSE, Reply(500), Reply.json(analysis([line(pv=["g1f3"])], bestmove="g1f3")))
        self.engine.send("position startpos")
        start = self.engine.mark()
        self.engine.send("go")
        self.engine.wait_for(LOCAL_LINE, since=start)
        return start

    def bestmoves_and_refusals(self, since):
        return [text for text in self.engine.lines(since)
                if text.startswith("bestmove") or text == BUSY]

    def test_each_go_after_a_stop_is_answered_in_order(self):
        for stopper in ("stop", "position startpos moves e2e4", "ucinewgame"):
            with self.subTest(stopper):
                start = self.start_finishing_search()
                self.engine.send_raw(f"{stopper}\ngo\n".encode() * 3)
                self.engine.sync()
                self.assertEqual(self.bestmoves_and_refusals(start), [])
                self.engine.wait_for("bestmove g1f3", since=start)
                self.engine.expect_no_line(lambda l: l.startswith("bestmove"))
                self.assertEqual(self.bestmoves_and_refusals(start),
                                 ["bestmove a2a3", "bestmove 0000", "bestmove 0000",
                                  "bestmove g1f3"])
                # Only the last go reached the service: the stopped ones ended unsent.
                self.assertEqual(len(self.service.requests(ANALYSE)), 2)
                self.service.forget_requests()

    def test_a_queued_search_counts_its_time_from_its_own_go(self):
        start = self.start_finishing_search()
        stopped = time.monotonic()
        self.engine.send_raw(b"stop\ngo\n")
        self.engine.sync()
        read_by = self.engine.times(self.engine.cursor - 1)[0]  # the go came before readyok
        queued = self.engine.wait_index(info_text(pv=["g1f3"]), since=start)
        self.assertEqual([l for l in self.engine.lines(start, queued) if l.startswith("bestmove")],
                         ["bestmove a2a3"])
        # The stopped search ended no sooner than a second after its stop.
        self.assertGreaterEqual(self.engine.elapsed(queued)[0], (stopped + STOP_BOUND - read_by) * 1000 - 1)
        self.engine.wait_for("bestmove g1f3", since=queued)

    def test_go_behind_a_search_that_was_not_stopped_is_refused(self):
        start = self.start_finishing_search()
        self.engine.send_raw(b"stop\ngo\ngo\n")
        self.engine.sync()
        self.assertEqual(self.bestmoves_and_refusals(start), [BUSY])
        self.engine.wait_for("bestmove g1f3", since=start)
        self.engine.expect_no_line(lambda l: l.startswith("bestmove"))
        self.assertEqual(self.bestmoves_and_refusals(start),
                         [BUSY, "bestmove a2a3", "bestmove g1f3"])


if __name__ == "__main__":
    unittest.main()
