"""Streamed analysis (go infinite): request, event framing, event types, stop
and the ways a stream can end or break."""

import json
import re
import time
import unittest

from harness import (BUSY, GRACE, KEY_HINT, MAX_LINE, STREAM_ENDED, UNDER_WINE, WINE_CUT_IS_END,
                     Reply, event, info_text, is_credit_line, line)
from test_search import AFTER_E4, BEST_LINE_CASES, TRANSPORT_ERROR, SearchCase, body, without_credits
from test_settings import closed_port_url

STREAM = "/api/engine/stream"
STREAM_ERROR = re.compile(r"info string Quorvik stream: \S.*")


def info(pv=("e2e4",), **fields):
    return {"type": "info", "line": line(pv=pv, **fields)}


def data(value):
    """A data line without the blank line that usually follows."""
    return b"data: " + json.dumps(value).encode() + b"\n"


def padded_data_line(size, pv="e2e4"):
    """A data line carrying an info event, exactly `size` bytes before its end."""
    head = b'data: {"type":"info","line":' + json.dumps(line(pv=[pv])).encode()
    return head + b" " * (size - len(head) - 1) + b"}"


class StreamCase(SearchCase):

    def open_stream(self, command="go infinite", reply=None):
        """Scripts a stream fed by the test, starts the search and waits for
        its request. Returns the reply and the output mark of the go."""
        reply = reply or Reply.stream()
        self.service.on(STREAM, reply)
        count = len(self.service.requests(STREAM))
        start = self.engine.mark()
        self.engine.send(command)
        self.service.wait_request(STREAM, count + 1)
        return reply, start

    def stream_lines(self, start, best):
        """Waits for the bestmove line and returns the lines since start, without credit lines."""
        index = self.engine.wait_index(best, since=start)
        return without_credits(self.engine.lines(start, index + 1))

    def held_lines(self, start, best, last=STREAM_ENDED):
        """stream_lines for a stream that ends before stop with `last`: the
        search is stopped after that line, and not ended before."""
        self.stop_held(self.engine, start, last)
        return self.stream_lines(start, best)


class Request(StreamCase):

    def test_body_and_headers(self):
        cases = [
            ("go infinite", [], body(multipv=1)),
            ("go movetime 3000 infinite", [], body(multipv=1)),
            ("go infinite depth 5 nodes 7 movetime 9", [], body(multipv=1)),
            ("go depth infinite", [], body(multipv=1)),
            ("go depth 5 infinite", ["position startpos moves e2e4", "setoption name MultiPV value 3"],
             body(AFTER_E4, multipv=3)),
        ]
        for command, setup, expected in cases:
            with self.subTest(command):
                for text in setup:
                    self.engine.send(text)
                reply, start = self.open_stream(command)
                request = self.service.requests(STREAM)[-1]
                self.assertEqual((request.method, request.body), ("POST", expected))
                own = {"authorization": f"Bearer {self.KEY}", "accept": "text/event-stream",
                       "content-type": "application/json"}
                for name, value in own.items():
                    self.assertEqual(request.headers.get(name), value, name)
                self.assertEqual(self.service.requests("/api/engine/analyse"), [])
                reply.release()
                self.assertEqual(self.held_lines(start, "bestmove 0000"),
                                 [STREAM_ENDED, "bestmove 0000"])


