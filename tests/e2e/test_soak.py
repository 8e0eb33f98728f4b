"""Soak: thousands of searches started, stopped and overtaken at random
moments against a service that is randomly slow, broken or silent.

Afterwards every go that was not refused has had exactly one bestmove, and
the program's threads, open files and resident memory are back near where
they stood after a warm-up search.

The short form runs in CI in well under a minute. QUORVIK_SOAK=long runs for
ten minutes (QUORVIK_SOAK=<seconds> for any other length); QUORVIK_SOAK_SEED
repeats a run. The seed is printed either way.
"""

import json
import os
import random
import re
import sys
import threading
import time
import unittest

from harness import BUSY, WAIT, EngineTestCase, analysis, event, line
from fake_service import FakeService, chunk
from fault_behaviours import head_bytes

ANALYSE = "/api/engine/analyse"
STREAM = "/api/engine/stream"
ME = "/api/engine/me"
BESTMOVE = re.compile(r"bestmove \S+")

SHORT_SECONDS = 35
LONG_SECONDS = 600

# How far the program may stay above its warm-up level once it is idle again:
# - threads: none; every search and ticker thread ends with its search.
# - open files: the HTTP client keeps idle connections to the service for
#   reuse, and may hold one or two more than after the warm-up.
# - resident memory: the allocator keeps some freed memory for reuse in the
#   arenas of threads that came and went (runs show a few hundred KiB); a
#   leak of 2 KiB per search passes this bound within the short run.
FD_TOLERANCE = 2
RSS_TOLERANCE_KB = 4 * 1024


def soak_seconds():
    setting = os.environ.get("QUORVIK_SOAK", "")
    if setting == "long":
        return LONG_SECONDS
    return float(setting) if setting else SHORT_SECONDS


