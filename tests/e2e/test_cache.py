"""The analysis cache: a search asked again is answered from the cache file
without a request, in analysis and in games, by several programs sharing
one file; a cache that cannot be used is said once and never stops a
search."""

import json
import os
import random
import shutil
import sqlite3
import tempfile
import threading
import time
import unittest

from harness import (START_FEN, STREAM_ENDED, UNDER_WINE, WAIT, EngineTestCase, Reply, analysis, event,
                     info_text, is_credit_line, line)
from test_debug_log import program_path

ANALYSE = "/api/engine/analyse"
STREAM = "/api/engine/stream"
FROM_CACHE = "info string Quorvik: from the analysis cache, no credits charged"
CANNOT_USE = "info string Quorvik: cannot use the analysis cache: "
CHARGE = "info string Fakefish 17 \u00b7 0.25 credits"
AFTER_E4 = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1"


def answer(move="e2e4", depth=20):
    """The service's reply with one line for `move`, and that line's info text."""
    return (Reply.json(analysis([line(depth=depth, pv=[move, "e7e5"])], bestmove=move)),
            info_text(depth=depth, pv=[move, "e7e5"]))


def side_to_move_answers(ex):
    """The service's reply in the position asked: a2a3 with White to move,
    a7a6 with Black (legal in every position these tests ask about)."""
    move = "a2a3" if json.loads(ex.request.body)["fen"].split()[1] == "w" else "a7a6"
    return Reply.json(analysis([line(pv=[move])], bestmove=move))(ex)


def mirrored(move):
    """`move` of white's as black's same move."""
    return "".join(str(9 - int(c)) if c.isdigit() else c for c in move)


def stream_info(depth, move):
    return event({"type": "info", "line": line(depth=depth, pv=[move])})


class CacheCase(EngineTestCase):

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="quorvik-cache-")
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)
        self.path = os.path.join(self.folder, "analyses.db")
        self.service = self.start_service()

    def start_cached(self, path=None, service=None, env=None, key=None, **kw):
        """A program with the cache at `path` (default: the test's)."""
        env = {"QUORVIK_ANALYSIS_CACHE": program_path(path or self.path), **(env or {})}
        return self.start_engine(service or self.service, key=key or self.KEY, env=env, **kw)

    def change_rows(self, sql, *parameters):
        """Changes the cache file as another program could."""
        with sqlite3.connect(self.path) as db:
            db.execute(sql, parameters)
        db.close()

    def wait_logged(self, log, text):
        """Waits for a cache line of the debug log at `log` that holds `text`."""
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            if os.path.exists(log):
                with open(log, encoding="utf-8") as f:
                    if any(" * analysis cache: " in entry and text in entry for entry in f):
                        return
            time.sleep(0.01)
        self.fail(f"no cache line with {text!r} in the log")

    def count_rows(self, table):
        with sqlite3.connect(self.path) as db:
            count = db.execute(f"SELECT count(*) FROM {table}").fetchone()[0]
        db.close()
        return count

    def searched(self, engine, command, reply=None):
        """Runs a search (scripting `reply` first, if given) and returns
        its lines without credit lines, and the number of requests it made."""
        if reply is not None:
            self.service.on(ANALYSE, reply)
        before = len(self.service.requests(ANALYSE))
        lines = [text for text in self.search(engine, command) if not is_credit_line(text)]
        return lines, len(self.service.requests(ANALYSE)) - before


