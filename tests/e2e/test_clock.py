"""Budgets from the clock: with UseClock on, a go that carries the side to
move's time and no budget of its own asks the service for a movetime by the
rule of engine/search/clock_budget.h, less the service's measured delay, and
ends with its bestmove before the clock would run out, whatever the service does.

The movetimes expected here are worked out by hand from that rule. The
budget counts from the go line, so a search that starts a few milliseconds
late asks for a little less: a movetime is checked within a small tolerance
below the value worked out.
"""

import json
import re
import time
import unittest

from harness import (UNDER_WINE, WAIT, EngineTestCase, Reply, analysis, balance, info_text,
                     is_credit_line, line)

ANALYSE = "/api/engine/analyse"
ME = "/api/engine/me"
ON = "setoption name UseClock value true"
LATE_START = 10  # ms of movetime a late start may cost
CLOCK_RAN_OUT = re.compile(r"info string Quorvik error: no reply within the [0-9]+ ms the clock allows")


class ClockCase(EngineTestCase):

    def setUp(self):
        self.service = self.start_service()
        self.service.on(ANALYSE, Reply.json(analysis([line(pv=["e2e4"])], bestmove="e2e4")))
        self.engine = self.start_clock_engine()

    def start_clock_engine(self, **kw):
        engine = self.start_engine(self.service, key=self.KEY, **kw)
        self.service.wait_request(ME)
        return engine

    def asked(self, engine, command):
        """Runs a search and returns the body of the analysis request it made."""
        count = len(self.service.requests(ANALYSE))
        self.search(engine, command)
        return json.loads(self.service.wait_request(ANALYSE, count + 1).body)

    def assertMovetime(self, body, expected, tolerance=LATE_START):
        self.assertEqual(set(body) - {"fen", "multipv"}, {"movetime"}, body)
        self.assertLessEqual(body["movetime"], expected)
        self.assertGreaterEqual(body["movetime"], expected - tolerance)


