"""Credit balance: the start-up fetch, the credit line, the balance a reply
carries or the fetch after it, the ticker of a search and the refresh after
a new key."""

import json
import time
import unittest

from harness import (GRACE, KEY_HINT, STREAM_ENDED, WAIT, EngineTestCase, Reply, analysis,
                     balance, by_key, event, info_text, is_credit_line, line, noted)
from test_search import ANALYSE, ME, SearchCase

STREAM = "/api/engine/stream"
UNAVAILABLE = "info string Quorvik credits: unavailable"
CHARGE_LINE = "info string Fakefish 17 \u00b7 0.25 credits"


def credit(text):
    return f"info string Quorvik credits: {text}"


class StartUp(EngineTestCase):

    def test_fetched_beside_the_command_loop(self):
        """A service that takes the start-up request and never answers it
        holds up no command: uciok and readyok come while it is held, the
        balance it brings once released is the one shown, and quit ends the
        program with a fetch still under way."""
        service = self.start_service()
        held = Reply.json(balance("3"), hold=True)
        service.on(ME, noted(held, "balance sent"), Reply(500))
        service.on(ANALYSE, Reply.json(analysis(balances=None)))
        engine = self.start_engine(service, key=self.KEY, ready=False)
        request = service.wait_request(ME)
        self.assertEqual((request.method, request.headers.get("authorization"),
                          request.headers.get("accept")),
                         ("GET", f"Bearer {self.KEY}", "application/json"))
        engine.send("uci")
        engine.wait_for("uciok")
        engine.send("isready")
        engine.wait_for("readyok")
        self.assertFalse(held.client_left.is_set(), "the fetch was given up")
        held.release()
        service.wait_note("balance sent", 1)
        # The search's own refreshes fail: its credit line shows the balance
        # the start-up fetch brought.
        lines = self.search(engine)
        self.assertEqual(lines[-3:], [credit("3.00"), CHARGE_LINE, "bestmove e2e4"])

        service.on(ME, Reply.json(balance("4"), hold=True))
        asked = len(service.requests(ME))
        engine.send(f"setoption name APIKey value {self.KEY}")
        service.wait_request(ME, asked + 1)
        engine.send("quit")
        self.assertEqual(engine.wait_exit(), 0)

    def test_failures_are_silent(self):
        cases = [Reply(500, json.dumps(balance("9"))), Reply(200, "{"), Reply(drop="before"),
                 Reply.json({"balances": {"total": 9}}), Reply.json(balance("9"), status=401)]
        service = self.start_service()
        service.on(ANALYSE, Reply.json(analysis(balances=None)))
        for reply in cases:
            with self.subTest(status=reply.status, drop=reply.drop):
                service.on(ME, reply)
                asked = len(service.requests(ME))
                engine = self.start_engine(service, key=self.KEY)
                service.wait_request(ME, asked + 1)
                self.assertEqual(engine.lines(), ["readyok"])
                service.on(ME, Reply(500))
                lines = self.search(engine)
                self.assertIn(UNAVAILABLE, lines)
                self.assertFalse([l for l in lines if "error" in l], lines)