class FixedBudget(CacheCase):

    def test_a_search_asked_again_is_answered_from_the_cache(self):
        engine = self.start_cached()
        first, first_info = answer("e2e4")
        deeper, deeper_info = answer("d2d4", depth=24)
        cases = [
            ("the first search", "go nodes 5000", first, [first_info, CHARGE, "bestmove e2e4"], 1),
            ("the same search", "go nodes 5000", None, [first_info, FROM_CACHE, "bestmove e2e4"], 0),
            ("a smaller budget", "go nodes 10", None, [first_info, FROM_CACHE, "bestmove e2e4"], 0),
            ("a larger budget", "go nodes 6000", deeper, [deeper_info, CHARGE, "bestmove d2d4"], 1),
            ("the larger budget's answer replaced", "go nodes 5000", None,
             [deeper_info, FROM_CACHE, "bestmove d2d4"], 0),
            ("another kind of budget", "go movetime 1000", first, [first_info, CHARGE, "bestmove e2e4"], 1),
            ("a shorter movetime", "go movetime 500", None, [first_info, FROM_CACHE, "bestmove e2e4"], 0),
        ]
        for name, command, reply, expected, requests in cases:
            with self.subTest(name):
                self.assertEqual(self.searched(engine, command, reply), (expected, requests))

    def test_what_the_key_tells_apart(self):
        """Each pair: a position analysed, then another search; only a
        change that could change the analysis misses."""
        usable_ep = "rnbqkbnr/ppp1pppp/8/8/3pP3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 3"
        cases = [
            ("another side to move", AFTER_E4, AFTER_E4.replace(" b ", " w ").replace(" e3 ", " - "), [], 1),
            ("another castling right", AFTER_E4, AFTER_E4.replace("KQkq", "Kkq"), [], 1),
            ("a usable en-passant square", usable_ep.replace(" e3 ", " - "), usable_ep, [], 1),
            ("an en-passant square no capture can use", AFTER_E4, AFTER_E4.replace(" e3 ", " - "), [], 0),
            ("another move number", AFTER_E4, AFTER_E4.replace(" 0 1", " 0 12"), [], 0),
            ("another halfmove clock, nearer the fifty-move rule", AFTER_E4, AFTER_E4.replace(" 0 1", " 4 1"), [], 1),
            ("more lines", START_FEN, START_FEN, ["setoption name MultiPV value 2"], 1),
            ("the first lines again", START_FEN, START_FEN, ["setoption name MultiPV value 1"], 0),
        ]
        engine = self.start_cached()
        self.service.on(ANALYSE, side_to_move_answers)
        for name, first, second, settings, requests in cases:
            with self.subTest(name):
                engine.send(f"position fen {first}")
                self.searched(engine, "go nodes 100")
                for setting in settings:
                    engine.send(setting)
                engine.send(f"position fen {second}")
                self.assertEqual(self.searched(engine, "go nodes 100")[1], requests)

    def test_another_service_is_another_entry(self):
        reply, _ = answer("e2e4")
        self.service.on(ANALYSE, reply)
        other = self.start_service()
        other.on(ANALYSE, reply)
        engine = self.start_cached()
        self.searched(engine, "go nodes 100")
        engine.send(f"setoption name BaseURL value {other.url}")
        self.searched(engine, "go nodes 100")
        self.assertEqual(len(other.requests(ANALYSE)), 1, "asked the other service")
        engine.send(f"setoption name BaseURL value {self.service.url}")
        self.assertEqual(self.searched(engine, "go nodes 100")[1], 0)

    @unittest.skipIf(UNDER_WINE, "a Windows file name holds no colon or question mark")
    def test_a_path_is_a_file_name_never_a_uri(self):
        name = "file:analyses.db?mode=memory"
        reply, _ = answer("e2e4")
        first = self.start_cached(path=name)
        self.searched(first, "go nodes 100", reply)
        self.assertTrue(os.path.isfile(os.path.join(first.cwd, name)), os.listdir(first.cwd))
        self.assertEqual(self.searched(first, "go nodes 100")[1], 0)


class Log(CacheCase):

    def test_the_log_says_what_the_cache_did_in_each_search(self):
        log = os.path.join(self.folder, "debug.log")
        reply, _ = answer("e2e4")
        self.service.on(ANALYSE, reply)
        self.service.on(STREAM, Reply.stream([(0, stream_info(3, "d2d4"))]))
        engine = self.start_cached(env={"QUORVIK_LOG_FILE": program_path(log)})
        commands = ["go nodes 100", "go nodes 100", "go movetime 500", "go infinite", "go infinite",
                    "setoption name APIKey", "go nodes 100",
                    f"setoption name AnalysisCache value {program_path(os.path.join(self.folder, 'no', 'x.db'))}",
                    "setoption name APIKey value " + self.KEY, "go nodes 100", "go nodes 100",
                    "setoption name AnalysisCache", "go nodes 100"]
        for command in commands:
            if command.startswith("go"):
                self.search(engine, command)
            else:
                engine.send(command)
        engine.send("quit")
        engine.wait_exit()
        with open(log, encoding="utf-8") as f:
            logged = [text[text.index("analysis cache: "):].rstrip("\n") for text in f
                      if " * analysis cache: " in text]
        kept_over = "analysis cache: showed the kept lines of depth 20; the lines of depth 3 are not deeper"
        self.assertEqual(len(logged), 8, logged)
        self.assertEqual(logged[:6], [
            "analysis cache: missed (nodes 100); stored",
            "analysis cache: answered (nodes 100)",
            "analysis cache: missed (movetime 500); stored",
            kept_over,
            kept_over,
            "analysis cache: not used: no API key",
        ])
        self.assertTrue(logged[6].startswith("analysis cache: not used: cannot use it: "), logged[6])
        # The last search, with the setting empty again, says nothing of a cache.
        self.assertEqual(logged[7:], ["analysis cache: not used: it cannot be used"])


