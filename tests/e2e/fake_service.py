"""The fake analysis service: an HTTP/1.1 server on 127.0.0.1, over plain TCP
or TLS, written on raw sockets so that it can misbehave on purpose.

Each request is answered by a behaviour: a function given an `Exchange` (the
request and the connection it came on) that writes whatever it likes, waits,
resets the connection or sends without end, and returns whether the
connection may serve another request. A scripted `Reply`
(scripted_replies.py) is one kind of behaviour; the byte-level faults
(fault_behaviours.py) are another.

Every wait here watches for the client hanging up and for the service
closing, so that no behaviour outlives its test.
"""

import collections
import json
import select
import socket
import ssl
import struct
import threading
import time

from bounds import WAIT

POLL = 0.05  # how often a waiting behaviour looks at the client and the service
HEAD_LIMIT = 1 << 20  # longest request head read before the client counts as gone
BALANCE_PATH = "/api/engine/me"
DEFAULT_BALANCE = {"balances": {"total": "100"}}

Request = collections.namedtuple(
    "Request", "method path headers body conn_id time")
Request.__doc__ = """One request as received; headers is a dict with
lower-case names, body the raw bytes after any transfer coding."""


class ClientLeft(Exception):
    """The client hung up, or sent what no HTTP client sends."""


class ServiceClosing(Exception):
    pass


def as_bytes(body):
    """A body given as bytes, text or a JSON-able value, as bytes."""
    if isinstance(body, bytes):
        return body
    if isinstance(body, str):
        return body.encode("utf-8")
    return json.dumps(body).encode("utf-8")


def http_head(status, headers=(), reason="Status"):
    """A reply's status line and header lines, up to the blank line."""
    lines = [f"HTTP/1.1 {status} {reason}"] + [f"{name}: {value}" for name, value in headers]
    return ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1")


def chunk(data):
    """`data` as one chunk of a chunked body."""
    return b"%x\r\n" % len(data) + data + b"\r\n"


class _Connection:
    """A client connection, plain or TLS: buffered reads and whole writes,
    each of which gives up when the client leaves or the service closes."""

    def __init__(self, sock, service):
        self.socket = sock
        self._service = service
        self.buffer = b""

    def receive(self, wait):
        """Adds what arrives within `wait` seconds to the buffer; False if
        nothing did. Raises ClientLeft once the client has hung up."""
        deadline = time.monotonic() + wait
        while True:
            self._service.check_open()
            left = deadline - time.monotonic()
            if self._readable(min(max(left, 0.0), POLL)):
                try:
                    data = self.socket.recv(1 << 16)
                except (socket.timeout, ssl.SSLWantReadError):
                    data = None  # a TLS record not yet whole
                except OSError as error:
                    raise ClientLeft() from error
                if data == b"":
                    raise ClientLeft()
                if data:
                    self.buffer += data
                    return True
            if left <= 0:
                return False

    def _readable(self, wait):
        # A TLS socket may hold decrypted bytes that select() does not see.
        pending = getattr(self.socket, "pending", None)
        if pending is not None and pending():
            return True
        return bool(select.select([self.socket], [], [], wait)[0])

    def idle_for(self, seconds):
        """True when no byte of a next request arrived within `seconds`."""
        if self.buffer:
            return False
        try:
            return not self.receive(seconds)
        except ClientLeft:
            return False

    def peer_closed(self, wait):
        """True once the client has hung up; keeps any bytes it sent."""
        try:
            self.receive(wait)
        except ClientLeft:
            return True
        return False

    def read_until(self, marker, limit):
        """The bytes up to `marker`, which is consumed."""
        while marker not in self.buffer:
            if len(self.buffer) > limit:
                raise ClientLeft()
            self.receive(POLL)
        data, _, self.buffer = self.buffer.partition(marker)
        return data

    def read_exact(self, size):
        while len(self.buffer) < size:
            self.receive(POLL)
        data, self.buffer = self.buffer[:size], self.buffer[size:]
        return data

    def read_chunked(self):
        """A chunked body, its trailer consumed."""
        body = bytearray()
        while True:
            try:
                size = int(self.read_until(b"\r\n", 64).split(b";")[0], 16)
            except ValueError:
                raise ClientLeft() from None
            body += self.read_exact(size + 2)[:size]
            if size == 0:
                self.read_until(b"\r\n", 1 << 16)
                return bytes(body)

    def send(self, data):
        """Writes all of `data`, waiting while the client does not read."""
        view = memoryview(bytes(data))
        while view:
            self._service.check_open()
            try:
                sent = self.socket.send(view)
            except (socket.timeout, ssl.SSLWantWriteError):
                continue
            except OSError as error:
                raise ClientLeft() from error
            view = view[sent:]


