"""Searches sent while a stopped search is still finishing: chess programs
send stop (or position) and go back to back, sometimes several times over
(a few quick moves in analysis mode), and count one bestmove per go."""

import unittest

from harness import BUSY, EngineTestCase, Reply, analysis, balance, info_text, line

ANALYSE = "/api/engine/analyse"
ME = "/api/engine/me"


class QueuedSearches(EngineTestCase):

    def setUp(self):
        self.service = self.start_service()
        self.engine = self.start_engine(self.service, key=self.KEY)
        self.service.wait_request(ME)

    def hold_in_final_refresh(self):
        """Starts a search whose reply comes at once but whose closing balance
        refresh is held, so that a stop cannot end it; returns the refresh
        and the mark before the search."""
        refresh = self.service.on(ME, Reply.json(balance("42"), hold=True))
        self.service.on(ANALYSE, Reply.json(analysis([line(pv=["h2h4"])], bestmove="h2h4", balances=None)),
                        Reply.json(analysis([line(pv=["g1f3"])], bestmove="g1f3")))
        start = self.engine.mark()
        self.engine.send("go")
        self.engine.wait_for(info_text(pv=["h2h4"]), since=start)
        return refresh, start

    def bestmoves_and_refusals(self, since):
        return [text for text in self.engine.lines(since)
                if text.startswith("bestmove") or text == BUSY]

    def test_each_go_after_a_stop_is_answered_in_order(self):
        for stopper in ("stop", "position startpos moves e2e4", "ucinewgame"):
            with self.subTest(stopper):
                refresh, start = self.hold_in_final_refresh()
                self.engine.send_raw(f"{stopper}\ngo\n".encode() * 3)
                self.engine.sync()
                self.assertEqual(self.bestmoves_and_refusals(start), [])
                refresh.release()
                self.engine.wait_for("bestmove g1f3", since=start)
                self.engine.expect_no_line(lambda l: l.startswith("bestmove"))
                self.assertEqual(self.bestmoves_and_refusals(start),
                                 ["bestmove h2h4", "bestmove 0000", "bestmove 0000",
                                  "bestmove g1f3"])
                # Only the last go reached the service: the stopped ones ended unsent.
                self.assertEqual(len(self.service.requests(ANALYSE)), 2)
                self.service.forget_requests()

    def test_a_queued_search_counts_its_time_from_its_own_go(self):
        # The first search's closing refresh takes half a second; the go
        # queued behind it meanwhile starts only after it.
        self.service.on(ME, Reply.json(balance("42"), delay=0.5))
        self.service.on(ANALYSE, Reply.json(analysis([line(pv=["h2h4"])], bestmove="h2h4", balances=None)),
                        Reply.json(analysis([line(pv=["g1f3"])], bestmove="g1f3", balances=None)))
        start = self.engine.mark()
        self.engine.send("go")
        self.engine.wait_for(info_text(pv=["h2h4"]), since=start)
        self.engine.send_raw(b"stop\ngo\n")
        self.engine.sync()
        read_by = self.engine.times(self.engine.cursor - 1)[0]  # the go came before readyok
        queued = self.engine.wait_index(info_text(pv=["g1f3"]), since=start)
        self.assertEqual(self.bestmoves_and_refusals(start), ["bestmove h2h4"])
        first = self.service.requests(ANALYSE)[0].time
        refresh = next(r for r in self.service.requests(ME) if r.time > first)
        answered = refresh.time + 0.5
        self.assertGreaterEqual(self.engine.elapsed(queued)[0], (answered - read_by) * 1000 - 1)
        self.engine.wait_for("bestmove g1f3", since=queued)

    def test_go_behind_a_search_that_was_not_stopped_is_refused(self):
        refresh, start = self.hold_in_final_refresh()
        self.engine.send_raw(b"stop\ngo\ngo\n")
        self.engine.sync()
        self.assertEqual(self.bestmoves_and_refusals(start), [BUSY])
        refresh.release()
        self.engine.wait_for("bestmove g1f3", since=start)
        self.engine.expect_no_line(lambda l: l.startswith("bestmove"))
        self.assertEqual(self.bestmoves_and_refusals(start),
                         [BUSY, "bestmove h2h4", "bestmove g1f3"])


if __name__ == "__main__":
    unittest.main()