class Events(StreamCase):

    def test_events_in_order_and_end_by_the_service(self):
        reply, start = self.open_stream()
        feed = reply.feed
        feed.push(event(info(pv=["e2e4", "e7e5"])))
        self.engine.wait_for(info_text(pv=["e2e4", "e7e5"]), since=start)
        feed.push(event({"type": "error", "message": "boom"}))
        feed.push(event({"type": "error", "message": ""}))
        feed.push(event({"type": "final", "bestmove": "d2d4"}))
        feed.push(event(info(pv=["c2c4"])))
        self.engine.wait_for(info_text(pv=["c2c4"]), since=start)
        self.engine.expect_no_line(lambda l: l.startswith("bestmove"), since=start)
        feed.finish()
        self.assertEqual(self.held_lines(start, "bestmove c2c4"), [
            info_text(pv=["e2e4", "e7e5"]), "info string Quorvik error: boom",
            info_text(pv=["c2c4"]), STREAM_ENDED, "bestmove c2c4"])

    def test_time_counts_from_the_go_line(self):
        steps = [(0.3, event(info(pv=["e2e4"]))), (0.3, event(info(pv=["d2d4"])))]
        sent = time.monotonic()
        _, start = self.open_stream(reply=Reply.stream(steps))
        end = self.engine.wait_index(STREAM_ENDED, since=start)
        self.check_elapsed(start, end, sent, [0.3, 0.6])
        self.engine.send("stop")
        self.engine.wait_for("bestmove d2d4", since=end)

    def test_framing_and_event_table(self):
        j = json.dumps
        e4 = info(pv=["e2e4"])
        cases = [
            ("final then end", [event(e4), event({"type": "final", "bestmove": "g1f3"})],
             [info_text(pv=["e2e4"])], "g1f3"),
            ("no blank after the colon", [b"data:" + j(e4).encode() + b"\n"], [], "0000"),
            ("two blanks after the colon", [b"data:  " + j(e4).encode() + b"\n"],
             [info_text(pv=["e2e4"])], "e2e4"),
            ("blanks around and CRLF", [b"   data: " + j(e4).encode() + b" \t\r\n"],
             [info_text(pv=["e2e4"])], "e2e4"),
            ("Unicode blanks around",
             [("\u00a0\u3000data: " + j(e4) + "\u2028\n").encode()], [info_text(pv=["e2e4"])], "e2e4"),
            ("other fields ignored", [b"event: info\nid: 7\nretry: 10\n: comment\n\n",
                                      b"DATA: " + j(e4).encode() + b"\n", b"data\n"], [], "0000"),
            ("event split across pieces", [bytes([c]) for c in event(e4)],
             [info_text(pv=["e2e4"])], "e2e4"),
            ("several events in one piece",
             [event(info(pv=["a2a3"])) + data(info(pv=["b2b3"])) + event(info(pv=["c2c3"]))],
             [info_text(pv=[m]) for m in ("a2a3", "b2b3", "c2c3")], "c2c3"),
            ("last line without line feed", [event(e4), data({"type": "final", "bestmove": "e7e5"})[:-1]],
             [info_text(pv=["e2e4"])], "e7e5"),
            ("lines are never joined", [b'data: {"type":"info",\n', b'data: "line":{"pv":["e2e4"]}}\n'],
             [], "0000"),
            ("bad JSON skipped, reading goes on", [b"data: {\n", b"data: [1]\n", b"data: 5\n",
                                                    data({"type": "info"})[:-1] + b"x\n", event(e4)],
             [info_text(pv=["e2e4"])], "e2e4"),
            ("null event", [b"data: null\n"], [], "0000"),
            ("type in other letter case", [event(dict(e4, type="Info"))], [], "0000"),
            ("unknown type", [event({"type": "progress", "line": line()})], [], "0000"),
            ("member names in other letter case",
             [event({"TYPE": "info", "Line": line(pv=["h2h3"])})], [info_text(pv=["h2h3"])], "h2h3"),
            ("info without line", [event(e4), event({"type": "info"})],
             [info_text(pv=["e2e4"]), "info depth 0 multipv 0 score  0 nodes 0 pv "], "e2e4"),
            ("null line", [event(e4), event({"type": "info", "line": None})],
             [info_text(pv=["e2e4"]), "info depth 0 multipv 0 score  0 nodes 0 pv "], "e2e4"),
            ("final without best move", [event(e4), event({"type": "final"}),
                                         event({"type": "final", "bestmove": ""})],
             [info_text(pv=["e2e4"])], "e2e4"),
            ("wrong-type member skips the event",
             [event({"type": "info", "line": {"depth": "x", "pv": ["a2a3"]}}),
              event({"type": "final", "bestmove": "e2e4", "message": 5}),
              event({"type": "error", "message": ["m"]})], [], "0000"),
            ("texts cannot inject lines",
             [event({"type": "error", "message": "a\nbestmove h1h8\r"}),
              event(info(pv=["e2e4\nreadyok"], score=("cp\x00", 1))),
              event({"type": "final", "bestmove": "e2e4\r\n"})],
             ["info string Quorvik error: a bestmove h1h8 ",
              "info depth 20 multipv 1 score cp  1 nodes 1000 pv e2e4 readyok"], "e2e4  "),
            ("pv cut at 900 bytes", [event(info(pv=["a2a3"] * 178 + ["a7a8q", "b7b8q"]))],
             [info_text(pv=["a2a3"] * 178 + ["a7a8q", "b7b8q"])[:-1]], "a2a3"),
            ("empty body", [], [], "0000"),
        ]
        for name, pieces, infos, best in cases:
            for framing in ("chunked", "close"):
                with self.subTest(name, framing=framing):
                    steps = [(0, piece) for piece in pieces]
                    _, start = self.open_stream(reply=Reply.stream(steps, framing=framing))
                    self.assertEqual(self.held_lines(start, f"bestmove {best}"),
                                     infos + [STREAM_ENDED, f"bestmove {best}"])


    def test_the_best_line_gives_the_best_move(self):
        """A search stopped before any final event answers with the first
        move of the latest line of multipv 1, in whatever order the lines
        came; another line's move only while no line of multipv 1 has come."""
        self.engine.send("setoption name MultiPV value 3")
        for ranks, best in BEST_LINE_CASES:
            with self.subTest(ranks=ranks):
                infos = [info_text(multipv=rank, pv=[move]) for rank, move in ranks]
                steps = [(0, event(info(multipv=rank, pv=[move]))) for rank, move in ranks]
                _, start = self.open_stream(reply=Reply.stream(steps, hold_open=True))
                self.engine.wait_for(infos[-1], since=start)
                self.engine.send("stop")
                self.assertEqual(self.stream_lines(start, f"bestmove {best}"), infos + [f"bestmove {best}"])


