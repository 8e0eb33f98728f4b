#!/usr/bin/env python3
"""A local analysis service for trying Quorvik UCI without an account.

It answers the engine's three endpoints (balance, fixed-budget analysis and
streamed analysis) with a real UCI engine run as a child process, keeps a
play-money balance that every analysis is charged against, and accepts one
Bearer key. Meant for one machine: it binds the loopback address by default
and speaks plain HTTP.

    python3 tools/local_service.py --port 8080 --key demo

The first line on standard output is "listening on HOST:PORT"; a generated key
follows on a line "key KEY". Standard error gets one line per request.
"""

import argparse
import contextlib
import hmac
import http.server
import json
import os
import queue
import secrets
import select
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time
import urllib.parse
from decimal import Decimal, InvalidOperation

MAX_BODY_BYTES = 64 * 1024
MAX_MULTIPV = 5
ENGINE_START_SECONDS = 10.0
# Beyond its move time an engine gets this long to answer before it is ended.
ANALYSIS_GRACE_SECONDS = 10.0
STOP_GRACE_SECONDS = 5.0
SHUTDOWN_GRACE_SECONDS = 2.0
CLIENT_POLL_SECONDS = 0.1
ENGINE_GONE = "the engine has stopped"
ENGINE_SLOW = "the engine did not answer in time"

# --- FEN check -------------------------------------------------------------
# The engine trusts the FEN it is given (a board without kings crashes it, a
# castling right without its rook can make it run off the board), so every
# FEN is checked here first and handed on rebuilt from the checked fields.

KNIGHT_STEPS = [(1, 2), (2, 1), (2, -1), (1, -2), (-1, -2), (-2, -1), (-2, 1), (-1, 2)]
KING_STEPS = [(df, dr) for df in (-1, 0, 1) for dr in (-1, 0, 1) if df or dr]
ROOK_RAYS = [(1, 0), (-1, 0), (0, 1), (0, -1)]
BISHOP_RAYS = [(1, 1), (1, -1), (-1, 1), (-1, -1)]
# Castling right -> (king, its square, rook, its square), squares as (file, rank).
CASTLING_HOMES = {
    "K": ("K", (4, 0), "R", (7, 0)),
    "Q": ("K", (4, 0), "R", (0, 0)),
    "k": ("k", (4, 7), "r", (7, 7)),
    "q": ("k", (4, 7), "r", (0, 7)),
}


def read_board(placement):
    """Returns ({(file, rank): piece letter}, error)."""
    rows = placement.split("/")
    if len(rows) != 8:
        return None, "the board must have eight ranks"
    board = {}
    for index, row in enumerate(rows):
        rank, file = 7 - index, 0
        for ch in row:
            if ch in "12345678":
                file += int(ch)
            elif ch in "pnbrqkPNBRQK":
                if file > 7:
                    return None, "a rank covers more than eight squares"
                board[(file, rank)] = ch
                file += 1
            else:
                return None, f"unexpected character {ch!r} on the board"
        if file != 8:
            return None, "each rank must cover eight squares"
    return board, None


def is_attacked(board, square, by_white):
    """Whether a piece of the given side attacks the square."""
    def attacker(piece, letters):
        return piece is not None and piece.isupper() == by_white and piece.lower() in letters

    f, r = square
    pawn_rank = r - 1 if by_white else r + 1
    if any(attacker(board.get((f + df, pawn_rank)), "p") for df in (-1, 1)):
        return True
    if any(attacker(board.get((f + df, r + dr)), "n") for df, dr in KNIGHT_STEPS):
        return True
    if any(attacker(board.get((f + df, r + dr)), "k") for df, dr in KING_STEPS):
        return True
    for rays, sliders in ((ROOK_RAYS, "rq"), (BISHOP_RAYS, "bq")):
        for df, dr in rays:
            x, y = f + df, r + dr
            while 0 <= x < 8 and 0 <= y < 8 and (x, y) not in board:
                x, y = x + df, y + dr
            if attacker(board.get((x, y)), sliders):
                return True
    return False


