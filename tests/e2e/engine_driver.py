"""Drives the real quorvik-uci binary through pipes: `Engine` runs the
program with a small, controlled environment, collects what it writes and
checks the rules every output line keeps."""

import fcntl
import os
import queue
import re
import shutil
import signal
import struct
import subprocess
import tempfile
import termios
import threading
import time
import unittest

from bounds import GRACE, WAIT


# What a chess program or a terminal may take for the end of a line or the
# start of an escape: C0 controls (carriage return included), DEL, C1 controls,
# the line and paragraph separators. No output line holds one.
_CONTROL = re.compile("[\x00-\x1f\x7f-\x9f\u2028\u2029]")

# An analysis line as the program writes it: the time field, milliseconds since
# the search's go line was read, stands between the nodes and the pv; in a
# local engine's line it stands where that engine put it, or before the pv.
ANALYSIS_LINE = re.compile(r"(info depth .*? nodes \S+) time ([0-9]+)( pv .*)")
LOCAL_ANALYSIS_LINE = re.compile(r"(info depth .*?) time ([0-9]+)((?: .*)?)")


def _matcher(expected):
    """Turns exact text, a compiled regex or a predicate into a predicate."""
    if isinstance(expected, str):
        return lambda line: line == expected
    if isinstance(expected, re.Pattern):
        return lambda line: expected.fullmatch(line) is not None
    return expected


