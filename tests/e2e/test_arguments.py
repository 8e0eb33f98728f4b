"""The program's arguments: --help and --version answer and end it, any
other argument is an error, and without arguments it is the UCI engine,
its uci answer the same bytes as ever."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

from engine_driver import (UserSettingsPlace, program_binary, program_command, program_environment, program_launcher,
                           program_path)
from harness import WAIT, EngineTestCase

VERSION = "Quorvik UCI 1.3.0"
# The uci answer, pinned byte for byte; the built-in base URL, a build
# setting, stands where {base} is.
UCI_ANSWER = (
    "id name Quorvik UCI 1.3.0\n"
    "id author Quorvik\n"
    "option name APIKey type string default \n"
    "option name BaseURL type string default {base}\n"
    "option name MultiPV type spin default 1 min 1 max 5\n"
    "option name LogFile type string default \n"
    "option name FallbackEngine type string default \n"
    "option name UseClock type check default false\n"
    "option name MoveOverhead type spin default 100 min 0 max 5000\n"
    "option name AnalysisCache type string default \n"
    "uciok\n")
# The settings and their environment variables, as the help lists them.
SETTINGS = [("APIKey", "QUORVIK_API_KEY"), ("BaseURL", "QUORVIK_BASE_URL"), ("MultiPV", None),
            ("LogFile", "QUORVIK_LOG_FILE"), ("FallbackEngine", "QUORVIK_FALLBACK_ENGINE"),
            ("UseClock", None), ("MoveOverhead", None), ("AnalysisCache", "QUORVIK_ANALYSIS_CACHE")]


def unknown(argument):
    return f'quorvik-uci: unknown argument "{argument}"; see quorvik-uci --help\n'


class Arguments(unittest.TestCase):

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="quorvik-arguments-")
        self.addCleanup(shutil.rmtree, self.folder, True)

    def run_program(self, *arguments, env=None):
        """Runs the program with `arguments` and no input: (status, standard
        output, standard error) as text."""
        command, env = program_command(program_binary(), arguments, program_environment(self.folder, env))
        done = subprocess.run(command, cwd=self.folder, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=WAIT, env=env)
        return done.returncode, done.stdout.decode("utf-8"), done.stderr.decode("utf-8")

    def test_help_and_version(self):
        cases = [
            (["--version"], "version"),
            (["--help"], "help"),
            (["--version", "--help"], "version"),
            (["--help", "--version"], "help"),
        ]
        for arguments, answer in cases:
            with self.subTest(arguments):
                status, out, err = self.run_program(*arguments)
                self.assertEqual((status, err), (0, ""))
                if answer == "version":
                    self.assertEqual(out, VERSION + "\n")
                else:
                    self.assertTrue(out.startswith(VERSION + "\n"), out)
                    self.assertIn("--help | --version", out)

    def test_other_arguments_are_an_error(self):
        cases = [
            (["-h"], "-h"), (["help"], "help"), (["--Help"], "--Help"), (["--help=x"], "--help=x"),
            (["-"], "-"), (["--"], "--"), ([""], ""), (["uci"], "uci"), (["--vers\u00efon"], "--vers\u00efon"),
            # The first that is not known, wherever it stands.
            (["--help", "extra"], "extra"), (["--version", "-v", "-x"], "-v"),
            # A control character is blanked: the error stays one line and no
            # terminal acts on it.
            (["--a\x1b[2Jb"], "--a [2Jb"), (["--a\tb"], "--a b"),
        ]
        for arguments, named in cases:
            with self.subTest(arguments):
                status, out, err = self.run_program(*arguments)
                self.assertEqual((status, out), (2, ""))
                self.assertEqual(err, unknown(named))

    def test_help_lists_the_settings_and_the_places_of_the_settings_file(self):
        place = UserSettingsPlace(os.path.join(self.folder, "config"))
        status, out, _ = self.run_program("--help", env=place.env)
        self.assertEqual(status, 0)
        lines = out.splitlines()
        listed = [line.split() for line in lines if line.startswith("  ") and line.split()[0] in
                  {option for option, _ in SETTINGS}]
        self.assertEqual([(words[0], words[1] if words[1].startswith("QUORVIK_") else None) for words in listed],
                         SETTINGS)
        places = [line.split(": ", 1)[1].strip() for line in lines if line.startswith("  ") and ": " in line]
        beside = os.path.join(os.path.dirname(os.path.abspath(program_binary())), "engine.json")
        self.assertEqual(places, [program_path(beside), program_path(place.path), "engine.json"])

    @unittest.skipIf(program_launcher(), "the Linux program's rule")
    def test_help_without_a_user_folder(self):
        status, out, _ = self.run_program("--help", env={"HOME": None})
        self.assertEqual(status, 0)
        places = [line.split(":", 1)[0].strip() for line in out.splitlines() if line.startswith("  ") and ": " in line]
        self.assertEqual(places, ["beside the program", "in the current directory"])


class NoArguments(EngineTestCase):

    def test_the_uci_answer_byte_for_byte(self):
        engine = self.start_engine()
        start = engine.mark()
        engine.send("uci")
        end = engine.wait_index("uciok", since=start)
        answer = b"".join(raw + b"\n" for raw in engine.raw_lines(start)[:end - start + 1])
        base = re.search(rb"option name BaseURL type string default (\S+)\n", answer)
        self.assertIsNotNone(base, answer)
        self.assertEqual(answer, UCI_ANSWER.format(base=base.group(1).decode()).encode())


if __name__ == "__main__":
    unittest.main()
