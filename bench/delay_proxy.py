#!/usr/bin/env python3
"""A slow network on loopback, in user space: a TCP proxy that delays every
piece of data, and every end of a connection, by a one-way delay in each
direction, in front of a service on 127.0.0.1. With --tls it also ends TLS
(TLS 1.3, a local certificate) behind the delay, so that the handshake's
round trips are delayed as on a real network, and talks plain HTTP to the
service.

A connection's handshake is not seen in user space (the kernel answers it on
loopback at once), so the proxy stands in for it: nothing a client sends on
a new connection reaches the service before one round trip and one one-way
delay after the connection was accepted, when it would have on a real
network.

Usage: delay_proxy.py TARGET_PORT DELAY_MS [--tls CERT KEY]
Prints the port it listens on, then serves until its standard input ends.
"""

import collections
import select
import socket
import ssl
import sys
import threading
import time


def nodelay(sock):
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)


class DelayedPipe:
    """One direction of a connection: what is read from `source` is written
    to `sink` `delay` seconds later, its end too; nothing goes before
    `not_before`. `done` runs once this direction is over."""

    def __init__(self, source, sink, delay, not_before, done):
        self.source, self.sink, self.delay, self.not_before = source, sink, delay, not_before
        self.done = done
        self.queue = collections.deque()
        self.cond = threading.Condition()
        threading.Thread(target=self.read, daemon=True).start()
        threading.Thread(target=self.write, daemon=True).start()

    def read(self):
        while True:
            try:
                data = self.source.recv(1 << 16)
            except OSError:
                data = b""
            with self.cond:
                self.queue.append((max(time.monotonic() + self.delay, self.not_before), data))
                self.cond.notify()
            if not data:
                return

    def write(self):
        try:
            while True:
                with self.cond:
                    while not self.queue:
                        self.cond.wait()
                    due, data = self.queue.popleft()
                left = due - time.monotonic()
                if left > 0:
                    time.sleep(left)
                if not data:
                    self.sink.shutdown(socket.SHUT_WR)
                    return
                self.sink.sendall(data)
        except OSError:
            # The other side is gone; this side learns it from its end.
            try:
                self.source.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
        finally:
            self.done()


def serve_delayed(client, target_port, delay):
    accepted = time.monotonic()
    try:
        upstream = socket.create_connection(("127.0.0.1", target_port))
    except OSError:
        client.close()
        return
    nodelay(upstream)
    over = []
    lock = threading.Lock()

    def done():
        with lock:
            over.append(True)
            if len(over) == 2:
                client.close()
                upstream.close()

    # A client's first bytes would have waited for the handshake's round trip.
    DelayedPipe(client, upstream, delay, accepted + 3 * delay, done)
    DelayedPipe(upstream, client, delay, 0.0, done)


def serve_tls(client, context, target_port):
    """Ends TLS for one connection and relays its plain bytes both ways, on
    one thread: an SSL object is not to be read and written at once."""
    try:
        secure = context.wrap_socket(client, server_side=True)
        upstream = socket.create_connection(("127.0.0.1", target_port))
    except OSError:
        client.close()
        return
    nodelay(upstream)
    try:
        while True:
            ready = [secure] if secure.pending() else select.select([secure, upstream], [], [])[0]
            if secure in ready:
                try:
                    data = secure.recv(1 << 16)
                except ssl.SSLWantReadError:
                    continue
                if not data:
                    return
                upstream.sendall(data)
            if upstream in ready:
                data = upstream.recv(1 << 16)
                if not data:
                    # The service closed the connection: a close alert, then the end.
                    secure.setblocking(False)
                    try:
                        secure.unwrap()
                    except (ssl.SSLError, OSError):
                        pass
                    return
                secure.sendall(data)
    except OSError:
        return
    finally:
        for sock in (secure, upstream):
            sock.close()


def listen(handler):
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.bind(("127.0.0.1", 0))
    server.listen(64)

    def accept():
        while True:
            client, _ = server.accept()
            nodelay(client)
            threading.Thread(target=handler, args=(client,), daemon=True).start()

    threading.Thread(target=accept, daemon=True).start()
    return server.getsockname()[1]


def main():
    service_port, delay = int(sys.argv[1]), float(sys.argv[2]) / 1000
    delayed_to = service_port
    if "--tls" in sys.argv:
        at = sys.argv.index("--tls")
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.minimum_version = ssl.TLSVersion.TLSv1_3
        context.load_cert_chain(sys.argv[at + 1], sys.argv[at + 2])
        delayed_to = listen(lambda client: serve_tls(client, context, service_port))
    port = listen(lambda client: serve_delayed(client, delayed_to, delay))
    print(port, flush=True)
    sys.stdin.read()


if __name__ == "__main__":
    main()
