"""The program behind a real chess interface: polyglot runs it as its UCI
engine and speaks xboard on its own side, and the searches go to the local
analysis service (tools/local_service.py, backed by stockfish), all on
127.0.0.1. Moves polyglot announces are checked against the program's own
chess rules."""

import os
import re
import shlex
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import unittest

from harness import Engine as Program

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SERVICE = os.path.join(ROOT, "tools", "local_service.py")
WAIT = 20.0  # generous bound for a move: the service caps each at 300 ms
STREAM_SECONDS = 2  # the service ends a stream after this: analysis outlasts it

MOVE = re.compile(r"move ([a-h][1-8][a-h][1-8][qrbn]?)")
# xboard thinking output: depth, score, time (centiseconds), nodes, pv. The
# credit and engine lines come through with 0 nodes, so a real analysis line
# has more.
THINKING = re.compile(r"\s*\d+\s+[-+]?\d+\s+(\d+)\s+[1-9]\d*\s+\S.*")
STREAM_ENDED = re.compile(r".*\bQuorvik: analysis ended by the service")
# Thinking about the position after 1.e4 f5 2.Qh5+, where g6 is forced.
ONLY_G6 = re.compile(r"\s*\d+\s+[-+]?\d+\s+\d+\s+[1-9]\d*\s+g6\b.*")
FEN = re.compile(r"\S+ [wb] \S+ \S+ \d+ \d+")


def find_program(name):
    return shutil.which(name) or shutil.which(name, path="/usr/games")


def ini_value(text):
    """Escapes the characters the ini reader treats specially."""
    return re.sub(r"([;#\[\]=\\])", r"\\\1", text)


class Output:
    """The lines a process writes, collected by a thread as they come."""

    def __init__(self, stream):
        self._cond = threading.Condition()
        self._lines = []
        self._eof = False
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        for raw in stream:
            with self._cond:
                self._lines.append(raw.decode("utf-8", "replace").rstrip("\r\n"))
                self._cond.notify_all()
        with self._cond:
            self._eof = True
            self._cond.notify_all()

    def mark(self):
        with self._cond:
            return len(self._lines)

    def lines(self, since=0, until=None):
        with self._cond:
            return list(self._lines[since:until])

    def wait_for(self, pattern, since=0, timeout=WAIT):
        """The first line at or after `since` that matches `pattern` whole:
        (its index, the match)."""
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                for index in range(since, len(self._lines)):
                    found = pattern.fullmatch(self._lines[index])
                    if found:
                        return index, found
                since = len(self._lines)
                left = deadline - time.monotonic()
                if left <= 0 or self._eof:
                    raise AssertionError(
                        f"no line matching {pattern.pattern!r} within {timeout} s"
                        f"{' (output ended)' if self._eof else ''}; last lines:\n"
                        + "\n".join(self._lines[-20:]))
                self._cond.wait(left)


class LocalService:
    """tools/local_service.py on a free loopback port with a key of its own."""

    def __init__(self):
        self.log = tempfile.TemporaryFile()
        self.process = subprocess.Popen(
            ["python3", SERVICE, "--host", "127.0.0.1", "--port", "0", "--max-movetime", "300",
             "--stream-seconds", str(STREAM_SECONDS)],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=self.log,
            start_new_session=True)
        self.output = Output(self.process.stdout)
        _, listening = self.output.wait_for(re.compile(r"listening on (\S+)"))
        _, key = self.output.wait_for(re.compile(r"key (\S+)"))
        self.url = "http://" + listening.group(1)
        self.key = key.group(1)

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(WAIT)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()
        self.process.stdout.close()
        self.log.close()


def child_pids(parent):
    children = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == parent:
            children.append(int(entry))
    return children


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


