"""The local engine that answers when the service cannot: Debian's stockfish
behind each way the service fails, and the project's own UCI test engine
(tests/uci_engine) for what the local engine is sent and for engines that
misbehave. The test engine runs under Wine too, as a Windows program; the
stockfish classes skip themselves there and where stockfish is missing.

Every search ends with exactly one bestmove, a legal move (checked with the
program's own chess rules through "d"); a go infinite only once it is
stopped. Process checks (the engine gone after quit) read /proc and are
skipped under Wine."""

import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from harness import (BUSY, KEY_HINT, UNDER_WINE, WAIT, EngineTestCase, Reply, event, info_text,
                     is_credit_line, line)
from test_polyglot import LocalService, alive, child_pids
from test_settings import closed_port_url

ANALYSE = "/api/engine/analyse"
STREAM = "/api/engine/stream"
ERROR = re.compile(r"info string Quorvik error: \S.*")
STREAM_ERROR = re.compile(r"info string Quorvik stream: \S.*")
STREAM_ENDED = "info string Quorvik: analysis ended by the service"
ANALYSIS = re.compile(r"info depth \d+ .*\bpv [a-h][1-8][a-h][1-8][qrbn]?\b.*")
BESTMOVE = re.compile(r"bestmove (\S+)")
LOCAL_FAILED = re.compile(r"info string Quorvik: the local engine \S.*")
AFTER_E4_E5 = "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e6 0 2"


def find_stockfish():
    return shutil.which("stockfish") or shutil.which("stockfish", path="/usr/games")


def took_over(why):
    return f"info string Quorvik: {why}; the local engine answers"


def windows_path(path):
    """`path` as a program under Wine names it: its root is drive Z:."""
    return "Z:" + path.replace("/", "\\")


def local_path(path):
    return windows_path(path) if UNDER_WINE else path


def gone(pid, timeout=WAIT):
    """Whether process `pid` has ended within `timeout`."""
    deadline = time.monotonic() + timeout
    while alive(pid):
        if time.monotonic() > deadline:
            return False
        time.sleep(0.01)
    return True


class FallbackCase(EngineTestCase):
    """Starts the fake service; `start` starts the program with a local engine."""

    LOCAL = None  # the local engine's path on this machine

    def setUp(self):
        if self.LOCAL is None:
            self.skipTest("no local engine for this class")
        self.service = self.start_service()

    def start(self, key=EngineTestCase.KEY, base=None, local=None, env=None, **kw):
        variables = {"QUORVIK_FALLBACK_ENGINE": local_path(local or self.LOCAL)}
        if base is not None:
            variables["QUORVIK_BASE_URL"] = base
        variables.update(env or {})
        engine = self.start_engine(self.service if base is None else None, key=key, env=variables, **kw)
        if key:
            self.addCleanup(self.assertNoSecret, engine, key)
        return engine

    def scratch(self):
        """A folder of the test's own, removed when it ends."""
        folder = tempfile.mkdtemp(prefix="quorvik-fallback-")
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        return folder

    def local_processes(self, engine):
        """The program's child processes, ended when the test ends whatever happens."""
        pids = child_pids(engine.process.pid)
        for pid in pids:
            self.addCleanup(_kill, pid)
        return pids

    def go(self, engine, command, position="position startpos", timeout=WAIT, legal=True):
        """Sends the position and the go command, waits for the bestmove and
        returns the lines up to it (credit lines left out), its move (checked
        to be legal there unless `legal` is false) and the seconds from the
        go line to it. Checks that it is the search's only bestmove."""
        engine.send(position)
        start = engine.mark()
        sent = time.monotonic()
        engine.send(command)
        index = engine.wait_index(BESTMOVE, timeout, since=start)
        seconds = engine.times(index)[0] - sent
        lines = [text for text in engine.lines(start, index + 1) if not is_credit_line(text)]
        move = BESTMOVE.fullmatch(lines[-1]).group(1)
        if legal:
            self.assertLegal(engine, position, move)
        engine.sync()
        self.assertEqual([l for l in engine.lines(start) if l.startswith("bestmove")], [lines[-1]],
                         "one bestmove per go")
        return lines, move, seconds

    def assertLine(self, text, expected):
        """`expected`: the exact text, or a pattern the whole text matches."""
        if isinstance(expected, re.Pattern):
            self.assertRegex(text, expected)
        else:
            self.assertEqual(text, expected)

    def assertLegal(self, engine, position, move):
        """Plays `move` after `position` with the program's own rules: a legal
        move changes the position that d shows. Leaves the program's game
        as `position` sets it."""
        before = self.shown(engine, position)
        after = self.shown(engine, f"position fen {before} moves {move}")
        engine.send(position)
        self.assertNotEqual(before, after, f"{move} is no legal move after {position}")

    def shown(self, engine, position):
        """The FEN that d shows after `position`."""
        engine.send(position)
        start = engine.mark()
        engine.send("d")
        return engine.wait_for(re.compile(r"\S+ [wb] .*"), since=start)


