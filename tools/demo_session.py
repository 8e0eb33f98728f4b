#!/usr/bin/env python3
"""Shows Quorvik UCI analysing against the local analysis service.

Starts tools/local_service.py on 127.0.0.1, which makes a random key of its
own; the key is read from the service's output and put in the program's
environment only, never on the screen. Then it starts the program and plays
a scripted UCI session: each command is printed as "> command" before it is
sent, and the program's lines are printed as they come. With --interactive
the terminal talks to the program instead. Everything started here is
stopped on the way out, Ctrl-C included.
"""

import argparse
import os
import queue
import signal
import subprocess
import sys
import tempfile
import threading
import time

TOOLS = os.path.dirname(os.path.abspath(__file__))
SERVICE = os.path.join(TOOLS, "local_service.py")
START_SECONDS = 30  # the service starts stockfish before it listens
ANSWER_SECONDS = 240  # longer than the program's own 210 s bound on a search
STREAM_SHOWN_SECONDS = 4

GUI_HINT = """\
To use the program from a chess GUI, start the service in a terminal of its own:
    python3 tools/local_service.py --port 8080
It prints a fresh key on its second line. Add {program} to the GUI as a UCI
engine and give it that key and the URL in one of these ways:
  - an engine.json beside the program:
        {{"apiKey": "<key>", "baseUrl": "http://127.0.0.1:8080"}}
  - the environment the GUI starts it with:
        QUORVIK_API_KEY=<key> QUORVIK_BASE_URL=http://127.0.0.1:8080
  - the engine's options APIKey and BaseURL in the GUI's engine settings.
"""

print_lock = threading.Lock()


def say(text):
    with print_lock:
        print(text, flush=True)


class Service:
    """The local analysis service on a free loopback port."""

    def __init__(self):
        self.log = tempfile.TemporaryFile()
        self.process = subprocess.Popen(
            ["python3", SERVICE, "--host", "127.0.0.1", "--port", "0"],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=self.log,
            start_new_session=True)  # Ctrl-C reaches this driver, which stops it in order
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        try:
            self.url = "http://" + self._expect("listening on ")
            self.key = self._expect("key ")
        except BaseException:
            self.stop()
            raise

    def _read(self):
        for raw in self.process.stdout:
            self.lines.put(raw.decode("utf-8", "replace").strip())
        self.lines.put(None)

    def _expect(self, prefix):
        try:
            line = self.lines.get(timeout=START_SECONDS)
        except queue.Empty:
            line = None
        if line is None or not line.startswith(prefix):
            self.log.seek(0)
            sys.exit("the local analysis service did not start:\n" + self.log.read().decode(errors="replace"))
        return line[len(prefix):]

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()
        self.log.close()


def start_program(program, service, folder, **pipes):
    env = dict(os.environ, QUORVIK_API_KEY=service.key, QUORVIK_BASE_URL=service.url)
    # A settings file in the current folder would take precedence over the
    # environment, so the program runs in an empty private one.
    return subprocess.Popen([program], env=env, cwd=folder, **pipes)


class Session:
    """Sends commands to the program and prints its lines as they come."""

    def __init__(self, process):
        self.process = process
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.process.stdout:
            line = raw.decode("utf-8", "replace").rstrip("\n")
            say(line)
            self.lines.put(line)
        self.lines.put(None)

    def send(self, command):
        say("> " + command)
        self.process.stdin.write(command.encode() + b"\n")
        self.process.stdin.flush()

    def wait_for(self, prefix, seconds=ANSWER_SECONDS):
        """Waits for a line that starts with `prefix`; the lines before it
        are printed meanwhile."""
        deadline = time.monotonic() + seconds
        while True:
            try:
                line = self.lines.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                sys.exit(f"no line starting with {prefix!r} came within {seconds} s")
            if line is None:
                sys.exit("the program ended unexpectedly")
            if line.startswith(prefix):
                return line

    def show_for(self, seconds):
        """Lets the program's lines print for a while."""
        deadline = time.monotonic() + seconds
        while (left := deadline - time.monotonic()) > 0:
            try:
                if self.lines.get(timeout=left) is None:
                    sys.exit("the program ended unexpectedly")
            except queue.Empty:
                return


def scripted(program, service, folder):
    session = Session(start_program(program, service, folder, stdin=subprocess.PIPE, stdout=subprocess.PIPE))
    try:
        say("\n# Who are you, and are you ready?")
        session.send("uci")
        session.wait_for("uciok")
        session.send("isready")
        session.wait_for("readyok")
        say("\n# Three analysis lines, after 1.e4 e5, for 1.5 seconds")
        session.send("setoption name MultiPV value 3")
        session.send("position startpos moves e2e4 e7e5")
        session.send("go movetime 1500")
        session.wait_for("bestmove")
        say(f"\n# Analysis streamed until stop, shown for {STREAM_SHOWN_SECONDS} seconds")
        session.send("go infinite")
        session.show_for(STREAM_SHOWN_SECONDS)
        session.send("stop")
        session.wait_for("bestmove")
        session.send("quit")
        try:
            session.process.wait(10)
        except subprocess.TimeoutExpired:
            sys.exit("the program did not end after quit")
    finally:
        if session.process.poll() is None:
            session.process.kill()
            session.process.wait()
    say("\nYour turn: bash tools/demo.sh --interactive")


def interactive(program, service, folder):
    say(f"Quorvik UCI, using a local analysis service on {service.url} (its key is kept out of sight).")
    say("Type UCI commands, e.g. uci, isready, position startpos moves e2e4, go movetime 1000,")
    say("go infinite, stop; quit or Ctrl-D ends the session.\n")
    process = start_program(program, service, folder)  # the terminal is its stdin and stdout
    try:
        process.wait()
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", default=os.path.join(os.path.dirname(TOOLS), "build", "quorvik-uci"))
    parser.add_argument("--interactive", action="store_true",
                        help="connect this terminal to the program instead of the scripted session")
    options = parser.parse_args()
    options.program = os.path.abspath(options.program)
    if not os.access(options.program, os.X_OK):
        sys.exit(f"{options.program} is missing: build it with bash tools/build.sh")
    beside = os.path.join(os.path.dirname(options.program), "engine.json")
    if os.path.exists(beside):
        say(f"Note: {beside} overrides the demo's key and URL; move it away for the demo.")

    # A terminal closed or a kill ends the session through the same clean-up as Ctrl-C.
    for signum in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(signum, lambda *_: sys.exit(1))
    if options.interactive:
        say(GUI_HINT.format(program=os.path.relpath(options.program)))
    try:
        with tempfile.TemporaryDirectory() as folder:
            service = Service()
            try:
                (interactive if options.interactive else scripted)(options.program, service, folder)
            finally:
                service.stop()
    except KeyboardInterrupt:
        say("\nInterrupted.")
        sys.exit(130)


if __name__ == "__main__":
    main()
