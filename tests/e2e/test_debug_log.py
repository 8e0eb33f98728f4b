"""The debug log file (LogFile): every line read and written and every
request, in order and never with the API key; a file that cannot be written;
switching files and turning the log off; the bound on its size.

The log is kept in a folder named "ü", so that the Windows build opens it
through the wide-character API."""

import collections
import json
import os
import re
import shutil
import tempfile
import time

from engine_driver import program_path
from harness import (STREAM_ENDED, WAIT, EngineTestCase, Reply, analysis, event,
                     info_text, line)
from test_settings import closed_port_url

ANALYSE = "/api/engine/analyse"
STREAM = "/api/engine/stream"
ME = "/api/engine/me"
LOG_LINE = re.compile(rb"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z) ([<>*]) ([^\r\n]*)")
CANNOT_WRITE = re.compile(r"info string Quorvik: cannot write the log file: \S.*")
# A request as logged: method, path, then how it went.
REQUEST = re.compile(r"(GET|POST) (/api/engine/\w+): (.+)")
MAX_LOG_BYTES = 10 << 20

Entry = collections.namedtuple("Entry", "mark text")


def requests_logged(entries):
    """The request lines of a log, as (method, path, how it went)."""
    found = (REQUEST.fullmatch(e.text) for e in entries if e.mark == "*")
    return [m.groups() for m in found if m]


class LogCase(EngineTestCase):

    def setUp(self):
        top = tempfile.mkdtemp(prefix="quorvik-log-")
        self.addCleanup(shutil.rmtree, top, True)
        self.folder = os.path.join(top, "\u00fc")
        os.makedirs(self.folder)

    def log_path(self, name="debug.log"):
        return os.path.join(self.folder, name)

    def read_log(self, path):
        """The entries of a log file, after checking that each line is one
        UTF-8 line of the log's form, ended by a lone line feed."""
        with open(path, "rb") as f:
            data = f.read()
        self.assertTrue(data == b"" or data.endswith(b"\n"), "the log ends inside a line")
        entries = []
        for raw in data.split(b"\n")[:-1]:
            found = LOG_LINE.fullmatch(raw)
            self.assertIsNotNone(found, f"not a log line: {raw[:200]!r}")
            entries.append(Entry(found.group(2).decode(), found.group(3).decode("utf-8")))
        return entries

    def wait_logged(self, path, ready, timeout=WAIT):
        """Reads the log while the program runs until ready(entries) holds."""
        deadline = time.monotonic() + timeout
        while True:
            entries = self.read_log(path) if os.path.exists(path) else []
            if ready(entries):
                return entries
            if time.monotonic() > deadline:
                raise AssertionError("the log did not come to what was awaited; it holds:\n"
                                     + "\n".join(f"{e.mark} {e.text[:200]}" for e in entries[-15:]))
            time.sleep(0.02)

    def wait_size(self, path, size, timeout=WAIT):
        """Waits until the file at `path` holds more than `size` bytes."""
        deadline = time.monotonic() + timeout
        while not (os.path.exists(path) and os.path.getsize(path) > size):
            if time.monotonic() > deadline:
                raise AssertionError(f"{path} did not grow past {size} bytes")
            time.sleep(0.02)

    def quit(self, engine):
        engine.send("quit")
        self.assertEqual(engine.wait_exit(), 0)