class Exchange:
    """One request and the connection it came on, for a behaviour to answer."""

    def __init__(self, service, connection, request):
        self.request = request
        self._service = service
        self._connection = connection

    def send(self, data):
        """Writes all of `data`, waiting while the client does not read."""
        self._connection.send(data)

    def reply(self, status=200, body=b"", headers=(), reason="Status"):
        """A complete reply with Content-Length; the connection stays usable."""
        body = as_bytes(body)
        self.send(http_head(status, [("Content-Length", len(body)), *headers], reason) + body)
        return True

    def reset(self):
        """Ends the connection with a TCP reset instead of an orderly close."""
        sock = self._connection.socket
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        sock.close()

    def wait_until(self, ready, seconds=0.0):
        """Waits until ready() holds and `seconds` have passed; raises
        ClientLeft as soon as the client hangs up."""
        deadline = time.monotonic() + seconds
        while True:
            left = deadline - time.monotonic()
            if left <= 0 and ready():
                return
            if self._connection.peer_closed(min(left, POLL) if left > 0 else POLL):
                raise ClientLeft()

    def pause(self, seconds):
        """Waits `seconds`; raises ClientLeft as soon as the client hangs up."""
        self.wait_until(lambda: True, seconds)

    def check_client(self):
        """Raises ClientLeft if the client has hung up; does not wait."""
        if self._connection.peer_closed(0):
            raise ClientLeft()

    def wait_until_client_leaves(self):
        self.wait_until(lambda: False)

    def note(self, label):
        """Counts `label` for the test to wait on (see FakeService.wait_note)."""
        self._service.note(label)


def default_behaviour(ex):
    """What a path without a script gets: a balance of "100" for the balance
    path, 404 for any other."""
    if ex.request.path == BALANCE_PATH:
        return ex.reply(body=DEFAULT_BALANCE)
    return ex.reply(404, b"not found")