def check_board(board):
    pieces = list(board.values())
    if pieces.count("K") != 1 or pieces.count("k") != 1:
        return "each side must have exactly one king"
    for side in (str.isupper, str.islower):
        own = [p for p in pieces if side(p)]
        if len(own) > 16 or sum(p in "pP" for p in own) > 8:
            return "a side has more than sixteen pieces or eight pawns"
    if any(piece in "pP" and rank in (0, 7) for (_, rank), piece in board.items()):
        return "pawns cannot stand on the first or last rank"
    return None


def check_fen(text):
    """Returns (the FEN rebuilt from its checked fields, error)."""
    fields = text.split()
    if len(fields) != 6:
        return None, "fen must have six fields"
    placement, side, castling, en_passant, halfmove, fullmove = fields
    board, error = read_board(placement)
    if error is None:
        error = check_board(board)
    if error is not None:
        return None, error
    if side not in ("w", "b"):
        return None, "the side to move must be w or b"
    if castling != "-":
        if len(set(castling)) != len(castling) or any(c not in CASTLING_HOMES for c in castling):
            return None, "castling rights must be - or letters of KQkq"
        for right in castling:
            king, king_square, rook, rook_square = CASTLING_HOMES[right]
            if board.get(king_square) != king or board.get(rook_square) != rook:
                return None, f"castling right {right} needs its king and rook at home"
    ep_rank = "6" if side == "w" else "3"
    if en_passant != "-" and not (len(en_passant) == 2 and en_passant[0] in "abcdefgh"
                                  and en_passant[1] == ep_rank):
        return None, f"the en passant square must be - or on rank {ep_rank}"
    for clock in (halfmove, fullmove):
        if not (clock.isascii() and clock.isdigit() and len(clock) <= 6):
            return None, "the move counters must be small non-negative integers"
    waiting_king = "k" if side == "w" else "K"
    king_square = next(sq for sq, piece in board.items() if piece == waiting_king)
    if is_attacked(board, king_square, by_white=(side == "w")):
        return None, "the side not to move is in check"
    return " ".join(fields), None


# --- Engine output -----------------------------------------------------------

def parse_info(text):
    """Turns an engine info line with a pv and a multipv into an analysis line, else None."""
    tokens = text.split()
    if not tokens or tokens[0] != "info":
        return None
    found, i = {}, 1
    while i < len(tokens):
        key = tokens[i]
        if key == "string":
            return None
        if key == "pv":
            found["pv"] = tokens[i + 1:]
            break
        if key in ("depth", "multipv", "nodes") and i + 1 < len(tokens):
            found[key] = tokens[i + 1]
            i += 2
        elif key == "score" and i + 2 < len(tokens):
            found["score"] = (tokens[i + 1], tokens[i + 2])
            i += 3
        else:
            i += 1
    if not found.get("pv") or "multipv" not in found or "score" not in found:
        return None
    try:
        return {
            "depth": int(found.get("depth", "0")),
            "multipv": int(found["multipv"]),
            "nodes": int(found.get("nodes", "0")),
            "score": {"type": found["score"][0], "value": int(found["score"][1])},
            "pv": found["pv"],
        }
    except ValueError:
        return None


def parse_bestmove(text):
    """The move of a "bestmove" line; "0000" when the position has none."""
    tokens = text.split()
    move = tokens[1] if len(tokens) > 1 else "(none)"
    return "0000" if move == "(none)" else move


# --- Engine process ----------------------------------------------------------