class CreditLine(SearchCase):
    """The credit line after a reply without a balance of its own, which the
    fetch after it brings."""

    def setUp(self):
        super().setUp()
        self.service.on(ANALYSE, Reply.json(analysis([line()], balances=None)))

    def search_credit_line(self):
        """The credit line a search writes right before its engine-and-charge line."""
        lines = self.search(self.engine)
        self.assertEqual(lines[-2:], [CHARGE_LINE, "bestmove e2e4"])
        self.assertTrue(is_credit_line(lines[-3]), lines)
        return lines[-3]

    def test_formats(self):
        text = [
            ("12.5", "12.50"), ("7", "7.00"), ("about 3", "about 3"), ("0.125", "0.12"),
            ("2.675", "2.67"), ("0.005", "0.01"), (" 12.5", " 12.5"), ("12.5 ", "12.5 "),
            ("1e400", "1e400"), ("-1e400", "-1e400"), ("1e308", f"{1e308:.2f}"),
            ("inf", "+Inf"), ("-Infinity", "-Inf"), ("+INF", "+Inf"), ("nan", "NaN"), ("NaN", "NaN"),
            ("1_000.5", "1000.50"), ("1__0", "1__0"), ("_1", "_1"), ("1_", "1_"),
            ("0x1p-2", "0.25"), ("0X1.8P1", "3.00"), ("0x10", "0x10"), ("1e", "1e"),
            ("1e3", "1000.00"), ("-0", "-0.00"), ("+5", "5.00"), (".5", "0.50"), ("5.", "5.00"),
            ("100%", "100%"), ("%d %s", "%d %s"), ("1,5", "1,5"), ("5\nbestmove a1a1", "5 bestmove a1a1"),
            ("\u00b75 cr\u00e9dits", "\u00b75 cr\u00e9dits"),
            ("5\u0085bestmove a1a1", "5 bestmove a1a1"), ("x\u2028y\u2029z", "x y z"),
            ("\u009b2J\u0080\u009f\u00a0", " 2J  \u00a0"),
            ("c" * 3_000_000, "c" * 900), ("5" * 3_000_000, "5" * 900),
        ]
        cases = [(f"total {t!r}", Reply.json(balance(t)), credit(e)) for t, e in text]
        cases += [
            ("empty total", Reply.json(balance("")), UNAVAILABLE),
            ("no total", Reply.json({"balances": {}}), UNAVAILABLE),
            ("null total", Reply.json(balance(None)), UNAVAILABLE),
            ("null balances", Reply.json({"balances": None}), UNAVAILABLE),
            ("no balances", Reply.json({"other": 1}), UNAVAILABLE),
            ("null reply", Reply(200, "null"), UNAVAILABLE),
            ("member names in other letter case", Reply.json({"BALANCES": {"TOTAL": "8"}}),
             credit("8.00")),
            ("the key in the balance text", Reply.json(balance(f"5 for {self.KEY}")),
             credit("5 for ***")),
            # Failures leave the balance received before.
            ("total as a number", Reply.json(balance(5)), credit("42.00")),
            ("status 500", Reply(500, json.dumps(balance("9"))), credit("42.00")),
            ("status 401", Reply.json(balance("9"), status=401), credit("42.00")),
            ("not JSON", Reply(200, "{"), credit("42.00")),
            ("text after the value", Reply(200, json.dumps(balance("9")) + "x"), credit("42.00")),
            ("connection closed", Reply(drop="before"), credit("42.00")),
            ("body cut short", Reply.json(balance("9"), drop="body"), credit("42.00")),
        ]
        for name, reply, expected in cases:
            with self.subTest(name):
                self.service.on(ME, Reply.json(balance("42")))
                self.assertEqual(self.search_credit_line(), credit("42.00"))
                self.service.on(ME, reply)
                self.assertEqual(self.search_credit_line(), expected)
                self.assertEqual(self.engine.sync(), [], "failures are silent")

    def test_new_key_refreshes_but_does_not_clear(self):
        self.service.on(ME, Reply.json(balance("7")))
        asked = len(self.service.requests(ME))
        self.engine.send("setoption name APIKey value second-key")
        self.assertEqual(self.engine.sync(), [])
        refresh = self.service.wait_request(ME, asked + 1)
        self.assertEqual(refresh.headers.get("authorization"), "Bearer second-key")
        self.assertEqual(self.search_credit_line(), credit("7.00"))
        self.service.on(ME, Reply.json(balance("7"), status=401))
        asked = len(self.service.requests(ME))
        self.engine.send("setoption name APIKey value third-key")
        self.assertEqual(self.engine.sync(), [])
        self.assertEqual(self.service.wait_request(ME, asked + 1).headers.get("authorization"),
                         "Bearer third-key")
        self.assertEqual(self.search_credit_line(), credit("7.00"))

    def test_balance_fetched_with_a_key_no_longer_set_is_dropped(self):
        """The search's refresh with the old key comes back after the new
        key's fetch: its balance is not shown, neither then nor later."""
        new_key = "next-key-0042"
        self.service.on(ANALYSE, Reply.json(analysis([line()], balances=None)))
        old_key_reply = Reply.json(balance("1"), hold=True)
        self.service.on(ME, by_key({
            self.KEY: [old_key_reply],
            new_key: [noted(Reply.json(balance("2")), "new key answered")]}))
        asked = len(self.service.requests(ME))
        start = self.engine.mark()
        self.engine.send("go")
        self.service.wait_request(ME, asked + 1)
        self.engine.send(f"setoption name APIKey value {new_key}")
        self.service.wait_note("new key answered", 1)
        old_key_reply.release()
        self.engine.wait_for("bestmove e2e4", since=start)
        lines = self.engine.lines(start)
        self.assertEqual(lines[-2:], [CHARGE_LINE, "bestmove e2e4"])
        self.assertIn(lines[-3], (credit("2.00"), credit("100.00")))
        self.assertNotIn(credit("1.00"), lines)
        self.assertEqual(self.search_credit_line(), credit("2.00"))


