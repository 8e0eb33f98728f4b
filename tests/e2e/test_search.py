"""Fixed-budget analysis: the request, the output of a search, its failures,
and the search slot (stop, isready, a second go, position during a search)."""

import itertools
import json
import re
import time
import unittest

from harness import (BUSY, START_FEN, UNDER_WINE, WINE_NO_GZIP, EngineTestCase, Reply,
                     analysis, info_text, is_credit_line, line)
from test_settings import closed_port_url

ANALYSE = "/api/engine/analyse"
ME = "/api/engine/me"
AFTER_E4 = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1"
TRANSPORT_ERROR = re.compile(r"info string Quorvik error: \S.*")
# Headers a request may carry besides the program's own three.
TRANSPORT_HEADERS = {"host", "user-agent", "content-length", "accept-encoding",
                     "connection", "expect", "cache-control", "pragma"}


def body(fen=START_FEN, **members):
    """The analysis request body as the program must write it."""
    members["fen"] = fen
    return ",".join(f'"{name}":{json.dumps(members[name])}'
                    for name in sorted(members)).join("{}").encode()


# Lines of MultiPV 3 as (multipv, first move), in every order and more, and
# the best move they give.
BEST_LINE_CASES = [
    (order, "e2e4") for order in itertools.permutations([(1, "e2e4"), (2, "d2d4"), (3, "c2c4")])
] + [
    ([(2, "d2d4"), (3, "c2c4")], "c2c4"),
    ([(3, "c2c4"), (2, "d2d4")], "d2d4"),
    ([(2, "d2d4"), (1, "e2e4"), (3, "c2c4"), (2, "b2b4")], "e2e4"),
    ([(1, "e2e4"), (2, "d2d4"), (1, "g1f3"), (3, "c2c4")], "g1f3"),
    ([(0, "h2h3"), (2, "d2d4")], "d2d4"),
    ([(1, "e2e4"), (0, "h2h3")], "e2e4"),
]


def without_credits(lines):
    return [text for text in lines if not is_credit_line(text)]


class SearchCase(EngineTestCase):

    def setUp(self):
        self.service = self.start_service()
        self.engine = self.start_engine(self.service, key=self.KEY)
        self.service.wait_request(ME)
        self.addCleanup(self.assertNoSecret, self.engine, self.KEY)

    def run_search(self, *replies, command="go"):
        """Scripts the analysis replies, runs one search and returns its lines."""
        if replies:
            self.service.on(ANALYSE, *replies)
        return self.search(self.engine, command)

    def last_analysis_request(self):
        return self.service.requests(ANALYSE)[-1]

    def check_elapsed(self, start, end, sent, floors):
        """Checks the time fields of the analysis lines written from start to
        end against the go line sent at `sent`: each at least its floor (the
        seconds the service waited before sending that line) and at most the
        time from sending the go line to reading the line, give or take the
        millisecond of rounding. Returns them."""
        found = [(ms, at) for ms, at in zip(self.engine.elapsed(start, end),
                                            self.engine.times(start)) if ms is not None]
        self.assertEqual(len(found), len(floors), found)
        for (ms, at), floor in zip(found, floors):
            self.assertGreaterEqual(ms, floor * 1000 - 1)
            self.assertLessEqual(ms, (at - sent) * 1000 + 1)
        return [ms for ms, _ in found]