class UciEngine:
    """One engine child process spoken to over UCI.

    Its output is read on a thread of its own into a queue, so that every wait
    has a deadline and works the same on every platform.
    """

    def __init__(self, process):
        self._process = process
        self._lines = queue.Queue()
        self._close_lock = threading.Lock()
        self._closed = False
        self.name = ""
        threading.Thread(target=self._pump, daemon=True).start()

    @classmethod
    def start(cls, path, multipv):
        """Returns (a ready engine, error)."""
        try:
            process = subprocess.Popen(
                [path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                stderr=subprocess.DEVNULL, text=True, encoding="utf-8", errors="replace",
                bufsize=1, start_new_session=True)  # Ctrl-C in the terminal stays with us
        except OSError as error:
            return None, f"cannot start the engine: {error}"
        engine = cls(process)
        error = engine._handshake(multipv)
        if error is not None:
            engine.close()
            return None, error
        return engine, None

    def _pump(self):
        for line in self._process.stdout:
            self._lines.put(line.rstrip("\r\n"))
        self._lines.put(None)

    def _handshake(self, multipv):
        deadline = time.monotonic() + ENGINE_START_SECONDS
        error = self.send("uci")
        while error is None:
            line, error = self.next_line(deadline)
            if error is None and line.startswith("id name "):
                self.name = line[len("id name "):].strip()
            if error is None and line == "uciok":
                break
        for command in ("setoption name Threads value 1", "setoption name Hash value 16",
                        f"setoption name MultiPV value {multipv}", "isready"):
            error = error or self.send(command)
        while error is None:
            line, error = self.next_line(deadline)
            if line == "readyok":
                return None
        return error

    def send(self, command):
        """Writes one command line; returns an error when the engine is gone."""
        try:
            self._process.stdin.write(command + "\n")
            self._process.stdin.flush()
            return None
        except (OSError, ValueError):
            return ENGINE_GONE

    def next_line(self, deadline):
        """Returns (the next output line, error), waiting until the monotonic deadline.

        The error is ENGINE_SLOW when the deadline passed, ENGINE_GONE when the process ended.
        """
        try:
            line = self._lines.get(timeout=max(0.0, deadline - time.monotonic()))
        except queue.Empty:
            return None, ENGINE_SLOW
        if line is None:
            self._lines.put(None)  # later reads see the end too
            return None, ENGINE_GONE
        return line, None

    def analyse(self, fen, limits, deadline):
        """Runs one search; returns ((bestmove, lines by rank), error)."""
        go = " ".join(f"{name} {value}" for name, value in limits.items())
        error = self.send(f"position fen {fen}") or self.send(f"go {go}")
        latest = {}
        while error is None:
            line, error = self.next_line(deadline)
            if error is not None:
                break
            if line.startswith("bestmove"):
                return (parse_bestmove(line), [latest[k] for k in sorted(latest)]), None
            info = parse_info(line)
            if info is not None:
                latest[info["multipv"]] = info
        return None, error

    def close(self):
        """Ends the process: asks it to quit, then kills it if it lingers."""
        with self._close_lock:
            if self._closed:
                return
            self._closed = True
        self.send("quit")
        try:
            self._process.wait(timeout=1.0)
        except subprocess.TimeoutExpired:
            self._process.kill()
            self._process.wait()
        for pipe in (self._process.stdin, self._process.stdout):
            with contextlib.suppress(OSError, ValueError):
                pipe.close()


class EngineSlots:
    """Limits how many engines run at once and ends them all at shutdown."""

    def __init__(self, path, limit):
        self._path = path
        self._free = threading.BoundedSemaphore(limit)
        self._changed = threading.Condition()
        self._live = set()
        self._closing = False

    @contextlib.contextmanager
    def engine(self, multipv):
        """Yields (engine, error); the engine is ended when the block is left."""
        if not self._free.acquire(blocking=False):
            yield None, "all engines are busy, try again shortly"
            return
        try:
            engine, error = UciEngine.start(self._path, multipv)
            if engine is not None:
                with self._changed:
                    closing = self._closing
                    if not closing:
                        self._live.add(engine)
                if closing:
                    engine.close()
                    engine, error = None, "the service is shutting down"
            try:
                yield engine, error
            finally:
                if engine is not None:
                    engine.close()
                    with self._changed:
                        self._live.discard(engine)
                        self._changed.notify_all()
        finally:
            self._free.release()

    def close_all(self, grace):
        """Waits up to grace seconds for running engines to finish, then ends the rest."""
        with self._changed:
            self._closing = True
            self._changed.wait_for(lambda: not self._live, timeout=grace)
            remaining = list(self._live)
        for engine in remaining:
            engine.close()


# --- Credits -----------------------------------------------------------------

class Ledger:
    """The play-money balance, as Decimal so that charges add up exactly."""

    def __init__(self, balance, charge):
        self._balance = balance
        self._lock = threading.Lock()
        self.charge = charge

    def try_charge(self):
        """Takes one charge; False when the balance does not cover it."""
        with self._lock:
            if self._balance < self.charge:
                return False
            self._balance -= self.charge
            return True

    def refund(self):
        with self._lock:
            self._balance += self.charge

    def total(self):
        with self._lock:
            return money(self._balance)


def money(amount):
    return format(amount, ".2f")


# --- Requests ----------------------------------------------------------------

def read_analysis_request(body, limit_names):
    """Returns ({"fen", "multipv", limits...}, error) from a JSON request body."""
    try:
        data = json.loads(body)
    except (ValueError, RecursionError):
        return None, "the body is not valid JSON"
    if not isinstance(data, dict):
        return None, "the body must be a JSON object"
    fen = data.get("fen")
    if not isinstance(fen, str):
        return None, "fen is required and must be a string"
    fen, error = check_fen(fen)
    if error is not None:
        return None, f"invalid fen: {error}"
    request = {"fen": fen, "multipv": 1}
    multipv = data.get("multipv")
    if multipv is not None:
        if not is_integer(multipv) or not 1 <= multipv <= MAX_MULTIPV:
            return None, f"multipv must be an integer from 1 to {MAX_MULTIPV}"
        request["multipv"] = multipv
    for name in limit_names:
        value = data.get(name)
        if value is None:
            continue
        if not is_integer(value) or value < 1:
            return None, f"{name} must be a positive integer"
        request[name] = value
    return request, None


def is_integer(value):
    return isinstance(value, int) and not isinstance(value, bool)


class ServiceHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "LocalAnalysisService/1"
    timeout = 30  # idle keep-alive connections and clients that stop reading are dropped

    def do_GET(self):
        self._route("GET")

    def do_POST(self):
        self._route("POST")

    def do_PUT(self):
        self._route("PUT")

    def do_DELETE(self):
        self._route("DELETE")

    def do_PATCH(self):
        self._route("PATCH")

    def _route(self, method):
        routes = {
            "/api/engine/me": ("GET", self._balance),
            "/api/engine/analyse": ("POST", self._analyse),
            "/api/engine/stream": ("POST", self._stream),
        }
        body, error_status, error = self._read_body()
        if error is not None:
            self.close_connection = True
            self._send_json(error_status, {"message": error})
            return
        path = urllib.parse.urlsplit(self.path).path
        if path not in routes:
            self._send_json(404, {"message": f"no such endpoint: {path}"})
            return
        allowed, serve = routes[path]
        if method != allowed:
            self._send_json(405, {"message": f"use {allowed} for {path}"}, {"Allow": allowed})
            return
        if not self._authorised():
            self._send_json(401, {"message": "missing or wrong API key"},
                            {"WWW-Authenticate": "Bearer"})
            return
        serve(body)

    def _read_body(self):
        """Returns (body, error status, error); reading it whole keeps keep-alive in step."""
        if "Transfer-Encoding" in self.headers:
            return None, 411, "send the body with a Content-Length"
        length_text = self.headers.get("Content-Length", "0").strip()
        if not (length_text.isascii() and length_text.isdigit()):
            return None, 400, "invalid Content-Length"
        length = int(length_text)
        if length > MAX_BODY_BYTES:
            return None, 413, f"the body may hold at most {MAX_BODY_BYTES} bytes"
        try:
            body = self.rfile.read(length)
        except OSError:
            body = b""
        if len(body) != length:
            return None, 400, "the body ended early"
        return body, None, None

    def _authorised(self):
        scheme, _, token = self.headers.get("Authorization", "").partition(" ")
        expected = self.server.settings.key.encode()
        return scheme.lower() == "bearer" and hmac.compare_digest(token.strip().encode(), expected)

    def _balance(self, _body):
        self._send_json(200, {"balances": {"total": self.server.ledger.total()}})

    def _analyse(self, body):
        settings, ledger = self.server.settings, self.server.ledger
        request, error = read_analysis_request(body, ("depth", "nodes", "movetime"))
        if error is not None:
            self._send_json(400, {"message": error})
            return
        if not ledger.try_charge():
            self._send_no_credit()
            return
        # Every limit is capped; the move-time cap also bounds searches sent without one.
        limits = {
            "depth": min(request.get("depth", settings.max_depth), settings.max_depth),
            "nodes": min(request.get("nodes", settings.max_nodes), settings.max_nodes),
            "movetime": min(request.get("movetime", settings.max_movetime), settings.max_movetime),
        }
        deadline = time.monotonic() + limits["movetime"] / 1000 + ANALYSIS_GRACE_SECONDS
        with self.server.slots.engine(request["multipv"]) as (engine, error):
            if engine is None:
                ledger.refund()
                self._send_json(503, {"message": error})
                return
            result, error = engine.analyse(request["fen"], limits, deadline)
            name = engine.name
        if error is not None:
            ledger.refund()
            self._send_json(500, {"message": error})
            return
        bestmove, lines = result
        self._send_json(200, {
            "engine": name,
            "bestmove": bestmove,
            "depth": lines[0]["depth"] if lines else 0,
            "lines": lines,
            "charged": money(ledger.charge),
            "balances": {"total": ledger.total()},
        })

    def _stream(self, body):
        ledger = self.server.ledger
        request, error = read_analysis_request(body, ())
        if error is not None:
            self._send_json(400, {"message": error})
            return
        if not ledger.try_charge():
            self._send_no_credit()
            return
        with self.server.slots.engine(request["multipv"]) as (engine, error):
            if engine is not None:
                error = engine.send(f"position fen {request['fen']}") or engine.send("go infinite")
            if error is not None:
                ledger.refund()
                self._send_json(503, {"message": error})
                return
            self._chunked = self.request_version != "HTTP/1.0"
            self.send_response(200)
            self.send_header("Content-Type", "text/event-stream")
            self.send_header("Cache-Control", "no-cache")
            if self._chunked:
                self.send_header("Transfer-Encoding", "chunked")
            else:
                self.send_header("Connection", "close")
                self.close_connection = True
            self.end_headers()
            self._relay(engine)

    def _relay(self, engine):
        """Passes the engine's lines on as events until the time cap, then the best move.

        A client that goes away ends the relay at once; leaving the engine's
        block in _stream then ends the engine.
        """
        cap = time.monotonic() + self.server.settings.stream_seconds
        stop_deadline = None
        while True:
            now = time.monotonic()
            if stop_deadline is None and (now >= cap or self.server.stopping.is_set()):
                stop_deadline = now + STOP_GRACE_SECONDS
                engine.send("stop")
            if self._client_gone():
                self.close_connection = True
                return
            line, error = engine.next_line(min(now + CLIENT_POLL_SECONDS, stop_deadline or cap))
            if error == ENGINE_SLOW and (stop_deadline is None or time.monotonic() < stop_deadline):
                continue
            if error is not None:
                self._write_event({"type": "error", "message": error})
                self._end_body()
                return
            if line.startswith("bestmove"):
                if self._write_event({"type": "final", "bestmove": parse_bestmove(line)}):
                    self._end_body()
                return
            info = parse_info(line)
            if info is not None and not self._write_event({"type": "info", "line": info}):
                return

    def _client_gone(self):
        """Whether the client closed its end: its socket reads as ended."""
        try:
            readable, _, _ = select.select([self.connection], [], [], 0)
            return bool(readable) and self.connection.recv(1, socket.MSG_PEEK) == b""
        except (OSError, ValueError):
            return True

    def _write_event(self, event):
        data = "data: " + json.dumps(event, separators=(",", ":")) + "\n\n"
        return self._write_chunk(data.encode())

    def _end_body(self):
        if self._chunked:
            self._write_raw(b"0\r\n\r\n")

    def _write_chunk(self, data):
        return self._write_raw(b"%x\r\n%s\r\n" % (len(data), data) if self._chunked else data)

    def _write_raw(self, data):
        """Sends bytes now; False when the client has gone away."""
        try:
            self.wfile.write(data)
            self.wfile.flush()
            return True
        except OSError:
            self.close_connection = True
            return False

    def _send_no_credit(self):
        self._send_json(402, {"message": f"not enough credits: the balance is "
                                         f"{self.server.ledger.total()}, an analysis costs "
                                         f"{money(self.server.ledger.charge)}"})

    def _send_json(self, status, payload, headers=None):
        data = json.dumps(payload, separators=(",", ":")).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        if self.close_connection:
            self.send_header("Connection", "close")
        self.end_headers()
        self._write_raw(data)

    def send_error(self, code, message=None, explain=None):
        """Errors the HTTP layer finds itself (bad request line, unknown method) also get JSON."""
        self.close_connection = True
        text = message or self.responses.get(code, ("error",))[0]
        if self.command == "HEAD":
            self.send_response(code, text)
            self.send_header("Connection", "close")
            self.end_headers()
            return
        self._send_json(code, {"message": text})


class LocalService(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, settings, ledger, slots):
        self.address_family = socket.AF_INET6 if ":" in settings.host else socket.AF_INET
        super().__init__((settings.host, settings.port), ServiceHandler)
        self.settings = settings
        self.ledger = ledger
        self.slots = slots
        self.stopping = threading.Event()


# --- Start-up ----------------------------------------------------------------

def positive_int(text):
    try:
        value = int(text)
    except ValueError:
        value = 0
    if value < 1:
        raise argparse.ArgumentTypeError(f"expected a positive integer, got {text!r}")
    return value


def amount(text):
    try:
        value = Decimal(text)
    except InvalidOperation:
        value = Decimal(-1)
    if not value.is_finite() or value < 0:
        raise argparse.ArgumentTypeError(f"expected a non-negative amount, got {text!r}")
    return value


def api_key(text):
    if not text or not text.isascii() or not text.isprintable() or " " in text:
        raise argparse.ArgumentTypeError("the key must be printable ASCII without blanks")
    return text


def parse_options(argv):
    parser = argparse.ArgumentParser(
        description="Local analysis service for Quorvik UCI, backed by a UCI engine.")
    parser.add_argument("--host", default="127.0.0.1", help="address to bind (default 127.0.0.1)")
    parser.add_argument("--port", type=int, default=0, help="port to bind; 0 picks a free one (default)")
    parser.add_argument("--key", type=api_key,
                        help="the API key clients must send; generated and printed when absent")
    parser.add_argument("--engine", default=shutil.which("stockfish") or "/usr/games/stockfish",
                        help="UCI engine program (default: stockfish)")
    parser.add_argument("--balance", type=amount, default=Decimal("100.00"),
                        help="starting credit balance (default 100.00)")
    parser.add_argument("--charge", type=amount, default=Decimal("0.50"),
                        help="credits charged per analysis or stream (default 0.50)")
    parser.add_argument("--max-movetime", type=positive_int, default=2000,
                        help="cap on an analysis's move time in ms, also applied when none is sent (default 2000)")
    parser.add_argument("--max-nodes", type=positive_int, default=2000000,
                        help="cap on an analysis's nodes (default 2000000)")
    parser.add_argument("--max-depth", type=positive_int, default=30,
                        help="cap on an analysis's depth (default 30)")
    parser.add_argument("--stream-seconds", type=positive_int, default=30,
                        help="a stream ends with its best move after this many seconds (default 30)")
    parser.add_argument("--max-engines", type=positive_int, default=4,
                        help="engines running at once; more requests get 503 (default 4)")
    return parser.parse_args(argv)


def raise_interrupt(_signum, _frame):
    raise KeyboardInterrupt


def main(argv=None):
    settings = parse_options(argv)
    generated_key = settings.key is None
    if generated_key:
        settings.key = secrets.token_urlsafe(24)
    slots = EngineSlots(settings.engine, settings.max_engines)
    with slots.engine(1) as (engine, error):
        name = engine.name if engine is not None else ""
    if error is not None:
        print(f"{settings.engine}: {error}", file=sys.stderr)
        return 1
    try:
        server = LocalService(settings, Ledger(settings.balance, settings.charge), slots)
    except OSError as error:
        print(f"cannot listen on {settings.host}:{settings.port}: {error}", file=sys.stderr)
        return 1
    host, port = server.server_address[:2]
    print(f"listening on {f'[{host}]' if ':' in host else host}:{port}", flush=True)
    if generated_key:
        print(f"key {settings.key}", flush=True)
    print(f"engine {name}; balance {money(settings.balance)}, {money(settings.charge)} per analysis",
          file=sys.stderr, flush=True)
    signal.signal(signal.SIGTERM, raise_interrupt)
    try:
        server.serve_forever(poll_interval=0.2)
    except KeyboardInterrupt:
        pass
    finally:
        signal.signal(signal.SIGINT, signal.SIG_IGN)
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
        server.stopping.set()
        slots.close_all(SHUTDOWN_GRACE_SECONDS)
        server.server_close()
        print("stopped", file=sys.stderr, flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
