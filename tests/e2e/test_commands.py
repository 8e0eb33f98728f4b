"""The command loop: identity, readiness, dispatch, input framing and exit."""

import re
import subprocess
import unittest

from harness import (BUSY, GRACE, KEY_HINT, MAX_LINE, START_FEN, EngineTestCase, Reply,
                     WAIT)

AFTER_E4 = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1"
AFTER_E4_E5 = "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e6 0 2"


class UciAnswer(EngineTestCase):

    def uci_lines(self, engine, command="uci"):
        start = engine.mark()
        engine.send(command)
        end = engine.wait_index("uciok", since=start)
        return engine.lines(start, end + 1)

    def test_lines_in_order(self):
        engine = self.start_engine()
        lines = self.uci_lines(engine)
        self.assertEqual(len(lines), 11, lines)
        self.assertEqual(lines[0], "id name Quorvik UCI 1.3.0")
        self.assertEqual(lines[1], "id author Quorvik")
        self.assertEqual(lines[2], "option name APIKey type string default ")
        base = re.fullmatch(r"option name BaseURL type string default (\S+)", lines[3])
        self.assertIsNotNone(base, lines[3])
        self.assertRegex(base.group(1), r"^https://[^/]+$", "an origin without trailing slash")
        self.assertEqual(lines[4], "option name MultiPV type spin default 1 min 1 max 5")
        self.assertEqual(lines[5], "option name LogFile type string default ")
        self.assertEqual(lines[6], "option name FallbackEngine type string default ")
        self.assertEqual(lines[7], "option name UseClock type check default false")
        self.assertEqual(lines[8], "option name MoveOverhead type spin default 100 min 0 max 5000")
        self.assertEqual(lines[9], "option name AnalysisCache type string default ")
        self.assertEqual(lines[10], "uciok")

    def test_announced_defaults_ignore_environment_and_file(self):
        plain = self.uci_lines(self.start_engine())
        service = self.start_service()
        configured = self.start_engine(
            service, key=self.KEY, env={"QUORVIK_BASE_URL": service.url + "/x",
                                        "QUORVIK_FALLBACK_ENGINE": "/nowhere/engine",
                                        "QUORVIK_ANALYSIS_CACHE": "/nowhere/cache"},
            cwd_json='{"multipv": 4, "fallbackEngine": "/nowhere/else",'
                     ' "useClock": true, "moveOverhead": 700, "analysisCache": "/nowhere/else"}')
        configured.send("setoption name MultiPV value 3")
        configured.send("setoption name FallbackEngine value /nowhere/at/all")
        configured.send("setoption name MoveOverhead value 20")
        configured.send("setoption name AnalysisCache value /nowhere/at/all")
        self.assertEqual(self.uci_lines(configured, "uci please"), plain)
        self.assertNoSecret(configured, self.KEY)


