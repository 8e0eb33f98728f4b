"""Drives the real quorvik-uci binary through pipes, against a fake service.

`Engine` runs the program with a small, controlled environment and collects
what it writes; `FakeService` is a scriptable HTTP/1.1 server on 127.0.0.1
written on raw sockets, so that it can misbehave on purpose; `EngineTestCase`
starts both for a test and tears them down afterwards.

Nothing here sleeps for a fixed time to synchronise: tests wait for a line or
a condition with a generous bound. The only timed pauses are the ones a test
asks the fake service to make (a slow reply, a gap in a stream).
"""

import collections
import fcntl
import gzip
import json
import os
import queue
import re
import select
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import termios
import threading
import time
import unittest

WAIT = 10.0  # generous bound for anything the program should do promptly
GRACE = 1.0  # how long a "nothing more happens" check watches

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


# What a chess program or a terminal may take for the end of a line or the
# start of an escape: C0 controls (carriage return included), DEL, C1 controls,
# the line and paragraph separators. No output line holds one.
_CONTROL = re.compile("[\x00-\x1f\x7f-\x9f\u2028\u2029]")


def is_credit_line(line):
    return line.startswith(CREDIT_PREFIX)


# An analysis line as the program writes it: the time field, milliseconds since
# the search's go line was read, stands between the nodes and the pv.
ANALYSIS_LINE = re.compile(r"(info depth .*? nodes \S+) time ([0-9]+) (pv .*)")


def waits_for_stop(line):
    """Whether `line` is the last one a streamed search writes when it ends
    before stop: the service ended the stream, it failed, or there is no key.
    (A stream's "error" event writes an error line too, without ending it.)"""
    return line in (STREAM_ENDED, KEY_HINT) or line.startswith(
        ("info string Quorvik error: ", "info string Quorvik stream: "))


def _matcher(expected):
    """Turns exact text, a compiled regex or a predicate into a predicate."""
    if isinstance(expected, str):
        return lambda line: line == expected
    if isinstance(expected, re.Pattern):
        return lambda line: expected.fullmatch(line) is not None
    return expected


# --------------------------------------------------------------------------
# The program under test
# --------------------------------------------------------------------------

class Engine:
    """One running quorvik-uci process.

    env: variables added to a minimal environment (PATH and a temporary HOME;
         never the caller's QUORVIK_* variables).
    cwd_json / beside_json: text or bytes written as engine.json into the
         working directory / beside a private copy of the program, or a
         function that makes what stands at that path.
    cwd: working directory; a fresh empty temporary one by default.
    nonblocking: the program's ends of its input and output pipes are left
         in non-blocking mode, as some launching programs leave them.

    Analysis lines are kept without their time field, so that tests compare
    them with info_text(); elapsed() gives the field. It is checked as each
    line arrives: present, a whole number, and never smaller than that of
    an earlier line of the same search (the lines up to its bestmove).
    """

    def __init__(self, env=None, cwd=None, cwd_json=None, beside_json=None, nonblocking=False):
        binary = os.environ.get("QUORVIK_BIN")
        if not binary:
            raise unittest.SkipTest("QUORVIK_BIN is not set")
        self.root = tempfile.mkdtemp(prefix="quorvik-e2e-")
        self.cwd = cwd or self._subdir("cwd")
        if cwd_json is not None:
            _write(os.path.join(self.cwd, "engine.json"), cwd_json)
        if beside_json is not None:
            copy = os.path.join(self._subdir("bin"), os.path.basename(binary))
            shutil.copy2(binary, copy)
            for name in os.listdir(os.path.dirname(binary) or "."):
                if name.lower().endswith(".dll"):  # a Windows build's runtime libraries
                    shutil.copy2(os.path.join(os.path.dirname(binary), name), os.path.dirname(copy))
            _write(os.path.join(os.path.dirname(copy), "engine.json"), beside_json)
            binary = copy
        launcher = os.environ.get("QUORVIK_LAUNCHER", "").split()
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
            launcher + [binary], cwd=self.cwd, env=self._environment(env, launcher),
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

    def _environment(self, extra, launcher):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"),
               "HOME": self._subdir("home")}
        if launcher:
            # Wine keeps its prefix under HOME; a fresh one would take minutes.
            env["HOME"] = os.environ.get("HOME", env["HOME"])
            env.update({k: v for k, v in os.environ.items()
                        if k.startswith("WINE") or k == "DISPLAY"})
        env.update(extra or {})
        return env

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
            found = ANALYSIS_LINE.fullmatch(text)
            if found:
                text, elapsed = f"{found.group(1)} {found.group(3)}", int(found.group(2))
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