class ReplyBalance(SearchCase):
    """A reply that says what the account holds after the search is the
    credit line at once, with no fetch; one that does not is followed by the
    fetch."""

    def search_after(self, reply):
        """Runs a search answered by `reply`; returns its credit line and
        the balance requests made from its go on."""
        self.service.on(ME, Reply.json(balance("42")))
        asked = len(self.service.requests(ME))
        self.service.on(ANALYSE, reply)
        lines = self.search(self.engine)
        self.assertEqual(lines[-2:], [CHARGE_LINE, "bestmove e2e4"])
        return lines[-3], len(self.service.requests(ME)) - asked

    def test_the_replys_total_or_the_fetch(self):
        fetched = credit("42.00")
        cases = [
            ("total", {"balances": {"total": "57.5"}}, credit("57.50"), 0),
            ("total that is no number", {"balances": {"total": "about 3"}}, credit("about 3"), 0),
            ("member names in other letter case", {"BALANCES": {"Total": "8"}}, credit("8.00"), 0),
            ("no balances", {}, fetched, 1),
            ("null balances", {"balances": None}, fetched, 1),
            ("no total", {"balances": {}}, fetched, 1),
            ("null total", {"balances": {"total": None}}, fetched, 1),
            ("empty total", {"balances": {"total": ""}}, fetched, 1),
        ]
        for name, members, expected, fetches in cases:
            with self.subTest(name):
                reply = analysis([line()])
                del reply["balances"]
                reply.update(members)
                self.assertEqual(self.search_after(Reply.json(reply)), (expected, fetches))

    def test_a_total_for_a_key_no_longer_set_is_dropped(self):
        """The key changes while the request runs: the total its reply
        brings is the old key's, and the credit line shows the new key's."""
        new_key = "next-key-0077"
        held = self.service.on(ANALYSE, Reply.json(analysis([line()], balances={"total": "1"}), hold=True))
        self.service.on(ME, by_key({self.KEY: [Reply.json(balance("1"))],
                                    new_key: [noted(Reply.json(balance("2")), "new key answered")]}))
        start = self.engine.mark()
        self.engine.send("go")
        self.service.wait_request(ANALYSE)
        self.engine.send(f"setoption name APIKey value {new_key}")
        self.service.wait_note("new key answered", 1)
        asked = len(self.service.requests(ME))
        held.release()
        best = self.engine.wait_index("bestmove e2e4", since=start)
        self.assertEqual(self.engine.lines(best - 2, best + 1), [credit("2.00"), CHARGE_LINE, "bestmove e2e4"])
        self.assertEqual(len(self.service.requests(ME)), asked, "a reply with a total is not followed by a fetch")


class FetchAfterReply(SearchCase):
    """The fetch after a reply without a balance: a stop, a new position or a
    new game ends the wait for it at once, and the program ends at once on
    quit or the end of input; the fetch finishes on its own."""

    def start_held_fetch(self, total="42", engine=None):
        """A search whose reply has no balance, and whose fetch after it is
        held with `total`; returns the held fetch and the mark before the
        search."""
        engine = engine or self.engine
        held = Reply.json(balance(total), hold=True)
        self.addCleanup(held.release)
        self.service.on(ME, noted(held, "late fetch"))
        self.service.on(ANALYSE, Reply.json(analysis([line(pv=["h2h4"])], bestmove="h2h4", balances=None)))
        asked = len(self.service.requests(ME))
        start = engine.mark()
        engine.send("go")
        engine.wait_for(info_text(pv=["h2h4"]), since=start)
        self.service.wait_request(ME, asked + 1)
        return held, start

    def test_stop_ends_the_wait(self):
        known = "100.00"  # from the start-up fetch
        for stopper, total in (("stop", "41"), ("position startpos", "42"), ("ucinewgame", "43")):
            with self.subTest(stopper):
                held, start = self.start_held_fetch(total)
                self.engine.send(stopper)
                best = self.engine.wait_index("bestmove h2h4", since=start)
                self.assertFalse(held.released, "bestmove waited for the fetch")
                lines = self.engine.lines(start, best + 1)
                self.assertEqual([l for l in lines if not is_credit_line(l)],
                                 [info_text(pv=["h2h4"]), CHARGE_LINE, "bestmove h2h4"])
                self.assertEqual(lines[-3], credit(known))
                # The fetch finishes beside the command loop, and its balance is
                # kept: the next search's own fetch fails, and shows it.
                noted_before = self.service.notes("late fetch")
                held.release()
                self.service.wait_note("late fetch", noted_before + 1)
                self.service.on(ME, Reply(500))
                self.service.on(ANALYSE, Reply.json(analysis([line()], balances=None)))
                known = f"{total}.00"
                self.assertEqual(self.search(self.engine)[-3], credit(known))

    def test_quit_and_end_of_input_end_the_program_at_once(self):
        for ending in ("quit", "end of input"):
            with self.subTest(ending):
                self.service.on(ME, Reply.json(balance("100")))
                asked = len(self.service.requests(ME))
                engine = self.start_engine(self.service, key=self.KEY)
                self.service.wait_request(ME, asked + 1)  # its start-up fetch
                held, _ = self.start_held_fetch(engine=engine)
                if ending == "quit":
                    engine.send("quit")
                else:
                    engine.close_stdin()
                self.assertEqual(engine.wait_exit(), 0)
                self.assertFalse(held.released)