def _kill(pid):
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


@unittest.skipIf(UNDER_WINE, "stockfish is a Linux program; the Wine run uses the test engine")
class StockfishTakesOver(FallbackCase):
    """Every way the service fails, answered by stockfish within the clock."""

    LOCAL = find_stockfish()

    def test_each_failure_of_a_fixed_budget_search(self):
        cases = [  # name, key, base, service reply, the failure's own line, why
            ("no key", None, None, None, KEY_HINT, "no API key"),
            ("connection refused", self.KEY, closed_port_url(), None, ERROR, "the service is unreachable"),
            ("out of credits", self.KEY, None, Reply.json({"message": "out of credits"}, status=402),
             "info string Quorvik error: out of credits", "the service answered HTTP 402"),
            ("server error", self.KEY, None, Reply(500, "oops"), "info string Quorvik error: HTTP 500",
             "the service answered HTTP 500"),
            ("unreadable reply", self.KEY, None, Reply(200, '{"lines": ['), "info string Quorvik error: HTTP 200",
             "the service's reply could not be read"),
        ]
        position = "position startpos moves e2e4 e7e5"
        for name, key, base, reply, failure, why in cases:
            with self.subTest(name):
                if reply:
                    self.service.on(ANALYSE, reply)
                engine = self.start(key=key, base=base)
                lines, _, seconds = self.go(engine, "go wtime 5000 btime 5000 winc 100 binc 100", position)
                self.assertLess(seconds, 5.0, "the move came after the clock ran out")
                self.assertLine(lines[0], failure)
                self.assertEqual(lines[1], took_over(why))
                self.assertTrue(any(ANALYSIS.fullmatch(l) for l in lines[2:-1]), lines)
                engine.close()

    def test_a_stalled_reply_under_the_clock(self):
        """With UseClock, 5 s a side: the service is asked for 175 ms and
        given up 1175 ms after go; stockfish then has the 175 ms."""
        reply = self.service.on(ANALYSE, Reply(hold=True))
        self.addCleanup(reply.release)
        engine = self.start()
        engine.send("setoption name UseClock value true")
        lines, _, seconds = self.go(engine, "go wtime 5000 btime 5000 winc 100 binc 100",
                                    "position startpos moves e2e4 e7e5")
        # 1.35 s as planned; the rest of the clock, 4.9 s, would leave nothing
        # for the next moves.
        self.assertLess(seconds, 3.0, "the local engine was given more than the move's budget")
        self.assertEqual(lines[0], "info string Quorvik error: no reply within the 1175 ms the clock allows")
        self.assertEqual(lines[1], took_over("the service did not answer in time"))
        self.assertTrue(any(ANALYSIS.fullmatch(l) for l in lines[2:-1]), lines)

    def test_a_go_infinite_goes_on_locally_after_its_stream(self):
        d4 = [(0, event({"type": "info", "line": line(pv=["d2d4"])}))]
        cases = [  # name, the stream, whether it relays d2d4, its last line, why
            ("stream failed", Reply.stream(d4, drop="chunk"), True, STREAM_ERROR, "the analysis stream failed"),
            ("stream ended", Reply.stream(d4), True, STREAM_ENDED, "the analysis stream ended"),
            ("stream refused", Reply(402, "no credits"), False, "info string Quorvik error: HTTP 402",
             "the service answered HTTP 402"),
        ]
        engine = self.start()
        for name, reply, relays, last, why in cases:
            with self.subTest(name):
                self.service.on(STREAM, reply)
                engine.send("position startpos moves e2e4 e7e5")
                start = engine.mark()
                engine.send("go infinite")
                if relays:
                    engine.wait_for(info_text(pv=["d2d4"]), since=start)
                engine.wait_for(last, since=start)
                engine.wait_for(took_over(why), since=start)
                engine.wait_for(ANALYSIS, since=start)
                engine.expect_no_line(BESTMOVE, since=start)
                engine.send("stop")
                best = engine.wait_for(BESTMOVE, since=start)
                self.assertLegal(engine, "position startpos moves e2e4 e7e5", best.split()[1])

    def test_stop_ends_a_local_search_with_its_move(self):
        engine = self.start(key=None)
        start = engine.mark()
        engine.send("go depth 60")
        engine.wait_for(ANALYSIS, since=start)
        engine.send("stop")
        best = engine.wait_for(BESTMOVE, since=start)
        self.assertLegal(engine, "position startpos", best.split()[1])
        engine.sync()
        self.assertEqual([l for l in engine.lines(start) if l.startswith("bestmove")], [best])

    def test_kept_for_later_searches_and_ended_with_the_program(self):
        for ending in ("quit", "end of input"):
            with self.subTest(ending):
                engine = self.start(key=None)
                self.go(engine, "go nodes 2000")
                first = self.local_processes(engine)
                self.assertEqual(len(first), 1, first)
                self.go(engine, "go depth 2", "position startpos moves d2d4")
                self.assertEqual(self.local_processes(engine), first, "a new engine for the second search")
                if ending == "quit":
                    engine.send("quit")
                else:
                    engine.close_stdin()
                self.assertEqual(engine.wait_exit(), 0)
                self.assertTrue(gone(first[0]), "the local engine outlived the program")


