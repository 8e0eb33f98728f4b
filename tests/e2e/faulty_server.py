"""A loopback HTTP/1.1 service that misbehaves at the byte level, over plain
TCP or TLS.

Each path is answered by a behaviour: a function given an `Exchange` (the
request and the raw connection) that writes whatever it likes, stalls,
drips, resets the connection or sends without end, and returns whether the
connection may serve another request. The factories below build the
behaviours the fault tests use. `CertificateAuthority` makes a throwaway
certificate authority and a server certificate with the openssl command.

Every wait here watches for the client hanging up and for the service
closing, so that no behaviour outlives its test.
"""

import collections
import functools
import json
import os
import socket
import ssl
import struct
import subprocess
import threading
import time
import zlib

from harness import WAIT, Request

POLL = 0.05  # how often a waiting behaviour looks at the client and the service


class ServiceClosing(Exception):
    pass


class ClientLeft(Exception):
    pass


class Exchange:
    """One request and the connection it came on."""

    def __init__(self, conn, request, service, reader):
        self.conn = conn
        self.request = request
        self._service = service
        self._reader = reader

    def send(self, data):
        """Writes all of `data`, waiting while the client does not read."""
        view = memoryview(bytes(data))
        while view:
            self._service.check_open()
            try:
                sent = self.conn.send(view)
            except (socket.timeout, ssl.SSLWantWriteError):
                continue
            except OSError as error:
                raise ClientLeft() from error
            view = view[sent:]

    def reset(self):
        """Ends the connection with a TCP reset instead of an orderly close."""
        self.conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.conn.close()

    def pause(self, seconds):
        """Waits `seconds`; raises ClientLeft as soon as the client hangs up."""
        deadline = time.monotonic() + seconds
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return
            self._service.check_open()
            if self._reader.peer_closed(min(left, POLL)):
                raise ClientLeft()

    def note(self, label):
        """Counts `label` for the test to wait on (see RawService.wait_note)."""
        self._service.note(label)

    def wait_until_client_leaves(self):
        while True:
            self.pause(3600)

    def reply(self, status=200, body=b"", headers=(), reason="Status"):
        """A complete reply with Content-Length; the connection stays usable."""
        body = as_bytes(body)
        head = [f"HTTP/1.1 {status} {reason}", f"Content-Length: {len(body)}"]
        head += [f"{name}: {value}" for name, value in headers]
        self.send(("\r\n".join(head) + "\r\n\r\n").encode("latin-1") + body)
        return True


def as_bytes(body):
    if isinstance(body, bytes):
        return body
    if isinstance(body, str):
        return body.encode("utf-8")
    return json.dumps(body).encode("utf-8")


class _Reader:
    """Buffered reads from a client connection, plain or TLS."""

    def __init__(self, conn, service):
        self.conn = conn
        self.service = service
        self.buffer = b""

    def _fill(self, wait=None):
        """Reads what arrives within `wait` (forever: None). False on timeout."""
        deadline = None if wait is None else time.monotonic() + wait
        while True:
            self.service.check_open()
            try:
                data = self.conn.recv(1 << 16)
            except (socket.timeout, ssl.SSLWantReadError):
                if deadline is not None and time.monotonic() >= deadline:
                    return False
                continue
            except OSError as error:
                raise ClientLeft() from error
            if not data:
                raise ClientLeft()
            self.buffer += data
            return True

    def read_until(self, marker, limit=1 << 20):
        while marker not in self.buffer:
            if len(self.buffer) > limit:
                raise ClientLeft()
            self._fill()
        data, _, self.buffer = self.buffer.partition(marker)
        return data

    def read_exact(self, size):
        while len(self.buffer) < size:
            self._fill()
        data, self.buffer = self.buffer[:size], self.buffer[size:]
        return data

    def peer_closed(self, wait):
        try:
            self._fill(wait)
        except ClientLeft:
            return True
        return False


