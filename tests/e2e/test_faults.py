"""Faults of the service, end to end: replies that stall, drip, break off,
run on for megabytes, loop or leave the host, and texts that are not what
they should be.

Whatever the service does, every search ends with exactly one bestmove line
(a streamed search once it is stopped), the program stays alive and answers,
and the next search works. Each fault is one row of a table; the row says
which search meets it, whether the test stops the search while the exchange
is under way, and what the search writes before its bestmove.
"""

import json
import os
import re
import sys
import time
import unittest

from harness import (STREAM_ENDED, UNDER_WINE, WAIT, WINE_CUT_IS_END, WINE_NO_GZIP,
                     EngineTestCase, analysis, event, info_text, is_credit_line, line)
from fake_service import FakeService, chunk
from fault_behaviours import (answer, drip, endless, gzip_bomb, head_bytes, redirect,
                              reset_after, stall)

ANALYSE = "/api/engine/analyse"
STREAM = "/api/engine/stream"
ME = "/api/engine/me"
FIXED = "go movetime 500"
INFINITE = "go infinite"
ERROR = re.compile(r"info string Quorvik error: \S.*")
STREAM_ERROR = re.compile(r"info string Quorvik stream: \S.*")
LONG_LINE_ERROR = "info string Quorvik stream: stream line longer than 1048575 bytes"
MAX_STREAM_LINE = 1_048_575
MAX_TEXT = 900  # bytes of one service text in a line
KEY = EngineTestCase.KEY  # the key every search here is made with
WINE_UNBOUNDED_HEADERS = "Wine's WinHTTP puts no bound on a reply's headers (Windows does)"
WINE_RESET_LOSES_STATUS = ("Wine's WinHTTP reports a reset soon after the headers as a failed "
                           "request, without the status")

GOOD_REPLY = analysis([line(pv=("d2d4", "d7d5"))], bestmove="d2d4")
FIRST_INFO = line(pv=("g1f3", "g8f6"))
FIRST_INFO_TEXT = info_text(pv=("g1f3", "g8f6"))
BODY = json.dumps(GOOD_REPLY).encode()
STREAM_HEAD = head_bytes(headers=[("Content-Type", "text/event-stream")], chunked=True)
CLOSE_DELIMITED = head_bytes(headers=[("Connection", "close")])


def stream_reply(data):
    """An event stream that sends `data` and ends."""
    def behaviour(ex):
        ex.send(CLOSE_DELIMITED + data)
        return False
    return behaviour


def then(first, rest):
    """Sends `first` at once, marks the exchange as under way, then behaves as `rest`."""
    def behaviour(ex):
        ex.send(first)
        ex.note("under way")
        return rest(ex)
    return behaviour


def slow_headers(ex):
    ex.note("under way")
    return drip(b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}")(ex)


def nested(depth):
    return b"[" * depth + b"]" * depth


def without_credits(lines):
    return [text for text in lines if not is_credit_line(text)]


def matches(expected, text):
    if isinstance(expected, re.Pattern):
        return expected.fullmatch(text) is not None
    return expected == text


class Fault:
    """One row: `behaviour` is what the service does with the search's
    request; `stop` sends stop once the exchange is under way (and, when it
    is a text, once that line has been written); `lines` are written before
    the bestmove (credit lines aside); `requests`, when given, is how many
    requests the search makes; `wine` says why the row does not hold under
    Wine, if it does not. A streamed search that the row does not stop waits
    for stop once its stream is over: it is stopped after its last line."""

    def __init__(self, name, command, behaviour, lines=(), best="0000", stop=False,
                 requests=None, wine=None):
        self.name = name
        self.command = command
        self.path = STREAM if command == INFINITE else ANALYSE
        self.behaviour = behaviour
        self.lines = list(lines)
        self.best = best
        self.stop = stop
        self.requests = requests
        self.wine = wine