class FakeService:
    """HTTP/1.1 server on 127.0.0.1 whose paths are answered by behaviours.

    tls: an ssl.SSLContext for the server side, or None for plain HTTP.
    close_idle_after: seconds after which a connection that waits for its
    next request is closed, as services close idle connections (over TLS
    with a close alert first); each such close is noted as "closed idle".
    Every connection closed, by either side, is noted as "connection ended".
    on(path, *behaviours): the next requests to path get these behaviours in
    order; the last one keeps answering. A path without any gets
    default_behaviour.
    """

    def __init__(self, tls=None, close_idle_after=None):
        self._tls = tls
        self._close_idle_after = close_idle_after
        self._server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._server.bind(("127.0.0.1", 0))
        self._server.listen(64)
        self._server.settimeout(POLL)
        self.port = self._server.getsockname()[1]
        self.url = f"{'https' if tls else 'http'}://127.0.0.1:{self.port}"
        self._cond = threading.Condition()
        self._scripts = {}
        self._requests = []
        self._sockets = set()
        self._threads = []
        self.connections = 0      # TCP connections accepted
        self._handshakes = 0      # TLS handshakes under way
        self._notes = collections.Counter()
        self._closing = threading.Event()
        accept = threading.Thread(target=self._accept, daemon=True)
        accept.start()
        self._threads.append(accept)

    # -- script -------------------------------------------------------------

    def on(self, path, *behaviours):
        """Scripts the answers to path; returns the behaviour (or the
        behaviours) given, for the test to hold on to."""
        with self._cond:
            self._scripts[path] = collections.deque(behaviours)
        return behaviours[0] if len(behaviours) == 1 else behaviours

    def _behaviour_for(self, path):
        with self._cond:
            script = self._scripts.get(path)
            if not script:
                return default_behaviour
            return script.popleft() if len(script) > 1 else script[0]

    def check_open(self):
        if self._closing.is_set():
            raise ServiceClosing()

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
            matching = lambda: [r for r in self._requests if path is None or r.path == path]
            if not self._cond.wait_for(lambda: len(matching()) >= count, timeout):
                raise AssertionError(
                    f"the fake service got no request #{count} for {path!r} within "
                    f"{timeout} s; it got {[r.path for r in self._requests]}")
            return matching()[count - 1]

    def note(self, label):
        with self._cond:
            self._notes[label] += 1
            self._cond.notify_all()

    def notes(self, label):
        with self._cond:
            return self._notes[label]

    def wait_note(self, label, count, timeout=WAIT):
        """Waits until behaviours have noted `label` `count` times."""
        with self._cond:
            if not self._cond.wait_for(lambda: self._notes[label] >= count, timeout):
                raise AssertionError(f"{label!r} noted {self._notes[label]} times, wanted {count}")

    def wait_handshakes(self, count, timeout=WAIT):
        """Waits until `count` connections came and none is still shaking hands."""
        with self._cond:
            if not self._cond.wait_for(
                    lambda: self.connections >= count and self._handshakes == 0, timeout):
                raise AssertionError(f"{self.connections} connections, wanted {count}")

    # -- server -------------------------------------------------------------

    def _accept(self):
        while not self._closing.is_set():
            try:
                sock, _ = self._server.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            sock.settimeout(POLL)
            with self._cond:
                if self._closing.is_set():
                    sock.close()
                    return
                self.connections += 1
                conn_id = self.connections
                self._sockets.add(sock)
                if self._tls:
                    self._handshakes += 1
                thread = threading.Thread(target=self._serve, args=(sock, conn_id), daemon=True)
                self._threads.append(thread)
                self._cond.notify_all()
            thread.start()

    def _handshake(self, sock):
        """The TLS connection over `sock`, or None when the handshake failed."""
        try:
            sock.settimeout(WAIT)
            secure = self._tls.wrap_socket(sock, server_side=True)
            secure.settimeout(POLL)
            with self._cond:
                self._sockets.add(secure)
            return secure
        except OSError:  # ssl.SSLError included
            return None
        finally:
            with self._cond:
                self._handshakes -= 1
                self._cond.notify_all()

    def _serve(self, raw, conn_id):
        sock = raw
        try:
            if self._tls:
                sock = self._handshake(raw)
                if sock is None:
                    return
            connection = _Connection(sock, self)
            served = False
            while True:
                if served and self._close_idle_after is not None \
                        and connection.idle_for(self._close_idle_after):
                    if self._tls:
                        try:
                            sock.unwrap()  # the close alert; the client does not answer it
                        except OSError:
                            pass
                    sock.close()
                    raw.close()
                    self.note("closed idle")  # once closed, so that a test may go on at once
                    return
                served = True
                request = self._read_request(connection, conn_id)
                with self._cond:
                    # Chosen as the request is recorded: a test that has seen
                    # it arrive can script the next ones without a race.
                    self._requests.append(request)
                    behaviour = self._behaviour_for(request.path)
                    self._cond.notify_all()
                if not behaviour(Exchange(self, connection, request)):
                    return
        except (ClientLeft, ServiceClosing):
            return
        finally:
            with self._cond:
                self._sockets.discard(sock)
                self._sockets.discard(raw)
            for end in (sock, raw):
                try:
                    if end is not None:
                        end.close()
                except OSError:
                    pass
            self.note("connection ended")

    def _read_request(self, connection, conn_id):
        head = connection.read_until(b"\r\n\r\n", HEAD_LIMIT).decode("latin-1").split("\r\n")
        try:
            method, path, _version = head[0].split(" ", 2)
        except ValueError:
            raise ClientLeft() from None
        headers = {}
        for line in head[1:]:
            if line:
                name, _, value = line.partition(":")
                headers[name.strip().lower()] = value.strip()
        if headers.get("expect", "").lower() == "100-continue":
            connection.send(b"HTTP/1.1 100 Continue\r\n\r\n")
        if "chunked" in headers.get("transfer-encoding", "").lower():
            body = connection.read_chunked()
        else:
            body = connection.read_exact(int(headers.get("content-length", "0")))
        return Request(method, path, headers, body, conn_id, time.monotonic())

    def close(self):
        self._closing.set()
        with self._cond:
            for sock in list(self._sockets):
                try:
                    sock.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
            threads = list(self._threads)
        for thread in threads:
            thread.join(WAIT)
        self._server.close()
