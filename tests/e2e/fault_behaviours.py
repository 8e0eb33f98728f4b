"""Behaviours of the fake service that misbehave at the byte level: replies
that stall, drip, reset the connection, run on without end or expand far
beyond their size. Each factory returns a behaviour for FakeService.on()."""

import functools
import zlib

from fake_service import ClientLeft, http_head


def answer(body, status=200, headers=()):
    """A well-behaved complete reply."""
    return lambda ex: ex.reply(status, body, headers)


def stall(ex):
    """Reads the request and never answers."""
    ex.wait_until_client_leaves()


def head_bytes(status=200, headers=(), length=None, chunked=False):
    """A reply head with the given framing headers first."""
    framing = [("Content-Length", length)] if length is not None else []
    if chunked:
        framing.append(("Transfer-Encoding", "chunked"))
    return http_head(status, [*framing, *headers])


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