# A search's request that reached the service, on a connection kept from an
# earlier one, is not sent again when the connection ends without a reply:
# the service may have acted on it, and charged for it.
BROKEN_OFF = [
    Fault("fixed: reset before the headers", FIXED, reset_after(b""), [ERROR], requests=1),
    Fault("fixed: closed before the headers", FIXED, lambda ex: False, [ERROR], requests=1),
    Fault("fixed: reset inside the headers", FIXED,
          reset_after(head_bytes(length=len(BODY))[:20]), [ERROR]),
    Fault("fixed: reset after the headers", FIXED,
          reset_after(head_bytes(length=len(BODY))), ["info string Quorvik error: HTTP 200"],
          wine=WINE_RESET_LOSES_STATUS),
    Fault("fixed: reset inside the body", FIXED,
          reset_after(head_bytes(length=len(BODY)) + BODY[:30]),
          ["info string Quorvik error: HTTP 200"], wine=WINE_RESET_LOSES_STATUS),
    Fault("fixed: closed inside the body", FIXED,
          lambda ex: ex.send(head_bytes(length=len(BODY)) + BODY[:30]),
          ["info string Quorvik error: HTTP 200"]),
    Fault("fixed: reset inside a chunked body", FIXED,
          reset_after(head_bytes(chunked=True) + chunk(BODY[:30])),
          ["info string Quorvik error: HTTP 200"], wine=WINE_RESET_LOSES_STATUS),
    Fault("stream: reset before the headers", INFINITE, reset_after(b""), [ERROR], requests=1),
    Fault("stream: closed before the headers", INFINITE, lambda ex: False, [ERROR], requests=1),
    Fault("stream: reset inside the headers", INFINITE,
          reset_after(STREAM_HEAD[:20]), [ERROR]),
    Fault("stream: reset after the headers", INFINITE,
          reset_after(STREAM_HEAD), [STREAM_ERROR], wine=WINE_CUT_IS_END),
    Fault("stream: reset after an event", INFINITE,
          reset_after(STREAM_HEAD + chunk(event({"type": "info", "line": FIRST_INFO}))),
          [FIRST_INFO_TEXT, STREAM_ERROR], best="g1f3", wine=WINE_CUT_IS_END),
    Fault("stream: reset after a last line without line feed", INFINITE,
          reset_after(STREAM_HEAD + chunk(
              b'data: {"type":"final","bestmove":"b1c3"}')),
          [STREAM_ERROR], best="b1c3", wine=WINE_CUT_IS_END),
]

STALLED = [
    Fault("fixed: no reply, stopped", FIXED, then(b"", stall), stop=True),
    Fault("fixed: headers one byte a second, stopped", FIXED, slow_headers, stop=True),
    Fault("fixed: body one byte a second, stopped", FIXED,
          then(head_bytes(length=len(BODY)), drip(BODY)), stop=True),
    Fault("stream: no reply, stopped", INFINITE, then(b"", stall), stop=True),
    Fault("stream: headers one byte a second, stopped", INFINITE,
          slow_headers, stop=True),
    Fault("stream: events one byte a second, stopped", INFINITE,
          then(STREAM_HEAD + chunk(event({"type": "info", "line": FIRST_INFO})),
                         drip(chunk(event({"type": "final", "bestmove": "a2a3"})))),
          [FIRST_INFO_TEXT], best="g1f3", stop=FIRST_INFO_TEXT),
]