class Dispatch(EngineTestCase):

    def test_isready_with_trailing_words(self):
        engine = self.start_engine()
        for command in ("isready", "isready now", "  isready\t"):
            with self.subTest(command=command):
                start = engine.mark()
                engine.send(command)
                engine.wait_for("readyok", since=start)
                self.assertEqual(engine.lines(start), ["readyok"])

    def test_ignored_commands_write_nothing(self):
        ignored = ["Uci", "UCI", "ISREADY", "Isready", "GO", "Go infinite", "D",
                   "Quit", "QUIT", "STOP", "xboard", "debug", "debug on",
                   "register later", "register name x code y", "ponderhit", "dx",
                   "quitx", "gox", "ucinewgamex", "hello world", "isready\u200b",
                   "\ufeffisready", "-", "0000"]
        engine = self.start_engine()
        for command in ignored:
            engine.send(command)
        engine.send_raw(b"\xff\xfe isready\n\xc3( d\n")
        self.assertEqual(engine.sync(), [])
        # A real search afterwards shows that no ignored line started one.
        self.assertEqual(self.search(engine), [KEY_HINT, "bestmove 0000"])
        self.assertEqual(engine.sync(), [])
        self.assertTrue(engine.running())

    def test_blank_lines_are_skipped(self):
        engine = self.start_engine()
        engine.send_raw(b"\n\n   \n\t\r\n\x0b\x0c\n")
        self.assertEqual(engine.sync(), [])

    def test_d_with_trailing_words(self):
        engine = self.start_engine()
        engine.send("position startpos moves e2e4")
        engine.send("d now please")
        engine.send("debug")
        engine.send("dx")
        self.assertEqual(engine.sync(), [AFTER_E4])

    def test_go_without_key(self):
        service = self.start_service()
        engine = self.start_engine(service)
        for command in ("go", "go infinite", "go movetime 100", "go depth 5 nodes 7"):
            with self.subTest(command=command):
                self.assertEqual(self.search(engine, command), [KEY_HINT, "bestmove 0000"])
        engine.expect_no_line(lambda l: True)
        self.assertEqual(service.requests(), [], "no key: nothing is asked of the service")

    def test_stop_while_idle_writes_nothing(self):
        engine = self.start_engine()
        engine.send("stop")
        engine.send("stop now")
        self.assertEqual(engine.sync(), [])
        self.search(engine)  # the slot is still usable
        engine.send("stop")
        self.assertEqual(engine.sync(), [])


class Exit(EngineTestCase):

    def test_quit_and_end_of_input(self):
        cases = {
            "quit": lambda e: e.send("quit"),
            "quit with words": lambda e: e.send("quit now"),
            "end of input": lambda e: e.close_stdin(),
            "last line without line feed": lambda e: (e.send_raw(b"quit"), e.close_stdin()),
        }
        for name, finish in cases.items():
            with self.subTest(name):
                engine = self.start_engine()
                finish(engine)
                self.assertEqual(engine.wait_exit(), 0)
                self.assertEqual(engine.lines(), ["readyok"])

    def test_commands_after_quit_are_not_read(self):
        engine = self.start_engine()
        engine.send_raw(b"quit\nisready\nd\n")
        self.assertEqual(engine.wait_exit(), 0)
        self.assertEqual(engine.lines(), ["readyok"])

    def test_exit_at_once_while_a_search_is_pending(self):
        for finish in ("quit", "end of input"):
            with self.subTest(finish):
                service = self.start_service()
                held = service.on("/api/engine/analyse", Reply(hold=True))
                engine = self.start_engine(service, key=self.KEY)
                engine.send("go")
                service.wait_request("/api/engine/analyse")
                if finish == "quit":
                    engine.send("quit")
                else:
                    engine.close_stdin()
                self.assertEqual(engine.wait_exit(), 0)
                self.assertFalse(held.released, "exited without the reply")
                self.assertNotIn(BUSY, engine.lines())

    def test_last_line_without_line_feed_counts(self):
        for command, expected in ((b"isready", "readyok"), (b"d", START_FEN),
                                  (b"uci", "uciok")):
            with self.subTest(command=command):
                engine = self.start_engine()
                engine.send_raw(command)
                engine.close_stdin()
                engine.wait_for(expected)
                self.assertEqual(engine.wait_exit(), 0)


