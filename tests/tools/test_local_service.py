"""Tests of tools/local_service.py, run as a real process on a free loopback port with a real engine."""

import http.client
import json
import os
import queue
import shutil
import signal
import subprocess
import sys
import threading
import time
import unittest
from decimal import Decimal
from pathlib import Path

SERVICE = Path(__file__).resolve().parents[2] / "tools" / "local_service.py"
ENGINE = shutil.which("stockfish") or next(
    (p for p in ["/usr/games/stockfish"] if os.access(p, os.X_OK)), None)
NO_ENGINE = "stockfish is not installed (tools/install-deps.sh installs it): local service tests skipped"
KEY = "test-key-7f3a"
WAIT = 10.0
START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
# White is mated: the engine has no line to print, so a stream of it stays silent.
MATED = "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3"


def wait_until(condition, timeout=WAIT):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)
    return True


def live_children(pid):
    """Pids of the processes whose parent is pid (Linux /proc)."""
    children = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            stat = Path("/proc", entry, "stat").read_text()
        except OSError:
            continue
        if int(stat[stat.rindex(")") + 2:].split()[1]) == pid:
            children.append(int(entry))
    return children


class Service:
    """The service started with the given options; its output lines are collected on threads."""

    def __init__(self, *options, key=KEY):
        key_option = ["--key", key] if key else []
        self.process = subprocess.Popen(
            [sys.executable, str(SERVICE), "--port", "0", "--engine", ENGINE, *key_option, *options],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.stdout = queue.Queue()
        self.stderr = []
        self._readers = [
            threading.Thread(target=self._collect, args=(self.process.stdout, self.stdout.put), daemon=True),
            threading.Thread(target=self._collect, args=(self.process.stderr, self.stderr.append), daemon=True),
        ]
        for reader in self._readers:
            reader.start()
        first = self.stdout_line()
        if not first.startswith("listening on 127.0.0.1:"):
            self.stop()
            raise AssertionError(f"unexpected first line {first!r}; stderr: {self.stderr}")
        self.port = int(first.rsplit(":", 1)[1])
        self.key = key or self.stdout_line().split(" ", 1)[1]

    @staticmethod
    def _collect(pipe, put):
        for line in pipe:
            put(line.rstrip("\n"))

    def stdout_line(self):
        return self.stdout.get(timeout=WAIT)

    def connection(self):
        return http.client.HTTPConnection("127.0.0.1", self.port, timeout=3 * WAIT)

    def call(self, method, path, body=None, auth=None, connection=None):
        """Returns (status, decoded JSON reply); auth replaces the Authorization header, "" drops it."""
        auth = f"Bearer {self.key}" if auth is None else auth
        headers = {"Authorization": auth} if auth else {}
        if isinstance(body, dict):
            body = json.dumps(body)
        if body is not None:
            headers["Content-Type"] = "application/json"
        conn = connection or self.connection()
        conn.request(method, path, body=body, headers=headers)
        reply = conn.getresponse()
        payload = json.loads(reply.read())
        if connection is None:
            conn.close()
        return reply.status, payload

    def balance(self):
        status, reply = self.call("GET", "/api/engine/me")
        assert status == 200, reply
        return Decimal(reply["balances"]["total"])

    def open_stream(self, multipv=1, fen=START):
        conn = self.connection()
        conn.request("POST", "/api/engine/stream", body=json.dumps({"fen": fen, "multipv": multipv}),
                     headers={"Authorization": f"Bearer {self.key}", "Content-Type": "application/json"})
        return conn, conn.getresponse()

    def engines(self):
        return live_children(self.process.pid)

    def stop(self):
        """Sends SIGTERM; returns the exit status."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        status = self.process.wait(timeout=WAIT)
        for reader in self._readers:
            reader.join(timeout=WAIT)
        self.process.stdout.close()
        self.process.stderr.close()
        return status


def next_event(reply):
    """The JSON of the next "data: " line of an event stream, or None at its end."""
    while True:
        line = reply.readline()
        if not line:
            return None
        if line.startswith(b"data: "):
            return json.loads(line[len(b"data: "):])


@unittest.skipUnless(ENGINE, NO_ENGINE)
class AnalysisTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.service = Service("--max-depth", "8", "--stream-seconds", "2", "--balance", "1000")

    @classmethod
    def tearDownClass(cls):
        cls.service.stop()

    def test_limits_are_honoured_and_capped(self):
        cases = [
            ("depth and lines", {"depth": 5, "multipv": 3}, 3, lambda line: line["depth"] == 5),
            ("depth above the cap", {"depth": 40}, 1, lambda line: line["depth"] <= 8),
            ("nodes", {"nodes": 2000, "multipv": 2}, 2, lambda line: line["nodes"] <= 2000 + 1024),
            ("no multipv means one line", {"depth": 3}, 1, lambda line: line["depth"] == 3),
        ]
        for name, limits, line_count, holds in cases:
            with self.subTest(name):
                status, reply = self.service.call("POST", "/api/engine/analyse", {"fen": START, **limits})
                self.assertEqual(status, 200, reply)
                self.assertEqual([line["multipv"] for line in reply["lines"]], list(range(1, line_count + 1)))
                for line in reply["lines"]:
                    self.assertTrue(holds(line), line)
                    self.assertIn(line["score"]["type"], ("cp", "mate"))
                    self.assertIsInstance(line["score"]["value"], int)
                self.assertEqual(reply["bestmove"], reply["lines"][0]["pv"][0])
                self.assertEqual(reply["depth"], reply["lines"][0]["depth"])
                self.assertTrue(reply["engine"])

    def test_position_without_moves_answers_null_move(self):
        status, reply = self.service.call("POST", "/api/engine/analyse", {"fen": MATED, "depth": 3})
        self.assertEqual(status, 200, reply)
        self.assertEqual((reply["bestmove"], reply["lines"]), ("0000", []))

    def test_each_analysis_is_charged(self):
        before = self.service.balance()
        status, reply = self.service.call("POST", "/api/engine/analyse", {"fen": START, "depth": 2})
        self.assertEqual(status, 200, reply)
        self.assertEqual(reply["charged"], "0.50")
        self.assertEqual(Decimal(reply["balances"]["total"]), before - Decimal("0.50"))
        self.assertEqual(self.service.balance(), before - Decimal("0.50"))

    def test_oversized_body_is_refused_before_it_is_read(self):
        conn = self.service.connection()
        conn.putrequest("POST", "/api/engine/analyse")
        conn.putheader("Authorization", f"Bearer {KEY}")
        conn.putheader("Content-Length", str(10 ** 9))
        conn.endheaders()
        reply = conn.getresponse()
        self.assertEqual(reply.status, 413)
        self.assertTrue(json.loads(reply.read())["message"])
        conn.close()

    def test_wrong_or_missing_key_is_refused(self):
        before = self.service.balance()
        headers = ["", "Bearer wrong", f"Bearer {KEY[:-1]}", f"Bearer {KEY}x", f"Basic {KEY}", KEY]
        for path, method, body in [("/api/engine/me", "GET", None),
                                   ("/api/engine/analyse", "POST", {"fen": START, "depth": 1}),
                                   ("/api/engine/stream", "POST", {"fen": START})]:
            for header in headers:
                with self.subTest(path=path, header=header):
                    status, reply = self.service.call(method, path, body, auth=header)
                    self.assertEqual(status, 401)
                    self.assertTrue(reply["message"])
        self.assertEqual(self.service.balance(), before)

    def test_bad_requests_get_a_4xx_with_a_message(self):
        def fen(text):
            return json.dumps({"fen": text})
        cases = [
            ("malformed JSON", "POST", "/api/engine/analyse", '{"fen": "8/8', 400),
            ("not UTF-8", "POST", "/api/engine/analyse", b'\xff\xfe{"fen"', 400),
            ("deeply nested", "POST", "/api/engine/analyse", "[" * 60000, 400),
            ("not an object", "POST", "/api/engine/analyse", "[1]", 400),
            ("missing fen", "POST", "/api/engine/analyse", "{}", 400),
            ("fen of wrong type", "POST", "/api/engine/analyse", '{"fen": 5}', 400),
            ("multipv as text", "POST", "/api/engine/analyse", json.dumps({"fen": START, "multipv": "2"}), 400),
            ("multipv as boolean", "POST", "/api/engine/analyse", json.dumps({"fen": START, "multipv": True}), 400),
            ("multipv 0", "POST", "/api/engine/analyse", json.dumps({"fen": START, "multipv": 0}), 400),
            ("multipv 6", "POST", "/api/engine/analyse", json.dumps({"fen": START, "multipv": 6}), 400),
            ("negative depth", "POST", "/api/engine/analyse", json.dumps({"fen": START, "depth": -1}), 400),
            ("fractional nodes", "POST", "/api/engine/analyse", json.dumps({"fen": START, "nodes": 1.5}), 400),
            ("no kings", "POST", "/api/engine/analyse", fen("8/8/8/8/8/8/8/8 w - - 0 1"), 400),
            ("two white kings", "POST", "/api/engine/analyse", fen("4k3/8/8/8/8/8/8/3KK3 w - - 0 1"), 400),
            ("seven ranks", "POST", "/api/engine/analyse", fen("4k3/8/8/8/8/8/4K3 w - - 0 1"), 400),
            ("rank of nine squares", "POST", "/api/engine/analyse", fen("4k4/8/8/8/8/8/8/4K3 w - - 0 1"), 400),
            ("unknown piece", "POST", "/api/engine/analyse", fen("4k3/8/8/8/8/8/8/4K2X w - - 0 1"), 400),
            ("side to move", "POST", "/api/engine/analyse", fen("4k3/8/8/8/8/8/8/4K3 x - - 0 1"), 400),
            ("castling without rook", "POST", "/api/engine/analyse", fen("4k3/8/8/8/8/8/8/4K3 w K - 0 1"), 400),
            ("en passant rank", "POST", "/api/engine/analyse", fen("4k3/8/8/8/8/8/8/4K3 w - e3 0 1"), 400),
            ("pawn on last rank", "POST", "/api/engine/analyse", fen("4k2P/8/8/8/8/8/8/4K3 w - - 0 1"), 400),
            ("waiting side in check", "POST", "/api/engine/analyse", fen("4k3/8/8/8/8/8/8/4RK2 w - - 0 1"), 400),
            ("five fields", "POST", "/api/engine/analyse", fen("4k3/8/8/8/8/8/8/4K3 w - - 0"), 400),
            ("command smuggled in", "POST", "/api/engine/analyse", fen("4k3/8/8/8/8/8/8/4K3 w - - 0 1\nquit"), 400),
            ("bad fen on the stream", "POST", "/api/engine/stream", fen("8/8/8/8/8/8/8/8 w - - 0 1"), 400),
            ("unknown path", "GET", "/api/engine/other", None, 404),
            ("GET on analyse", "GET", "/api/engine/analyse", None, 405),
            ("POST on balance", "POST", "/api/engine/me", "{}", 405),
            ("DELETE on balance", "DELETE", "/api/engine/me", None, 405),
        ]
        before = self.service.balance()
        conn = self.service.connection()
        for name, method, path, body, expected in cases:
            with self.subTest(name):
                status, reply = self.service.call(method, path, body, connection=conn)
                self.assertEqual(status, expected, reply)
                self.assertIsInstance(reply.get("message"), str)
                self.assertTrue(reply["message"])
        self.assertEqual(self.service.call("GET", "/api/engine/me", connection=conn)[0], 200)
        conn.close()
        self.assertIsNone(self.service.process.poll())
        self.assertEqual(self.service.balance(), before)

    def test_stream_sends_info_events_then_final_after_the_cap(self):
        conn, reply = self.service.open_stream(multipv=2)
        self.assertEqual(reply.status, 200)
        self.assertEqual(reply.getheader("Content-Type"), "text/event-stream")
        body = reply.read().decode()
        events = body.split("\n\n")
        self.assertEqual(events[-1], "", "the body ends after a complete event")
        decoded = []
        for event in events[:-1]:
            self.assertTrue(event.startswith("data: ") and "\n" not in event, event)
            decoded.append(json.loads(event[len("data: "):]))
        *infos, final = decoded
        self.assertTrue(infos)
        for info in infos:
            self.assertEqual(info["type"], "info")
            self.assertIn(info["line"]["multipv"], (1, 2))
            self.assertTrue(info["line"]["pv"])
        self.assertEqual(final["type"], "final")
        self.assertRegex(final["bestmove"], "^[a-h][1-8][a-h][1-8][qrbn]?$")
        self.assertEqual(self.service.call("GET", "/api/engine/me", connection=conn)[0], 200,
                         "the connection stays usable after the stream")
        conn.close()
        self.assertTrue(wait_until(lambda: not self.service.engines()))


@unittest.skipUnless(ENGINE, NO_ENGINE)
@unittest.skipUnless(os.path.isdir("/proc"), "needs /proc to see the engine processes")
class LongStreamTest(unittest.TestCase):
    """Streams here outlast the test, so only the client or a shutdown ends them."""

    def setUp(self):
        self.service = Service("--stream-seconds", "300", key=None)

    def tearDown(self):
        self.service.stop()

    def test_client_leaving_mid_stream_ends_the_engine(self):
        for name, fen, lines_flow in [("while lines flow", START, True),
                                      ("while the engine is silent", MATED, False)]:
            with self.subTest(name):
                conn, reply = self.service.open_stream(fen=fen)
                self.assertEqual(reply.status, 200)
                if lines_flow:
                    self.assertEqual(next_event(reply)["type"], "info")
                self.assertEqual(len(self.service.engines()), 1)
                reply.close()
                conn.close()
                self.assertTrue(wait_until(lambda: not self.service.engines()), "the engine still runs")

    def test_balance_answers_while_a_stream_runs(self):
        conn, reply = self.service.open_stream()
        self.assertEqual(next_event(reply)["type"], "info")
        status, balance = self.service.call("GET", "/api/engine/me")
        self.assertEqual(status, 200)
        self.assertEqual(balance["balances"]["total"], "99.50")
        self.assertEqual(next_event(reply)["type"], "info")
        reply.close()
        conn.close()

    def test_sigterm_ends_streams_with_final_and_stops_engines(self):
        conn, reply = self.service.open_stream()
        self.assertEqual(next_event(reply)["type"], "info")
        engines = self.service.engines()
        self.assertEqual(len(engines), 1)
        self.assertEqual(self.service.stop(), 0)
        events = []
        while (event := next_event(reply)) is not None:
            events.append(event)
        self.assertEqual(events[-1]["type"], "final")
        conn.close()
        self.assertTrue(wait_until(lambda: not any(os.path.exists(f"/proc/{pid}") for pid in engines)))

    def test_generated_key_is_printed_and_never_logged(self):
        self.assertEqual(self.service.call("GET", "/api/engine/me")[0], 200)
        self.assertEqual(self.service.call("GET", "/api/engine/me", auth="Bearer guess")[0], 401)
        self.service.stop()
        log = "\n".join(self.service.stderr)
        self.assertIn("GET /api/engine/me", log)
        self.assertNotIn(self.service.key, log)


@unittest.skipUnless(ENGINE, NO_ENGINE)
class CreditLimitTest(unittest.TestCase):
    def test_requests_beyond_the_balance_are_refused_uncharged(self):
        service = Service("--balance", "0.75", "--charge", "0.50")
        try:
            body = {"fen": START, "depth": 1}
            self.assertEqual(service.call("POST", "/api/engine/analyse", body)[0], 200)
            for path in ("/api/engine/analyse", "/api/engine/stream"):
                with self.subTest(path):
                    status, reply = service.call("POST", path, body)
                    self.assertEqual(status, 402)
                    self.assertTrue(reply["message"])
            self.assertEqual(service.balance(), Decimal("0.25"))
        finally:
            service.stop()


if __name__ == "__main__":
    unittest.main()