OVERSIZED = [
    Fault("fixed: a header line of 10 MB", FIXED,
          endless(b"HTTP/1.1 200 OK\r\nX-Long: ", b"a" * 65536, 10_000_000), [ERROR]),
    Fault("stream: header lines without end", INFINITE,
          endless(b"HTTP/1.1 200 OK\r\n", b"X-Filler: abcdefghijklmnopqrstuvwxyz\r\n" * 1000),
          [ERROR], wine=WINE_UNBOUNDED_HEADERS),
    Fault("fixed: 50 MB of text", FIXED,
          endless(head_bytes(length=50_000_000), b"x" * 65536, 50_000_000),
          ["info string Quorvik error: HTTP 200"]),
    Fault("fixed: a body that never ends", FIXED,
          endless(head_bytes(headers=[("Connection", "close")]), b"y" * 65536),
          ["info string Quorvik error: HTTP 200"]),
    Fault("fixed: gzip body expanding to 256 MiB", FIXED, gzip_bomb(1 << 28),
          ["info string Quorvik error: HTTP 200"]),
    Fault("stream: 50 MB of comment lines, then the best move", INFINITE,
          endless(CLOSE_DELIMITED,
                            b": keep-alive\n" * 5041 + b'data: {"type":"final","bestmove":"c2c4"}\n',
                            50_000_000),
          [STREAM_ENDED], best="c2c4"),
    Fault("stream: a line one byte over the bound", INFINITE,
          stream_reply(event({"type": "info", "line": FIRST_INFO})
                                 + b"data: " + b" " * (MAX_STREAM_LINE + 1 - 6) + b"\n"
                                 + event({"type": "final", "bestmove": "h2h3"})),
          [FIRST_INFO_TEXT, LONG_LINE_ERROR], best="g1f3"),
    Fault("stream: a line of exactly the bound", INFINITE,
          stream_reply(
              b'data: {"type":"final","bestmove":"h2h4"}'.ljust(MAX_STREAM_LINE) + b"\n"),
          [STREAM_ENDED], best="h2h4"),
    Fault("stream: gzip body expanding to 256 MiB without a line feed", INFINITE,
          gzip_bomb(1 << 28), [LONG_LINE_ERROR], wine=WINE_NO_GZIP),
    # Each text from the service is cut at 900 bytes, as the pv is.
    Fault("fixed: a best move of 3 MB", FIXED,
          answer(analysis([], bestmove="a" * 3_000_000)),
          ["info string Fakefish 17 \u00b7 0.25 credits"], best="a" * MAX_TEXT),
    Fault("fixed: engine name, charge and score type of 3 MB each", FIXED,
          answer(analysis([line(score=("s" * 3_000_000, 1), pv=("e2e4",))],
                          engine="E" * 3_000_000, charged="\u00e9" * 500_000)),
          [info_text(score=("s" * MAX_TEXT, 1), pv=("e2e4",)),
           "info string " + "E" * MAX_TEXT + " \u00b7 " + "\u00e9" * (MAX_TEXT // 2) + " credits"],
          best="e2e4"),
    Fault("fixed: a message of 6 MB", FIXED,
          answer({"message": "m" * 6_000_000}, status=402),
          ["info string Quorvik error: " + "m" * MAX_TEXT]),
    Fault("stream: an error event and a best move of 1 MB", INFINITE,
          stream_reply(event({"type": "error", "message": "x" + "\u20ac" * 100_000})
                       + event({"type": "final", "bestmove": "b" * 1_000_000})),
          # 900 bytes would end inside a character, which is left out.
          ["info string Quorvik error: x" + "\u20ac" * 299, STREAM_ENDED], best="b" * MAX_TEXT),
]

REDIRECTED = [
    Fault("fixed: redirect loop", FIXED, redirect(ANALYSE),
          ["info string Quorvik error: Maximum (10) redirects followed"], requests=11),
    Fault("stream: redirect loop", INFINITE, redirect(STREAM),
          ["info string Quorvik error: Maximum (10) redirects followed"], requests=11),
    Fault("fixed: redirect to a file URL", FIXED, redirect("file:///etc/passwd"), [ERROR],
          requests=1),
    Fault("stream: redirect to an FTP URL", INFINITE, redirect("ftp://127.0.0.1/x"), [ERROR],
          requests=1),
    Fault("fixed: redirect status without a location", FIXED, answer(b"", status=307),
          ["info string Quorvik error: HTTP 307"]),
]

MALFORMED = [
    Fault("fixed: invalid UTF-8 in the texts", FIXED,
          answer(json.dumps(analysis(
              [line(score=("cp", 1), pv=("e2e4",))], engine="Fake#fish", charged="0.#"))
              .replace("#", "\udcff").encode("utf-8", "surrogateescape")),
          [info_text(score=("cp", 1), pv=("e2e4",)),
           "info string Fake\ufffdfish \u00b7 0.\ufffd credits"], best="e2e4"),
    Fault("fixed: invalid UTF-8 in the message", FIXED,
          answer(b'{"message":"bad \xc0\xafthing \xed\xa0\x80"}', status=400),
          ["info string Quorvik error: bad \ufffd\ufffdthing \ufffd\ufffd\ufffd"]),
    Fault("fixed: nested a million levels deep", FIXED, answer(nested(1_000_000)),
          ["info string Quorvik error: HTTP 200"]),
    Fault("fixed: an unknown member nested deep but within bounds", FIXED,
          answer(BODY[:-1] + b',"extra":' + nested(5000) + b"}"),
          [info_text(pv=("d2d4", "d7d5")),
           "info string Fakefish 17 \u00b7 0.25 credits"], best="d2d4"),
    Fault("stream: deep nesting and invalid UTF-8 in events", INFINITE,
          stream_reply(
              b"data: " + nested(400_000) + b"\n"
              + b'data: {"type":"error","message":"x\xff\xfey"}\n'
              + b'data: {"type":"final","bestmove":"e2e3"}\n'),
          ["info string Quorvik error: x\ufffd\ufffdy", STREAM_ENDED], best="e2e3"),
    Fault("fixed: control characters in the texts", FIXED,
          answer(analysis([line(score=("cp\nbestmove a1a1", 3), pv=("e2e4",))],
                                    engine="E\r\nbestmove b1b1", charged="1\x00\x1b[2J")),
          [info_text(score=("cp bestmove a1a1", 3), pv=("e2e4",)),
           "info string E  bestmove b1b1 \u00b7 1  [2J credits"], best="e2e4"),
    Fault("fixed: a line break in the message", FIXED,
          answer({"message": "denied\nbestmove c1c1\ninfo string x"}, status=402),
          ["info string Quorvik error: denied bestmove c1c1 info string x"]),
    Fault("stream: line breaks in an error event", INFINITE,
          stream_reply(event({"type": "error", "message": "a\rbestmove d1d1\nb"})),
          ["info string Quorvik error: a bestmove d1d1 b", STREAM_ENDED]),
    # C1 controls (NEL, the 8-bit CSI) and the line and paragraph separators
    # break lines for some readers and terminals: each is one blank.
    Fault("fixed: C1 controls and line separators in the texts", FIXED,
          answer(analysis([line(score=("cp\u0085bestmove a1a1", 3), pv=("e2e4\u2028readyok",))],
                          bestmove="e2e4\u0085uciok", engine="E\u2029readyok",
                          charged="1\u009b2J\u0080\u009f")),
          [info_text(score=("cp bestmove a1a1", 3), pv=("e2e4 readyok",)),
           "info string E readyok \u00b7 1 2J   credits"], best="e2e4 uciok"),
    Fault("fixed: C1 controls in the message", FIXED,
          answer({"message": "denied\u0085bestmove c1c1\u2028x"}, status=402),
          ["info string Quorvik error: denied bestmove c1c1 x"]),
    Fault("stream: C1 controls and line separators in events", INFINITE,
          stream_reply(event({"type": "error", "message": "a\u2029bestmove d1d1\u0085b"})
                       + event({"type": "final", "bestmove": "b1c3\u2028uciok"})),
          ["info string Quorvik error: a bestmove d1d1 b", STREAM_ENDED], best="b1c3 uciok"),
    # The service quotes the key back: it is written as ***, also where it
    # would stand across the cut at 900 bytes.
    Fault("fixed: the key in the message", FIXED,
          answer({"message": f"the key {KEY} is not known"}, status=401),
          ["info string Quorvik error: the key *** is not known"]),
    Fault("fixed: the key across the cut of a message", FIXED,
          answer({"message": "m" * (MAX_TEXT - 7) + KEY}, status=402),
          ["info string Quorvik error: " + "m" * (MAX_TEXT - 7) + "***"]),
    Fault("fixed: the key in the engine name and the charge", FIXED,
          answer(analysis([line(pv=("e2e4",))], engine=f"Fakefish for {KEY}", charged=KEY)),
          [info_text(pv=("e2e4",)), "info string Fakefish for *** \u00b7 *** credits"],
          best="e2e4"),
    Fault("stream: the key in an error event", INFINITE,
          stream_reply(event({"type": "error", "message": f"{KEY} refused"})),
          ["info string Quorvik error: *** refused", STREAM_ENDED]),
    # In an analysis line too, moves and score type included, and in the
    # bestmove a line's first move gives.
    Fault("fixed: the key in a pv and a score type", FIXED,
          answer(analysis([line(multipv=2, pv=(KEY, "e7e5")), line(score=(f"cp{KEY}", 3), pv=("e2e4", KEY))],
                          bestmove="")),
          [info_text(multipv=2, pv=("***", "e7e5")), info_text(score=("cp***", 3), pv=("e2e4", "***")),
           "info string Fakefish 17 \u00b7 0.25 credits"], best="e2e4"),
    Fault("stream: the key in a pv and a score type", INFINITE,
          stream_reply(event({"type": "info", "line": line(score=(KEY, 1), pv=(KEY, "e7e5"))})),
          [info_text(score=("***", 1), pv=("***", "e7e5")), STREAM_ENDED], best="***"),
]


class FaultCase(EngineTestCase):

    figures = []  # measurements, printed at the end for the record

    @classmethod
    def tearDownClass(cls):
        for text in cls.figures:
            print(text, file=sys.stderr)
        cls.figures.clear()

    def setUp(self):
        self.service = FakeService()
        self.addCleanup(self.service.close)
        self.engine = self.start_engine(self.service, key=self.KEY)
        self.service.wait_request(ME)  # the start-up balance, fetched beside the commands
        self.addCleanup(self.assertNoSecret, self.engine, self.KEY)

    def run_fault(self, fault):
        """Runs one faulty search and a good one after it."""
        engine, service = self.engine, self.service
        service.on(fault.path, fault.behaviour)
        asked = len(service.requests(fault.path))
        start = engine.mark()
        engine.send(fault.command)
        if fault.stop:
            service.wait_note("under way", service.notes("under way") + 1)
            if isinstance(fault.stop, str):
                engine.wait_for(fault.stop, since=start)
            sent = time.monotonic()
            engine.send("stop")
        timeout = 60 if fault in OVERSIZED else WAIT
        try:
            if fault.command == INFINITE and not fault.stop:
                end = self.stop_held(engine, start, fault.lines[-1], timeout)
            else:
                end = engine.wait_index(re.compile(r"bestmove .*"), since=start, timeout=timeout)
        except AssertionError:
            engine.send("stop")  # so that the next row is not refused
            raise
        if fault.stop:
            latency = engine.times(end)[0] - sent
            self.figures.append(f"stop latency {latency * 1000:6.1f} ms: {fault.name}")
        made = len(service.requests(fault.path)) - asked
        self.assertGreater(made, 0, "the request went out")
        if fault.requests is not None:
            self.assertEqual(made, fault.requests)
        written = without_credits(engine.lines(start, end))
        self.assertEqual(len(written), len(fault.lines), written)
        for expected, text in zip(fault.lines, written):
            self.assertTrue(matches(expected, text), f"{text!r} is not {expected!r}")
        self.assertEqual(engine.lines(end, end + 1), [f"bestmove {fault.best}"])
        self.assertTrue(engine.running())
        self.check_next_search_works(fault.command)
        bestmoves = [t for t in engine.lines(start) if t.startswith("bestmove")]
        self.assertEqual(len(bestmoves), 2, "one bestmove for each search")

    def check_next_search_works(self, command):
        if command == INFINITE:
            self.service.on(STREAM, stream_reply(
                event({"type": "info", "line": line(pv=("d2d4",))})
                + event({"type": "final", "bestmove": "d2d4"})))
            expected = [info_text(pv=("d2d4",)), STREAM_ENDED, "bestmove d2d4"]
        else:
            self.service.on(ANALYSE, answer(GOOD_REPLY))
            expected = [info_text(pv=("d2d4", "d7d5")),
                        "info string Fakefish 17 \u00b7 0.25 credits", "bestmove d2d4"]
        self.assertEqual(without_credits(self.search(self.engine, command)), expected)
        self.engine.sync()

    def run_table(self, faults):
        for fault in faults:
            with self.subTest(fault.name):
                if UNDER_WINE and fault.wine:
                    self.skipTest(fault.wine)
                self.run_fault(fault)
        self.engine.expect_no_line(re.compile(r"bestmove .*"))


class ServiceFaults(FaultCase):

    def test_connection_broken_off(self):
        self.run_table(BROKEN_OFF)

    def test_stalled_replies_end_at_stop(self):
        self.run_table(STALLED)

    def test_malformed_replies(self):
        self.run_table(MALFORMED)

    def test_redirects_that_go_nowhere(self):
        self.run_table(REDIRECTED)


class OversizedReplies(FaultCase):
    """Replies far larger than any the service sends: the program reads no
    more than it must keep, so its memory stays far below their size."""

    PEAK_LIMIT_KB = 200 * 1024

    def test_oversized_replies(self):
        self.run_table(OVERSIZED)
        self.check_peak("oversized replies")

    def test_oversized_balance_replies_while_searching(self):
        self.service.on(ME, gzip_bomb(1 << 28), endless(
            head_bytes(headers=[("Connection", "close")]), b"z" * 65536))
        self.service.on(STREAM, then(STREAM_HEAD, stall))
        start = self.engine.mark()
        self.engine.send(INFINITE)
        for _ in range(3):
            self.engine.wait_for("info string Quorvik credits: 100.00", timeout=30)
        self.engine.send("stop")
        self.engine.wait_for("bestmove 0000")
        self.assertEqual(without_credits(self.engine.lines(start)), ["bestmove 0000"])
        self.check_peak("oversized balance replies")

    def check_peak(self, name):
        peak = peak_memory_kb(self.engine)
        self.figures.append(f"peak resident memory {peak // 1024} MiB: {name}")
        # AddressSanitizer keeps freed memory in quarantine (256 MiB), so a
        # sanitized program's peak says nothing about the real one's.
        if not os.environ.get("QUORVIK_SANITIZED"):
            self.assertLess(peak, self.PEAK_LIMIT_KB)


class Redirects(FaultCase):
    """A redirect away from the base URL's scheme, host and port does not take
    the API key with it; a redirect on the same origin does."""

    def test_key_stays_with_the_origin(self):
        other = FakeService()
        self.addCleanup(other.close)
        other.on(ANALYSE, answer(GOOD_REPLY))
        cases = [
            ("same origin", f"{self.service.url}/elsewhere", self.service, True),
            ("another port", f"{other.url}{ANALYSE}", other, False),
            ("another host", f"http://localhost:{other.port}{ANALYSE}", other, False),
        ]
        self.service.on("/elsewhere", answer(GOOD_REPLY))
        for name, location, target, authorised in cases:
            with self.subTest(name):
                self.service.on(ANALYSE, redirect(location))
                path = "/elsewhere" if target is self.service else ANALYSE
                asked = len(target.requests(path))
                lines = without_credits(self.search(self.engine, FIXED))
                self.assertEqual(lines[-1], "bestmove d2d4")
                followed = target.requests(path)[asked]
                self.assertEqual(followed.method, "POST", "307 keeps the method")
                self.assertIn(b'"movetime":500', followed.body)
                self.assertEqual(followed.headers.get("authorization"),
                                 f"Bearer {self.KEY}" if authorised else None)


class BalanceGarbage(FaultCase):
    """Balance replies that fail in every way while a search runs: the
    credit line keeps the last balance received."""

    def test_credit_line_keeps_the_previous_text(self):
        garbage = [
            answer(b"<html>oops</html>"),
            answer({"balances": {"total": 12.5}}),
            answer(nested(1_000_000)),
            answer(b'{"balances":{"total":"1"}} trailing'),
            answer({"message": "down"}, status=503),
            reset_after(b""),
            reset_after(head_bytes(length=100) + b'{"balances":'),
            answer(b'{"balances":{"total":"7"'),
        ]
        self.service.on(ME, *garbage)
        self.service.on(STREAM, then(STREAM_HEAD, stall))
        start = self.engine.mark()
        self.engine.send(INFINITE)
        # Start-up, then each kind of garbage (a reset may cost two requests:
        # a balance request whose kept connection closed before any reply goes
        # again on a new one).
        self.service.wait_request(ME, count=2 + len(garbage), timeout=30)
        credit = self.engine.wait_index(is_credit_line, since=self.engine.mark())
        self.engine.send("stop")
        self.engine.wait_for("bestmove 0000")
        credits = [t for t in self.engine.lines(start, credit + 1) if is_credit_line(t)]
        self.assertEqual(set(credits), {"info string Quorvik credits: 100.00"})
        self.assertEqual(self.engine.sync(), [])
        self.check_next_search_works(FIXED)


def peak_memory_kb(engine):
    with open(f"/proc/{engine.process.pid}/status") as status:
        for text in status:
            if text.startswith("VmHWM:"):
                return int(text.split()[1])
    raise AssertionError("no VmHWM in /proc status")


if __name__ == "__main__":
    unittest.main()