@unittest.skipIf(UNDER_WINE, "stockfish is a Linux program; the Wine run uses the test engine")
class Game(FallbackCase):
    """A game against stockfish under a clock, with UseClock on and the
    service working (the local analysis service, tools/local_service.py),
    slow (the fake service, holding every analysis past the clock's
    deadline) and down (nothing listening) by turns: every move is legal,
    none is 0000, and none comes after the clock ran out."""

    LOCAL = find_stockfish()
    PLIES = 40
    START_MS, INCREMENT_MS = 20000, 200

    def test_a_game_with_the_service_working_slow_and_down_by_turns(self):
        service = LocalService()
        self.addCleanup(service.close)
        slow = self.service.on(ANALYSE, Reply(hold=True))
        self.addCleanup(slow.release)
        phases = [("working", service.url), ("slow", self.service.url), ("down", closed_port_url())]
        engine = self.start(key=service.key, base=service.url)
        engine.send("setoption name UseClock value true")
        opponent = Opponent(self.LOCAL)
        self.addCleanup(opponent.close)
        moves, clock = [], {"w": self.START_MS, "b": self.START_MS}
        taken_over = {"working": 0, "slow": 0, "down": 0}
        for ply in range(self.PLIES):
            position = "position startpos" + (" moves " + " ".join(moves) if moves else "")
            side = "w" if ply % 2 == 0 else "b"
            if side == "w":
                phase, url = phases[ply // 2 % len(phases)]
                engine.send(f"setoption name BaseURL value {url}")
                go = (f"go wtime {clock['w']} btime {clock['b']} "
                      f"winc {self.INCREMENT_MS} binc {self.INCREMENT_MS}")
                lines, move, seconds = self.go(engine, go, position)
                taken_over[phase] += any(l.endswith("; the local engine answers") for l in lines)
            else:
                move, seconds = opponent.play(position)
                if move is None:
                    break  # the game is over
            clock[side] -= round(seconds * 1000)
            self.assertGreater(clock[side], 0, f"{side} lost on time at ply {ply + 1}")
            clock[side] += self.INCREMENT_MS
            moves.append(move)
        self.assertGreaterEqual(len(moves), 12, "the game ended too soon to tell")
        self.assertEqual(taken_over["working"], 0, "the local engine took over from a working service")
        self.assertGreater(taken_over["slow"], 0, "the local engine never took over from a slow service")
        self.assertGreater(taken_over["down"], 0, "the local engine never took over from a service that was down")


class Opponent:
    """Stockfish as the other player, a move in 50 ms."""

    def __init__(self, path):
        self.process = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True, bufsize=1)
        self._ask("uci", "uciok")

    def _ask(self, command, answer):
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()
        while True:
            text = self.process.stdout.readline()
            if not text:
                raise AssertionError("the opponent ended")
            if text.startswith(answer):
                return text.split()

    def play(self, position):
        """Its move after `position` and the seconds it took; None when it has none."""
        self.process.stdin.write(position + "\n")
        started = time.monotonic()
        words = self._ask("go movetime 50", "bestmove")
        move = words[1] if len(words) > 1 and words[1] != "(none)" else None
        return move, time.monotonic() - started

    def close(self):
        self.process.kill()
        self.process.wait()
        self.process.stdin.close()
        self.process.stdout.close()