class Stop(StreamCase):

    def test_stop_ends_the_stream(self):
        three = [info(multipv=n, pv=[m]) for n, m in ((1, "e2e4"), (2, "d2d4"), (3, "c2c4"))]
        final = {"type": "final", "bestmove": "g1f3"}
        cases = [  # stopper, events sent in one piece, the last line they write, best move
            ("stop", [], None, "0000"),
            ("stop", [info(pv=["e2e4", "e7e5"])], info_text(pv=["e2e4", "e7e5"]), "e2e4"),
            ("stop", three, info_text(multipv=3, pv=["c2c4"]), "e2e4"),
            ("stop", [final, info(pv=["e2e4"])], info_text(pv=["e2e4"]), "e2e4"),
            ("stop", [info(pv=["e2e4"]), final], info_text(pv=["e2e4"]), "g1f3"),
            ("position startpos moves e2e4", [info(pv=["b1c3"])], info_text(pv=["b1c3"]), "b1c3"),
            ("ucinewgame", [], None, "0000"),
            ("quit", [info(pv=["b1c3"])], info_text(pv=["b1c3"]), None),
        ]
        for stopper, events, last, best in cases:
            with self.subTest(stopper, events=len(events), best=best):
                reply, start = self.open_stream()
                if events:
                    reply.feed.push(b"".join(event(value) for value in events))
                    self.engine.wait_for(last, since=start)
                self.engine.send("go")
                self.engine.wait_for(BUSY, since=start)
                self.engine.sync()  # isready is answered while the stream runs
                self.engine.send(stopper)
                if best is None:
                    self.assertEqual(self.engine.wait_exit(), 0)
                    break
                lines = self.stream_lines(start, f"bestmove {best}")
                self.assertEqual([l for l in lines if l.startswith("info string")], [BUSY])
                if not UNDER_WINE:  # Wine leaves a pending read open until the service speaks
                    self.assertTrue(reply.client_left.wait(10), "the stream was not closed")

    def test_stop_before_the_status(self):
        reply, start = self.open_stream(reply=Reply.stream(hold=True))
        self.engine.send("stop")
        self.assertEqual(self.stream_lines(start, "bestmove 0000"), ["bestmove 0000"])
        reply.release()

    def test_lines_received_before_stop_are_written(self):
        moves = [f"{f}2{f}3" for f in "abcdefgh"] + [f"{f}2{f}4" for f in "abcdefgh"]
        reply, start = self.open_stream()
        reply.feed.push(b"".join(event(info(depth=n, pv=[m])) for n, m in enumerate(moves)))
        self.engine.wait_for(info_text(depth=0, pv=[moves[0]]), since=start)
        self.engine.send("stop")
        lines = self.stream_lines(start, f"bestmove {moves[-1]}")
        self.assertEqual(lines, [info_text(depth=n, pv=[m]) for n, m in enumerate(moves)]
                         + [f"bestmove {moves[-1]}"])

    def test_lines_in_flight_at_stop_stay_consistent(self):
        reply, start = self.open_stream()
        count = 300
        reply.feed.push(b"".join(event(info(depth=n, pv=[f"m{n}"])) for n in range(count)))
        reply.feed.wait_sent()
        self.engine.send("stop")
        best = self.engine.wait_index(re.compile(r"bestmove \S+"), since=start)
        written = without_credits(self.engine.lines(start, best))
        self.assertEqual(written, [info_text(depth=n, pv=[f"m{n}"]) for n in range(len(written))])
        self.assertEqual(self.engine.lines(best, best + 1),
                         [f"bestmove m{len(written) - 1}" if written else "bestmove 0000"])
        self.engine.expect_no_line(lambda l: l.startswith("info depth"), since=best + 1)