class RawService:
    """HTTP/1.1 server on 127.0.0.1 whose paths are answered by behaviours.

    tls: an ssl.SSLContext for the server side, or None for plain HTTP.
    Without a behaviour, "/api/engine/me" answers a balance of "100" and
    every other path 404.
    """

    def __init__(self, tls=None):
        self._tls = tls
        self._server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._server.bind(("127.0.0.1", 0))
        self._server.listen(64)
        self._server.settimeout(POLL)
        self.port = self._server.getsockname()[1]
        self.url = f"{'https' if tls else 'http'}://127.0.0.1:{self.port}"
        self._cond = threading.Condition()
        self._behaviours = {}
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

    def on(self, path, behaviour):
        with self._cond:
            self._behaviours[path] = behaviour

    def check_open(self):
        if self._closing.is_set():
            raise ServiceClosing()

    # -- observation --------------------------------------------------------

    def requests(self, path=None):
        with self._cond:
            return [r for r in self._requests if path is None or r.path == path]

    def wait_request(self, path=None, count=1, timeout=WAIT):
        with self._cond:
            matching = lambda: [r for r in self._requests if path is None or r.path == path]
            if not self._cond.wait_for(lambda: len(matching()) >= count, timeout):
                raise AssertionError(f"no request #{count} for {path!r} within {timeout} s; "
                                     f"got {[r.path for r in self._requests]}")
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
                conn, _ = self._server.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            conn.settimeout(POLL)
            with self._cond:
                self.connections += 1
                conn_id = self.connections
                self._sockets.add(conn)
                if self._tls:
                    self._handshakes += 1
                thread = threading.Thread(target=self._serve, args=(conn, conn_id), daemon=True)
                self._threads.append(thread)
                self._cond.notify_all()
            thread.start()

    def _handshake(self, conn):
        """The TLS connection over `conn`, or None when the handshake failed."""
        try:
            conn.settimeout(WAIT)
            secure = self._tls.wrap_socket(conn, server_side=True)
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
        conn = raw
        try:
            if self._tls:
                conn = self._handshake(raw)
                if conn is None:
                    return
            reader = _Reader(conn, self)
            while True:
                request = self._read_request(reader, conn_id)
                with self._cond:
                    self._requests.append(request)
                    self._cond.notify_all()
                    behaviour = self._behaviours.get(request.path)
                keep = (behaviour or _default)(Exchange(conn, request, self, reader))
                if not keep:
                    return
        except (ClientLeft, ServiceClosing):
            return
        finally:
            with self._cond:
                self._sockets.discard(conn)
                self._sockets.discard(raw)
            for end in (conn, raw):
                try:
                    if end is not None:
                        end.close()
                except OSError:
                    pass

    def _read_request(self, reader, conn_id):
        head = reader.read_until(b"\r\n\r\n")
        lines = head.decode("latin-1").split("\r\n")
        method, path, _version = lines[0].split(" ", 2)
        headers = {}
        for line in lines[1:]:
            name, _, value = line.partition(":")
            headers[name.strip().lower()] = value.strip()
        body = reader.read_exact(int(headers.get("content-length", "0")))
        return Request(method, path, headers, body, conn_id, time.monotonic())

    def close(self):
        self._closing.set()
        with self._cond:
            for conn in list(self._sockets):
                try:
                    conn.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
            threads = list(self._threads)
        for thread in threads:
            thread.join(WAIT)
        self._server.close()


def _default(exchange):
    if exchange.request.path == "/api/engine/me":
        return exchange.reply(body={"balances": {"total": "100"}})
    return exchange.reply(404, b"not found")


# --------------------------------------------------------------------------
# Behaviours
# --------------------------------------------------------------------------

def answer(body, status=200, headers=()):
    """A well-behaved complete reply."""
    return lambda ex: ex.reply(status, body, headers)


def in_turn(*behaviours):
    """The next requests get these behaviours in order; the last one stays."""
    queue = collections.deque(behaviours)
    lock = threading.Lock()

    def behaviour(ex):
        with lock:
            current = queue.popleft() if len(queue) > 1 else queue[0]
        return current(ex)
    return behaviour


def stall(ex):
    """Reads the request and never answers."""
    ex.wait_until_client_leaves()