class Request(SearchCase):

    def test_body_for_each_limit(self):
        cases = [
            ("go", body(multipv=1, nodes=2000000)),
            ("go depth 10", body(depth=10, multipv=1, nodes=2000000)),
            ("go movetime 2000 depth 8", body(movetime=2000, multipv=1)),
            ("go movetime 1500 nodes 9", body(movetime=1500, multipv=1)),
            ("go nodes 500", body(multipv=1, nodes=500)),
            ("go nodes 0", body(multipv=1, nodes=2000000)),
            ("go nodes -5", body(multipv=1, nodes=2000000)),
            ("go depth x nodes 500", body(multipv=1, nodes=500)),
            ("go depth 0", body(multipv=1, nodes=2000000)),
            ("go depth -3", body(multipv=1, nodes=2000000)),
            ("go movetime 0 depth 5", body(depth=5, multipv=1, nodes=2000000)),
            ("go movetime -1 nodes 7", body(multipv=1, nodes=7)),
            ("go nodes 9223372036854775807", body(multipv=1, nodes=9223372036854775807)),
            ("go nodes 9223372036854775808", body(multipv=1, nodes=2000000)),
            ("go nodes +000123", body(multipv=1, nodes=123)),
            ("go nodes 1_000", body(multipv=1, nodes=2000000)),
            ("go nodes 0x10", body(multipv=1, nodes=2000000)),
            ("go nodes 1.5", body(multipv=1, nodes=2000000)),
            ("go nodes", body(multipv=1, nodes=2000000)),
            ("go depth 5 depth 7", body(depth=7, multipv=1, nodes=2000000)),
            ("go depth 5 depth x", body(depth=5, multipv=1, nodes=2000000)),
            ("go depth 3 DEPTH 9", body(depth=3, multipv=1, nodes=2000000)),
            ("go nodes depth 4", body(depth=4, multipv=1, nodes=2000000)),
            ("go searchmoves e2e4 depth 2 ponder", body(depth=2, multipv=1, nodes=2000000)),
            ("go wtime 1000 btime 1000 winc 0 binc 0 movestogo 5 mate 3",
             body(multipv=1, nodes=2000000)),
            ("go depth 9223372036854775807",
             body(depth=9223372036854775807, multipv=1, nodes=2000000)),
            ("go\u00a0depth\u30006", body(depth=6, multipv=1, nodes=2000000)),
        ]
        self.service.on(ANALYSE, Reply.json(analysis()))
        for command, expected in cases:
            with self.subTest(command):
                self.run_search(command=command)
                self.assertEqual(self.last_analysis_request().body, expected)

    def test_position_and_lines_in_body(self):
        self.service.on(ANALYSE, Reply.json(analysis()))
        self.engine.send("position startpos moves e2e4")
        self.engine.send("setoption name MultiPV value 3")
        self.run_search(command="go depth 10")
        self.assertEqual(self.last_analysis_request().body,
                         body(AFTER_E4, depth=10, multipv=3, nodes=2000000))

    def test_headers(self):
        self.run_search(Reply.json(analysis()))
        for request, method, extra in (
                (self.last_analysis_request(), "POST", {"content-type": "application/json"}),
                (self.service.requests(ME)[0], "GET", {})):
            with self.subTest(request.path):
                self.assertEqual(request.method, method)
                own = {"authorization": f"Bearer {self.KEY}", "accept": "application/json"}
                own.update(extra)
                for name, value in own.items():
                    self.assertEqual(request.headers.get(name), value, name)
                self.assertLessEqual(set(request.headers) - set(own), TRANSPORT_HEADERS)
                if method == "GET":
                    self.assertEqual(request.body, b"")
                    self.assertNotIn("content-type", request.headers)