class Games(CacheCase):

    def test_a_game_played_again_on_the_clock_asks_nothing(self):
        """The same opening twice with UseClock on and the same clock at
        each move: the move time asked repeats, and the second game's
        positions are answered from the cache."""
        self.service.on(ANALYSE, side_to_move_answers)
        engine = self.start_cached()
        engine.send("setoption name UseClock value true")
        moves = ["e2e4", "e7e5", "g1f3", "b8c6", "f1b5"]
        for game in range(2):
            engine.send("ucinewgame")
            before = len(self.service.requests(ANALYSE))
            for ply in range(len(moves)):
                engine.send("position startpos moves " + " ".join(moves[:ply]))
                lines, _ = self.searched(engine, "go wtime 60000 btime 60000 winc 0 binc 0")
                self.assertEqual(lines[-1], "bestmove " + ("a2a3" if ply % 2 == 0 else "a7a6"))
            asked = len(self.service.requests(ANALYSE)) - before
            self.assertEqual(asked, len(moves) if game == 0 else 0, f"game {game + 1}")
        self.assertIn(b'"movetime"', self.service.requests(ANALYSE)[-1].body)


class Infinite(CacheCase):

    def analyse(self, engine, steps, last):
        """A go infinite whose stream sends `steps` and stays open; stopped
        once `last` is written. Returns its lines up to the bestmove."""
        self.service.on(STREAM, Reply.stream(steps, hold_open=True))
        start = engine.mark()
        engine.send("go infinite")
        engine.wait_for(last, since=start)
        engine.send("stop")
        index = engine.wait_index(lambda text: text.startswith("bestmove"), since=start)
        return [text for text in engine.lines(start, index + 1) if not is_credit_line(text)]

    def test_the_kept_lines_come_first_and_the_analysis_never_goes_back_in_depth(self):
        engine = self.start_cached()
        shown = lambda depth, move: info_text(depth=depth, pv=[move])
        first = self.analyse(engine, [(0, stream_info(d, "e2e4")) for d in (10, 11, 12)], shown(12, "e2e4"))
        self.assertEqual(first, [shown(10, "e2e4"), shown(11, "e2e4"), shown(12, "e2e4"), "bestmove e2e4"])
        # The stream starts again from depth 1: what the cache held comes first,
        # and the stream's lines only once they reach its depth.
        again = [(0, stream_info(d, "d2d4")) for d in (1, 5, 12, 13)]
        second = self.analyse(engine, again, shown(13, "d2d4"))
        self.assertEqual(second, [shown(12, "e2e4"), shown(12, "d2d4"), shown(13, "d2d4"), "bestmove d2d4"])
        # A stream stopped before it reached the kept depth ends with the kept move.
        third = self.analyse(engine, [(0, stream_info(2, "c2c4")), (0, b": comment\n\n")], shown(13, "d2d4"))
        self.assertEqual(third, [shown(13, "d2d4"), "bestmove d2d4"])