class Failures(StreamCase):

    def test_status_other_than_200(self):
        cases = [
            Reply.json({"message": "nope"}, status=401),
            Reply(500, event(info()), headers=[("Content-Type", "text/event-stream")]),
            Reply.stream([(0, event(info()))], hold_open=True, status=403),
        ]
        for reply in cases:
            with self.subTest(status=reply.status):
                _, start = self.open_stream(reply=reply)
                error = f"info string Quorvik error: HTTP {reply.status}"
                self.assertEqual(self.held_lines(start, "bestmove 0000", error),
                                 [error, "bestmove 0000"])

    def test_transport_errors(self):
        cases = [("nothing listening", closed_port_url()),
                 ("no scheme", f"127.0.0.1:{self.service.port}")]
        for name, base in cases:
            with self.subTest(name):
                self.engine.send(f"setoption name BaseURL value {base}")
                start = self.engine.mark()
                self.engine.send("go infinite")
                lines = self.held_lines(start, "bestmove 0000", TRANSPORT_ERROR)
                self.assertEqual(len(lines), 2, lines)
        for reply in (Reply(drop="before"), Reply(drop="status")):
            with self.subTest(drop=reply.drop):
                self.engine.send(f"setoption name BaseURL value {self.service.url}")
                _, start = self.open_stream(reply=reply)
                lines = self.held_lines(start, "bestmove 0000", TRANSPORT_ERROR)
                self.assertEqual(len(lines), 2, lines)

    @unittest.skipIf(UNDER_WINE, WINE_CUT_IS_END)
    def test_broken_stream(self):
        cases = [
            ("cut inside an event", b'data: {"type":"fin', [], "f2f4"),
            ("last event without line feed", data(info(pv=["g2g3"]))[:-1],
             [info_text(pv=["g2g3"])], "g2g3"),
        ]
        for name, tail, more, best in cases:
            with self.subTest(name):
                reply = Reply.stream([(0, event(info(pv=["f2f4"]))), (0, tail)], drop="chunk")
                _, start = self.open_stream(reply=reply)
                lines = self.held_lines(start, f"bestmove {best}", STREAM_ERROR)
                self.assertEqual(lines[:1 + len(more)], [info_text(pv=["f2f4"])] + more)
                self.assertRegex(lines[1 + len(more)], STREAM_ERROR)
                self.assertEqual(lines[2 + len(more):], [f"bestmove {best}"])

    def test_redirect(self):
        self.service.on("/elsewhere", Reply.stream([(0, event(info(pv=["d2d4"])))]))
        _, start = self.open_stream(reply=Reply.redirect("/elsewhere"))
        self.assertEqual(self.held_lines(start, "bestmove d2d4"),
                         [info_text(pv=["d2d4"]), STREAM_ENDED, "bestmove d2d4"])
        request = self.service.requests("/elsewhere")[0]
        self.assertEqual((request.method, request.body), ("POST", body(multipv=1)))

    def test_line_length_bound(self):
        accepted = [
            ("longest line", padded_data_line(MAX_LINE) + b"\n"),
            ("longest line with carriage return", padded_data_line(MAX_LINE - 1) + b"\r\n"),
            ("longest last line", padded_data_line(MAX_LINE)),
        ]
        for name, piece in accepted:
            with self.subTest(name):
                _, start = self.open_stream(reply=Reply.stream([(0, piece)]))
                self.assertEqual(self.held_lines(start, "bestmove e2e4"),
                                 [info_text(pv=["e2e4"]), STREAM_ENDED, "bestmove e2e4"])
        too_long = [
            ("one byte over", padded_data_line(MAX_LINE + 1, "b2b4") + b"\n", True),
            ("carriage return makes it too long", padded_data_line(MAX_LINE, "b2b4") + b"\r\n", True),
            ("2 MiB", padded_data_line(2 << 20, "b2b4") + b"\n", True),
            ("last line one byte over", padded_data_line(MAX_LINE + 1, "b2b4"), False),
        ]
        for name, piece, hold_open in too_long:
            with self.subTest(name):
                steps = [(0, event(info(pv=["g2g4"]))), (0, piece[:1000]), (0, piece[1000:])]
                if hold_open:
                    steps.append((0, event({"type": "final", "bestmove": "a2a4"})))
                reply = Reply.stream(steps, hold_open=hold_open)
                _, start = self.open_stream(reply=reply)
                lines = self.held_lines(start, "bestmove g2g4", STREAM_ERROR)
                self.assertEqual(lines[0], info_text(pv=["g2g4"]))
                self.assertRegex(lines[1], STREAM_ERROR)
                self.assertEqual(lines[2:], ["bestmove g2g4"])
                reply.release()