class Ticker(SearchCase):

    def test_cadence(self):
        self.service.on(ANALYSE, Reply.json(analysis([line()], balances=None), delay=3.5))
        me_before = len(self.service.requests(ME))
        start = self.engine.mark()
        sent = time.monotonic()
        self.engine.send("go")
        charge = self.engine.wait_index(CHARGE_LINE, since=start)
        ticks = [t for l, t in zip(self.engine.lines(start, charge - 1), self.engine.times(start))
                 if is_credit_line(l)]
        self.assertTrue(2 <= len(ticks) <= 4, f"{len(ticks)} ticker lines in 3.5 s")
        self.assertGreater(ticks[0] - sent, 0.5, "the first tick comes after about a second")
        self.assertEqual(self.engine.lines(charge - 1, charge), [credit("100.00")])
        self.engine.wait_for("bestmove e2e4", since=charge)
        # Each ticker line follows a refresh; one more is the search's own.
        self.assertGreaterEqual(len(self.service.requests(ME)) - me_before, len(ticks) + 1)

    def test_stops_with_the_search(self):
        self.service.on(STREAM, Reply.stream())
        start = self.engine.mark()
        self.engine.send("go infinite")
        self.engine.wait_for(is_credit_line, since=start)
        self.engine.wait_for(is_credit_line)
        self.engine.send("stop")
        best = self.engine.wait_index("bestmove 0000", since=start)
        # Only a tick already under way may still write its line after bestmove.
        late = []

        def second_late_credit_line(text):
            late.extend([text] if is_credit_line(text) else [])
            return len(late) > 1

        self.engine.expect_no_line(second_late_credit_line, within=GRACE * 2.5, since=best + 1)

    def test_slow_service_makes_lines_less_frequent_not_bursty(self):
        self.service.on(ME, Reply.json(balance("11"), delay=1.8))
        self.service.on(ANALYSE, Reply.json(analysis([line()]), delay=6))
        start = self.engine.mark()
        self.engine.send("go")
        charge = self.engine.wait_index(CHARGE_LINE, since=start, timeout=WAIT * 2)
        ticks = [t for l, t in zip(self.engine.lines(start, charge - 1), self.engine.times(start))
                 if is_credit_line(l)]
        self.assertGreaterEqual(len(ticks), 1)
        gaps = [b - a for a, b in zip(ticks, ticks[1:])]
        self.assertTrue(all(gap > 1.0 for gap in gaps), f"ticker lines {gaps} s apart")

    def test_new_key_reaches_the_running_ticker(self):
        self.service.on(ANALYSE, Reply(hold=True))
        start = self.engine.mark()
        self.engine.send("go")
        self.engine.wait_for(is_credit_line, since=start)
        self.engine.send("setoption name APIKey value next-key")
        self.engine.sync()
        requests = len(self.service.requests(ME))
        self.engine.wait_for(is_credit_line)
        self.assertEqual(self.service.wait_request(ME, requests + 1).headers.get("authorization"),
                         "Bearer next-key")
        self.engine.send("stop")
        self.engine.wait_for("bestmove 0000", since=start)

    def test_key_cleared_while_searching(self):
        self.service.on(ANALYSE, Reply(hold=True))
        start = self.engine.mark()
        self.engine.send("go")
        self.engine.wait_for(credit("100.00"), since=start)
        self.engine.send("setoption name APIKey")
        self.engine.sync()
        requests = len(self.service.requests(ME))
        self.engine.wait_for(credit("100.00"))
        self.engine.wait_for(credit("100.00"))
        self.assertEqual(len(self.service.requests(ME)), requests, "no request without a key")
        self.engine.send("stop")
        self.engine.wait_for("bestmove 0000", since=start)
        self.assertEqual(self.search(self.engine), [KEY_HINT, "bestmove 0000"])

    def test_lines_stay_whole_beside_a_stream(self):
        steps = [(0.04, event({"type": "info", "line": line(depth=n, pv=[f"m{n}"] * 40)}))
                 for n in range(75)]
        self.service.on(STREAM, Reply.stream(steps))
        start = self.engine.mark()
        self.engine.send("go infinite")
        best = self.stop_held(self.engine, start, STREAM_ENDED)
        lines = self.engine.lines(start, best + 1)
        infos = [info_text(depth=n, pv=[f"m{n}"] * 40) for n in range(75)]
        self.assertEqual([l for l in lines if not is_credit_line(l)],
                         infos + [STREAM_ENDED, "bestmove m74"])
        self.assertTrue(all(l == credit("100.00") for l in lines if is_credit_line(l)))
        self.assertGreaterEqual(len([l for l in lines if is_credit_line(l)]), 1)


if __name__ == "__main__":
    unittest.main()