class Output(SearchCase):

    def test_successful_search(self):
        first = line(20, 1, ("cp", 35), 123456, ["e2e4", "e7e5", "g1f3"])
        second = line(19, 2, ("mate", -3), 99, ["d2d4"])
        asked = len(self.service.requests(ME))
        lines = self.run_search(Reply.json(analysis([first, second], bestmove="c2c4",
                                                    balances={"total": "99.5"})))
        self.assertEqual(without_credits(lines), [
            "info depth 20 multipv 1 score cp 35 nodes 123456 pv e2e4 e7e5 g1f3",
            "info depth 19 multipv 2 score mate -3 nodes 99 pv d2d4",
            "info string Fakefish 17 \u00b7 0.25 credits",
            "bestmove c2c4"])
        charge = lines.index("info string Fakefish 17 \u00b7 0.25 credits")
        self.assertIn("info string Quorvik credits: 99.50", lines[charge - 1:charge],
                      "the credit line, the reply's balance, comes right before the engine line")
        self.assertEqual(len(self.service.requests(ME)), asked, "the reply's balance is not fetched again")

    def test_time_counts_from_the_go_line(self):
        self.service.on(ANALYSE, Reply.json(
            analysis([line(pv=["e2e4"]), line(multipv=2, pv=["d2d4"])]), delay=0.3))
        start = self.engine.mark()
        sent = time.monotonic()
        self.engine.send("go movetime 100")
        end = self.engine.wait_index("bestmove e2e4", since=start)
        elapsed = self.check_elapsed(start, end, sent, [0.3, 0.3])
        self.assertEqual(elapsed[0], elapsed[1], "the lines of one reply carry its arrival time")

    def test_lines_and_best_move(self):
        three = [line(multipv=n, pv=[m, "a7a6"]) for n, m in ((1, "e2e4"), (2, "d2d4"), (3, "c2c4"))]
        pv900 = ["a2a3"] * 179 + ["a7a8q"]
        pv901 = ["a2a3"] * 178 + ["a7a8q", "b7b8q"]
        cases = [
            ("empty best move: the best line's first move", analysis(three, bestmove=""),
             [info_text(multipv=n, pv=[m, "a7a6"]) for n, m in ((1, "e2e4"), (2, "d2d4"), (3, "c2c4"))],
             "e2e4"),
            ("last line with a pv counts", {"lines": [line(pv=["g2g3"]), line(pv=[])]},
             [info_text(pv=["g2g3"]), info_text(pv=[])], "g2g3"),
            ("nothing at all", {"lines": []}, [], "0000"),
            ("member names in other letter case",
             {"BestMove": "c2c4", "LINES": [line(pv=["h2h3"])], "Engine": "E", "CHARGED": "1"},
             [info_text(pv=["h2h3"])], "c2c4"),
            ("empty line object", {"lines": [line(pv=["b2b3"]), {}]},
             [info_text(pv=["b2b3"]), "info depth 0 multipv 0 score  0 nodes 0 pv "], "b2b3"),
            ("score type and numbers passed on",
             analysis([line(9223372036854775807, -1, ("wdl", -9223372036854775808), -7, ["x"])],
                      bestmove="zzzz"),
             ["info depth 9223372036854775807 multipv -1 score wdl -9223372036854775808 "
              "nodes -7 pv x"], "zzzz"),
            ("pv of 900 bytes written whole", {"lines": [line(pv=pv900)]},
             [info_text(pv=pv900)], "a2a3"),
            ("pv of 901 bytes cut to 900", {"lines": [line(pv=pv901)]},
             [info_text(pv=pv901)[:-1]], "a2a3"),
            ("null lines", {"lines": None, "bestmove": "a2a3"}, [], "a2a3"),
            ("underscores count in names", {"best_move": "a2a3", "best-move": "b2b3"}, [], "0000"),
            ("later duplicate member wins", '{"bestmove":"a2a3","bestmove":"h2h3"}', [], "h2h3"),
            ("unknown members and a success message ignored",
             analysis([line()], bestmove="e2e4", message="not shown", extra={"x": [1]}),
             [info_text()], "e2e4"),
        ]
        for name, reply, infos, best in cases:
            with self.subTest(name):
                reply = Reply(200, reply) if isinstance(reply, str) else Reply.json(reply)
                lines = without_credits(self.run_search(reply))
                self.assertEqual(lines[:len(infos)], infos)
                self.assertEqual(lines[-1], f"bestmove {best}")
                self.assertEqual(len(lines), len(infos) + 2, lines)

    def test_the_best_line_gives_the_best_move(self):
        """Without a bestmove member, the first move of the latest line of
        multipv 1 is the best move, in whatever order the lines come; another
        line's move only while no line of multipv 1 has come."""
        self.engine.send("setoption name MultiPV value 3")
        for ranks, best in BEST_LINE_CASES:
            with self.subTest(ranks=ranks):
                lines = [line(multipv=rank, pv=[move, "a7a6"]) for rank, move in ranks]
                found = without_credits(self.run_search(Reply.json(analysis(lines, bestmove=""))))
                self.assertEqual(found[:len(lines)],
                                 [info_text(multipv=rank, pv=[move, "a7a6"]) for rank, move in ranks])
                self.assertEqual(found[-1], f"bestmove {best}")

    def test_engine_and_charge_line(self):
        cases = [
            (analysis(engine="", charged=""), "info string  \u00b7  credits"),
            ({}, "info string  \u00b7  credits"),
            (None, "info string  \u00b7  credits"),
            (analysis(engine="Big Fish", charged="1.5%"), "info string Big Fish \u00b7 1.5% credits"),
        ]
        for reply, expected in cases:
            with self.subTest(reply=reply):
                lines = without_credits(self.run_search(Reply.json(reply)))
                self.assertEqual(lines[-2], expected)

    def test_service_texts_cannot_inject_lines(self):
        reply = analysis(
            [line(score=("cp\x07\n", 1), pv=["e2e4\nbestmove h1h8", "e7e5\x7f"])],
            bestmove="g1f3\r\n", engine="Evil\nbestmove a1a1\x00", charged="1\r\nreadyok",
            balances={"total": "5\nuciok"})
        lines = self.run_search(Reply.json(reply))
        self.assertEqual(without_credits(lines), [
            "info depth 20 multipv 1 score cp   1 nodes 1000 pv e2e4 bestmove h1h8 e7e5 ",
            "info string Evil bestmove a1a1  \u00b7 1  readyok credits",
            "bestmove g1f3  "])
        self.assertIn("info string Quorvik credits: 5 uciok", lines)
        message = {"message": "no\ncredits\r\nbestmove a1a1\x1b"}
        lines = self.run_search(Reply.json(message, status=402))
        self.assertEqual(without_credits(lines),
                         ["info string Quorvik error: no credits  bestmove a1a1 ", "bestmove 0000"])