class Session(LogCase):
    """A session the way a chess program runs one, logged from the start."""

    def test_every_line_and_request_in_order_and_never_the_key(self):
        key = self.KEY
        service = self.start_service()
        # The third message would be cut inside the key.
        across_cut = "m" * 893 + key
        service.on(ANALYSE, Reply.json(analysis([line(pv=("e2e4", "e7e5"))])),
                   Reply.json({"message": f"the key {key} has no credits left"}, status=402),
                   Reply.json({"message": across_cut}, status=402))
        service.on(STREAM, Reply.stream([
            (0, event({"type": "info", "line": line(pv=("d2d4",))})),
            (0, event({"type": "error", "message": f"stream refused for {key}"}))]))
        path = self.log_path()
        engine = self.start_engine(service, env={"QUORVIK_LOG_FILE": program_path(path)}, ready=False)
        sent = []  # each command, with the count of output lines read before it was sent

        def send(text, until=None):
            sent.append((text, engine.mark()))
            engine.send(text)
            if until is not None:
                engine.wait_for(until, since=sent[-1][1])

        bestmove = re.compile(r"bestmove \S+")
        send("uci", "uciok")
        send(f"setoption name APIKey value {key}")
        send("isready", "readyok")
        send("position startpos moves e2e4")
        send("go depth 5", bestmove)
        send("go nodes 10", bestmove)
        send("go nodes 20", bestmove)
        send("go infinite", STREAM_ENDED)
        send("stop", bestmove)
        send(f"setoption name BaseURL value {closed_port_url()}")
        send("go", bestmove)

        def all_requests_logged(entries):
            # A request is logged as its reply comes in; the analysis sent to
            # the closed port never reached the service.
            logged = requests_logged(entries)
            answered = sum(1 for _, _, how in logged if how.startswith("status "))
            return answered == len(service.requests()) and any(
                path == ANALYSE and how.startswith("no reply") for _, path, how in logged)

        self.wait_logged(path, all_requests_logged)
        self.quit(engine)
        seen = service.requests()

        with open(path, "rb") as f:
            logged = f.read()
        self.assertNotIn(key.encode(), logged, "the key is in the log")
        self.assertNotIn(b"m" + key[:4].encode(), logged, "the start of the key is in the log")
        entries = self.read_log(path)
        shown = [raw.decode("utf-8").replace(key, "***") for raw in engine.raw_lines()]
        self.assertEqual(shown, [raw.decode("utf-8") for raw in engine.raw_lines()])
        self.assertIn("info string Quorvik error: the key *** has no credits left", shown)
        self.assertIn("info string Quorvik error: " + "m" * 893 + "***", shown)
        self.assertIn("info string Quorvik error: stream refused for ***", shown)

        # Every line read and written, in the order it was read and written.
        inputs = [e.text for e in entries if e.mark == ">"]
        self.assertEqual(inputs, [text.replace(key, "***") for text, _ in sent] + ["quit"])
        outputs = [e.text for e in entries if e.mark == "<"]
        self.assertEqual(outputs, shown)
        # An output line the chess program read before it sent a command was
        # written, so logged, before the command was read.
        order = [(e.mark, e.text) for e in entries if e.mark in "<>"]
        read_at = [i for i, (mark, _) in enumerate(order) if mark == ">"]
        for (text, before), at in zip(sent, read_at):
            written = sum(1 for mark, _ in order[:at] if mark == "<")
            self.assertGreaterEqual(written, before, f"{text!r} logged before lines the chess program had read")

        # Every request, with how it went.
        logged = requests_logged(entries)
        answered = [(m, p) for m, p, how in logged if how.startswith("status ")]
        self.assertEqual(collections.Counter(answered),
                         collections.Counter((r.method, r.path) for r in seen))
        failed = [(m, p) for m, p, how in logged if how.startswith("no reply")]
        self.assertIn(("POST", ANALYSE), failed)
        stream_ends = [how for m, p, how in logged if p == STREAM and how.startswith("stream ")]
        self.assertEqual(len(stream_ends), 1, logged)


    def test_key_option_hidden_however_its_words_are_separated(self):
        path = self.log_path()
        engine = self.start_engine(env={"QUORVIK_LOG_FILE": program_path(path)})
        separators = ["\t", "\f", "\v", "\u00a0", "\u0085", "\u2003", "\u3000", " \t"]
        secrets = [f"secret-{n}-e91c" for n in range(len(separators) + 2)]
        for sep, secret in zip(separators, secrets):
            engine.send(sep.join(["setoption", "name", "APIKey", "value", secret]))
        engine.send(f"setoption name\tAPIKey value {secrets[-2]}")
        engine.send(f"setoption\u00a0name APIKey\u00a0value {secrets[-1]}")
        engine.sync()
        self.quit(engine)
        with open(path, "rb") as f:
            logged = f.read().decode("utf-8")
        for secret in secrets:
            self.assertNotIn(secret, logged)
        hidden = [e for e in self.read_log(path) if e.mark == ">" and e.text.endswith(" ***")]
        self.assertEqual(len(hidden), len(secrets))


