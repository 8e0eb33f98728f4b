#!/usr/bin/env python3
"""Measures the program's latency, throughput and memory against their limits.

Every figure is a distribution over many trials, and each limit that is
relative to a baseline (a trivial echo program, a plain HTTP client, a
curl | grep pipeline, Stockfish) is measured in the same run, trial by trial
beside the program, because the machines are shared and noisy. The result is
a table on standard output and the figures as JSON; a missed limit is
reported, never an exit status.

Usage: run.py BUILD_DIR OUTPUT_JSON [--quick] [--only STEP,...] [--program PATH]
Steps: stop, relay, start, position, stream, idle, memory, connections, log,
takeover, clock, cache, slow, micro.

For profiling, QUORVIK_BENCH_LAUNCHER names a command put before the program
where it runs against a service (perf record ..., valgrind ...); the
figures are then those of the launcher and not to be recorded.
--program runs another build of the program where it runs against a
service (an earlier build, for a before-and-after; or, with
QUORVIK_BENCH_LAUNCHER=wine, the Windows program), the services and
helpers still coming from BUILD_DIR.
"""

import json
import os
import platform
import select
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import harness  # noqa: E402  (the end-to-end tests' fake service)

KEY = "bench-key"
WAIT = 10.0
PROGRAM = None  # the program's path, when not BUILD_DIR's own (--program)
STREAM_ENDED = harness.STREAM_ENDED.encode()
STOCKFISH = "/usr/games/stockfish"


# --------------------------------------------------------------------------
# Statistics
# --------------------------------------------------------------------------