def head_bytes(status=200, headers=(), length=None, chunked=False):
    head = [f"HTTP/1.1 {status} Status"]
    if length is not None:
        head.append(f"Content-Length: {length}")
    if chunked:
        head.append("Transfer-Encoding: chunked")
    head += [f"{name}: {value}" for name, value in headers]
    return ("\r\n".join(head) + "\r\n\r\n").encode("latin-1")


def chunk(data):
    return b"%x\r\n" % len(data) + data + b"\r\n"


def drip(data, every=1.0):
    """Sends `data` one byte every `every` seconds, then keeps the line open."""
    def behaviour(ex):
        for byte in data:
            ex.send(bytes([byte]))
            ex.pause(every)
        ex.wait_until_client_leaves()
    return behaviour


def reset_after(data):
    """Sends `data` (possibly nothing), then resets the connection."""
    def behaviour(ex):
        if data:
            ex.send(data)
        ex.reset()
        raise ClientLeft()
    return behaviour


def endless(head, piece, total=None):
    """Sends `head`, then `piece` again and again: `total` bytes of it in all,
    then closes the connection, or until the client leaves when `total` is
    None."""
    def behaviour(ex):
        ex.send(head)
        sent = 0
        while total is None or sent < total:
            part = piece if total is None else piece[: total - sent]
            ex.send(part)
            sent += len(part)
        return False
    return behaviour


def redirect(location, status=307):
    return lambda ex: ex.reply(status, b"", [("Location", location)])


def gzip_bomb(expanded):
    """A 200 reply whose gzip body expands to `expanded` zero bytes."""
    return lambda ex: ex.reply(200, _gzipped_zeros(expanded), [("Content-Encoding", "gzip")])


@functools.lru_cache
def _gzipped_zeros(count):
    compressor = zlib.compressobj(9, zlib.DEFLATED, 31)  # 31: gzip framing
    block = b"\0" * (1 << 20)
    parts = [compressor.compress(block) for _ in range(count // len(block))]
    return b"".join(parts) + compressor.flush()


# --------------------------------------------------------------------------
# TLS
# --------------------------------------------------------------------------

class CertificateAuthority:
    """A certificate authority made for one test run, in `folder`, with a
    server certificate for the given names (DNS names and IP addresses)."""

    def __init__(self, folder, names=("IP:127.0.0.1", "DNS:localhost")):
        os.makedirs(folder, exist_ok=True)
        self.folder = folder
        self.ca_cert = os.path.join(folder, "ca.pem")
        self.ca_dir = os.path.join(folder, "ca-dir")
        ca_key = os.path.join(folder, "ca.key")
        self._openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                      "-nodes", "-keyout", ca_key, "-out", self.ca_cert, "-days", "2",
                      "-subj", "/CN=Quorvik test authority",
                      "-addext", "basicConstraints=critical,CA:TRUE",
                      "-addext", "keyUsage=critical,keyCertSign,cRLSign")
        os.makedirs(self.ca_dir)
        with open(self.ca_cert, "rb") as src, \
                open(os.path.join(self.ca_dir, "ca.pem"), "wb") as dst:
            dst.write(src.read())
        self._openssl("rehash", self.ca_dir)
        self._ca_key = ca_key
        self.server = self.issue("server", names)

    def issue(self, name, names):
        """Signs a server certificate for `names`; returns (cert, key) paths."""
        key = os.path.join(self.folder, f"{name}.key")
        csr = os.path.join(self.folder, f"{name}.csr")
        cert = os.path.join(self.folder, f"{name}.pem")
        extensions = os.path.join(self.folder, f"{name}.ext")
        with open(extensions, "w") as f:
            f.write(f"subjectAltName={','.join(names)}\n"
                    "extendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n")
        self._openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                      "-keyout", key, "-out", csr, "-subj", f"/CN={name}")
        self._openssl("x509", "-req", "-in", csr, "-CA", self.ca_cert, "-CAkey", self._ca_key,
                      "-CAcreateserial", "-out", cert, "-days", "2", "-extfile", extensions)
        return cert, key

    def server_context(self, certificate=None):
        cert, key = certificate or self.server
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        return context

    @staticmethod
    def _openssl(*args):
        subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE)