class Defaults(EngineTestCase):
    """Without a local engine nothing changes: an empty setting from the
    environment, or one emptied by setoption, is no local engine."""

    def test_an_empty_setting_changes_nothing(self):
        service = self.start_service()
        service.on(ANALYSE, Reply(500, "oops"))
        cases = [  # the environment, the commands before the searches
            ({}, []),
            ({"QUORVIK_FALLBACK_ENGINE": ""}, []),
            ({"QUORVIK_FALLBACK_ENGINE": "/nowhere/engine"}, ["setoption name FallbackEngine"]),
        ]
        for env, commands in cases:
            with self.subTest(env=env, commands=commands):
                for key, expected in ((self.KEY, ["info string Quorvik error: HTTP 500", "bestmove 0000"]),
                                      (None, [KEY_HINT, "bestmove 0000"])):
                    engine = self.start_engine(service, key=key, env=env)
                    for command in commands:
                        engine.send(command)
                    lines = self.search(engine, "go wtime 1000 btime 1000")
                    self.assertEqual([l for l in lines if not is_credit_line(l)], expected)


TEST_ENGINE = os.environ.get("QUORVIK_TEST_ENGINE_BIN")
TEST_ENGINE_MISSING = "QUORVIK_TEST_ENGINE_BIN names no program"


# The local engine's environment: no key, none of the settings the program
# reads from the environment that would make it behave as this one, and the
# mark of a local engine of this program.
ENVIRONMENT = ("env QUORVIK_API_KEY unset QUORVIK_FALLBACK_ENGINE unset QUORVIK_LOG_FILE unset "
               "QUORVIK_AS_LOCAL_ENGINE set")
STOP_GRACE = 1.0  # seconds an engine has to answer stop
PIPES = 0.05  # seconds by which the test may read a line later than the program wrote it


def engine_line(text):
    """The test engine's report of what it was sent, as an info string."""
    return f"info string {text}"