def _unread_bytes(fd):
    return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0" * 4))[0]


def _write(path, content):
    if callable(content):  # makes whatever is to stand at the path
        content(path)
        return
    with open(path, "wb") as f:
        f.write(content.encode("utf-8") if isinstance(content, str) else content)


# --------------------------------------------------------------------------
# The fake analysis service
# --------------------------------------------------------------------------

class Feed:
    """A reply body or event stream that the test fills while it is served:
    push() hands bytes to the server, finish() ends the body."""

    _END = object()

    def __init__(self):
        self._queue = queue.Queue()
        self.sent = threading.Event()  # set each time pushed bytes went out
        self._pushed = 0
        self._written = 0
        self._cond = threading.Condition()

    def push(self, data):
        with self._cond:
            self._pushed += 1
        self._queue.put(bytes(data))

    def finish(self):
        self._queue.put(self._END)

    def wait_sent(self, timeout=WAIT):
        """Waits until everything pushed so far has been written to the socket."""
        with self._cond:
            if not self._cond.wait_for(lambda: self._written >= self._pushed, timeout):
                raise AssertionError("the fake service could not send the pushed bytes")

    def _next(self, poll):
        try:
            item = self._queue.get(timeout=poll)
        except queue.Empty:
            return None
        return item

    def _done_one(self):
        with self._cond:
            self._written += 1
            self._cond.notify_all()


class Reply:
    """What the fake service answers to one request.

    status/body/headers: the reply; body is bytes, text or a JSON-able value.
    delay: seconds to wait before replying (the service being slow).
    hold: wait until release() (or the client leaves) before replying.
    drop: "before" (close without a reply), "status" (close inside the
        status line), "headers" (close after the status line), "body"
        (close after half of a Content-Length body), "chunk" (a chunked
        body that breaks off: half-way through a whole body, after the last
        step of a stream).
    framing: "length" (Content-Length), "chunked" or "close" (the end of the
        body is the end of the connection).
    gzip: compress the body with Content-Encoding gzip.
    steps: the body is streamed: a Feed (the body ends at its finish() or
        at release()), or an iterable (list, generator) of (delay, bytes)
        steps; `body` is then not used.
    hold_open: after the iterable of steps, keep the body open until
        release() or until the client leaves; otherwise end it.

    A reply that keeps answering (the last of a script) serves every request
    alike, but a Feed can be consumed by one request only.
    """

    def __init__(self, status=200, body=b"", headers=(), delay=0.0, hold=False,
                 drop=None, framing="length", gzip=False, steps=None,
                 hold_open=False, reason=None):
        self.status = status
        self.body = _as_bytes(body)
        self.headers = list(headers)
        self.delay = delay
        self.drop = drop
        self.framing = framing
        self.gzip = gzip
        self.steps = steps
        self.hold_open = hold_open
        self.reason = reason or _REASONS.get(status, "Status")
        self._released = threading.Event()
        self._gate = threading.Event()  # open: the reply may start
        if not hold:
            self._gate.set()
        self.client_left = threading.Event()  # set when the client hung up on it

    def release(self):
        """Lets a held reply go out, or ends a body held open."""
        self._gate.set()
        self._released.set()
        if isinstance(self.steps, Feed):
            self.steps.finish()

    @property
    def released(self):
        return self._gate.is_set()

    @classmethod
    def json(cls, value, status=200, **kw):
        return cls(status=status, body=json.dumps(value).encode("utf-8"), **kw)

    @classmethod
    def redirect(cls, location, status=307):
        return cls(status=status, headers=[("Location", location)])

    @classmethod
    def stream(cls, steps=None, **kw):
        """An event stream; a Feed is made when no steps are given."""
        kw.setdefault("framing", "chunked")
        kw.setdefault("status", 200)
        return cls(steps=Feed() if steps is None else steps,
                   headers=[("Content-Type", "text/event-stream")], **kw)

    @property
    def feed(self):
        return self.steps


_REASONS = {200: "OK", 301: "Moved Permanently", 302: "Found", 307: "Temporary Redirect",
            308: "Permanent Redirect", 400: "Bad Request", 401: "Unauthorized",
            402: "Payment Required", 404: "Not Found", 500: "Internal Server Error",
            503: "Service Unavailable"}


def _as_bytes(body):
    if isinstance(body, bytes):
        return body
    if isinstance(body, str):
        return body.encode("utf-8")
    return json.dumps(body).encode("utf-8")


Request = collections.namedtuple(
    "Request", "method path headers body conn_id time")
Request.__doc__ = """One request as received; headers is a dict with
lower-case names, body the raw bytes after any transfer coding."""