class Soundness(CacheCase):
    """Only an answer whose moves are legal in the position is kept, and only
    a kept answer that is still sound is given again: one that is not is a
    miss, removed from the file, and the service is asked."""

    def test_an_answer_with_a_move_that_is_not_legal_is_passed_on_but_not_kept(self):
        cases = [
            ("a best move that is not legal", analysis([line(pv=["e2e4", "e7e5"])], bestmove="e7e5"),
             [info_text(pv=["e2e4", "e7e5"])], "e7e5"),
            ("a line whose first move is not legal",
             analysis([line(pv=["e2e4"]), line(multipv=2, pv=["e7e5", "e2e4"])], bestmove="e2e4"),
             [info_text(pv=["e2e4"]), info_text(multipv=2, pv=["e7e5", "e2e4"])], "e2e4"),
        ]
        engine = self.start_cached()
        for name, reply, infos, best in cases:
            with self.subTest(name):
                self.service.on(ANALYSE, Reply.json(reply))
                for _ in range(2):
                    self.assertEqual(self.searched(engine, "go nodes 100"),
                                     (infos + [CHARGE, f"bestmove {best}"], 1))
        self.assertEqual(self.count_rows("entry"), 0)

    def test_a_kept_answer_changed_past_soundness_is_a_miss_and_removed(self):
        long_pv = "e2e4 " + " ".join(["a2a3"] * 180)
        cases = [  # (what, how the row is changed, the search)
            ("a best move that is not legal", "UPDATE entry SET best_move = 'a1a1'", (), "go nodes 100"),
            ("a first move that is not legal", "UPDATE line SET pv = 'e7e5 e2e4'", (), "go nodes 100"),
            ("a score type that is not UTF-8", "UPDATE line SET score_type = CAST(X'63FF70' AS TEXT)", (),
             "go nodes 100"),
            ("a control character in a pv", "UPDATE line SET pv = 'e2e4 e7' || char(27) || 'e5'", (),
             "go nodes 100"),
            ("a line break in the engine's name", "UPDATE entry SET engine = 'Fake' || char(10) || 'fish'", (),
             "go nodes 100"),
            ("a pv past 900 bytes", "UPDATE line SET pv = ?", (long_pv,), "go nodes 100"),
            ("more lines than asked for",
             "INSERT INTO line SELECT position, kind, line_no + 1, depth, 2, nodes, score_type, score_value, pv "
             "FROM line", (), "go nodes 100"),
            ("a first move that is not legal, for an analysis", "UPDATE line SET pv = 'e7e5 e2e4'", (),
             "go infinite"),
        ]
        reply, info = answer("e2e4")
        for name, change, parameters, command in cases:
            with self.subTest(name):
                for file in os.listdir(self.folder):
                    os.remove(os.path.join(self.folder, file))
                engine = self.start_cached()
                self.searched(engine, "go nodes 100", reply)
                self.change_rows(change, *parameters)
                self.service.on(ANALYSE, Reply.json({"message": "try later"}, status=503))
                self.service.on(STREAM, Reply.stream([(0, stream_info(3, "d2d4"))]))
                lines, requests = self.searched(engine, command)
                if command == "go infinite":
                    self.assertEqual(lines, [info_text(depth=3, pv=["d2d4"]), STREAM_ENDED, "bestmove d2d4"])
                else:
                    self.assertEqual((lines, requests),
                                     (["info string Quorvik error: try later", "bestmove 0000"], 1))
                # The entry changed, with lines of depth 20, is gone.
                self.assertEqual(self.count_rows("entry WHERE lines_depth = 20"), 0, "removed")
                # The next answer is kept and given again.
                self.searched(engine, "go nodes 100", reply)
                self.assertEqual(self.searched(engine, "go nodes 100"), ([info, FROM_CACHE, "bestmove e2e4"], 0))
                engine.send("quit")
                engine.wait_exit()