@unittest.skipUnless(TEST_ENGINE and os.path.exists(TEST_ENGINE), TEST_ENGINE_MISSING)
class Dialogue(FallbackCase):
    """What the local engine is sent, and what of its lines is passed on."""

    LOCAL = TEST_ENGINE

    def test_the_game_and_the_clock_as_the_program_accepted_them(self):
        self.service.on(ANALYSE, Reply(500, "oops"))
        log = os.path.join(self.scratch(), "quorvik.log")
        engine = self.start(env={"QUORVIK_LOG_FILE": local_path(log)})
        engine.send("setoption name MultiPV value 2")
        cases = [  # position, go, what the engine is sent: position and go (a pattern)
            ("position startpos moves e2e4 e7e5 g1f3 b8c6 h2h9 a2a3",
             "go wtime 20000 btime 30000 winc 5 binc 6 movestogo 9 ponder",
             "position startpos moves e2e4 e7e5 g1f3 b8c6",
             r"go wtime (\d+) btime 30000 winc 5 binc 6 movestogo 9"),
            ("position fen 8/8/8/8/8/8/4k3/K7 b - - +7 040 moves e2e3",
             "go btime 900 searchmoves e2e1",
             "position fen 8/8/8/8/8/8/4k3/K7 b - - 7 40 moves e2e3",
             r"go btime 900 nodes 2000000"),
            ("position startpos", "go depth 3 nodes 0 movetime 0 mate 2",
             "position startpos", r"go depth 3 nodes 2000000 mate 2"),
            # What the program reads as absent or 0 goes so.
            ("position startpos", "go wtime 20000 btime 30000 winc -20000 binc 7 movestogo -3",
             "position startpos", r"go wtime \d+ btime 30000 winc 0 binc 7"),
        ]
        for position, go, sent_position, sent_go in cases:
            with self.subTest(go):
                lines, move, _ = self.go(engine, go, position)
                self.assertEqual(lines[:2], ["info string Quorvik error: HTTP 500",
                                             took_over("the service answered HTTP 500")])
                self.assertIn(engine_line(f"position {sent_position}"), lines)
                sent = [l for l in lines if l.startswith(engine_line("go "))]
                self.assertEqual(len(sent), 1, lines)
                found = re.fullmatch(engine_line("go " + sent_go), sent[0])
                self.assertIsNotNone(found, sent[0])
                if found.groups():
                    self.assertLess(int(found.group(1)), 20000, "the time spent was not taken off")
                    self.assertGreaterEqual(int(found.group(1)), 1)
                self.assertIn(engine_line(ENVIRONMENT), lines, "the local engine's environment")
                analysis = [l for l in lines if l.startswith("info depth")]
                self.assertEqual([re.search(r" multipv (\d+) ", l).group(1) for l in analysis], ["1", "2"])
                self.assertEqual(lines[-1], f"bestmove {move}", "the ponder move was passed on")
                self.assertIn(f" pv {move}", analysis[0])

    def test_a_local_engine_that_cannot_start_is_tried_again(self):
        missing = os.path.join(os.path.dirname(TEST_ENGINE), "no-such-engine")
        engine = self.start(key=None, local=missing)
        for _ in range(2):
            lines, move, _ = self.go(engine, "go", legal=False)
            self.assertEqual(lines[:2], [KEY_HINT, took_over("no API key")])
            self.assertRegex(lines[2], "info string Quorvik: the local engine did not start: "
                                       r"cannot start .*no-such-engine: \S.*")
            self.assertEqual((len(lines), move), (4, "0000"))
        engine.send(f"setoption name FallbackEngine value {local_path(TEST_ENGINE)}")
        lines, _, _ = self.go(engine, "go")
        self.assertFalse(any(LOCAL_FAILED.fullmatch(l) for l in lines), lines)

    def test_the_program_as_its_own_local_engine_starts_no_other(self):
        """Named as its own local engine, directly, through a script or by
        the settings file beside it: the copy started as the local engine
        answers as it would without one, and starts none."""
        program = os.environ["QUORVIK_BIN"]
        script = os.path.join(self.scratch(), "wrapper")
        with open(script, "w") as f:
            f.write(f'#!/bin/sh\nexec "{program}" "$@"\n')
        os.chmod(script, 0o755)
        beside = os.path.join("..", "bin", os.path.basename(program))  # from the program's folder
        if UNDER_WINE:
            beside = beside.replace("/", "\\")
        not_started = "info string Quorvik: the local engine is not started: this program runs as a local engine"
        copy_lines = [KEY_HINT]
        cases = [  # name, the setting, the settings file beside the program, the copy's lines
            ("directly", program, None, copy_lines),
            ("through a script", script, None, copy_lines),
            ("by the settings file beside it", TEST_ENGINE, json.dumps({"fallbackEngine": beside}),
             copy_lines + [took_over("no API key"), not_started]),
        ]
        for name, setting, settings_file, copy in cases:
            if UNDER_WINE and name == "through a script":
                continue  # a script is no Windows program
            with self.subTest(name):
                engine = self.start(key=None, local=setting, beside_json=settings_file)
                lines, move, _ = self.go(engine, "go", legal=False)
                self.assertEqual(lines, [KEY_HINT, took_over("no API key"), *copy, "bestmove 0000"])
                if not UNDER_WINE:
                    copies = self.local_processes(engine)
                    self.assertEqual(len(copies), 1)
                    self.assertEqual(child_pids(copies[0]), [], "the copy started a local engine")
                engine.close()

    def test_a_position_no_game_can_reach_is_kept_from_the_engine(self):
        engine = self.start(key=None)
        lines, move, _ = self.go(engine, "go", "position fen 8/8/8/3k4/8/8/8/8 w - - 0 1", legal=False)
        self.assertEqual(lines, [KEY_HINT, took_over("no API key"),
                                 "info string Quorvik: the local engine is not given this position: "
                                 "each side must have exactly one king", "bestmove 0000"])
        if not UNDER_WINE:
            self.assertEqual(child_pids(engine.process.pid), [], "an engine was started for nothing")

    def test_stop_during_a_local_analysis(self):
        engine = self.start(key=None)
        engine.send("position startpos moves g1f3")
        start = engine.mark()
        engine.send("go infinite")
        engine.wait_for(ANALYSIS, since=start)
        engine.expect_no_line(BESTMOVE, since=start)
        engine.send("stop")
        self.assertEqual(engine.wait_for(BESTMOVE, since=start), "bestmove a7a5")
        engine.sync()
        self.assertEqual([l for l in engine.lines(start) if l.startswith("bestmove")], ["bestmove a7a5"])

    def test_misbehaving_engines(self):
        """Whatever the engine does, the search ends with one bestmove: at
        once when the engine fails, within the grace of a second after stop
        (also when it writes without pause and ignores stop), and on the
        clock before the time left less MoveOverhead, counted from go."""
        clock = "go wtime 1500 btime 1500"  # the service is given up after 750 ms
        due = 1.4  # seconds: the time left less the overhead
        cases = [  # mode, on the clock, stop, the line that tells (None: none), best move
            ("mute", False, False, "info string Quorvik: the local engine did not answer uci within 10 s", "0000"),
            ("die-on-go", False, False, LOCAL_FAILED, "a2a3"),
            ("no-move", False, False, None, "a2a3"),
            ("flood", False, True, None, "a2a3"),
            ("flood deaf", False, True, None, "a2a3"),
            ("slow-uci", True, False, None, "a2a3"),
            ("mute", True, False, "info string Quorvik: the local engine was not ready in the time the clock allows",
             "0000"),
            ("deaf", True, False, "info string Quorvik: the local engine did not move in the time the clock allows",
             "a2a3"),
            ("flood deaf", True, False,
             "info string Quorvik: the local engine did not move in the time the clock allows", "a2a3"),
        ]
        for mode, on_clock, stop, failure, best in cases:
            with self.subTest(mode, on_clock=on_clock):
                if on_clock:
                    held = self.service.on(ANALYSE, Reply(hold=True))
                    engine = self.start(env={"QUORVIK_TEST_ENGINE": mode})
                    engine.send("setoption name UseClock value true")
                else:
                    engine = self.start(key=None, env={"QUORVIK_TEST_ENGINE": mode})
                engine.send("position startpos")
                start = engine.mark()
                sent = time.monotonic()
                engine.send(clock if on_clock else "go infinite" if stop else "go")
                if stop:
                    engine.wait_for(ANALYSIS, since=start)
                    sent = time.monotonic()
                    engine.send("stop")
                index = engine.wait_index(BESTMOVE, WAIT + 15, since=start)
                took = engine.times(index)[0] - sent
                if on_clock:
                    held.release()
                    self.assertLess(took, due + PIPES, "bestmove after the time left less the overhead")
                if stop:
                    # The lines before it may take a little longer to read.
                    self.assertLess(took, STOP_GRACE + 0.5, "bestmove long after the grace after stop")
                lines = engine.lines(start, index + 1)
                self.assertEqual(lines[-1], f"bestmove {best}")
                told = [l for l in lines if l.startswith("info string Quorvik: the local engine")]
                self.assertEqual(len(told), 0 if failure is None else 1, lines)
                if failure is not None:
                    self.assertLine(told[0], failure)
                engine.close()

    def test_nothing_from_an_earlier_search_reaches_a_later_one(self):
        """An engine that follows its move with a second bestmove and an
        analysis line: each search still gets the answer to its own go."""
        engine = self.start(key=None, env={"QUORVIK_TEST_ENGINE": "twice"})
        cases = [  # position, the engine's move there
            ("position startpos", "a2a3"),
            ("position startpos moves e2e4", "a7a5"),
            ("position startpos moves e2e4 e7e5", "a2a3"),
            ("position startpos moves e2e4 e7e5 g1f3", "a7a5"),
        ]
        for position, best in cases:
            with self.subTest(position):
                lines, move, _ = self.go(engine, "go", position)
                self.assertEqual(move, best)
                self.assertIn(engine_line(f"position {position}"), lines)
                analysis = [l for l in lines if l.startswith("info depth")]
                self.assertEqual(analysis, [f"info depth 1 seldepth 1 multipv 1 score cp 0 nodes 1 nps 1 pv {best}"])

    def test_a_go_infinite_held_until_stop_even_when_the_engine_ends(self):
        engine = self.start(key=None, env={"QUORVIK_TEST_ENGINE": "die-on-go"})
        start = engine.mark()
        engine.send("go infinite")
        engine.wait_for(LOCAL_FAILED, since=start)
        engine.send("go")
        engine.wait_for(BUSY, since=start)
        engine.expect_no_line(BESTMOVE, since=start)
        engine.send("stop")
        self.assertEqual(engine.wait_for(BESTMOVE, since=start), "bestmove a2a3")