class _ClientLeft(Exception):
    pass


class FakeService:
    """HTTP/1.1 server on 127.0.0.1 with scripted replies per path.

    on(path, *replies): the next requests to path get these replies in
    order; the last one keeps answering. Without a script, "/api/engine/me"
    answers {"balances":{"total":"100"}} and every other path 404.
    """

    DEFAULT_BALANCE = {"balances": {"total": "100"}}

    def __init__(self):
        self._server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._server.bind(("127.0.0.1", 0))
        self._server.listen(64)
        self.port = self._server.getsockname()[1]
        self.url = f"http://127.0.0.1:{self.port}"
        self._cond = threading.Condition()
        self._scripts = {}
        self._requests = []
        self._replies = []  # every Reply handed out, to release them at close
        self._sockets = set()
        self._threads = []
        self.connections = 0
        self._closing = threading.Event()
        accept = threading.Thread(target=self._accept, daemon=True)
        accept.start()
        self._threads.append(accept)

    # -- script -------------------------------------------------------------

    def on(self, path, *replies):
        with self._cond:
            self._scripts[path] = collections.deque(replies)
        return replies[0] if len(replies) == 1 else replies

    def _reply_for(self, path):
        with self._cond:
            script = self._scripts.get(path)
            if script:
                reply = script.popleft() if len(script) > 1 else script[0]
            elif path == "/api/engine/me":
                reply = Reply.json(self.DEFAULT_BALANCE)
            else:
                reply = Reply(404, b"not found")
            self._replies.append(reply)
            return reply

    # -- observation --------------------------------------------------------

    def requests(self, path=None):
        with self._cond:
            return [r for r in self._requests if path is None or r.path == path]

    def forget_requests(self):
        """Clears the record of requests (connections stay counted)."""
        with self._cond:
            self._requests.clear()

    def wait_request(self, path=None, count=1, timeout=WAIT):
        """Waits until `count` requests to path (any path: None) have arrived
        and returns the count-th one."""
        with self._cond:
            ok = self._cond.wait_for(
                lambda: len([r for r in self._requests
                             if path is None or r.path == path]) >= count, timeout)
            if not ok:
                raise AssertionError(
                    f"the fake service got no request #{count} for {path!r} within "
                    f"{timeout} s; it got {[r.path for r in self._requests]}")
            return [r for r in self._requests if path is None or r.path == path][count - 1]

    # -- server -------------------------------------------------------------

    def _accept(self):
        while not self._closing.is_set():
            try:
                ready, _, _ = select.select([self._server], [], [], 0.1)
                if not ready:
                    continue
                conn, _ = self._server.accept()
            except (OSError, ValueError):
                return
            with self._cond:
                if self._closing.is_set():
                    conn.close()
                    return
                self.connections += 1
                conn_id = self.connections
                self._sockets.add(conn)
                thread = threading.Thread(target=self._serve, args=(conn, conn_id), daemon=True)
                self._threads.append(thread)
            thread.start()

    def _serve(self, conn, conn_id):
        reader = _SocketReader(conn, self._closing)
        try:
            while True:
                request = self._read_request(reader, conn, conn_id)
                if request is None:
                    return
                with self._cond:
                    self._requests.append(request)
                    self._cond.notify_all()
                reply = self._reply_for(request.path)
                if not self._answer(conn, reader, reply):
                    return
        except (OSError, _ClientLeft):
            return
        finally:
            with self._cond:
                self._sockets.discard(conn)
            try:
                conn.close()
            except OSError:
                pass

    def _read_request(self, reader, conn, conn_id):
        head = reader.read_until(b"\r\n\r\n", limit=1 << 20)
        if head is None:
            return None
        lines = head.decode("latin-1").split("\r\n")
        method, path, _version = lines[0].split(" ", 2)
        headers = {}
        for line in lines[1:]:
            if line:
                name, _, value = line.partition(":")
                headers[name.strip().lower()] = value.strip()
        if headers.get("expect", "").lower() == "100-continue":
            conn.sendall(b"HTTP/1.1 100 Continue\r\n\r\n")
        if "chunked" in headers.get("transfer-encoding", "").lower():
            body = bytearray()
            while True:
                size = int(reader.read_until(b"\r\n", 64).split(b";")[0], 16)
                body += reader.read_exact(size + 2)[:size]
                if size == 0:
                    reader.read_until(b"\r\n", 1 << 16)
                    break
            body = bytes(body)
        else:
            body = reader.read_exact(int(headers.get("content-length", "0")))
        return Request(method, path, headers, body, conn_id, time.monotonic())

    def _answer(self, conn, reader, reply):
        """Writes one reply; False when the connection is to be closed."""
        self._wait(reply, reader, reply._gate.is_set, reply.delay)
        if reply.drop == "before":
            return False
        body = gzip.compress(reply.body) if reply.gzip else reply.body
        head = [f"HTTP/1.1 {reply.status} {reply.reason}"]
        head += [f"{name}: {value}" for name, value in reply.headers]
        if reply.gzip:
            head.append("Content-Encoding: gzip")
        if reply.steps is None and reply.framing == "length":
            head.append(f"Content-Length: {len(body)}")
        elif reply.framing == "chunked":
            head.append("Transfer-Encoding: chunked")
        if reply.framing == "close":
            head.append("Connection: close")
        head = ("\r\n".join(head) + "\r\n\r\n").encode("latin-1")
        if reply.drop == "status":
            conn.sendall(head[:10])
            return False
        if reply.drop == "headers":
            conn.sendall(head[: head.index(b"\r\n") + 2])
            return False
        if reply.steps is not None:
            return self._stream(conn, reader, reply, head)
        if reply.drop == "body":
            conn.sendall(head + body[: len(body) // 2])
            return False
        if reply.framing == "chunked":
            chunks = _chunk(body) if body else b""
            if reply.drop == "chunk":
                conn.sendall(head + chunks[: len(chunks) // 2])
                return False
            conn.sendall(head + chunks + b"0\r\n\r\n")
            return True
        conn.sendall(head + body)
        return reply.framing != "close"

    def _stream(self, conn, reader, reply, head):
        conn.sendall(head)
        chunked = reply.framing == "chunked"

        def send(data):
            if data:
                conn.sendall(_chunk(data) if chunked else data)

        if isinstance(reply.steps, Feed):
            feed = reply.steps
            while True:
                item = feed._next(0.05)
                if item is Feed._END:
                    break
                if item is None:
                    self._check_client(reader, reply)
                    continue
                try:
                    send(item)
                finally:
                    feed._done_one()
        else:
            for delay, data in reply.steps:
                self._wait(reply, reader, lambda: True, delay)
                send(data)
        if reply.hold_open:
            self._wait(reply, reader, reply._released.is_set)
        if reply.drop == "chunk" or not chunked:
            return False
        conn.sendall(b"0\r\n\r\n")
        return True

    def _wait(self, reply, reader, ready, seconds=0.0):
        """Waits until ready() holds and `seconds` have passed, watching for
        the client hanging up and for the service closing."""
        deadline = time.monotonic() + seconds
        while not (ready() and time.monotonic() >= deadline):
            if self._closing.is_set():
                raise _ClientLeft()
            self._check_client(reader, reply, 0.05)

    def _check_client(self, reader, reply, wait=0.0):
        if reader.peer_closed(wait):
            reply.client_left.set()
            raise _ClientLeft()

    def close(self):
        self._closing.set()
        with self._cond:
            for reply in self._replies:
                reply.release()
            for conn in list(self._sockets):
                try:
                    conn.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
            threads = list(self._threads)
        for thread in threads:
            thread.join(WAIT)
        self._server.close()


def _chunk(data):
    return b"%x\r\n" % len(data) + data + b"\r\n"


class _SocketReader:
    """Buffered reads from a client socket that give up when the service closes."""

    def __init__(self, conn, closing):
        self.conn = conn
        self.closing = closing
        self.buffer = b""

    def _fill(self):
        while True:
            if self.closing.is_set():
                raise _ClientLeft()
            ready, _, _ = select.select([self.conn], [], [], 0.1)
            if ready:
                data = self.conn.recv(1 << 16)
                if not data:
                    raise _ClientLeft()
                self.buffer += data
                return

    def read_until(self, marker, limit):
        """Bytes up to the marker (removed); None if the client left first."""
        try:
            while marker not in self.buffer:
                if len(self.buffer) > limit:
                    raise _ClientLeft()
                self._fill()
        except _ClientLeft:
            if self.buffer:
                raise
            return None
        data, _, self.buffer = self.buffer.partition(marker)
        return data

    def read_exact(self, size):
        while len(self.buffer) < size:
            self._fill()
        data, self.buffer = self.buffer[:size], self.buffer[size:]
        return data

    def peer_closed(self, wait):
        """True once the client has hung up; keeps any bytes it sent."""
        ready, _, _ = select.select([self.conn], [], [], wait)
        if not ready:
            return False
        try:
            data = self.conn.recv(1 << 16)
        except OSError:
            return True
        if not data:
            return True
        self.buffer += data
        return False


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