class SettingsLines(LogCase):

    def test_each_setting_with_where_it_came_from(self):
        """Every setting is logged at the start, in the order of the uci
        answer, as the log shows it (a key as set or empty, a URL without
        its user name and password) and with where it came from; each
        setoption adds its setting's line."""
        path = self.log_path()
        base = "http://user:pw@" + closed_port_url()[len("http://"):] + "/api//"
        env_key, file_key = "env-key-4c1d9", "file-key-77ab3"
        members = {"apiKey": file_key, "multipv": 9, "useClock": True, "moveOverhead": 250,
                   "fallbackEngine": None, "logFile": 5, "analysisCache": "analyses.db"}
        engine = self.start_engine(env={"QUORVIK_LOG_FILE": program_path(path), "QUORVIK_API_KEY": env_key,
                                        "QUORVIK_BASE_URL": base}, cwd_json=json.dumps(members))
        engine.send("setoption name MoveOverhead value 9999")
        engine.send("setoption name apikey")
        engine.send("setoption name UseClock value FALSE")
        engine.sync()
        self.quit(engine)
        names = ("settings file", "APIKey", "BaseURL", "MultiPV", "LogFile", "FallbackEngine", "UseClock",
                 "MoveOverhead", "AnalysisCache")
        logged = [e.text for e in self.read_log(path) if e.mark == "*" and e.text.startswith(
            tuple(name + ": " for name in names))]
        shown_base = "http://***@" + base[len("http://user:pw@"):-2]
        self.assertEqual(logged, [
            "settings file: engine.json",
            "APIKey: set (settings file engine.json)",
            f"BaseURL: {shown_base} (environment)",
            "MultiPV: 5 (settings file engine.json)",
            f"LogFile: {program_path(path)} (environment)",
            "FallbackEngine: empty (default)",
            "UseClock: true (settings file engine.json)",
            "MoveOverhead: 250 (settings file engine.json)",
            "AnalysisCache: analyses.db (settings file engine.json)",
            "MoveOverhead: 5000 (option)",
            "APIKey: empty (option)",
            "UseClock: false (option)",
        ])
        with open(path, "rb") as f:
            text = f.read()
        for secret in (env_key, file_key, "user:pw"):
            self.assertNotIn(secret.encode(), text)


    def test_the_settings_file_read_is_named(self):
        """The settings file read is named by its path, here the one in the
        user's settings folder, which hides the current directory's."""
        path = self.log_path()
        engine = self.start_engine(env={"QUORVIK_LOG_FILE": program_path(path)},
                                   user_json=json.dumps({"multipv": 2}), cwd_json=json.dumps({"multipv": 3}))
        engine.sync()
        self.quit(engine)
        read = program_path(engine.user_json_path)
        logged = [e.text for e in self.read_log(path) if e.mark == "*"]
        self.assertIn(f"settings file: {read}", logged)
        self.assertIn(f"MultiPV: 2 (settings file {read})", logged)


class Unwritable(LogCase):

    def test_said_once_and_the_session_goes_on(self):
        service = self.start_service()
        service.on(ANALYSE, Reply.json(analysis([line()])))
        engine = self.start_engine(service, key=self.KEY)
        missing = program_path(os.path.join(self.folder, "missing", "debug.log"))
        cases = [("a folder that is not there", f"setoption name LogFile value {missing}"),
                 ("a folder", f"setoption name LogFile value {program_path(self.folder)}")]
        for name, command in cases:
            with self.subTest(name):
                start = engine.mark()
                engine.send(command)
                engine.wait_for(CANNOT_WRITE)
                self.assertEqual(engine.sync(), [])
                lines = self.search(engine, "go depth 3")
                self.assertEqual(lines[0], info_text())
                said = [l for l in engine.lines(start) if CANNOT_WRITE.fullmatch(l)]
                self.assertEqual(len(said), 1, said)
        self.assertEqual(os.listdir(self.folder), [])

    def test_said_once_at_start_up(self):
        engine = self.start_engine(env={"QUORVIK_LOG_FILE": program_path(self.folder)})
        engine.send("uci")
        engine.wait_for("uciok")
        engine.wait_for(CANNOT_WRITE, since=0)
        engine.sync()
        lines = engine.lines()
        self.assertEqual([l for l in lines if not CANNOT_WRITE.fullmatch(l)][:2],
                         ["readyok", "id name Quorvik UCI 1.3.0"])
        self.assertEqual(sum(1 for l in lines if CANNOT_WRITE.fullmatch(l)), 1)


class Switching(LogCase):

    def test_a_new_file_at_once_and_none_when_empty(self):
        first, second = self.log_path("first.log"), self.log_path("second.log")
        engine = self.start_engine(env={"QUORVIK_LOG_FILE": program_path(first)})
        engine.send(f"setoption name LogFile value  {program_path(second)} ")
        engine.sync()
        # Both files can be read while the program runs and holds the second.
        entries = self.wait_logged(second, lambda e: Entry("<", "readyok") in e)
        self.assertEqual(entries[0].mark, "*")
        self.assertTrue(entries[0].text.startswith("Quorvik UCI 1.3.0 on "), entries[0])
        self.assertIn(Entry("*", f"LogFile: {program_path(second)} (option)"), entries)
        engine.send("setoption name LogFile")
        engine.send("d")
        engine.sync()
        self.quit(engine)

        before = self.read_log(first)
        self.assertIn(Entry("*", f"LogFile: {program_path(first)} (environment)"), before)
        self.assertEqual([e for e in before if e.mark in "<>"][-3:],
                         [Entry(">", "isready"), Entry("<", "readyok"),
                          Entry(">", f"setoption name LogFile value  {program_path(second)} ")])
        self.assertEqual(before[-1], Entry("*", f"LogFile: {program_path(second)} (option)"))
        after = self.read_log(second)
        self.assertEqual([e for e in after if e.mark != "*"][-3:],
                         [Entry(">", "isready"), Entry("<", "readyok"), Entry(">", "setoption name LogFile")])
        self.assertEqual(after[-1], Entry("*", "LogFile: empty (option)"))