class LockedFile(CacheCase):
    """Another program holding the file's write lock (a second engine of the
    same chess program, in the middle of a write) never holds back a
    bestmove, a stop or the clock: what the program could not write at once
    it writes after the bestmove, and the cache stays in use."""

    def setUp(self):
        super().setUp()
        self.log = os.path.join(self.folder, "debug.log")
        self.service.on(ANALYSE, side_to_move_answers)
        self.engine = self.start_cached(env={"QUORVIK_LOG_FILE": program_path(self.log)})
        self.searched(self.engine, "go nodes 100")  # the file made, with a position

    def lock(self):
        """The file's write lock, taken by a connection of the test's own and
        held until it is rolled back."""
        other = sqlite3.connect(self.path, isolation_level=None)
        other.execute("BEGIN IMMEDIATE")
        self.addCleanup(other.close)
        return other

    def timed(self, command, since=None):
        """Sends `command`; returns the lines up to the next bestmove and
        the seconds from sending it to reading the bestmove."""
        start = self.engine.mark() if since is None else since
        sent = time.monotonic()
        self.engine.send(command)
        index = self.engine.wait_index(lambda text: text.startswith("bestmove"), since=start)
        lines = [text for text in self.engine.lines(start, index + 1) if not is_credit_line(text)]
        return lines, self.engine.times(index)[0] - sent

    def test_a_search_on_the_clock_does_not_wait_for_the_lock(self):
        engine = self.engine
        engine.send("setoption name UseClock value true")
        engine.send("position startpos moves e2e4")
        other = self.lock()
        # 800 ms left, 100 kept back: the bestmove is due 700 ms after the go.
        lines, took = self.timed("go wtime 800 btime 800")
        self.assertEqual(lines, [info_text(pv=["a7a6"]), CHARGE, "bestmove a7a6"])
        self.assertLess(took, 0.7, "bestmove after the due time")
        # Once the lock is let go, the answer is kept, and the next search
        # in the position is answered by the cache.
        other.rollback()
        self.wait_logged(self.log, "stored after the bestmove")
        lines, _ = self.searched(engine, "go wtime 800 btime 800")
        self.assertEqual(lines, [info_text(pv=["a7a6"]), FROM_CACHE, "bestmove a7a6"])

        # quit ends the program at once, a write that waits for the lock
        # and all; the file stays sound, without it.
        engine.send("position startpos moves d2d4")
        other = self.lock()
        self.searched(engine, "go nodes 100")
        sent = time.monotonic()
        engine.send("quit")
        self.assertEqual(engine.wait_exit(), 0)
        self.assertLess(time.monotonic() - sent, WAIT / 2)
        other.rollback()
        with sqlite3.connect(self.path) as db:
            self.assertEqual(db.execute("PRAGMA integrity_check").fetchone()[0], "ok")
            self.assertEqual(db.execute("SELECT count(*) FROM position").fetchone()[0], 2)
        db.close()

    def test_a_stop_and_the_search_behind_it_do_not_wait_for_the_lock(self):
        engine = self.engine
        other = self.lock()
        for behind in (False, True):
            with self.subTest(behind=behind):
                self.service.on(STREAM, Reply.stream([(0, stream_info(30, "d2d4"))], hold_open=True))
                start = engine.mark()
                engine.send("go infinite")
                engine.wait_for(info_text(depth=30, pv=["d2d4"]), since=start)
                if behind:
                    # A go sent right after the stop waits behind the search
                    # stopped: it is not held back by the write put off
                    # after that search's bestmove.
                    engine.send("stop")
                    sent = time.monotonic()
                    engine.send("go nodes 5000")
                    index = engine.wait_index("bestmove a2a3", since=start)
                    took = engine.times(index)[0] - sent
                    self.assertEqual([text for text in engine.lines(start) if text.startswith("bestmove")],
                                     ["bestmove d2d4", "bestmove a2a3"])
                else:
                    lines, took = self.timed("stop", since=start)
                    self.assertEqual(lines[-1], "bestmove d2d4")
                self.assertLess(took, 0.5, "held back by the lock")
        # The write put off after the last search is done once the lock is
        # let go.
        other.rollback()
        self.wait_logged(self.log, "stored after the bestmove")