class InputFraming(EngineTestCase):

    def test_crlf_input(self):
        engine = self.start_engine()
        engine.send_raw(b"position startpos moves e2e4 e7e5\r\nd\r\nisready\r\n")
        engine.wait_for(AFTER_E4_E5)
        engine.wait_for("readyok")

    @staticmethod
    def padded(head, tail, size):
        """head + blanks + tail, exactly `size` bytes."""
        return head + b" " * (size - len(head) - len(tail)) + tail

    def test_longest_line_is_read_whole(self):
        move_line = lambda size: self.padded(b"position startpos moves e2e4", b"e7e5", size)
        cases = {
            "line feed": move_line(MAX_LINE) + b"\n",
            "carriage return counted": move_line(MAX_LINE - 1) + b"\r\n",
        }
        for name, data in cases.items():
            with self.subTest(name):
                engine = self.start_engine()
                engine.send_raw(data + b"d\n")
                engine.wait_for(AFTER_E4_E5)
                engine.send("quit")
                self.assertEqual(engine.wait_exit(), 0)

    def test_longest_last_line_without_line_feed(self):
        engine = self.start_engine()
        engine.send_raw(self.padded(b"", b"isready", MAX_LINE))
        engine.close_stdin()
        self.assertEqual(engine.wait_exit(), 0)
        self.assertEqual(engine.lines(), ["readyok", "readyok"])

    def test_too_long_line_ends_the_program(self):
        cases = {
            "one byte over": self.padded(b"isready", b"isready", MAX_LINE + 1) + b"\n",
            "carriage return makes it too long": self.padded(b"", b"isready", MAX_LINE) + b"\r\n",
            "2 MiB": self.padded(b"isready", b"isready", 2 << 20) + b"\n",
            "last line one byte over": self.padded(b"", b"isready", MAX_LINE + 1),
        }
        for name, data in cases.items():
            with self.subTest(name):
                engine = self.start_engine()
                engine.send_raw(data + b"isready\nd\nuci\n")
                self.assertEqual(engine.wait_exit(WAIT * 2), 0)
                self.assertEqual(engine.lines(), ["readyok"],
                                 "nothing after the long line is answered")

    def test_unicode_white_space(self):
        spaces = ["\t", "\x0b", "\x0c", "\r", "\u0085", "\u00a0", "\u1680", "\u2000",
                  "\u2007", "\u200a", "\u2028", "\u2029", "\u202f", "\u205f", "\u3000"]
        engine = self.start_engine()
        for space in spaces:
            with self.subTest(space=hex(ord(space))):
                start = engine.mark()
                engine.send(f"{space}position{space}startpos{space}{space}moves"
                            f"{space}e2e4{space}e7e5{space}")
                engine.send(f"d{space}")
                engine.send(f"{space}isready{space}")
                engine.wait_for("readyok", since=start)
                self.assertEqual(engine.lines(start), [AFTER_E4_E5, "readyok"])
                engine.send("ucinewgame")

    def test_characters_that_are_not_white_space_join_words(self):
        engine = self.start_engine()
        for joiner in ("\u200b", "\ufeff", "\u00ad", "_"):
            with self.subTest(joiner=hex(ord(joiner))):
                engine.send(f"position startpos moves e2e4{joiner}e7e5")
                engine.send("d")
                self.assertEqual(engine.sync(), [START_FEN])


class NonBlockingPipes(EngineTestCase):
    """A chess program may leave the pipes in non-blocking mode. Input that
    has not come yet is waited for, not taken for the end of input; output
    that the pipe cannot take yet waits until it can, and every line still
    arrives whole and in order."""

    def test_input_that_has_not_come_yet_is_waited_for(self):
        engine = self.start_engine(nonblocking=True, ready=False)
        # With no key there is no start-up request: the program is reading
        # from the empty pipe at once.
        with self.assertRaises(subprocess.TimeoutExpired, msg="the program ended"):
            engine.process.wait(GRACE)
        engine.send("uci")
        engine.wait_for("uciok")
        self.assertEqual(self.search(engine), [KEY_HINT, "bestmove 0000"])
        engine.close_stdin()
        self.assertEqual(engine.wait_exit(), 0)

    def test_output_waits_until_the_pipe_takes_it(self):
        engine = self.start_engine(nonblocking=True)
        start = engine.mark()
        engine.hold_output()
        count = 20_000  # several times what the pipe holds
        engine.send_raw(b"isready\n" * count + b"go\n")
        engine.wait_output_pipe_full()
        engine.release_output()
        engine.wait_for("bestmove 0000", timeout=30)
        self.assertEqual(engine.lines(start), ["readyok"] * count + [KEY_HINT, "bestmove 0000"])


if __name__ == "__main__":
    unittest.main()
