"""The installed package in use, as a user of a fresh Debian 12 root meets
it (tools/test-package.sh runs this after installing the package there):
Debian's polyglot, started by the user, runs /usr/games/quorvik-uci, reads
its options and gets a move from the local analysis service on this
machine's loopback, with the key and the service's URL from the user's
~/.config/quorvik-uci/engine.json and nowhere else.

    installed_session.py ROOT USER
"""

import json
import os
import re
import signal
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))

from test_polyglot import MOVE, THINKING, WAIT, LocalService, Output  # noqa: E402

OPTIONS = ("APIKey", "BaseURL", "MultiPV", "LogFile", "FallbackEngine", "UseClock", "MoveOverhead",
           "AnalysisCache")


def user_ids(root, user):
    with open(os.path.join(root, "etc", "passwd"), encoding="utf-8") as f:
        for entry in f:
            fields = entry.split(":")
            if fields[0] == user:
                return int(fields[2]), int(fields[3]), fields[5]
    sys.exit(f"no user {user} in {root}")


def write_as(path, text, uid, gid):
    """Writes `path` and the folders up to it that are missing, owned by the user."""
    folder = os.path.dirname(path)
    missing = []
    while not os.path.isdir(folder):
        missing.append(folder)
        folder = os.path.dirname(folder)
    for made in reversed(missing):
        os.mkdir(made, 0o700)
        os.chown(made, uid, gid)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    os.chown(path, uid, gid)


def check(condition, what, lines):
    if not condition:
        sys.exit(f"FAILED: {what}; polyglot wrote:\n" + "\n".join(lines[-30:]))


def main(root, user):
    uid, gid, home = user_ids(root, user)
    service = LocalService()
    try:
        settings = json.dumps({"baseUrl": service.url, "apiKey": service.key})
        write_as(f"{root}{home}/.config/quorvik-uci/engine.json", settings, uid, gid)
        write_as(f"{root}{home}/polyglot.ini",
                 "[PolyGlot]\nEngineCommand = /usr/games/quorvik-uci\n"
                 f"EngineDir = {home}\nLog = false\n[Engine]\n", uid, gid)
        polyglot = subprocess.Popen(
            ["chroot", f"--userspec={uid}:{gid}", root, "/usr/bin/env", "-i", f"HOME={home}",
             "PATH=/usr/local/bin:/usr/bin:/bin:/usr/games", "LANG=C.UTF-8", "polyglot", f"{home}/polyglot.ini"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, start_new_session=True)
        output = Output(polyglot.stdout)
        try:
            polyglot.stdin.write(b"xboard\nprotover 2\n")
            polyglot.stdin.flush()
            done, _ = output.wait_for(re.compile(r"feature done=1"))
            features = "\n".join(output.lines(0, done))
            for option in OPTIONS:
                check(f'option="{option} ' in features, f"polyglot did not read the option {option}",
                      output.lines())
            start = output.mark()
            polyglot.stdin.write(b"new\npost\nusermove e2e4\n")
            polyglot.stdin.flush()
            index, move = output.wait_for(MOVE, start)
            check(any(THINKING.fullmatch(line) for line in output.lines(start, index)),
                  "no analysis lines before the move", output.lines())
            polyglot.stdin.write(b"quit\n")
            polyglot.stdin.flush()
            check(polyglot.wait(WAIT) == 0, "polyglot did not end with status 0", output.lines())
            check(service.key not in "\n".join(output.lines()), "the key was written out", output.lines())
            print(f"polyglot ran /usr/games/quorvik-uci as {user}: its {len(OPTIONS)} options read, "
                  f"{move.group(1)} answered to e2e4 by the local analysis service")
        finally:
            if polyglot.poll() is None:
                os.killpg(polyglot.pid, signal.SIGKILL)
                polyglot.wait()
    finally:
        service.close()


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: installed_session.py ROOT USER")
    main(*sys.argv[1:])