class NearItsBound(CacheCase):
    """A cache file just under its bound (64 MiB), used for a while, that
    receives an answer of 200 long lines: the bestmove comes as soon as the
    lines are shown, the answer is kept cut to the lines asked for, and room
    is made for it after the bestmove by dropping about what it needs."""

    BOUND_PAGES = (64 << 20) // 4096
    FILLED_PAGES = BOUND_PAGES - 400  # past the point where stores are made room for

    def fill(self):
        """Fills the file with positions of one line each, as long as the
        service's usual answers, until it nears its bound; their last uses
        are spread over the file, as a cache used for a while has them."""
        rng = random.Random(5)
        pv = " ".join(["e2e4", "e7e5", "g1f3", "b8c6", "f1b5", "a7a6", "b5a4", "g8f6"] * 2)
        with sqlite3.connect(self.path) as db:
            def pages():
                return (db.execute("PRAGMA page_count").fetchone()[0]
                        - db.execute("PRAGMA freelist_count").fetchone()[0])
            first = db.execute("SELECT max(id) FROM position").fetchone()[0] + 1
            while pages() < self.FILLED_PAGES:
                ids = range(first, first + 1000)
                first += 1000
                db.executemany("INSERT INTO position (id, fen, lines, base_url, used) VALUES (?, ?, 1, ?, ?)",
                               [(n, f"8/8/8/3k4/8/8/8/3K4 w - - {n}", self.service.url, rng.randrange(10**9))
                                for n in ids])
                db.executemany("INSERT INTO entry VALUES (?, 1, 0, 2000000, 0, 22, 'e2e4', 'Fakefish 17')",
                               [(n,) for n in ids])
                db.executemany("INSERT INTO line VALUES (?, 1, 1, 22, 1, 2000000, 'cp', 35, ?)",
                               [(n, pv) for n in ids])
                db.commit()
            db.execute("PRAGMA wal_checkpoint(TRUNCATE)")
        db.close()

    def test_a_large_answer_is_shown_at_once_and_kept_cut_with_room_made_in_proportion(self):
        log = os.path.join(self.folder, "debug.log")
        env = {"QUORVIK_LOG_FILE": program_path(log)}
        first = self.start_cached(env=env)
        self.searched(first, "go nodes 100", Reply.json(analysis([line(pv=["e2e4"])], bestmove="e2e4")))
        first.send("quit")
        first.wait_exit()
        self.fill()
        positions = self.count_rows("position")

        # 200 lines of 6,500 bytes, about 1.3 MB: one line asked for.
        pv = ["a2a3", "a7a8q"] + ["b1c3"] * 1298
        shown = info_text(pv=pv)[:-(len(" ".join(pv)) - 900)]  # the pv cut at 900 bytes, after a whole move
        lines = [line(multipv=n, pv=pv) for n in range(1, 201)]
        self.service.on(ANALYSE, Reply.json(analysis(lines, bestmove="")))
        engine = self.start_cached(env=env)
        start = engine.mark()
        engine.send("go nodes 5000")
        index = engine.wait_index(lambda text: text.startswith("bestmove"), since=start, timeout=WAIT * 3)
        written = [text for text in engine.lines(start, index + 1) if not is_credit_line(text)]
        self.assertEqual(len(written), 202)
        self.assertEqual((written[0], written[-1]), (shown, "bestmove a2a3"))
        last_line = max(i for i, text in enumerate(engine.lines()) if text.startswith("info depth"))
        self.assertLess(engine.times(index)[0] - engine.times(last_line)[0], 0.5, "bestmove held back")

        # Room for the answer is made after the bestmove: a few positions.
        self.wait_logged(log, "positions used least recently")
        dropped = positions + 1 - self.count_rows("position")
        self.assertGreater(dropped, 0)
        self.assertLessEqual(dropped, 10, "more dropped than the answer needs")
        # The answer is kept cut to the line asked for.
        self.assertEqual(self.searched(engine, "go nodes 5000"), ([shown, FROM_CACHE, "bestmove a2a3"], 0))
        engine.send("quit")
        engine.wait_exit()
        with sqlite3.connect(self.path) as db:
            db.execute("PRAGMA wal_checkpoint(TRUNCATE)")
        db.close()
        self.assertLessEqual(os.path.getsize(self.path), 64 << 20)


class Keys(CacheCase):
    """A key the program holds never reaches the cache file, and a kept line
    that holds a key of the run is written with ***."""

    OTHER_KEY = "sk-e2e-other-41d2c"

    def test_keys_are_hidden_before_a_line_is_kept_and_when_it_is_shown(self):
        quoted = line(score=(f"cp{self.KEY}", 3), pv=("e2e4", self.KEY))
        shown = info_text(score=("cp***", 3), pv=("e2e4", "***"))
        self.service.on(ANALYSE, Reply.json(analysis([quoted], bestmove="e2e4")))
        first = self.start_cached()
        self.assertEqual(self.searched(first, "go nodes 100"), ([shown, CHARGE, "bestmove e2e4"], 1))
        first.send("quit")
        first.wait_exit()
        for name in os.listdir(self.folder):
            with open(os.path.join(self.folder, name), "rb") as f:
                self.assertFalse(self.KEY.encode() in f.read(), f"the key is kept in {name}")

        # Another run, with another key, shows the line as it was kept.
        second = self.start_cached(key=self.OTHER_KEY)
        self.assertEqual(self.searched(second, "go nodes 100"), ([shown, FROM_CACHE, "bestmove e2e4"], 0))
        second.send("quit")
        second.wait_exit()

        # A kept line that holds the run's key, as another program could have
        # kept it, is shown with the key hidden.
        self.change_rows(f"UPDATE line SET score_type = 'cp{self.OTHER_KEY}', pv = 'e2e4 {self.OTHER_KEY}'")
        third = self.start_cached(key=self.OTHER_KEY)
        self.assertEqual(self.searched(third, "go nodes 100"), ([shown, FROM_CACHE, "bestmove e2e4"], 0))
        self.assertNoSecret(third, self.OTHER_KEY)