class Bound(LogCase):

    def test_a_full_file_is_moved_aside_and_a_new_one_starts(self):
        path = self.log_path()
        with open(path + ".1", "wb") as f:
            f.write(b"an older log\n")
        engine = self.start_engine(env={"QUORVIK_LOG_FILE": program_path(path)})
        # Eleven commands of a megabyte each, ignored by the program: the
        # eleventh does not fit in the first file.
        commands = [f"junk{i:02} " + "x" * 1_000_000 for i in range(11)]
        for command in commands:
            engine.send(command)
        engine.sync()
        self.quit(engine)

        # read_log also finds that the older file's line is gone.
        full, current = self.read_log(path + ".1"), self.read_log(path)
        size = os.path.getsize(path + ".1")
        with open(path, "rb") as f:
            next_line = f.readline()
        self.assertLessEqual(size, MAX_LOG_BYTES)
        self.assertGreater(size + len(next_line), MAX_LOG_BYTES)
        self.assertEqual(current[0], Entry(">", commands[-1]))
        inputs = [e.text for e in full + current if e.mark == ">"]
        self.assertEqual(inputs, ["isready"] + commands + ["isready", "quit"])

    def test_a_move_aside_that_moves_nothing_ends_the_log(self):
        """"<path>.1" is a hard link to the log itself, so renaming the full
        file to it leaves the file in place: the log ends with the one line
        that says so, and the program goes on."""
        path = self.log_path()
        engine = self.start_engine(env={"QUORVIK_LOG_FILE": program_path(path)})
        self.wait_logged(path, lambda entries: Entry("<", "readyok") in entries)
        os.link(path, path + ".1")
        # Each line is in the file before the next is sent, so that none is
        # dropped by a writer that falls behind: the eleventh does not fit.
        for i in range(11):
            engine.send(f"junk{i:02} " + "x" * 1_000_000)
            if i < 10:
                self.wait_size(path, (i + 1) * 1_000_000)
        engine.wait_for(CANNOT_WRITE)
        self.assertEqual(engine.sync(), [])
        size = os.path.getsize(path)
        self.assertLessEqual(size, MAX_LOG_BYTES)
        engine.send("junk after the end")
        self.assertEqual(engine.sync(), [])
        self.quit(engine)
        self.assertEqual(os.path.getsize(path), size, "logged after the end")
        self.assertEqual(sum(1 for l in engine.lines(0) if CANNOT_WRITE.fullmatch(l)), 1)

    def test_programs_sharing_a_file_keep_to_the_bound(self):
        """Two programs log to one file: each counts what the other wrote, and
        one whose file the other moved aside goes on in the new file."""
        path = self.log_path()
        engines = [self.start_engine(env={"QUORVIK_LOG_FILE": program_path(path)})
                   for _ in range(2)]
        commands = [f"junk{i:02} " + "x" * 1_000_000 for i in range(12)]

        def logged_bytes():
            return sum(os.path.getsize(p) for p in (path, path + ".1") if os.path.exists(p))

        for i, command in enumerate(commands):
            engines[i % 2].send(command)
            deadline = time.monotonic() + WAIT
            while logged_bytes() <= (i + 1) * 1_000_000:
                self.assertLess(time.monotonic(), deadline, f"{command[:6]} was not logged")
                time.sleep(0.02)
        for engine in engines:
            self.quit(engine)
        full, current = self.read_log(path + ".1"), self.read_log(path)
        self.assertLessEqual(os.path.getsize(path + ".1"), MAX_LOG_BYTES)
        self.assertLessEqual(os.path.getsize(path), MAX_LOG_BYTES)
        # Each program writes its lines in its own time: they may interleave.
        junk = [e.text for e in full + current if e.mark == ">" and e.text.startswith("junk")]
        self.assertEqual(sorted(junk), commands)