class Chaos:
    """The service's random behaviours, drawn from one seeded generator."""

    def __init__(self, seed):
        self.rng = random.Random(seed)
        self.lock = threading.Lock()

    def pick(self, weighted):
        with self.lock:
            choice = self.rng.choices([b for b, _ in weighted], [w for _, w in weighted])[0]
            delay = self.rng.uniform(0, 0.05)
        return choice, delay

    def analyse(self, ex):
        kind, delay = self.pick([("good", 50), ("error", 10), ("reset", 10), ("stall", 10),
                                 ("garbage", 10), ("cut", 10)])
        ex.pause(delay)
        if kind == "good":
            pv = ("e2e4", "e7e5")
            return ex.reply(body=analysis([line(pv=pv)], bestmove=pv[0]))
        if kind == "error":
            return ex.reply(500, {"message": "overloaded"})
        if kind == "reset":
            ex.reset()
            return False
        if kind == "stall":
            return ex.wait_until_client_leaves()
        if kind == "garbage":
            return ex.reply(body=b"<html>busy</html>")
        body = json.dumps(analysis([line()])).encode()
        ex.send(head_bytes(length=len(body)) + body[:len(body) // 2])
        return False

    def stream(self, ex):
        kind, delay = self.pick([("ends", 40), ("open", 30), ("refused", 10), ("reset", 10),
                                 ("silent", 10)])
        ex.pause(delay)
        if kind == "refused":
            return ex.reply(401, b"")
        if kind == "silent":
            return ex.wait_until_client_leaves()
        ex.send(head_bytes(headers=[("Content-Type", "text/event-stream")], chunked=True))
        for depth in range(1, 4):
            ex.send(chunk(event({"type": "info", "line": line(depth=depth, pv=("d2d4",))})))
            ex.pause(delay / 3)
        if kind == "reset":
            ex.reset()
            return False
        if kind == "open":
            return ex.wait_until_client_leaves()
        ex.send(chunk(event({"type": "final", "bestmove": "d2d4"})) + b"0\r\n\r\n")
        return True

    def balance(self, ex):
        kind, delay = self.pick([("good", 80), ("garbage", 10), ("reset", 10)])
        ex.pause(delay)
        if kind == "good":
            return ex.reply(body={"balances": {"total": "42"}})
        if kind == "garbage":
            return ex.reply(body=b"{")
        ex.reset()
        return False


class Driver:
    """Sends commands at random moments and counts the go commands."""

    GO = ["go movetime 50", "go depth 3", "go nodes 1000", "go infinite", "go"]
    POSITIONS = ["position startpos", "position startpos moves e2e4",
                 "position startpos moves e2e4 e7e5 g1f3", "ucinewgame"]

    def __init__(self, engine, seed):
        self.engine = engine
        self.rng = random.Random(seed)
        self.gos = 0

    def step(self):
        roll = self.rng.random()
        if roll < 0.3:
            self.go()
        elif roll < 0.55:
            # What chess programs do: a new search right behind the stop.
            self.engine.send("stop")
            self.go()
        elif roll < 0.7:
            self.engine.send("stop")
        elif roll < 0.92:
            self.engine.send(self.rng.choice(self.POSITIONS))
        else:
            self.engine.send("isready")
        # Random pacing, not synchronisation: commands land before, during
        # and after the requests they affect.
        time.sleep(self.rng.choice([0, 0, 0, 0.001, 0.002, 0.01, 0.05 * self.rng.random()]))

    def go(self):
        self.engine.send(self.rng.choice(self.GO))
        self.gos += 1


def resources(pid):
    """Threads, open file descriptors and resident memory (KiB) of `pid`."""
    threads = len(os.listdir(f"/proc/{pid}/task"))
    fds = len(os.listdir(f"/proc/{pid}/fd"))
    with open(f"/proc/{pid}/status") as status:
        rss = next(int(t.split()[1]) for t in status if t.startswith("VmRSS:"))
    return threads, fds, rss


def held_still(pid, still=0.5, timeout=WAIT):
    """The reading once threads and open files have not changed for `still`
    seconds (the warm-up search's threads have ended)."""
    last, since = resources(pid), time.monotonic()
    deadline = since + timeout
    while time.monotonic() < deadline:
        time.sleep(0.05)
        reading = resources(pid)
        if reading[:2] != last[:2]:
            since = time.monotonic()
        last = reading
        if time.monotonic() - since >= still:
            return reading
    raise AssertionError(f"the program did not settle: {last}")


def settled(pid, accept, timeout=WAIT * 3):
    """Polls the resources until accept(threads, fds, rss) holds or the bound
    passes; returns the last reading."""
    deadline = time.monotonic() + timeout
    while True:
        reading = resources(pid)
        if accept(*reading) or time.monotonic() > deadline:
            return reading
        time.sleep(0.05)


class Soak(EngineTestCase):

    def setUp(self):
        if os.environ.get("QUORVIK_LAUNCHER"):
            self.skipTest("reads the program's resources from /proc")

    def test_random_searches_end_once_and_leave_nothing_behind(self):
        seed = int(os.environ.get("QUORVIK_SOAK_SEED") or random.SystemRandom().randrange(1 << 32))
        seconds = soak_seconds()
        print(f"soak seed {seed} ({seconds:.0f} s; repeat with QUORVIK_SOAK_SEED={seed})",
              file=sys.stderr)
        service = FakeService()
        self.addCleanup(service.close)
        engine = self.start_engine(service, key=self.KEY)
        pid = engine.process.pid

        # Warm-up: the HTTP client and its connection set up, then a quiet moment.
        good = json.dumps(analysis([line()])).encode()
        service.on(ANALYSE, lambda ex: ex.reply(body=good))
        self.assertEqual(self.search(engine, "go movetime 10")[-1], "bestmove e2e4")
        engine.sync()
        baseline = held_still(pid)

        chaos = Chaos(seed)
        service.on(ANALYSE, chaos.analyse)
        service.on(STREAM, chaos.stream)
        service.on(ME, chaos.balance)
        driver = Driver(engine, seed + 1)
        start = engine.mark()
        ends = time.monotonic() + seconds
        while time.monotonic() < ends:
            driver.step()

        # Stop whatever runs, then every accepted go has its bestmove.
        engine.send("stop")
        engine.sync()
        lines = engine.lines(start)
        refused = lines.count(BUSY)
        accepted = driver.gos - refused
        engine.wait_index(lambda _: len([t for t in engine.lines(start) if BESTMOVE.fullmatch(t)])
                          >= accepted, timeout=WAIT * 3, since=start)
        engine.expect_no_line(BESTMOVE, since=engine.mark())
        bestmoves = [t for t in engine.lines(start) if BESTMOVE.fullmatch(t)]
        requests = len(service.requests(ANALYSE)) + len(service.requests(STREAM))
        print(f"soak: {driver.gos} go, {refused} refused, {len(bestmoves)} bestmove, "
              f"{requests} analysis requests", file=sys.stderr)
        self.assertEqual(len(bestmoves), accepted)
        self.assertGreater(accepted, 0)

        # Back to a calm service; once idle, the resources come back down.
        service.on(ANALYSE, lambda ex: ex.reply(body=good))
        service.on(STREAM, lambda ex: ex.reply(404, b""))
        service.on(ME, lambda ex: ex.reply(body={"balances": {"total": "42"}}))
        self.assertEqual(self.search(engine, "go movetime 10")[-1], "bestmove e2e4")
        engine.sync()
        threads, fds, rss = settled(
            pid, lambda t, f, m: t <= baseline[0] and f <= baseline[1] + FD_TOLERANCE
            and m <= baseline[2] + RSS_TOLERANCE_KB)
        print(f"soak resources before/after: threads {baseline[0]}/{threads}, "
              f"fds {baseline[1]}/{fds}, VmRSS {baseline[2]}/{rss} KiB", file=sys.stderr)
        self.assertLessEqual(threads, baseline[0])
        self.assertLessEqual(fds, baseline[1] + FD_TOLERANCE)
        self.assertLessEqual(rss, baseline[2] + RSS_TOLERANCE_KB)
        self.assertTrue(engine.running())


if __name__ == "__main__":
    unittest.main()