def quantile(values, q):
    """Nearest-rank quantile."""
    ordered = sorted(values)
    rank = max(1, -(-int(q * 1000) * len(ordered) // 1000))
    return ordered[min(rank, len(ordered)) - 1]


def summary(values):
    return {"n": len(values), "mean": sum(values) / len(values), "p50": quantile(values, 0.50), "p90": quantile(values, 0.90),
            "p99": quantile(values, 0.99), "max": max(values)}


def ms(ns_values):
    return [v / 1e6 for v in ns_values]


# --------------------------------------------------------------------------
# Child processes, read in the calling thread so that no other thread of
# this driver adds latency to what is timed
# --------------------------------------------------------------------------

def spawn(argv, stdin=None, stdout=None, env=None):
    """posix_spawn with the given descriptors as standard input and output;
    standard error goes to /dev/null."""
    actions = []
    if stdin is not None:
        actions.append((os.POSIX_SPAWN_DUP2, stdin, 0))
    if stdout is not None:
        actions.append((os.POSIX_SPAWN_DUP2, stdout, 1))
    actions.append((os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0))
    path = argv[0] if os.sep in argv[0] else shutil.which(argv[0])
    return os.posix_spawn(path, argv, env if env is not None else os.environ,
                          file_actions=actions)


def cpu_clock(pid):
    """The CPU time (ns) of all threads of a live process, dead ones included."""
    return time.clock_gettime_ns(((~pid) << 3) | 2)


class Child:
    """A process with a pipe on each side."""

    def __init__(self, argv, env=None):
        in_r, self.stdin = os.pipe()
        self.stdout, out_w = os.pipe()
        self.started = time.monotonic_ns()
        self.pid = spawn(argv, in_r, out_w, env)
        os.close(in_r)
        os.close(out_w)
        self.buffer = b""
        self.eof = False

    def send(self, text):
        data = text.encode() if isinstance(text, str) else text
        while data:
            data = data[os.write(self.stdin, data):]

    def read_line(self, match, timeout=WAIT):
        """Reads lines until one starts with `match` (bytes); returns it and
        the time it was read."""
        deadline = time.monotonic() + timeout
        at = 0
        while True:
            end = self.buffer.find(b"\n", at)
            if end < 0:
                self.buffer = self.buffer[at:]
                at = 0
                self._fill(deadline, match)
                continue
            line, at = self.buffer[at:end], end + 1
            if line.startswith(match):
                self.buffer = self.buffer[at:]
                return line, time.monotonic_ns()

    def read_counting(self, counted, last, timeout=60.0):
        """Reads until a line starting with `last`, counting the lines that
        start with `counted`. Returns (count, time the first counted line was
        read, time the last line was read)."""
        deadline = time.monotonic() + timeout
        count, first = 0, None
        pending = self.buffer
        self.buffer = b""
        while True:
            cut = pending.rfind(b"\n") + 1
            whole, pending = pending[:cut], pending[cut:]
            now = time.monotonic_ns()
            count += whole.count(b"\n" + counted) + whole.startswith(counted)
            if count and first is None:
                first = now
            if whole.startswith(last) or b"\n" + last in whole:
                return count, first, now
            self._fill(deadline, last)
            pending += self.buffer
            self.buffer = b""

    def _fill(self, deadline, waited_for):
        left = deadline - time.monotonic()
        if self.eof or left <= 0 or not select.select([self.stdout], [], [], left)[0]:
            raise RuntimeError(f"no line starting with {waited_for!r} within {WAIT} s")
        chunk = os.read(self.stdout, 1 << 20)
        if not chunk:
            self.eof = True
        self.buffer += chunk

    def drain(self):
        """Drops whatever output is waiting."""
        while select.select([self.stdout], [], [], 0)[0]:
            if not os.read(self.stdout, 1 << 20):
                self.eof = True
                return
        self.buffer = b""

    def status_field(self, name):
        """A field of /proc/PID/status in kB."""
        with open(f"/proc/{self.pid}/status") as f:
            for entry in f:
                if entry.startswith(name + ":"):
                    return int(entry.split()[1])
        raise RuntimeError(f"{name} not in /proc/{self.pid}/status")

    def close(self):
        """Ends the input, which ends the program; kills what still runs
        after a few seconds."""
        os.close(self.stdin)
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            if os.waitpid(self.pid, os.WNOHANG)[0]:
                break
            if select.select([self.stdout], [], [], 0.01)[0] and not os.read(self.stdout, 1 << 20):
                time.sleep(0.001)
        else:
            os.kill(self.pid, 9)
            os.waitpid(self.pid, 0)
        os.close(self.stdout)


class Service:
    """The fast fake service (bench_service), its log read on demand."""

    def __init__(self, build, *options):
        self.child = Child([os.path.join(build, "bench", "bench_service"), "--log", *options])
        port, _ = self.child.read_line(b"")
        self.url = f"http://127.0.0.1:{int(port)}"

    def wait_request(self, path, timeout=WAIT):
        """The arrival time (ns) of the next request to path."""
        return self._wait_log(b"req ", path, timeout)

    def wait_sent(self, path, timeout=WAIT):
        """The time (ns) the next failing reply to path was written."""
        return self._wait_log(b"sent ", path, timeout)

    def _wait_log(self, kind, path, timeout):
        while True:
            line, _ = self.child.read_line(kind, timeout)
            _, _, got, at = line.decode().split()
            if got == path:
                return int(at)

    def close(self):
        self.child.close()


class Program:
    """The program under test, with a small environment of its own."""

    def __init__(self, build, home, service_url=None, key=None, log_file=None, fallback=None, cache=None,
                 env=None):
        env = {"PATH": "/usr/bin:/bin", "HOME": home, **(env or {})}
        # A launcher such as Wine finds its own settings in the environment.
        env.update({name: value for name, value in os.environ.items() if name.startswith("WINE")})
        if cache:
            env["QUORVIK_ANALYSIS_CACHE"] = cache
        if service_url:
            env["QUORVIK_BASE_URL"] = service_url
        if key:
            env["QUORVIK_API_KEY"] = key
        if log_file:
            env["QUORVIK_LOG_FILE"] = log_file
        if fallback:
            env["QUORVIK_FALLBACK_ENGINE"] = fallback
        launcher = os.environ.get("QUORVIK_BENCH_LAUNCHER", "").split()
        self.child = Child(launcher + [PROGRAM or os.path.join(build, "quorvik-uci")], env=env)
        self.sync()

    def sync(self):
        self.child.send("isready\n")
        self.child.read_line(b"readyok")

    def search(self, command):
        """Writes the command; returns (written, bestmove read) times."""
        written = time.monotonic_ns()
        self.child.send(command + "\n")
        _, done = self.child.read_line(b"bestmove")
        return written, done

    def analyse_to_the_end(self):
        """go infinite on a stream that ends by itself: the search then waits
        for stop, which is sent once the line that says so is read."""
        self.child.send("go infinite\n")
        self.child.read_line(STREAM_ENDED)
        self.search("stop")

    def close(self):
        self.child.close()


# --------------------------------------------------------------------------
# Figures
# --------------------------------------------------------------------------

class Report:
    def __init__(self):
        self.figures = []

    def add(self, name, unit, values, limit_text, limit, met_when, baseline=None, note=""):
        """met_when: a statistic and a comparison ("p50<=", "p99<=",
        "mean<=", "max<=", "p50>=") held against `limit`, in `unit`."""
        stats = summary(values)
        which, op = met_when[:-2], met_when[-2:]
        value = stats[which]
        met = value <= limit if op == "<=" else value >= limit
        self.figures.append({"figure": name, "unit": unit, **stats, "limit": limit_text,
                             "limit_value": limit, "checked": which, "met": met,
                             "baseline": baseline, "note": note})

    def print_table(self):
        head = f"{'figure':<52} {'unit':<9} {'p50':>9} {'p90':>9} {'p99':>9} {'max':>9}  {'limit':<34} result"
        print(head)
        print("-" * len(head))
        for f in self.figures:
            cells = " ".join(f"{f[k]:>9.4g}" for k in ("p50", "p90", "p99", "max"))
            print(f"{f['figure']:<52} {f['unit']:<9} {cells}  {f['limit']:<34} "
                  f"{'met' if f['met'] else 'MISSED'}")
            if f["note"]:
                print(f"  note: {f['note']}")
            if f["baseline"]:
                b = f["baseline"]
                cells = " ".join(f"{b[k]:>9.4g}" for k in ("p50", "p90", "p99", "max"))
                print(f"{'  baseline: ' + b['name']:<52} {b['unit']:<9} {cells}")


def baseline(name, unit, values):
    return {"name": name, "unit": unit, **summary(values)}


def echo_round_trip(echo):
    start = time.monotonic_ns()
    echo.send(b"ping\n")
    _, done = echo.read_line(b"ping")
    return done - start


def measure_stop(build, home, report, trials):
    """stop -> bestmove with the request pending, then with the stream open;
    the echo round trip is sampled right before each trial."""
    service = Service(build, "--hold-analyse", "--events", "1", "--hold-stream")
    program = Program(build, home, service.url, KEY)
    echo = Child([os.path.join(build, "bench", "bench_echo")])
    try:
        echo_rtt, pending, streaming = [], [], []
        for _ in range(trials):
            times = stop_trial(program, service, lambda: echo_rtt.append(echo_round_trip(echo)))
            pending.append(times[0])
            streaming.append(times[1])
    finally:
        echo.close()
        program.close()
        service.close()
    rtt = baseline("echo program, pipe round trip", "ms", ms(echo_rtt))
    limit = 3 * rtt["p50"]
    for name, values in (("stop -> bestmove, request pending", pending),
                         ("stop -> bestmove, stream open", streaming)):
        report.add(name + " (p50)", "ms", ms(values), f"p50 <= 3x echo p50 = {limit:.3f} ms",
                   limit, "p50<=", rtt)
        report.add(name + " (p99)", "ms", ms(values), "p99 <= 5 ms", 5.0, "p99<=")


def stop_trial(program, service, before_stop=lambda: None):
    """stop -> bestmove (ns) with the analysis request pending at the service
    (which never answers it), then with the stream open once its first line
    is out; before_stop runs right before each stop."""
    times = []
    for command, under_way in (("go nodes 1000", lambda: service.wait_request("/api/engine/analyse")),
                               ("go infinite", lambda: program.child.read_line(b"info depth"))):
        program.child.send(command + "\n")
        under_way()
        before_stop()
        written, done = program.search("stop")
        times.append(done - written)
    return times


def measure_relay(build, home, report, blocks, per_block):
    """go -> bestmove of a fixed-budget search against the keep-alive round
    trip of a plain libcurl client to the same service (the reply carries the
    balance, so the search makes no other request), and the time each takes
    to get its analysis request to the service; in blocks that alternate
    between the two."""
    service = Service(build)
    program = Program(build, home, service.url, KEY)
    program.child.send("setoption name MultiPV value 3\n")
    program.sync()
    client = os.path.join(build, "bench", "bench_plain_client")
    echo = Child([os.path.join(build, "bench", "bench_echo")])
    searched, arrived, plain, plain_arrived, echo_rtt = [], [], [], [], []
    try:
        for _ in range(blocks):
            for _ in range(per_block):
                written, done = program.search("go nodes 1000")
                searched.append(done - written)
                arrived.append(service.wait_request("/api/engine/analyse") - written)
                echo_rtt.append(echo_round_trip(echo))
            # The first trial sets up the connection and is not counted.
            rows = subprocess.run([client, service.url, str(per_block + 1)], check=True,
                                  capture_output=True, text=True).stdout.split("\n")
            rows = [[int(v) for v in row.split()] for row in rows if row]
            arrivals = [service.wait_request("/api/engine/analyse") for _ in rows]
            for (start, analysed), arrival in list(zip(rows, arrivals))[1:]:
                plain.append(analysed - start)
                plain_arrived.append(arrival - start)
    finally:
        echo.close()
        program.close()
        service.close()
    floor = summary(ms(plain))["p50"]
    report.add("relay overhead, fixed-budget search", "ms", [v - floor for v in ms(searched)],
               "p50 <= 0.25 ms", 0.25, "p50<=",
               baseline("plain libcurl client, analyse", "ms", ms(plain)),
               note="program go->bestmove minus the plain client's p50")
    client_arrival = baseline("plain libcurl client, send -> arrival", "ms", ms(plain_arrived))
    limit = 2 * client_arrival["p50"]
    one_way = summary(ms(echo_rtt))["p50"] / 2
    report.add("go -> request complete at the service", "ms", ms(arrived),
               f"p50 <= 2x client p50 = {limit:.3f} ms", limit, "p50<=", client_arrival,
               note=f"half the echo program's pipe round trip, p50: {one_way:.3f} ms")


def measure_connections(build, home, report, searches):
    """TCP connections over consecutive searches long enough for a ticker
    refresh each, against the end-to-end tests' fake service."""
    service = harness.FakeService()
    service.on("/api/engine/analyse",
               harness.Reply.json(harness.analysis([harness.line()]), delay=1.05))
    program = Program(build, home, service.url, KEY)
    try:
        for _ in range(searches):
            program.search("go nodes 1000")
        refreshes = len(service.requests("/api/engine/me"))
        connections = service.connections
    finally:
        program.close()
        service.close()
    report.add(f"connections over {searches} searches ({refreshes} balance requests)", "count",
               [connections], "<= 2", 2, "max<=")


def measure_clock(build, home, report, trials):
    """With UseClock, go -> bestmove for 30 s a side against a service that
    thinks for the time it is asked (nodes at a million a second) and answers
    200 ms later still, beside the same go with UseClock off; and for 10 s a
    side against a service that never answers, which the deadline of
    1,300 ms gives up (without UseClock, only the request's own 210 s
    deadline would)."""
    share = 30000 // 25  # the move's share of the clock, MoveOverhead and delay included
    slow = Service(build, "--think", "--analyse-delay", "200")
    stalled = Service(build, "--hold-analyse")
    program = Program(build, home, slow.url, KEY)
    before, answered, cut = [], [], []
    try:
        # Before: without UseClock the same go asks for 2,000,000 nodes.
        for _ in range(3):
            written, done = program.search("go wtime 30000 btime 30000")
            before.append(done - written)
            slow.child.drain()
        program.child.send("setoption name UseClock value true\n")
        for _ in range(trials + 1):
            written, done = program.search("go wtime 30000 btime 30000")
            answered.append(done - written)
            slow.child.drain()
        program.child.send(f"setoption name BaseURL value {stalled.url}\n")
        for _ in range(max(trials // 4, 3)):
            written, done = program.search("go wtime 10000 btime 10000")
            cut.append(done - written)
            stalled.child.drain()
    finally:
        program.close()
        slow.close()
        stalled.close()
    first, steady = ms(answered[:1])[0], ms(answered[1:])
    report.add("UseClock 30 s, service +200 ms: go -> bestmove", "ms", steady,
               f"p99 <= the move's share, {share} ms", share, "p99<=",
               baseline=baseline("UseClock off: 2,000,000 nodes", "ms", ms(before)),
               note=f"the first search, before the delay is measured, left out: {first:.0f} ms")
    report.add("UseClock 10 s, service stalls: go -> bestmove", "ms", ms(cut),
               "max <= the deadline, 1300 ms, + 50 ms", 1350, "max<=")


def measure_start(build, home, report, trials):
    """Process start to uciok without a key, against the echo program's
    start to its first echoed line; the two alternate."""
    env = {"PATH": "/usr/bin:/bin", "HOME": home}
    program, echo = [], []
    for _ in range(trials):
        for argv, send, match, samples in (
                ([os.path.join(build, "quorvik-uci")], "uci\n", b"uciok", program),
                ([os.path.join(build, "bench", "bench_echo")], "hello\n", b"hello", echo)):
            child = Child(argv, env=env)
            child.send(send)
            _, done = child.read_line(match)
            samples.append(done - child.started)
            child.close()
    echo_stats = baseline("echo program, start -> first line", "ms", ms(echo))
    limit = 2 * echo_stats["p50"]
    report.add("start -> uciok, no key", "ms", ms(program),
               f"p50 <= 2x echo p50 = {limit:.3f} ms", limit, "p50<=", echo_stats)


def measure_position(build, home, report, trials, bursts):
    """position startpos moves <300 plies> + isready -> readyok, once and
    1,000 times back to back, against Stockfish on the same commands."""
    if not os.access(STOCKFISH, os.X_OK):
        print(f"note: {STOCKFISH} is missing; the position figures are skipped")
        return
    game = subprocess.run([os.path.join(build, "bench", "bench_print_game"), "300"], check=True,
                          capture_output=True, text=True).stdout.strip()
    command = f"position startpos moves {game}\n".encode()
    env = {"PATH": "/usr/bin:/bin", "HOME": home}
    ours = Child([os.path.join(build, "quorvik-uci")], env=env)
    peer = Child([STOCKFISH], env=env)
    try:
        for child in (ours, peer):
            child.send("uci\nisready\n")
            child.read_line(b"readyok")
        ours.send(command + b"d\n")
        fen_ours = ours.read_line(b"")[0].decode()
        peer.send(command + b"d\n")
        fen_peer = peer.read_line(b"Fen: ")[0].decode()[5:]
        if fen_ours != fen_peer:
            raise RuntimeError(f"the two disagree on the game: {fen_ours!r} != {fen_peer!r}")
        single = {id(ours): [], id(peer): []}
        burst = {id(ours): [], id(peer): []}
        for _ in range(trials):
            for child in (ours, peer):
                start = time.monotonic_ns()
                child.send(command + b"isready\n")
                single[id(child)].append(child.read_line(b"readyok")[1] - start)
        payload = command * 1000 + b"isready\n"
        for _ in range(bursts):
            for child in (ours, peer):
                start = time.monotonic_ns()
                child.send(payload)
                burst[id(child)].append(child.read_line(b"readyok")[1] - start)
    finally:
        ours.close()
        peer.close()
    for name, samples in (("position + 300 plies -> readyok", single),
                          ("1,000 x position + 300 plies -> readyok", burst)):
        peer_stats = baseline("Stockfish, same commands", "ms", ms(samples[id(peer)]))
        limit = 0.5 * peer_stats["p50"]
        report.add(name, "ms", ms(samples[id(ours)]),
                   f"p50 <= 0.5x Stockfish p50 = {limit:.3f} ms", limit, "p50<=", peer_stats)


def stream_body():
    return json.dumps({"fen": harness.START_FEN, "multipv": 1}, separators=(",", ":"))


def relay_peer(url):
    """curl -N ... | grep --line-buffered on the stream: (lines, first line
    read, last line read, CPU ns of both)."""
    curl_out, grep_in = os.pipe()
    reader, grep_out = os.pipe()
    curl = spawn([shutil.which("curl"), "-N", "-s", "-X", "POST",
                  "-H", f"Authorization: Bearer {KEY}", "-H", "Content-Type: application/json",
                  "-H", "Accept: text/event-stream", "--data-binary", stream_body(),
                  url + "/api/engine/stream"], stdout=grep_in)
    grep = spawn([shutil.which("grep"), "--line-buffered", "^data: "], stdin=curl_out,
                 stdout=grep_out)
    for fd in (curl_out, grep_in, grep_out):
        os.close(fd)
    count, first, last = 0, None, None
    while True:
        chunk = os.read(reader, 1 << 20)
        if not chunk:
            break
        last = time.monotonic_ns()
        first = first or last
        count += chunk.count(b"\n")
    os.close(reader)
    cpu = 0
    for pid in (curl, grep):
        _, _, usage = os.wait4(pid, 0)
        cpu += int((usage.ru_utime + usage.ru_stime) * 1e9)
    return count, first, last, cpu


def relay_program(program):
    """go infinite on a stream that ends by itself: (info lines, first read,
    read of the line that says the service ended the stream, CPU ns of the
    program meanwhile). The search, which then waits for stop, is stopped."""
    before = cpu_clock(program.child.pid)
    program.child.send("go infinite\n")
    count, first, last = program.child.read_counting(b"info depth ", STREAM_ENDED)
    cpu = cpu_clock(program.child.pid) - before
    program.search("stop")
    return count, first, last, cpu


def measure_stream(build, home, report, trials, events):
    """Relay speed and CPU cost of a stream of `events` events sent as fast
    as the service can, against curl | grep on the same stream. The cost of
    an empty stream is taken off both, leaving the cost of the events."""
    full = Service(build, "--events", str(events))
    empty = Service(build, "--events", "0")
    program = Program(build, home, full.url, KEY)
    rate = {"program": [], "peer": []}
    cost = {"program": [], "peer": []}
    empty_cost = {"program": [], "peer": []}
    try:
        for _ in range(trials):
            for service, costs in ((full, cost), (empty, empty_cost)):
                program.child.send(f"setoption name BaseURL value {service.url}\n")
                program.sync()
                for who in ("program", "peer"):
                    if who == "program":
                        count, first, last, cpu = relay_program(program)
                    else:
                        count, first, last, cpu = relay_peer(service.url)
                    costs[who].append(cpu)
                    if service is full:
                        if count < events:
                            raise RuntimeError(f"{who} relayed {count} of {events} events")
                        rate[who].append((count - 1) / ((last - first) / 1e9))
    finally:
        program.close()
        full.close()
        empty.close()
    per_thousand = {who: [(c - summary(empty_cost[who])["p50"]) / 1e6 / (events / 1000)
                          for c in cost[who]] for who in cost}
    peer_rate = baseline("curl -N | grep --line-buffered", "lines/s", rate["peer"])
    limit = 0.5 * peer_rate["p50"]
    report.add(f"stream relay, {events:,} events", "lines/s", rate["program"],
               f"p50 >= 0.5x pipeline p50 = {limit:,.0f}", limit, "p50>=", peer_rate)
    peer_cost = baseline("curl -N | grep --line-buffered", "ms CPU", per_thousand["peer"])
    limit = 2 * peer_cost["p50"]
    report.add("stream cost per 1,000 events", "ms CPU", per_thousand["program"],
               f"p50 <= 2x pipeline p50 = {limit:.3f} ms", limit, "p50<=", peer_cost)


def measure_logging(build, home, report, trials, stream_trials, events):
    """stop -> bestmove (request pending and stream open, pooled) and the
    stream relay with the debug log on, against the same program with it off,
    in trials that alternate between the two."""
    log_file = os.path.join(home, "bench.log")
    service = Service(build, "--hold-analyse", "--events", "1", "--hold-stream")
    programs = {"off": Program(build, home, service.url, KEY),
                "on": Program(build, home, service.url, KEY, log_file=log_file)}
    stops = {name: [] for name in programs}
    try:
        for _ in range(trials):
            for name, program in programs.items():
                stops[name] += stop_trial(program, service)
    finally:
        for program in programs.values():
            program.close()
        service.close()
    stream = Service(build, "--events", str(events))
    programs = {"off": Program(build, home, stream.url, KEY),
                "on": Program(build, home, stream.url, KEY, log_file=log_file)}
    rates = {name: [] for name in programs}
    cpu = {name: [] for name in programs}
    try:
        for _ in range(stream_trials):
            for name, program in programs.items():
                count, first, last, used = relay_program(program)
                if count < events:
                    raise RuntimeError(f"logging {name}: relayed {count} of {events} events")
                rates[name].append((count - 1) / ((last - first) / 1e9))
                cpu[name].append(used / 1e6 / (events / 1000))
    finally:
        for program in programs.values():
            program.close()
        stream.close()
    off = baseline("the same with logging off", "ms", ms(stops["off"]))
    limit = 1.2 * off["p50"]
    report.add("stop -> bestmove, logging on", "ms", ms(stops["on"]),
               f"p50 <= 1.2x logging off p50 = {limit:.3f} ms", limit, "p50<=", off,
               note="request pending and stream open, pooled")
    off = baseline("the same with logging off", "lines/s", rates["off"])
    limit = off["p50"] / 1.2
    cost = {name: summary(values)["p50"] for name, values in cpu.items()}
    report.add(f"stream relay, {events:,} events, logging on", "lines/s", rates["on"],
               f"p50 >= logging off p50 / 1.2 = {limit:,.0f}", limit, "p50>=", off,
               note=f"CPU per 1,000 events, p50: {cost['on']:.2f} ms on, {cost['off']:.2f} ms off")


def measure_idle(build, home, report, seconds):
    """CPU over `seconds` of a stream of 10 events a second with the credit
    ticker running, in one-second windows."""
    service = Service(build, "--rate", "10")
    program = Program(build, home, service.url, KEY)
    windows = []
    try:
        program.child.send("go infinite\n")
        program.child.read_line(b"info depth")
        pid = program.child.pid
        cpu, now = cpu_clock(pid), time.monotonic_ns()
        for _ in range(seconds):
            end = now + 1_000_000_000
            while time.monotonic_ns() < end:
                select.select([], [], [], (end - time.monotonic_ns()) / 1e9)
            program.child.drain()
            cpu2, now2 = cpu_clock(pid), time.monotonic_ns()
            windows.append(100.0 * (cpu2 - cpu) / (now2 - now))
            cpu, now = cpu2, now2
        program.search("stop")
    finally:
        program.close()
        service.close()
    report.add(f"idle cost, {seconds} s of 10 events/s + ticker", "% core", windows,
               "mean <= 1 % of one core", 1.0, "mean<=", note="one-second windows")


def measure_memory(build, home, report, idle_trials, sessions, searches):
    """Resident memory idle without a key, and the peak over a session of
    searches (one in ten streamed) with three lines each."""
    idle = []
    for _ in range(idle_trials):
        program = Program(build, home)
        idle.append(program.child.status_field("VmRSS") / 1024)
        program.close()
    report.add("resident memory, idle, no key", "MB", idle, "<= 4 MB", 4.0, "max<=")
    service = Service(build, "--events", "50")
    peaks = []
    try:
        for _ in range(sessions):
            program = Program(build, home, service.url, KEY)
            program.child.send("setoption name MultiPV value 3\n")
            for i in range(searches):
                if i % 10 == 9:
                    program.analyse_to_the_end()
                else:
                    program.search("go nodes 1000")
            peaks.append(program.child.status_field("VmHWM") / 1024)
            program.close()
    finally:
        service.close()
    report.add(f"peak resident memory, {searches} searches", "MB", peaks, "<= 10 MB", 10.0,
               "max<=")


def micro_benchmarks(build, quick):
    """The Google Benchmark programs, as (name, ns per iteration, rate)."""
    rows = []
    for program in ("chess_bench", "service_bench"):
        result = subprocess.run(
            [os.path.join(build, "bench", program), "--benchmark_format=json",
             f"--benchmark_min_time={0.05 if quick else 0.3}"],
            check=True, capture_output=True, text=True)
        for b in json.loads(result.stdout)["benchmarks"]:
            scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
            rate = b.get("items_per_second") or b.get("nodes/s") or b.get("bytes_per_second")
            rows.append({"benchmark": f"{program}/{b['name']}",
                         "cpu_ns": b["cpu_time"] * scale, "real_ns": b["real_time"] * scale,
                         "rate": rate})
    return rows


TAKEOVER_GO = "go depth 6"


def measure_takeover(build, home, report, cold_trials, warm_trials):
    """The local engine's take-over of a search whose analysis reply failed
    (status 500): from the moment the service wrote that reply to the first
    analysis line ("info depth") of the local engine, Debian's stockfish.
    Cold: the first search of a program, which starts the engine (process,
    uci, isready); warm: later searches, the engine kept. Baselines, in the
    same run: stockfish alone, from its start (cold) or from go (warm) to its
    first analysis line."""
    if not os.path.exists(STOCKFISH):
        print(f"  {STOCKFISH} is missing: take-over figures skipped")
        return
    service = Service(build, "--fail-analyse", "500")
    cold, warm, alone_cold, alone_warm = [], [], [], []
    try:
        for trial in range(cold_trials):
            program = Program(build, home, service.url, KEY, fallback=STOCKFISH)
            try:
                cold.append(_timed_takeover(program, service))
                if trial == 0:
                    warm += [_timed_takeover(program, service) for _ in range(warm_trials)]
            finally:
                program.close()
            alone = Child([STOCKFISH])
            try:
                alone.send("uci\nisready\nposition startpos\n" + TAKEOVER_GO + "\n")
                _, first = alone.read_line(b"info depth")
                alone_cold.append(first - alone.started)
                alone.read_line(b"bestmove")
                if trial == 0:
                    for _ in range(warm_trials):
                        sent = time.monotonic_ns()
                        alone.send("position startpos\n" + TAKEOVER_GO + "\n")
                        _, first = alone.read_line(b"info depth")
                        alone_warm.append(first - sent)
                        alone.read_line(b"bestmove")
            finally:
                alone.close()
    finally:
        service.close()
    for name, values, alone, slack in (("cold", cold, alone_cold, 10.0), ("warm", warm, alone_warm, 2.0)):
        base = baseline(f"stockfish alone, {'start' if name == 'cold' else 'go'} -> first info depth", "ms",
                        ms(alone))
        limit = base["p50"] + slack
        report.add(f"failing reply -> first local info depth, {name}", "ms", ms(values),
                   f"p50 <= stockfish p50 + {slack:g} ms = {limit:.2f} ms", limit, "p50<=", base)


def _timed_takeover(program, service):
    program.child.send(TAKEOVER_GO + "\n")
    failed = service.wait_sent("/api/engine/analyse")
    _, first = program.child.read_line(b"info depth")
    program.child.read_line(b"bestmove")
    return first - failed


CACHED_POSITIONS = 100_000


def measure_cache(build, home, report, hits, misses, locked):
    """The analysis cache on a file of 100,000 positions (filled beforehand
    by bench_fill_cache, keyed for bench_service): go -> bestmove of a
    search the cache answers, in positions picked at random; and what a
    miss costs, as go -> bestmove of searches in positions the file does
    not hold, trial by trial beside the same search of a program without a
    cache, against the same service (whose answers are legal in the position,
    as a real service's are, so that the program keeps them). The first
    search of each program, which opens the file, is left out. Then what a
    search adds while another program holds the file's write lock, and the
    file's size per position."""
    service = Service(build, "--legal")
    path = os.path.join(home, "analyses.db")
    filled = subprocess.run([os.path.join(build, "bench", "bench_fill_cache"), path, service.url,
                             str(CACHED_POSITIONS), str(misses + 1 + locked * (LOCKED_WARM_UP + 1))],
                            check=True, capture_output=True, text=True).stdout.split("\n")
    stored = [row[len("stored "):] for row in filled if row.startswith("stored ")]
    fresh = [row[len("fresh "):] for row in filled if row.startswith("fresh ")]
    size = int(next(row for row in filled if row.startswith("bytes ")).split()[1])
    cached = Program(build, home, service.url, KEY, cache=path)
    plain = Program(build, home, service.url, KEY)
    answered, missed, without = [], [], []
    try:
        order = [stored[(i * 7919) % len(stored)] for i in range(hits + 1)]
        for fen in order:
            cached.child.send(f"position fen {fen}\n")
            written, done = cached.search("go nodes 1000")
            answered.append(done - written)
        pair = ((cached, missed), (plain, without))
        for trial, fen in enumerate(fresh[:misses + 1]):
            # Each goes first in every other trial, so that neither waits on the other's leftovers.
            for program, times in pair if trial % 2 else reversed(pair):
                program.child.send(f"position fen {fen}\n")
                written, done = program.search("go nodes 1000")
                times.append(done - written)
                service.child.drain()  # its log of requests, which would fill its pipe and stop it
        held = locked_searches(build, home, service, path, stored[0], fresh[misses + 1:], locked)
    finally:
        cached.close()
        plain.close()
        service.close()
        for name in os.listdir(home):
            if name.startswith("analyses.db"):
                os.remove(os.path.join(home, name))
    name = "go -> bestmove from the cache, 100,000 positions"
    report.add(name + " (p50)", "ms", ms(answered[1:]), "p50 <= 1 ms", 1.0, "p50<=")
    report.add(name + " (p99)", "ms", ms(answered[1:]), "p99 <= 5 ms", 5.0, "p99<=")
    floor = summary(ms(without[1:]))["p50"]
    report.add("time a cache miss adds, go -> bestmove", "ms", [v - floor for v in ms(missed[1:])],
               "p50 <= 0.2 ms", 0.2, "p50<=",
               baseline("the same searches without a cache", "ms", ms(without[1:])),
               note="searches with a cache that misses (lookup, request, store) minus the p50 without one")
    floor = summary(ms(held[1]))["p50"]
    report.add("time a store adds before bestmove, file locked", "ms", [v - floor for v in ms(held[0])],
               "p99 <= 5 ms (never waits for the lock)", 5.0, "p99<=",
               baseline("the same searches without a cache", "ms", ms(held[1])),
               note="a search the file does not hold, by a program whose cache file another program "
                    "holds the write lock of, minus the p50 of the same search without a cache")
    # The file's bound, 64 MiB, then holds 100,000 positions.
    per_position = (64 << 20) / CACHED_POSITIONS
    report.add("cache file size per position", "bytes", [size / CACHED_POSITIONS],
               f"<= {per_position:.0f} (64 MiB / 100,000)", per_position, "max<=")

ONE_WAY_MS = 25  # the slow network's delay each way
ROUND_TRIP_NS = 2 * ONE_WAY_MS * 1_000_000
IDLE_CLOSE_MS = 300


class SlowRoute:
    """A delaying proxy (bench/delay_proxy.py) in front of a service, over
    plain HTTP or, given a certificate and its key, over HTTPS."""

    def __init__(self, service, tls=None):
        argv = [sys.executable, os.path.join(ROOT, "bench", "delay_proxy.py"), service.url.rsplit(":", 1)[1],
                str(ONE_WAY_MS)]
        if tls:
            argv += ["--tls", *tls]
        self.child = Child(argv)
        port, _ = self.child.read_line(b"")
        self.url = f"{'https' if tls else 'http'}://127.0.0.1:{int(port)}"

    def close(self):
        self.child.close()


def round_trips(ns_values):
    return [v / ROUND_TRIP_NS for v in ns_values]


def measure_slow_network(build, home, report, trials):
    """Round trips over a network 25 ms away each way (a delaying proxy on
    loopback, in user space), over plain HTTP and over HTTPS (TLS 1.3 with a
    local certificate the program trusts through SSL_CERT_FILE), against
    services that answer at once: a warm fixed search, go -> bestmove; the
    first fixed search after the service closed the idle connection; go
    infinite -> its first info line on a warm connection; stop -> bestmove
    with the stream open. Under a launcher (Wine) over plain HTTP only."""
    from certificates import CertificateAuthority
    folder = tempfile.mkdtemp(prefix="quorvik-bench-tls-", dir=home)
    authority = CertificateAuthority(folder)
    schemes = [("HTTP", None, {})]
    if not os.environ.get("QUORVIK_BENCH_LAUNCHER"):
        schemes.append(("HTTPS", authority.server, {"SSL_CERT_FILE": authority.ca_cert}))
    try:
        for scheme, tls, env in schemes:
            warm, cold, first_info, stop = _slow_trials(build, home, tls, env, trials)
            # Each limit is the round trips the network itself takes; the
            # program, the proxy and the service are given a tenth more.
            reconnect = {"HTTP": (2, "TCP, the request"), "HTTPS": (3, "TCP, TLS 1.3, the request")}[scheme]
            for name, values, limit, why in (
                    ("warm go -> bestmove", warm, 1, "the request"),
                    ("go -> bestmove, idle connection closed", cold, *reconnect),
                    ("go infinite -> first info", first_info, 1, "the request")):
                report.add(f"slow network, {scheme}: {name}", "RTT", round_trips(values),
                           f"p50 <= 1.1x limit {limit} ({why})", 1.1 * limit, "p50<=")
            report.add(f"slow network, {scheme}: stop -> bestmove, stream open", "RTT", round_trips(stop),
                       "p99 <= 0.1 (limit 0: no network wait)", 0.1, "p99<=")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def _wait_all_closed_idle(service, connections):
    """Reads the log of a service started with --close-idle-after until
    every connection it accepted has been closed idle; `connections` holds
    the ids of those accepted and of those closed, across calls."""
    accepted, closed = connections

    def note(entry):
        kind, _, rest = entry.partition(b" ")
        {b"conn": accepted, b"idle": closed}.get(kind, set()).add(rest.split(b" ")[0])

    child = service.child
    while b"\n" in child.buffer or select.select([child.stdout], [], [], 0)[0]:
        note(child.read_line(b"")[0])
    while not accepted <= closed:
        note(child.read_line(b"")[0])


def _slow_trials(build, home, tls, env, trials):
    warm, cold, first_info, stop = [], [], [], []
    answering = Service(build, "--rate", "10", "--hold-stream")
    closing = Service(build, "--close-idle-after", str(IDLE_CLOSE_MS))
    services = [answering, closing]
    routes = [SlowRoute(answering, tls), SlowRoute(closing, tls)]
    programs = []
    try:
        program = Program(build, home, routes[0].url, KEY, env=env)
        programs.append(program)
        for _ in range(2):  # the start-up balance and the first connection
            program.search("go nodes 1000")
        for _ in range(trials):
            written, done = program.search("go nodes 1000")
            warm.append(done - written)
            answering.child.drain()  # its log, which would fill its pipe and stop it
        for _ in range(trials):
            program.search("go nodes 1000")  # a warm connection for the stream
            written = time.monotonic_ns()
            program.child.send("go infinite\n")
            _, shown = program.child.read_line(b"info depth")
            first_info.append(shown - written)
            written, done = program.search("stop")
            stop.append(done - written)
            answering.child.drain()
        program = Program(build, home, routes[1].url, KEY, env=env)
        programs.append(program)
        connections = (set(), set())
        for trial in range(trials + 1):
            _wait_all_closed_idle(closing, connections)
            # The end of each connection takes a one-way delay to reach the program.
            select.select([], [], [], 3 * ONE_WAY_MS / 1000)
            written, done = program.search("go nodes 1000")
            if trial:  # the program's first search pays for what is set up once
                cold.append(done - written)
    finally:
        for program in programs:
            program.close()
        for route in routes:
            route.close()
        for service in services:
            service.close()
    return warm, cold, first_info, stop


LOCKED_WARM_UP = 3  # searches before the timed one


def locked_searches(build, home, service, path, opening, fresh, trials):
    """go -> bestmove (ns) of searches in `fresh` positions while a
    connection of this driver holds the write lock of the cache file at
    `path`, and of the same searches without a cache. Each trial starts its
    programs afresh (a program that once found the file unusable may have
    given it up); each program's first search, in `opening`, opens the file,
    and a few more in fresh positions warm it up before the timed one."""
    import sqlite3  # only here: the other steps do without it
    locked, plain = [], []
    per_trial = LOCKED_WARM_UP + 1
    for trial in range(trials):
        positions = fresh[trial * per_trial:(trial + 1) * per_trial]
        for cache, times in ((path, locked), (None, plain)):
            program = Program(build, home, service.url, KEY, cache=cache)
            lock = None
            try:
                for fen in [opening] + positions[:-1]:
                    program.child.send(f"position fen {fen}\n")
                    program.search("go nodes 1000")
                fen = positions[-1]
                if cache:
                    lock = sqlite3.connect(path, isolation_level=None)
                    lock.execute("BEGIN IMMEDIATE")
                program.child.send(f"position fen {fen}\n")
                written, done = program.search("go nodes 1000")
                times.append(done - written)
            finally:
                program.close()
                if lock:
                    lock.rollback()
                    lock.close()
                service.child.drain()
    return locked, plain


def machine():
    model = "unknown"
    with open("/proc/cpuinfo") as f:
        for entry in f:
            if entry.startswith("model name"):
                model = entry.split(":", 1)[1].strip()
                break
    return {"nproc": os.cpu_count(), "cpu": model, "kernel": platform.release(),
            "python": platform.python_version()}


def main():
    build, output = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    options = sys.argv[3:]
    quick = "--quick" in options
    only = options[options.index("--only") + 1].split(",") if "--only" in options else None
    if "--program" in options:
        global PROGRAM
        PROGRAM = os.path.abspath(options[options.index("--program") + 1])
    home = tempfile.mkdtemp(prefix="quorvik-bench-")
    # The program looks for engine.json in its working directory: an empty one.
    os.chdir(home)
    load_before = os.getloadavg()
    started = time.time()
    report = Report()
    steps = [
        ("stop", lambda: measure_stop(build, home, report, 30 if quick else 200)),
        ("relay", lambda: measure_relay(build, home, report, 3 if quick else 10, 20)),
        ("start", lambda: measure_start(build, home, report, 20 if quick else 100)),
        ("position", lambda: measure_position(build, home, report, 30 if quick else 200,
                                              3 if quick else 10)),
        ("stream", lambda: measure_stream(build, home, report, 2 if quick else 5, 100_000)),
        ("idle", lambda: measure_idle(build, home, report, 3 if quick else 10)),
        ("memory", lambda: measure_memory(build, home, report, 3 if quick else 10,
                                          1 if quick else 5, 100)),
        ("connections", lambda: measure_connections(build, home, report, 5 if quick else 50)),
        ("log", lambda: measure_logging(build, home, report, 30 if quick else 200, 2 if quick else 5,
                                        100_000)),
        ("takeover", lambda: measure_takeover(build, home, report, 5 if quick else 20, 20 if quick else 100)),
        ("clock", lambda: measure_clock(build, home, report, 8 if quick else 40)),
        ("cache", lambda: measure_cache(build, home, report, 200 if quick else 2000, 100 if quick else 1000,
                                        10 if quick else 40)),
        ("slow", lambda: measure_slow_network(build, home, report, 5 if quick else 20)),
    ]
    for name, step in steps:
        if only is None or name in only:
            print(f"measuring {name} ...", flush=True)
            step()
    micro = []
    if only is None or "micro" in only:
        print("measuring micro-benchmarks ...", flush=True)
        micro = micro_benchmarks(build, quick)
    load_after = os.getloadavg()
    shutil.rmtree(home, ignore_errors=True)

    print()
    report.print_table()
    print()
    print(f"{'micro-benchmark':<52} {'CPU ns/iter':>12} {'rate /s':>14}")
    for row in micro:
        rate = f"{row['rate']:>14,.0f}" if row["rate"] else ""
        print(f"{row['benchmark']:<52} {row['cpu_ns']:>12,.0f} {rate}")
    info = machine()
    print()
    print(f"machine: {info['nproc']} cores, {info['cpu']}, kernel {info['kernel']}; "
          f"load average {load_before[0]:.2f} before, {load_after[0]:.2f} after; "
          f"{time.time() - started:.0f} s")
    missed = [f["figure"] for f in report.figures if not f["met"]]
    print(f"{len(report.figures) - len(missed)} met, {len(missed)} missed")

    os.makedirs(os.path.dirname(output), exist_ok=True)
    with open(output, "w") as f:
        json.dump({"date": time.strftime("%Y-%m-%dT%H:%M:%S%z"), "machine": info,
                   "load_average": {"before": load_before, "after": load_after},
                   "quick": quick, "figures": report.figures, "micro_benchmarks": micro},
                  f, indent=2)
    print(f"figures written to {output}")


if __name__ == "__main__":
    main()