class PolyglotSession(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.binary = os.environ.get("QUORVIK_BIN")
        cls.polyglot = find_program("polyglot")
        if not cls.binary:
            raise unittest.SkipTest("QUORVIK_BIN is not set")
        if os.environ.get("QUORVIK_LAUNCHER"):
            raise unittest.SkipTest("polyglot starts the program itself, without a launcher; "
                                    "the native build covers this client")
        if not cls.polyglot:
            raise unittest.SkipTest("polyglot is not installed (Debian package polyglot)")
        if not find_program("stockfish"):
            raise unittest.SkipTest("stockfish is not installed (Debian package stockfish)")
        cls.service = LocalService()

    @classmethod
    def tearDownClass(cls):
        cls.service.close()

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="quorvik-polyglot-")
        self.log = os.path.join(self.dir, "polyglot.log")
        ini = os.path.join(self.dir, "engine.ini")
        # The environment's base URL leads nowhere the service answers, so
        # every search shows that the [Engine] section's BaseURL reached the
        # program as a UCI option. The key travels in the environment only.
        with open(ini, "w") as f:
            f.write("[PolyGlot]\n"
                    f"EngineDir = {ini_value(os.path.dirname(os.path.abspath(self.binary)))}\n"
                    f"EngineCommand = {ini_value(shlex.quote('./' + os.path.basename(self.binary)))}\n"
                    "Log = true\n"
                    f"LogFile = {ini_value(self.log)}\n"
                    "[Engine]\n"
                    f"BaseURL = {ini_value(self.service.url)}\n")
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.dir,
               "QUORVIK_API_KEY": self.service.key,
               "QUORVIK_BASE_URL": self.service.url + "/nowhere"}
        self.process = subprocess.Popen(
            [self.polyglot, ini], cwd=self.dir, env=env, stdin=subprocess.PIPE,
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, start_new_session=True)
        self.addCleanup(self.stop_all)
        self.output = Output(self.process.stdout)
        self.send("xboard", "protover 2")
        self.output.wait_for(re.compile(r"feature done=1"))
        self.program = child_pids(self.process.pid)
        self.assertEqual(len(self.program), 1, "polyglot should run exactly one engine")
        self.send("new", "post")

    def stop_all(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()
        for pid in self.program:
            if alive(pid):
                os.kill(pid, signal.SIGKILL)
        self.process.stdin.close()
        self.process.stdout.close()

    def run(self, result=None):
        # A failure shows the exchange polyglot logged, both sides; the
        # folder with the log goes only after that.
        faults = len(result.failures) + len(result.errors) if result else 0
        try:
            return super().run(result)
        finally:
            folder = getattr(self, "dir", None)
            if folder:
                log = os.path.join(folder, "polyglot.log")
                if result and len(result.failures) + len(result.errors) > faults and os.path.exists(log):
                    with open(log, errors="replace") as f:
                        print(f"\n--- polyglot log ---\n{''.join(f.readlines()[-60:])}")
                shutil.rmtree(folder, ignore_errors=True)

    def send(self, *commands):
        """Sends the commands in one write, so polyglot reads them back to back."""
        self.process.stdin.write("".join(c + "\n" for c in commands).encode())
        self.process.stdin.flush()

    def wait_move(self, since):
        index, found = self.output.wait_for(MOVE, since)
        return index, found.group(1)

    def assertLegal(self, moves, move):
        """Plays the moves and then `move` in the program's own position
        command: an illegal move leaves the position as it was."""
        board = Program()
        self.addCleanup(board.close)
        board.send("position startpos moves " + " ".join(moves))
        board.send("d")
        before = board.wait_for(FEN)
        self.assertEqual(before.split()[1], "wb"[len(moves) % 2], f"moves not all played: {moves}")
        board.send("position startpos moves " + " ".join(moves + [move]))
        board.send("d")
        after = board.wait_for(FEN)
        self.assertNotEqual(before, after, f"{move} is not legal after {moves}")

    def quit_and_check_exit(self):
        self.send("quit")
        self.assertEqual(self.process.wait(WAIT), 0)
        deadline = time.monotonic() + WAIT
        while alive(self.program[0]) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertFalse(alive(self.program[0]), "the program outlived polyglot")
        with open(self.log, errors="replace") as f:
            exchange = f.read()
        self.assertNotIn(self.service.key, exchange + "\n".join(self.output.lines()),
                         "the API key was written out")

    def test_plays_a_legal_move(self):
        start = self.output.mark()
        self.send("usermove e2e4")
        index, move = self.wait_move(start)
        self.assertTrue(any(THINKING.fullmatch(l) for l in self.output.lines(start, index)),
                        "no thinking output before the move")
        self.assertLegal(["e2e4"], move)
        self.quit_and_check_exit()

    def test_analysis_outlasts_the_stream_until_exit_and_play_goes_on(self):
        self.send("force", "usermove e2e4", "analyze")
        start = self.output.mark()
        index, _ = self.output.wait_for(THINKING, start)
        self.output.wait_for(THINKING, index + 1)
        # The service ends the stream; the analysis goes on, quiet, until the
        # interface ends it.
        ended, _ = self.output.wait_for(STREAM_ENDED, start)
        thinking = map(THINKING.fullmatch, self.output.lines(start, ended))
        times = [int(found.group(1)) for found in thinking if found]
        self.assertEqual(times, sorted(times), "the thinking time never goes back")
        self.assertGreater(times[-1], 0, "the thinking output shows the time")
        self.send("exit")
        # The stopped stream's bestmove must be taken as the end of the
        # analysis, not as the answer to the next search.
        after = self.output.mark()
        self.send("usermove e7e5", "go")
        _, move = self.wait_move(after)
        self.assertFalse([l for l in self.output.lines(start, after) if MOVE.fullmatch(l)],
                         "a move was played during analysis")
        self.assertLegal(["e2e4", "e7e5"], move)
        self.quit_and_check_exit()

    def test_new_game_while_the_engine_thinks(self):
        # polyglot sends stop, ucinewgame, position and go without waiting for
        # the stopped search's bestmove. The stopped search would answer for
        # Black; the new one must answer for White.
        start = self.output.mark()
        self.send("usermove e2e4", "new", "force", "usermove e2e4", "usermove e7e5", "go")
        _, move = self.wait_move(start)
        self.assertLegal(["e2e4", "e7e5"], move)
        self.quit_and_check_exit()

    def test_quick_moves_in_analysis(self):
        # Each move restarts the analysis: stop, position and go infinite,
        # three times back to back while the first stream is still closing.
        # The last position has one legal move, so its thinking lines are
        # told apart from those of the positions before.
        self.send("force", "analyze")
        self.output.wait_for(THINKING, self.output.mark())
        moved = self.output.mark()
        self.send("usermove e2e4", "usermove f7f5", "usermove d1h5")
        self.output.wait_for(ONLY_G6, moved)
        after = self.output.mark()
        self.send("exit", "usermove g7g6", "go")
        _, move = self.wait_move(after)
        self.assertLegal(["e2e4", "f7f5", "d1h5", "g7g6"], move)
        self.quit_and_check_exit()


if __name__ == "__main__":
    unittest.main()
