"""What the end-to-end tests share: the program's texts, the service's
replies and events, and `EngineTestCase`, which starts the program
(engine_driver.py) and the fake service (fake_service.py) for a test and
tears them down afterwards.

Nothing here sleeps for a fixed time to synchronise: tests wait for a line or
a condition with a generous bound (bounds.py). The only timed pauses are the
ones a test asks the fake service to make (a slow reply, a gap in a stream).
"""

import json
import os
import time
import unittest

# The tests and the benchmarks take these from here.
from bounds import GRACE, WAIT  # noqa: F401
from engine_driver import Engine
from fake_service import FakeService
from scripted_replies import Reply  # noqa: F401

START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
KEY_HINT = "info string Quorvik: set APIKey option or QUORVIK_API_KEY"
BUSY = "info string Quorvik: a search is already running"
CREDIT_PREFIX = "info string Quorvik credits: "
STREAM_ENDED = "info string Quorvik: analysis ended by the service"
MAX_LINE = 1_048_575  # longest accepted input line, before its line feed

# The Windows build runs under Wine, whose HTTP stack falls short of Windows in
# a few places; the checks that meet those places are skipped there.
UNDER_WINE = os.environ.get("QUORVIK_UNDER_WINE") == "1"
WINE_NO_GZIP = "Wine's WinHTTP does not decode gzip (Windows does)"
WINE_CUT_IS_END = "Wine's WinHTTP reports a body cut off by a closed connection as its normal end"


def is_credit_line(line):
    return line.startswith(CREDIT_PREFIX)


def waits_for_stop(line):
    """Whether `line` is the last one a streamed search writes when it ends
    before stop: the service ended the stream, it failed, or there is no key.
    (A stream's "error" event writes an error line too, without ending it.)"""
    return line in (STREAM_ENDED, KEY_HINT) or line.startswith(
        ("info string Quorvik error: ", "info string Quorvik stream: "))


# --------------------------------------------------------------------------
# Replies and events as the service sends them
# --------------------------------------------------------------------------

def line(depth=20, multipv=1, score=("cp", 35), nodes=1000, pv=("e2e4", "e7e5")):
    """One analysis line as the service sends it."""
    return {"depth": depth, "multipv": multipv, "nodes": nodes,
            "score": {"type": score[0], "value": score[1]}, "pv": list(pv)}


def info_text(depth=20, multipv=1, score=("cp", 35), nodes=1000, pv=("e2e4", "e7e5")):
    """The info line the program writes for line(...) with the same arguments."""
    return (f"info depth {depth} multipv {multipv} score {score[0]} {score[1]} "
            f"nodes {nodes} pv {' '.join(pv)}")


def analysis(lines=(), bestmove="e2e4", engine="Fakefish 17", charged="0.25", **extra):
    """A successful reply of /api/engine/analyse."""
    value = {"engine": engine, "bestmove": bestmove, "depth": 20, "lines": list(lines),
             "charged": charged, "balances": {"total": "99"}}
    value.update(extra)
    return value


def event(value):
    """One event-stream data line carrying `value` as JSON."""
    return b"data: " + json.dumps(value).encode("utf-8") + b"\n\n"


def balance(total):
    return {"balances": {"total": total}}


def noted(behaviour, label):
    """`behaviour`, which notes `label` once it has answered, for the test to
    wait on (FakeService.wait_note)."""
    def run(ex):
        result = behaviour(ex)
        ex.note(label)
        return result
    return run


def by_key(replies):
    """A behaviour that answers each request by the key it carries: `replies`
    maps a key to the behaviours for its requests, in order, the last one
    repeating."""
    def run(ex):
        key = ex.request.headers.get("authorization", "").removeprefix("Bearer ")
        script = replies[key]
        return (script.pop(0) if len(script) > 1 else script[0])(ex)
    return run


# --------------------------------------------------------------------------
# Test case base
# --------------------------------------------------------------------------

class EngineTestCase(unittest.TestCase):
    """Starts services and engines for a test and always tears them down."""

    KEY = "sk-e2e-7f3a9c"

    def start_service(self):
        service = FakeService()
        self.addCleanup(service.close)
        return service

    def start_engine(self, service=None, key=None, env=None, ready=True, **kw):
        """Starts the program; with a service its URL is QUORVIK_BASE_URL,
        with a key it is QUORVIK_API_KEY. ready: wait until the start-up is
        over (the answer to isready)."""
        variables = {}
        if service is not None:
            variables["QUORVIK_BASE_URL"] = service.url
        if key is not None:
            variables["QUORVIK_API_KEY"] = key
        variables.update(env or {})
        engine = Engine(env=variables, **kw)
        self.addCleanup(engine.close)
        if ready:
            engine.sync()
        return engine

    def search(self, engine, command="go", timeout=WAIT):
        """Sends a go command and returns the lines up to its bestmove line
        (included), leaving the cursor after it. A go infinite waits for
        stop: once its stream is over (waits_for_stop), stop is sent here."""
        start = engine.mark()
        engine.send(command)
        if "infinite" in command.split():
            index = self.stop_held(engine, start, timeout=timeout)
        else:
            index = engine.wait_index(lambda l: l.startswith("bestmove"), timeout, since=start)
        return engine.lines(start, index + 1)

    def stop_held(self, engine, since, last=waits_for_stop, timeout=WAIT):
        """For a streamed search started at `since` whose stream ends by
        itself: waits for `last`, its last line, sends stop and returns the
        index of the bestmove line, which must not have come before the stop."""
        engine.wait_for(last, timeout, since=since)
        stopped = time.monotonic()
        engine.send("stop")
        index = engine.wait_index(lambda l: l.startswith("bestmove"), timeout, since=since)
        self.assertGreaterEqual(engine.times(index)[0], stopped, "a go infinite ended before stop")
        return index

    def assertNoSecret(self, engine, secret):
        for text in engine.lines():
            self.assertNotIn(secret, text, "the API key was written out")