class Sharing(CacheCase):

    def test_two_programs_writing_one_file_lose_nothing(self):
        self.service.on(ANALYSE, side_to_move_answers)
        firsts = ["a2a3", "a2a4", "b2b3", "b2b4", "c2c3", "c2c4", "d2d3", "d2d4", "e2e3", "e2e4",
                  "f2f3", "f2f4", "g2g3", "g2g4", "h2h3", "h2h4", "b1a3", "b1c3", "g1f3", "g1h3"]
        programs = {"white's first moves": (self.start_cached(), [[m] for m in firsts]),
                    "black's answers": (self.start_cached(), [["e2e4", mirrored(m)] for m in firsts])}
        failures = []

        def play(engine, games):
            try:
                for moves in games:
                    engine.send("position startpos moves " + " ".join(moves))
                    self.search(engine, "go nodes 100")
            except AssertionError as error:
                failures.append(error)

        threads = [threading.Thread(target=play, args=program) for program in programs.values()]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(WAIT * 4)
        self.assertEqual(failures, [])
        self.assertEqual(len(self.service.requests(ANALYSE)), 40)
        # Every position is in the file, for a third program as for the two.
        third = self.start_cached()
        for name, (_, games) in programs.items():
            for moves in games:
                with self.subTest(name, moves=moves):
                    third.send("position startpos moves " + " ".join(moves))
                    self.assertEqual(self.searched(third, "go nodes 100")[1], 0)


class Unusable(CacheCase):
    """Each cache that cannot be used is said once, in the first search;
    every search is answered by the service as without a cache."""

    def corrupt(self, path):
        """A cache that holds a position, then has its pages past the first
        overwritten."""
        engine = self.start_cached(path=path)
        self.searched(engine, "go nodes 100")
        engine.send("quit")
        engine.wait_exit()
        with sqlite3.connect(path) as db:  # the write-ahead log into the file
            db.execute("PRAGMA wal_checkpoint(TRUNCATE)")
        db.close()
        with open(path, "r+b") as f:
            size = f.seek(0, os.SEEK_END)
            f.seek(4096)
            f.write(bytes((0x5a ^ (i * 7)) & 0xff for i in range(size - 4096)))
        return path

    def test_each_case_is_said_once_and_the_service_answers(self):
        reply, info = answer("e2e4")
        self.service.on(ANALYSE, reply)

        def not_a_cache(path):
            with open(path, "wb") as f:
                f.write(b"not a cache " * 1000)
            return path

        def folder(path):
            os.mkdir(path)
            return path

        cases = [
            ("a missing folder", lambda path: os.path.join(path, "missing", "analyses.db")),
            ("a file that is not a cache", not_a_cache),
            ("a folder", folder),
            ("a corrupt page", self.corrupt),
        ]
        for name, make in cases:
            with self.subTest(name):
                path = make(os.path.join(self.folder, name.replace(" ", "-")))
                engine = self.start_cached(path=path)
                lines, requests = self.searched(engine, "go nodes 100")
                self.assertTrue(lines[0].startswith(CANNOT_USE), lines)
                self.assertEqual((lines[1:], requests), ([info, CHARGE, "bestmove e2e4"], 1))
                for command, best, requests in (("go nodes 100", "e2e4", 1), ("go infinite", "d2d4", 0)):
                    self.service.on(STREAM, Reply.stream([(0, stream_info(3, "d2d4"))]))
                    lines, asked = self.searched(engine, command)
                    self.assertFalse([text for text in lines if text.startswith(CANNOT_USE)], "said once")
                    self.assertEqual((lines[-1], asked), ("bestmove " + best, requests))

    def test_a_path_with_a_nul_is_refused_and_nothing_made(self):
        """A NUL would end the file name for the system: the name before it
        is another file, which is neither opened nor made."""
        reply, info = answer("e2e4")
        self.service.on(ANALYSE, reply)
        engine = self.start_engine(self.service, key=self.KEY,
                                   cwd_json=json.dumps({"analysisCache": "analyses.db\u0000.bak"}))
        lines, requests = self.searched(engine, "go nodes 100")
        self.assertEqual((lines, requests),
                         ([CANNOT_USE + "the path holds a NUL character", info, CHARGE, "bestmove e2e4"], 1))
        self.assertEqual(os.listdir(engine.cwd), ["engine.json"])


if __name__ == "__main__":
    unittest.main()