class Engine:
    """One running quorvik-uci process.

    env: variables added to a minimal environment (PATH and a temporary HOME;
         never the caller's QUORVIK_* variables); a variable given as None
         is left out.
    cwd_json / beside_json / user_json: text or bytes written as engine.json
         into the working directory / beside a private copy of the program /
         in the user's settings folder (a temporary one, named by
         XDG_CONFIG_HOME, or under Wine by APPDATA), or a function that
         makes what stands at that path (user_json_path).
    cwd: working directory; a fresh empty temporary one by default.
    nonblocking: the program's ends of its input and output pipes are left
         in non-blocking mode, as some launching programs leave them.

    Analysis lines are kept without their time field, so that tests compare
    them with info_text(); elapsed() gives the field. It is checked as each
    line arrives: present, a whole number, and never smaller than that of
    an earlier line of the same search (the lines up to its bestmove).
    """

    def __init__(self, env=None, cwd=None, cwd_json=None, beside_json=None, user_json=None, nonblocking=False):
        binary = program_binary()
        self.root = tempfile.mkdtemp(prefix="quorvik-e2e-")
        self.cwd = cwd or self._subdir("cwd")
        if cwd_json is not None:
            _write(os.path.join(self.cwd, "engine.json"), cwd_json)
        if user_json is not None:
            place = UserSettingsPlace(self._subdir("config"))
            env = {**place.env, **(env or {})}
            os.makedirs(os.path.dirname(place.path))
            _write(place.path, user_json)
            self.user_json_path = place.path
        if beside_json is not None:
            copy = os.path.join(self._subdir("bin"), os.path.basename(binary))
            shutil.copy2(binary, copy)
            for name in os.listdir(os.path.dirname(binary) or "."):
                if name.lower().endswith(".dll"):  # a Windows build's runtime libraries
                    shutil.copy2(os.path.join(os.path.dirname(binary), name), os.path.dirname(copy))
            _write(os.path.join(os.path.dirname(copy), "engine.json"), beside_json)
            binary = copy
        command, env = program_command(binary, [], program_environment(self._subdir("home"), env))
        if nonblocking:
            program_in, test_in = os.pipe()
            test_out, program_out = os.pipe()
            os.set_blocking(program_in, False)
            os.set_blocking(program_out, False)
            self._stdin = os.fdopen(test_in, "wb")
            self._stdout = os.fdopen(test_out, "rb", buffering=0)
        else:
            program_in = program_out = subprocess.PIPE
        self.process = subprocess.Popen(
            command, cwd=self.cwd, env=env,
            stdin=program_in, stdout=program_out, stderr=subprocess.PIPE,
            start_new_session=True)
        if nonblocking:
            os.close(program_in)
            os.close(program_out)
        else:
            self._stdin, self._stdout = self.process.stdin, self.process.stdout
        self._reading = threading.Event()  # cleared while the test holds output back
        self._reading.set()
        self._cond = threading.Condition()
        self._lines = []   # decoded lines, in order
        self._raw = []     # the same lines as bytes, line feed removed
        self._times = []   # arrival time of each line (time.monotonic)
        self._elapsed = []  # time field of each analysis line, else None
        self._search_elapsed = 0  # largest time field of the current search
        self._faults = []  # broken output rules, reported at close
        self._stderr = bytearray()
        self._eof = False
        self.cursor = 0    # wait_for searches from here unless told otherwise
        self._inbox = queue.Queue()
        self._threads = [
            threading.Thread(target=self._read_stdout, daemon=True),
            threading.Thread(target=self._read_stderr, daemon=True),
            threading.Thread(target=self._write_stdin, daemon=True),
        ]
        for thread in self._threads:
            thread.start()

    def _subdir(self, name):
        path = os.path.join(self.root, name)
        os.makedirs(path, exist_ok=True)
        return path

    # -- input --------------------------------------------------------------

    def send(self, line):
        """Sends one command line (a line feed is added)."""
        self.send_raw(line.encode("utf-8") + b"\n")

    def send_raw(self, data):
        """Sends bytes as they are; never blocks the test."""
        self._inbox.put(bytes(data))

    def close_stdin(self):
        self._inbox.put(None)

    def _write_stdin(self):
        stdin = self._stdin
        while True:
            data = self._inbox.get()
            try:
                if data is None:
                    stdin.close()
                    return
                stdin.write(data)
                stdin.flush()
            except (BrokenPipeError, OSError, ValueError):
                return  # the program has stopped reading; the rest is dropped

    # -- output -------------------------------------------------------------

    def _read_stdout(self):
        fd = self._stdout.fileno()
        pending = b""
        while True:
            self._reading.wait()
            chunk = os.read(fd, 1 << 16)
            if not chunk:
                break
            pending += chunk
            *complete, pending = pending.split(b"\n")
            now = time.monotonic()
            with self._cond:
                for raw in complete:
                    self._add_line(raw, now)
                self._cond.notify_all()
        with self._cond:
            if pending:
                self._faults.append(f"output ends without a line feed: {pending[:200]!r}")
                self._add_line(pending, time.monotonic())
            self._eof = True
            self._cond.notify_all()

    def _add_line(self, raw, now):
        try:
            text = raw.decode("utf-8")
        except UnicodeDecodeError:
            self._faults.append(f"output line is not UTF-8: {raw[:200]!r}")
            text = raw.decode("utf-8", "replace")
        if _CONTROL.search(text):
            self._faults.append(f"control character in output line {raw[:200]!r}")
        elapsed = None
        if text.startswith("info depth "):
            found = ANALYSIS_LINE.fullmatch(text) or LOCAL_ANALYSIS_LINE.fullmatch(text)
            if found:
                text, elapsed = found.group(1) + found.group(3), int(found.group(2))
                if elapsed < self._search_elapsed:
                    self._faults.append(f"time goes back within a search: {raw[:200]!r}")
                self._search_elapsed = elapsed
            else:
                self._faults.append(f"analysis line without a time in milliseconds: {raw[:200]!r}")
        elif text.startswith("bestmove"):
            self._search_elapsed = 0
        self._raw.append(raw)
        self._lines.append(text)
        self._times.append(now)
        self._elapsed.append(elapsed)

    def _read_stderr(self):
        fd = self.process.stderr.fileno()
        while True:
            chunk = os.read(fd, 1 << 16)
            if not chunk:
                return
            with self._cond:
                self._stderr += chunk

    def hold_output(self):
        """Stops reading the program's output, as a busy chess program may:
        the pipe fills and the program's writes must wait."""
        self._reading.clear()

    def release_output(self):
        self._reading.set()

    def wait_output_pipe_full(self, timeout=WAIT):
        """Waits until the program's output pipe holds all it can take."""
        fd = self._stdout.fileno()
        capacity = fcntl.fcntl(fd, fcntl.F_GETPIPE_SZ)
        deadline = time.monotonic() + timeout
        while _unread_bytes(fd) < capacity:
            if time.monotonic() > deadline:
                raise AssertionError(f"the output pipe holds {_unread_bytes(fd)} of {capacity} bytes")
            time.sleep(0.01)

    def mark(self):
        """Index of the next line to arrive; pass it as `since`."""
        with self._cond:
            return len(self._lines)

    def lines(self, since=0, until=None):
        with self._cond:
            return list(self._lines[since:until])

    def raw_lines(self, since=0):
        with self._cond:
            return list(self._raw[since:])

    def times(self, since=0):
        with self._cond:
            return list(self._times[since:])

    def elapsed(self, since=0, until=None):
        """The time field of each line (None where a line has none)."""
        with self._cond:
            return list(self._elapsed[since:until])

    def wait_for(self, expected, timeout=WAIT, since=None):
        """Waits for a line matching `expected` (exact text, compiled regex
        that must match the whole line, or predicate) at or after `since`
        (default: the cursor). Returns the line and moves the cursor past it."""
        index = self.wait_index(expected, timeout, since)
        return self._lines[index]

    def wait_index(self, expected, timeout=WAIT, since=None):
        match = _matcher(expected)
        start = self.cursor if since is None else since
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                for index in range(start, len(self._lines)):
                    if match(self._lines[index]):
                        self.cursor = index + 1
                        return index
                start = len(self._lines)
                left = deadline - time.monotonic()
                if left <= 0 or self._eof:
                    break
                self._cond.wait(left)
        raise AssertionError(
            f"no line matching {expected!r} within {timeout} s"
            f"{' (output ended)' if self._eof else ''}; last lines:\n"
            + "\n".join(repr(line) for line in self._lines[-15:]))

    def expect_no_line(self, expected, within=GRACE, since=None):
        """Fails if a line matching `expected` is there or comes within the
        grace period."""
        match = _matcher(expected)
        start = self.mark() if since is None else since
        deadline = time.monotonic() + within
        with self._cond:
            while True:
                for line in self._lines[start:]:
                    if match(line):
                        raise AssertionError(f"unexpected line {line!r}")
                start = len(self._lines)
                left = deadline - time.monotonic()
                if left <= 0 or self._eof:
                    return
                self._cond.wait(left)

    def sync(self):
        """Sends isready and waits for readyok: everything the command loop
        wrote for earlier commands is then in. Returns the lines from the
        cursor up to readyok (excluded) and moves the cursor past readyok."""
        start = self.cursor
        self.send("isready")
        index = self.wait_index("readyok", since=start)
        return self.lines(start, index)

    # -- process ------------------------------------------------------------

    def wait_exit(self, timeout=WAIT):
        """Waits for the process to end and returns its exit status."""
        try:
            status = self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"the program did not exit within {timeout} s") from None
        for thread in self._threads[:2]:
            thread.join(WAIT)
        return status

    def running(self):
        return self.process.poll() is None

    def close(self):
        """Kills the process if it still runs and checks the output rules:
        every line ended by a lone line feed, valid UTF-8 without control
        characters, nothing on stderr."""
        if self.process.poll() is None:
            try:
                os.killpg(self.process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.process.wait()
        self._inbox.put(None)
        for thread in self._threads:
            thread.join(WAIT)
        self._reading.set()
        for stream in (self._stdin, self._stdout, self.process.stderr):
            try:
                stream.close()
            except OSError:
                pass
        shutil.rmtree(self.root, ignore_errors=True)
        faults = list(self._faults)
        if self._stderr:
            faults.append(f"wrote to standard error: {bytes(self._stderr[:500])!r}")
        if faults:
            raise AssertionError("; ".join(faults))


def program_binary():
    """The program under test (QUORVIK_BIN); the test is skipped without one."""
    binary = os.environ.get("QUORVIK_BIN")
    if not binary:
        raise unittest.SkipTest("QUORVIK_BIN is not set")
    return binary


def program_launcher():
    """What the program is started through: wine for the Windows build."""
    return os.environ.get("QUORVIK_LAUNCHER", "").split()


def program_environment(home, extra=None):
    """A minimal environment for the program: PATH, `home` as HOME, and
    `extra`, where a variable given as None is left out."""
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home}
    if program_launcher():
        # Wine keeps its prefix under HOME; a fresh one would take minutes.
        env["HOME"] = os.environ.get("HOME", home)
        env.update({k: v for k, v in os.environ.items()
                    if k.startswith("WINE") or k == "DISPLAY"})
        # Wine turns Windows file names and environment values into Linux
        # ones in the locale's character set: without a UTF-8 locale a
        # folder named "\u00fc" cannot be reached.
        env["LANG"] = "C.UTF-8"
    env.update(extra or {})
    return {k: v for k, v in env.items() if v is not None}