class Held(StreamCase):
    """However the stream ends before stop, the search goes on until the
    chess program ends it: no bestmove until then, no request and no line
    meanwhile, isready answered and a second go refused as during any search."""

    def test_each_way_a_stream_ends_holds_the_bestmove(self):
        final = event({"type": "final", "bestmove": "g1f3"})
        cut = Reply.stream([(0, event(info(pv=["f2f4"])) + b'data: {"ty')], drop="chunk")
        too_long = Reply.stream([(0, padded_data_line(MAX_LINE + 1) + b"\n")], hold_open=True)
        no_scheme = f"setoption name BaseURL value 127.0.0.1:{self.service.port}"
        cases = [  # name, setup, stream reply (None: no request), lines written, stopper, best move
            ("final, then the body ends", [], Reply.stream([(0, event(info(pv=["e2e4"])) + final)]),
             [info_text(pv=["e2e4"]), STREAM_ENDED], "stop", "g1f3"),
            ("the body ends without final", [],
             Reply.stream([(0, event(info(pv=["d2d4"])))], framing="close"),
             [info_text(pv=["d2d4"]), STREAM_ENDED], "position startpos moves e2e4", "d2d4"),
            ("an empty body", [], Reply.stream([]), [STREAM_ENDED], "ucinewgame", "0000"),
            ("a status other than 200", [], Reply.json({"message": "no credits"}, status=402),
             ["info string Quorvik error: HTTP 402"], "position startpos", "0000"),
            ("closed without a reply", [], Reply(drop="before"), [TRANSPORT_ERROR], "stop", "0000"),
            ("the body cut off", [], cut, [info_text(pv=["f2f4"]), STREAM_ERROR], "ucinewgame", "f2f4"),
            ("a line over the bound", [], too_long, [STREAM_ERROR], "stop", "0000"),
            ("nothing listening", [f"setoption name BaseURL value {closed_port_url()}"], None,
             [TRANSPORT_ERROR], "position fen 8/8/8/8/8/8/8/K6k w - - 0 1", "0000"),
            ("a base URL without scheme", [no_scheme], None, [TRANSPORT_ERROR], "stop", "0000"),
            ("no key", ["setoption name APIKey"], None, [KEY_HINT], "ucinewgame", "0000"),
        ]
        for name, setup, reply, written, stopper, best in cases:
            with self.subTest(name, stopper=stopper):
                if UNDER_WINE and reply is cut:
                    self.skipTest(WINE_CUT_IS_END)
                for command in setup:
                    self.engine.send(command)
                if reply is None:
                    start = self.engine.mark()
                    self.engine.send("go infinite")
                else:
                    _, start = self.open_stream(reply=reply)
                self.engine.wait_for(written[-1], since=start)
                streams = len(self.service.requests(STREAM))
                self.engine.expect_no_line(lambda l: l.startswith("bestmove"), since=start)
                self.engine.send("go")
                self.assertEqual(without_credits(self.engine.sync()), [BUSY])
                self.engine.send(stopper)
                lines = self.stream_lines(start, f"bestmove {best}")
                self.assertEqual(len(lines), len(written) + 3, lines)
                for expected, text in zip(written, lines):
                    if isinstance(expected, re.Pattern):
                        self.assertRegex(text, expected)
                    else:
                        self.assertEqual(text, expected)
                self.assertEqual(lines[len(written):], [BUSY, "readyok", f"bestmove {best}"])
                self.assertEqual(len(self.service.requests(STREAM)), streams, "the go was refused")
                self.engine.send(f"setoption name APIKey value {self.KEY}")
                self.engine.send(f"setoption name BaseURL value {self.service.url}")

    def test_a_held_search_makes_no_request_and_writes_nothing(self):
        _, start = self.open_stream(reply=Reply.stream([(0, event(info(pv=["e2e4"])))]))
        ended = self.engine.wait_index(STREAM_ENDED, since=start)
        requests = len(self.service.requests())
        # The ticker has ended: only a credit line already under way may come.
        credits = []

        def not_a_single_credit_line(text):
            credits.extend([text] if is_credit_line(text) else [])
            return not is_credit_line(text) or len(credits) > 1

        self.engine.expect_no_line(not_a_single_credit_line, within=GRACE * 2.5, since=ended + 1)
        self.assertLessEqual(len(self.service.requests()), requests + 1,
                             "only a balance refresh already under way")
        self.assertEqual(without_credits(self.engine.sync()), [])
        self.engine.send("stop")
        self.assertEqual(self.stream_lines(start, "bestmove e2e4"),
                         [info_text(pv=["e2e4"]), STREAM_ENDED, "readyok", "bestmove e2e4"])

    def test_go_right_after_stop_starts_the_next_search(self):
        _, start = self.open_stream(reply=Reply.stream([(0, event(info(pv=["e2e4"])))]))
        self.engine.wait_for(STREAM_ENDED, since=start)
        self.service.on(STREAM, Reply.stream([(0, event(info(pv=["c2c4"])))]))
        self.engine.send_raw(b"stop\ngo infinite\n")
        self.service.wait_request(STREAM, 2)
        self.engine.wait_for(STREAM_ENDED)
        self.engine.send("stop")
        self.assertEqual(self.stream_lines(start, "bestmove c2c4"),
                         [info_text(pv=["e2e4"]), STREAM_ENDED, "bestmove e2e4",
                          info_text(pv=["c2c4"]), STREAM_ENDED, "bestmove c2c4"])


if __name__ == "__main__":
    unittest.main()
