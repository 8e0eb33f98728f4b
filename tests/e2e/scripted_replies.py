"""Scripted replies of the fake service: a `Reply` is a behaviour described
by its parts (status, body, framing, delays, where it breaks off), and a
`Feed` is a body the test fills while it is served."""

import gzip
import json
import queue
import threading

from bounds import WAIT
from fake_service import POLL, ClientLeft, as_bytes, chunk, http_head

_REASONS = {200: "OK", 301: "Moved Permanently", 302: "Found", 307: "Temporary Redirect",
            308: "Permanent Redirect", 400: "Bad Request", 401: "Unauthorized",
            402: "Payment Required", 404: "Not Found", 500: "Internal Server Error",
            503: "Service Unavailable"}


class Feed:
    """A reply body or event stream that the test fills while it is served:
    push() hands bytes to the server, finish() ends the body."""

    _END = object()

    def __init__(self):
        self._queue = queue.Queue()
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

    def pour(self, ex, send):
        """Sends what is pushed with send() until finish(), watching for the
        client hanging up meanwhile."""
        while True:
            try:
                item = self._queue.get(timeout=POLL)
            except queue.Empty:
                ex.check_client()
                continue
            if item is self._END:
                return
            try:
                send(item)
            finally:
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
        self.body = as_bytes(body)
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

    # -- as a behaviour of the fake service ---------------------------------

    def __call__(self, ex):
        try:
            return self._answer(ex)
        except ClientLeft:
            self.client_left.set()
            raise

    def _answer(self, ex):
        """Writes the reply; False when the connection is to be closed."""
        ex.wait_until(self._gate.is_set, self.delay)
        if self.drop == "before":
            return False
        body = gzip.compress(self.body) if self.gzip else self.body
        headers = list(self.headers)
        if self.gzip:
            headers.append(("Content-Encoding", "gzip"))
        if self.steps is None and self.framing == "length":
            headers.append(("Content-Length", len(body)))
        elif self.framing == "chunked":
            headers.append(("Transfer-Encoding", "chunked"))
        if self.framing == "close":
            headers.append(("Connection", "close"))
        head = http_head(self.status, headers, self.reason)
        if self.drop == "status":
            ex.send(head[:10])
            return False
        if self.drop == "headers":
            ex.send(head[: head.index(b"\r\n") + 2])
            return False
        if self.steps is not None:
            return self._stream(ex, head)
        if self.drop == "body":
            ex.send(head + body[: len(body) // 2])
            return False
        if self.framing == "chunked":
            chunks = chunk(body) if body else b""
            if self.drop == "chunk":
                ex.send(head + chunks[: len(chunks) // 2])
                return False
            ex.send(head + chunks + b"0\r\n\r\n")
            return True
        ex.send(head + body)
        return self.framing != "close"

    def _stream(self, ex, head):
        ex.send(head)
        chunked = self.framing == "chunked"

        def send(data):
            if data:
                ex.send(chunk(data) if chunked else data)

        if isinstance(self.steps, Feed):
            self.steps.pour(ex, send)
        else:
            for delay, data in self.steps:
                ex.pause(delay)
                send(data)
        if self.hold_open:
            ex.wait_until(self._released.is_set)
        if self.drop == "chunk" or not chunked:
            return False
        ex.send(b"0\r\n\r\n")
        return True