class Failures(SearchCase):

    def test_failure_table(self):
        good = analysis([line()])
        text = json.dumps(good)
        cases = [
            ("status with message", Reply.json({"message": "insufficient credits"}, status=402),
             "info string Quorvik error: insufficient credits"),
            ("status with a valid analysis", Reply.json(good, status=500),
             "info string Quorvik error: HTTP 500"),
            ("status with text body", Reply(500, "oops"), "info string Quorvik error: HTTP 500"),
            ("status with empty body", Reply(404, ""), "info string Quorvik error: HTTP 404"),
            ("empty message", Reply.json({"message": ""}, status=503),
             "info string Quorvik error: HTTP 503"),
            ("message of the wrong type", Reply.json({"message": 5}, status=400),
             "info string Quorvik error: HTTP 400"),
            ("200 empty", Reply(200, ""), "info string Quorvik error: HTTP 200"),
            ("200 cut short", Reply(200, text[:-1]), "info string Quorvik error: HTTP 200"),
            ("200 text after the value", Reply(200, text + " x"),
             "info string Quorvik error: HTTP 200"),
            ("200 second value", Reply(200, text + "{}"), "info string Quorvik error: HTTP 200"),
            ("200 total as a number", Reply.json(dict(good, balances={"total": 5})),
             "info string Quorvik error: HTTP 200"),
            ("200 depth with a fraction", Reply.json(dict(good, depth=1.5)),
             "info string Quorvik error: HTTP 200"),
            ("200 line member of the wrong type", Reply.json({"lines": [{"depth": "x"}]}),
             "info string Quorvik error: HTTP 200"),
            ("200 pv of numbers", Reply.json({"lines": [{"pv": [1]}], "bestmove": "e2e4"}),
             "info string Quorvik error: HTTP 200"),
            ("200 nodes with an exponent", Reply(200, text.replace('"nodes": 1000', '"nodes": 1e3')),
             "info string Quorvik error: HTTP 200"),
            ("200 nodes out of range", Reply.json({"lines": [line(nodes=9223372036854775808)]}),
             "info string Quorvik error: HTTP 200"),
            ("200 wrong type with message", Reply.json(dict(good, lines="x", message="bad lines")),
             "info string Quorvik error: bad lines"),
            ("200 fraction with message", Reply.json(dict(good, depth=2.5, message="m")),
             "info string Quorvik error: m"),
            ("connection breaks in the body", Reply.json(good, drop="body"),
             "info string Quorvik error: HTTP 200"),
            ("connection breaks in a chunked body", Reply.json(good, framing="chunked", drop="chunk"),
             "info string Quorvik error: HTTP 200"),
            ("connection breaks in an error body",
             Reply.json({"message": "a long message that is cut"}, status=500, drop="body"),
             "info string Quorvik error: HTTP 500"),
            ("connection closed without a reply", Reply(drop="before"), TRANSPORT_ERROR),
            ("connection closed inside the status line", Reply(drop="status"), TRANSPORT_ERROR),
        ]
        for name, reply, error in cases:
            with self.subTest(name):
                lines = without_credits(self.run_search(reply))
                self.assertEqual(len(lines), 2, lines)
                if isinstance(error, str):
                    self.assertEqual(lines[0], error)
                else:
                    self.assertRegex(lines[0], error)
                self.assertEqual(lines[1], "bestmove 0000")

    def test_nothing_listening(self):
        self.engine.send(f"setoption name BaseURL value {closed_port_url()}")
        lines = without_credits(self.search(self.engine))
        self.assertRegex(lines[0], TRANSPORT_ERROR)
        self.assertEqual(lines[1:], ["bestmove 0000"])