def program_command(binary, arguments, env):
    """The command that starts the program with `arguments` and `env`, and
    the environment to start it with. Under Wine the command goes through
    Windows' cmd when `env` sets APPDATA, since Wine sets that variable
    itself for a program started from Linux, but leaves it to a Windows
    parent; its value (and the arguments) may then hold no blank and none
    of cmd's special characters."""
    launcher = program_launcher()
    if not launcher or "APPDATA" not in env:
        return launcher + [binary, *arguments], env
    env = dict(env)
    appdata = env.pop("APPDATA")
    words = [f"APPDATA={appdata}", program_path(os.path.abspath(binary)), *arguments]
    if any(re.search(r'[\s"&|<>^%()]', word) for word in words):
        raise ValueError(f"not to be passed through cmd: {words}")
    return launcher + ["cmd", "/c", f"set {words[0]}&& " + " ".join(words[1:])], env


def program_path(path):
    """`path` as the program names it: under Wine, on the Z: drive that
    stands for the Linux file system."""
    return "Z:" + path.replace("/", "\\") if program_launcher() else path


class UserSettingsPlace:
    """The user's settings file with its folder set to `folder`: the
    variable that names the folder (XDG_CONFIG_HOME, under Wine APPDATA),
    and the path of the file in it, as the test writes it."""

    def __init__(self, folder):
        if program_launcher():
            self.env = {"APPDATA": program_path(folder)}
            self.path = os.path.join(folder, "Quorvik UCI", "engine.json")
        else:
            self.env = {"XDG_CONFIG_HOME": folder}
            self.path = os.path.join(folder, "quorvik-uci", "engine.json")


def _unread_bytes(fd):
    return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0" * 4))[0]


def _write(path, content):
    if callable(content):  # makes whatever is to stand at the path
        content(path)
        return
    with open(path, "wb") as f:
        f.write(content.encode("utf-8") if isinstance(content, str) else content)