class Request(ClockCase):

    def test_movetime_follows_the_rule(self):
        self.engine.send(ON)
        cases = [
            # (commands before, go, movetime)
            ([], "go wtime 30000 btime 20000", 1100),
            (["position startpos moves e2e4"], "go wtime 30000 btime 60000 winc 0 binc 1000", 3050),
            (["position startpos"], "go wtime 60000 btime 1000 movestogo 10", 5900),
            ([], "go wtime 8000 btime 8000 movestogo 1", 1900),
            ([], "go wtime 2000 btime 2000", 50),
            (["setoption name MoveOverhead value 0"], "go wtime 30000 btime 30000", 1200),
            (["setoption name MoveOverhead value 9999"], "go wtime 300000 btime 300000", 7000),
        ]
        for before, command, movetime in cases:
            with self.subTest(command, before=before):
                for text in before:
                    self.engine.send(text)
                self.assertMovetime(self.asked(self.engine, command), movetime)

    def test_extreme_clocks(self):
        """Every 64-bit clock value gives a budget and a deadline: a clock
        far beyond any game asks for a long movetime and waits for it, one
        with nothing left gives the request up at once."""
        self.engine.send(ON)
        big, small = 9223372036854775807, -9223372036854775808
        answered = [info_text(pv=["e2e4"]), "info string Fakefish 17 \u00b7 0.25 credits", "bestmove e2e4"]
        ran_out = ["info string Quorvik error: no reply within the 0 ms the clock allows", "bestmove 0000"]
        cases = [  # go, the movetime asked (None: no request need be made), the lines
            (f"go wtime {big} btime {big}", big // 25 - 100, answered),
            (f"go wtime {big} btime 1 winc {big} binc {small} movestogo 1", big // 4 - 100, answered),
            ("go wtime 100000000000000 btime 1", 100000000000000 // 25 - 100, answered),
            (f"go wtime 1000 btime 1000 winc {big}", 150, answered),
            (f"go wtime 5000 btime 5000 movestogo {big}", 50, answered),
            (f"go wtime 5000 btime 5000 winc {small} movestogo {small}", 100, answered),
            (f"go wtime {small} btime {big}", None, ran_out),
            (f"go wtime 0 btime {big} winc {big}", None, ran_out),
        ]
        for command, movetime, lines in cases:
            with self.subTest(command):
                count = len(self.service.requests(ANALYSE))
                found = self.search(self.engine, command)
                self.assertEqual([l for l in found if not is_credit_line(l)], lines)
                if movetime is not None:
                    body = json.loads(self.service.wait_request(ANALYSE, count + 1).body)
                    self.assertMovetime(body, movetime)

    def test_a_go_with_a_budget_of_its_own_or_without_the_time_keeps_its_request(self):
        self.engine.send(ON)
        cases = [
            ("go wtime 30000 btime 30000 nodes 500", {"nodes": 500}),
            ("go wtime 30000 btime 30000 depth 12", {"depth": 12, "nodes": 2000000}),
            ("go wtime 30000 btime 30000 movetime 700", {"movetime": 700}),
            ("go btime 30000 binc 1000", {"nodes": 2000000}),
            ("go", {"nodes": 2000000}),
        ]
        for command, budget in cases:
            with self.subTest(command):
                body = self.asked(self.engine, command)
                self.assertEqual({k: v for k, v in body.items() if k not in ("fen", "multipv")}, budget)

    def test_the_clock_counts_only_while_use_clock_is_on(self):
        self.assertEqual(self.asked(self.engine, "go wtime 30000 btime 30000")["nodes"], 2000000)
        self.engine.send(ON)
        self.assertMovetime(self.asked(self.engine, "go wtime 30000 btime 30000"), 1100)
        self.engine.send("setoption name UseClock value false")
        self.assertEqual(self.asked(self.engine, "go wtime 30000 btime 30000")["nodes"], 2000000)

    def test_settings_file(self):
        cases = [
            ({"useClock": True}, 1100),
            ({"useClock": True, "moveOverhead": 600}, 600),
            ({"useClock": True, "moveOverhead": 9000}, 50),  # clamped to 5000
            ({"useClock": True, "moveOverhead": -40}, 1200),  # clamped to 0
            ({"useClock": "true"}, None),
        ]
        for settings, movetime in cases:
            with self.subTest(settings):
                engine = self.start_clock_engine(cwd_json=json.dumps(settings))
                body = self.asked(engine, "go wtime 30000 btime 30000")
                if movetime is None:
                    self.assertEqual(body["nodes"], 2000000)
                else:
                    self.assertMovetime(body, movetime)


class MeasuredDelay(ClockCase):
    """The fake service waits before it replies: a movetime request's round
    trip less its movetime is the service's delay, which the next budget
    leaves out of the movetime it asks for."""

    SLOW = 0.6  # seconds the slow replies take

    def slow(self, status=200):
        body = analysis([line(pv=["e2e4"])]) if status == 200 else {"message": "busy"}
        return Reply.json(body, status=status, delay=self.SLOW)

    def clock_movetime(self):
        """The movetime of a clock search whose reply comes at once (no delay
        measured: it is sooner than its movetime)."""
        self.service.on(ANALYSE, Reply.json(analysis([line(pv=["e2e4"])])))
        return self.asked(self.engine, "go wtime 30000 btime 30000")["movetime"]

    def test_a_slow_service_shrinks_the_next_budgets(self):
        self.engine.send(ON)
        self.service.on(ANALYSE, self.slow())
        self.search(self.engine, "go movetime 100")
        shrunk = self.clock_movetime()
        # The delay is the round trip of at least 0.6 s less the 100 ms asked.
        self.assertLessEqual(shrunk, 1100 - (self.SLOW * 1000 - 100))
        self.assertGreaterEqual(shrunk, 50)
        # Each quick reply since counts as no delay: the average falls back.
        grown = self.clock_movetime()
        self.assertGreater(grown, shrunk)
        self.assertLess(grown, 1100)

    def test_only_answered_movetime_requests_count(self):
        self.engine.send(ON)
        cases = [
            ("a node budget", "go nodes 1000", self.slow()),
            ("a depth budget", "go depth 5", self.slow()),
            ("an error reply", "go movetime 100", self.slow(status=500)),
            ("a reply that does not decode", "go movetime 100",
             Reply(200, "{", delay=self.SLOW)),
        ]
        for name, command, reply in cases:
            with self.subTest(name):
                self.service.on(ANALYSE, reply)
                self.search(self.engine, command)
                self.assertMovetime({"movetime": self.clock_movetime()}, 1100)


class Deadline(ClockCase):
    """A go wtime 10000 with the default overhead asks for 300 ms and must
    have its answer within 1300 ms (the expected 300 and a second more);
    the chess program's clock would run out after 10 s."""

    GO = "go wtime 10000 btime 10000"
    CLOCK = 10.0 - 0.1  # seconds: the time left less the overhead
    DEADLINE = 1.3

    def timed_search(self):
        """Runs the clock search; returns its lines and the seconds from
        sending go to reading bestmove."""
        start = self.engine.mark()
        sent = time.monotonic()
        self.engine.send(self.GO)
        index = self.engine.wait_index(lambda l: l.startswith("bestmove"), since=start)
        return self.engine.lines(start, index + 1), self.engine.times(index)[0] - sent

    def test_a_service_that_stalls_is_given_up_at_the_deadline(self):
        self.engine.send(ON)
        cases = [
            ("no status", Reply(hold=True)),
            ("the body stalls", Reply(steps=[(0, b'{"lines":[')], hold_open=True, framing="close")),
        ]
        for name, reply in cases:
            with self.subTest(name):
                self.service.on(ANALYSE, reply)
                lines, took = self.timed_search()
                self.assertEqual(len(lines) - sum(map(is_credit_line, lines)), 2, lines)
                self.assertRegex([l for l in lines if not is_credit_line(l)][0], CLOCK_RAN_OUT)
                self.assertEqual(lines[-1], "bestmove 0000")
                self.assertGreaterEqual(took, self.DEADLINE - 0.1)
                self.assertLess(took, self.CLOCK, "bestmove after the clock ran out")
                if not UNDER_WINE:  # Wine leaves a pending read open until the service speaks
                    self.assertTrue(reply.client_left.wait(WAIT), "the request was not cancelled")

    def test_a_slow_balance_refresh_after_the_reply_is_cut_at_the_deadline(self):
        self.engine.send(ON)
        refresh = self.service.on(ME, Reply.json(balance("7"), hold=True))
        self.addCleanup(refresh.release)
        self.service.on(ANALYSE, Reply.json(analysis([line(pv=["e2e4"])], bestmove="e2e4", balances=None)))
        lines, took = self.timed_search()
        self.assertGreaterEqual(took, self.DEADLINE - 0.1, "the refresh was not waited for")
        self.assertLess(took, self.CLOCK, "bestmove after the clock ran out")
        self.assertEqual(lines[-4:], [info_text(pv=["e2e4"]), "info string Quorvik credits: 100.00",
                                      "info string Fakefish 17 \u00b7 0.25 credits", "bestmove e2e4"],
                         "the last balance known, then the engine-and-charge line")

    def test_a_reply_in_time_is_not_cut(self):
        self.engine.send(ON)
        self.service.on(ANALYSE, Reply.json(analysis([line(pv=["d2d4"])], bestmove="d2d4"),
                                            delay=self.DEADLINE - 0.5))
        lines, _ = self.timed_search()
        self.assertEqual([l for l in lines if not is_credit_line(l)],
                         [info_text(pv=["d2d4"]), "info string Fakefish 17 \u00b7 0.25 credits",
                          "bestmove d2d4"])


if __name__ == "__main__":
    unittest.main()