class Transport(SearchCase):
    """Ways of delivering a good reply that must all give the same output."""

    def test_reply_delivery(self):
        good = analysis([line(pv=["d2d4"])], bestmove="d2d4")
        other = self.start_service()
        other.on(ANALYSE, Reply.json(good))
        chain = [Reply.redirect(f"/hop{n + 1}") for n in range(10)]
        for n, hop in enumerate(chain):
            self.service.on(f"/hop{n}", hop)
        self.service.on("/hop10", Reply.json(good))
        cases = [
            ("chunked", Reply.json(good, framing="chunked")),
            ("ended by closing", Reply.json(good, framing="close")),
            ("slow", Reply.json(good, delay=0.5)),
            ("redirect 307", Reply.redirect("/hop9")),
            ("redirect 308", Reply.redirect("/hop10", status=308)),
            ("redirect to another service", Reply.redirect(other.url + ANALYSE)),
            ("ten redirects", Reply.redirect("/hop1")),
        ]
        for name, reply in cases:
            with self.subTest(name):
                lines = without_credits(self.run_search(reply))
                self.assertEqual(lines, [info_text(pv=["d2d4"]),
                                             "info string Fakefish 17 \u00b7 0.25 credits",
                                             "bestmove d2d4"])
        for hop in ("/hop9", "/hop10"):
            request = self.service.requests(hop)[0]
            self.assertEqual((request.method, request.body), ("POST", body(multipv=1, nodes=2000000)))

    @unittest.skipIf(UNDER_WINE, WINE_NO_GZIP)
    def test_gzip_reply(self):
        good = analysis([line(pv=["d2d4"])], bestmove="d2d4")
        lines = without_credits(self.run_search(Reply.json(good, gzip=True)))
        self.assertEqual(lines, [info_text(pv=["d2d4"]),
                                 "info string Fakefish 17 \u00b7 0.25 credits",
                                 "bestmove d2d4"])
        self.assertIn("gzip", self.service.requests(ANALYSE)[0].headers.get("accept-encoding", ""))

    def test_eleven_redirects_fail(self):
        self.service.on("/hop11", Reply.json(analysis()))
        for n in range(11):
            self.service.on(f"/hop{n}", Reply.redirect(f"/hop{n + 1}"))
        lines = without_credits(self.run_search(Reply.redirect("/hop1")))
        self.assertRegex(lines[0], TRANSPORT_ERROR)
        self.assertEqual(lines[1:], ["bestmove 0000"])
        self.assertEqual(self.service.requests("/hop11"), [])

    def test_connection_reuse(self):
        self.service.on(ANALYSE, Reply.json(analysis([line()])))
        for _ in range(3):
            self.run_search()
        if len(self.service.requests(ME)) == 1:  # no ticker ran beside a request
            self.assertEqual(self.service.connections, 1)
        else:
            self.assertLessEqual(self.service.connections, 2)