@unittest.skipUnless(TEST_ENGINE and os.path.exists(TEST_ENGINE), TEST_ENGINE_MISSING)
@unittest.skipIf(UNDER_WINE, "the processes are looked for in /proc")
class Lifetime(FallbackCase):
    """The local engine process: one for many searches, a fresh one after a
    failure or a change of the setting, none left when the program ends."""

    LOCAL = TEST_ENGINE

    def test_an_engine_that_ignores_stop_is_ended(self):
        engine = self.start(key=None, env={"QUORVIK_TEST_ENGINE": "deaf"})
        ended = []
        for _ in range(2):
            start = engine.mark()
            engine.send("go infinite")
            engine.wait_for(ANALYSIS, since=start)
            pids = self.local_processes(engine)
            self.assertEqual(len(pids), 1)
            self.assertNotIn(pids[0], ended, "the next search was given the engine that ignored stop")
            engine.send("stop")
            self.assertEqual(engine.wait_for(BESTMOVE, since=start), "bestmove a2a3")
            self.assertTrue(gone(pids[0]), "the engine that ignored stop is still there")
            ended += pids

    def test_a_new_engine_after_one_ended_and_after_the_setting_changed(self):
        engine = self.start(key=None, env={"QUORVIK_TEST_ENGINE": "die-on-go"})
        self.go(engine, "go")
        self.assertEqual(self.local_processes(engine), [], "the ended engine was not collected")
        engine.close()

        engine = self.start(key=None)
        self.go(engine, "go")
        first = self.local_processes(engine)
        engine.send(f"setoption name FallbackEngine value {TEST_ENGINE}")
        engine.sync()
        self.assertEqual(self.local_processes(engine), first, "the same setting ended the engine")
        copy = os.path.join(engine.root, "copy of the engine")
        shutil.copy2(TEST_ENGINE, copy)
        engine.send(f"setoption name FallbackEngine value {copy}")
        self.assertTrue(gone(first[0]), "the engine of the old setting is still there")
        self.go(engine, "go")
        second = self.local_processes(engine)
        self.assertEqual(len(second), 1)
        self.assertEqual(os.readlink(f"/proc/{second[0]}/exe"), copy)

    def test_an_engine_that_lingers_is_ended_with_the_program(self):
        """However the program ends: also killed, when it cannot end the
        engine itself. The engine was started from a search's task, whose
        thread may end long before the program does."""
        for ending in ("quit", "end of input", "quit during a search", "killed", "killed during a search"):
            with self.subTest(ending):
                engine = self.start(key=None, env={"QUORVIK_TEST_ENGINE": "linger"})
                self.go(engine, "go")
                if ending.endswith("during a search"):
                    start = engine.mark()
                    engine.send("go infinite")
                    engine.wait_for(ANALYSIS, since=start)
                pids = self.local_processes(engine)
                if ending == "end of input":
                    engine.close_stdin()
                elif ending.startswith("killed"):
                    engine.process.kill()
                else:
                    engine.send("quit")
                self.assertEqual(engine.wait_exit(), -signal.SIGKILL if ending.startswith("killed") else 0)
                self.assertTrue(gone(pids[0]), "the local engine outlived the program")


if __name__ == "__main__":
    unittest.main()