class Slot(SearchCase):

    def hold(self):
        """Scripts a held analysis reply, starts a search and waits for its request."""
        held = self.service.on(ANALYSE, Reply.json(analysis([line()], bestmove="b1c3"), hold=True))
        count = len(self.service.requests(ANALYSE))
        start = self.engine.mark()
        self.engine.send("go")
        self.service.wait_request(ANALYSE, count + 1)
        return held, start

    def test_stop_while_pending(self):
        # A best move of an earlier search never carries over.
        self.run_search(Reply.json(analysis([line(pv=["a2a3"])], bestmove="a2a3")))
        for stopper in ("stop", "stop now", "position startpos moves e2e4", "ucinewgame",
                        "position fen 8/8/8/8/8/8/8/K6k w - - 0 1"):
            with self.subTest(stopper):
                held, start = self.hold()
                self.engine.send(stopper)
                self.engine.send("stop")
                best = self.engine.wait_index("bestmove 0000", since=start)
                self.engine.expect_no_line(lambda l: not is_credit_line(l), since=best + 1)
                self.assertEqual(without_credits(self.engine.lines(start)), ["bestmove 0000"])
                held.release()

    def test_stopped_reply_is_never_written(self):
        held, start = self.hold()
        self.engine.send("stop")
        self.engine.wait_for("bestmove 0000", since=start)
        held.release()
        self.service.on(ANALYSE, Reply.json(analysis([line(pv=["a2a4"])], bestmove="a2a4")))
        lines = self.run_search()
        self.assertEqual(without_credits(self.engine.lines(start)),
                         ["bestmove 0000", info_text(pv=["a2a4"]),
                          "info string Fakefish 17 \u00b7 0.25 credits", "bestmove a2a4"])
        self.assertEqual(lines[-1], "bestmove a2a4")

    def test_isready_during_search(self):
        held, start = self.hold()
        self.assertEqual(without_credits(self.engine.sync()), [])
        self.assertFalse(held.released)
        held.release()
        self.engine.wait_for("bestmove b1c3", since=start)

    def test_second_go_refused(self):
        held, start = self.hold()
        for command in ("go", "go infinite", "go depth 3"):
            self.engine.send(command)
        self.engine.sync()
        self.assertEqual(without_credits(self.engine.lines(start)), [BUSY] * 3 + ["readyok"])
        self.assertEqual(len(self.service.requests(ANALYSE)), 1)
        self.assertEqual(self.service.requests("/api/engine/stream"), [])
        held.release()
        self.engine.wait_for("bestmove b1c3", since=start)
        self.engine.expect_no_line(lambda l: l.startswith("bestmove"))
        self.assertEqual(without_credits(self.engine.lines(start)),
                         [BUSY] * 3 + ["readyok", info_text(), "info string Fakefish 17 \u00b7 0.25 credits",
                                       "bestmove b1c3"])

    def test_go_right_after_a_stop_is_not_refused(self):
        quick = Reply.json(analysis([line(pv=["g1f3"])], bestmove="g1f3"))
        for stopper in ("stop", "position startpos", "ucinewgame") * 3:
            with self.subTest(stopper):
                self.service.on(ANALYSE, Reply(hold=True), quick)
                count = len(self.service.requests(ANALYSE))
                start = self.engine.mark()
                self.engine.send("go")
                self.service.wait_request(ANALYSE, count + 1)
                self.engine.send_raw(f"{stopper}\ngo\n".encode())
                self.engine.wait_for("bestmove g1f3", since=start)
                self.assertEqual(
                    [l for l in self.engine.lines(start) if l.startswith("bestmove") or l == BUSY],
                    ["bestmove 0000", "bestmove g1f3"])

    def test_position_during_search_applies_to_the_next(self):
        held, start = self.hold()
        self.engine.send("position startpos moves e2e4")
        self.engine.wait_for("bestmove 0000", since=start)
        self.engine.send("d")
        self.engine.wait_for(AFTER_E4)
        held.release()
        self.run_search(Reply.json(analysis()))
        self.assertEqual(json.loads(self.last_analysis_request().body)["fen"], AFTER_E4)


if __name__ == "__main__":
    unittest.main()
