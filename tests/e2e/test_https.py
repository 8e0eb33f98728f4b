"""Secure transport: the service over HTTPS on loopback, with a certificate
authority made for the test run.

The program verifies the service's certificate against the system's trust
store, or against SSL_CERT_FILE / SSL_CERT_DIR when they are set; a service
it cannot verify gets no request at all. The API key goes only to the base
URL's scheme, host and port, is never written out, and a key it must not
send (one with a control character) opens no connection.
"""

import json
import os
import re
import shutil
import tempfile
import time
import unittest

from harness import (STREAM_ENDED, WAIT, EngineTestCase, analysis, event, info_text,
                     is_credit_line, line)
from certificates import CertificateAuthority
from fake_service import FakeService
from fault_behaviours import answer, redirect

ANALYSE = "/api/engine/analyse"
STREAM = "/api/engine/stream"
ME = "/api/engine/me"
ERROR = re.compile(r"info string Quorvik error: \S.*")
GOOD = analysis([line(pv=("c2c4", "e7e5"))], bestmove="c2c4")
GOOD_LINES = [info_text(pv=("c2c4", "e7e5")), "info string Fakefish 17 \u00b7 0.25 credits",
              "bestmove c2c4"]


def good_stream(ex):
    ex.send(b"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n"
            + event({"type": "info", "line": line(pv=("c2c4", "e7e5"))})
            + event({"type": "final", "bestmove": "c2c4"}))
    return False


def without_credits(lines):
    return [text for text in lines if not is_credit_line(text)]


class HttpsCase(EngineTestCase):

    @classmethod
    def setUpClass(cls):
        if os.environ.get("QUORVIK_LAUNCHER"):
            raise unittest.SkipTest("SSL_CERT_FILE and SSL_CERT_DIR are the POSIX trust settings")
        cls.folder = tempfile.mkdtemp(prefix="quorvik-tls-")
        cls.authority = CertificateAuthority(cls.folder)
        cls.trusted = {"SSL_CERT_FILE": cls.authority.ca_cert}

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def start_https(self, certificate=None, authority=None):
        service = FakeService(tls=(authority or self.authority).server_context(certificate))
        self.addCleanup(service.close)
        service.on(ANALYSE, answer(GOOD))
        service.on(STREAM, good_stream)
        return service

    def start_plain(self):
        service = FakeService()
        self.addCleanup(service.close)
        service.on(ANALYSE, answer(GOOD))
        return service


class Verification(HttpsCase):

    def test_only_a_verified_service_is_asked(self):
        other = CertificateAuthority(os.path.join(self.folder, "other"))
        cases = [
            ("system trust store only", {}, None, None, False),
            ("SSL_CERT_FILE names the authority", self.trusted, None, None, True),
            ("SSL_CERT_DIR names the authority",
             {"SSL_CERT_DIR": self.authority.ca_dir}, None, None, True),
            ("certificate for another name", self.trusted,
             self.authority.issue("elsewhere", ["DNS:elsewhere.test"]), None, False),
            ("certificate of another authority", self.trusted, None, other, False),
        ]
        for name, env, certificate, authority, verified in cases:
            with self.subTest(name):
                service = self.start_https(certificate, authority)
                engine = self.start_engine(service, key=self.KEY, env=env)
                self.assertEqual(engine.lines(), ["readyok"], "the start-up refresh is silent")
                for command in ("go movetime 100", "go infinite"):
                    lines = without_credits(self.search(engine, command))
                    if verified:
                        expected = GOOD_LINES if command != "go infinite" else [
                            GOOD_LINES[0], STREAM_ENDED, "bestmove c2c4"]
                        self.assertEqual(lines, expected, command)
                    else:
                        self.assertEqual(len(lines), 2, lines)
                        self.assertRegex(lines[0], ERROR)
                        self.assertEqual(lines[1], "bestmove 0000")
                if verified:
                    self.assertEqual(service.requests(ANALYSE)[0].headers.get("authorization"),
                                     f"Bearer {self.KEY}")
                else:
                    # The start-up refresh and both searches came, and went
                    # before sending anything.
                    service.wait_handshakes(3)
                    self.assertEqual(service.requests(), [], "no request without a verified peer")

    def test_stop_during_a_stalled_handshake(self):
        silent = FakeService()  # takes the client's hello for a request and never answers
        self.addCleanup(silent.close)
        engine = self.start_engine(self.start_https(), key=self.KEY, env=self.trusted)
        engine.send(f"setoption name BaseURL value {silent.url.replace('http://', 'https://')}")
        for command in ("go movetime 100", "go infinite"):
            with self.subTest(command):
                connections = silent.connections
                start = engine.mark()
                engine.send(command)
                silent.wait_handshakes(connections + 1)
                sent = time.monotonic()
                engine.send("stop")
                end = engine.wait_index("bestmove 0000", since=start)
                self.assertLess(engine.times(end)[0] - sent, WAIT)
                self.assertEqual(without_credits(engine.lines(start, end)), [])
        self.assertEqual(without_credits(engine.sync()), [])


class KeyConfinement(HttpsCase):

    def test_key_stays_with_the_origin(self):
        service = self.start_https()
        other = self.start_https()
        plain = self.start_plain()
        service.on("/same", answer(GOOD))
        other.on("/other-port", answer(GOOD))
        service.on("/other-host", answer(GOOD))
        plain.on("/plain", answer(GOOD))
        cases = [
            ("same origin", f"{service.url}/same", service, "/same", True),
            ("another port", f"{other.url}/other-port", other, "/other-port", False),
            ("another host name", f"https://localhost:{service.port}/other-host", service,
             "/other-host", False),
            ("to plain HTTP", f"{plain.url}/plain", plain, "/plain", False),
        ]
        engine = self.start_engine(service, key=self.KEY, env=self.trusted)
        for name, location, target, path, authorised in cases:
            with self.subTest(name):
                service.on(ANALYSE, redirect(location))
                self.assertEqual(without_credits(self.search(engine, "go movetime 100")),
                                 GOOD_LINES)
                followed = target.requests(path)[-1]
                self.assertEqual(json.loads(followed.body)["movetime"], 100)
                self.assertEqual(followed.headers.get("authorization"),
                                 f"Bearer {self.KEY}" if authorised else None)
        self.assertNoSecret(engine, self.KEY)

    def test_key_is_never_written(self):
        """A whole session of failures of every kind: no line holds the key."""
        service = self.start_https()
        other = CertificateAuthority(os.path.join(self.folder, "untrusted"))
        untrusted = self.start_https(authority=other)
        plain = self.start_plain()
        engine = self.start_engine(service, key=self.KEY, env=self.trusted)
        session = [
            (ANALYSE, answer({"message": "invalid API key"}, status=401), "go depth 3"),
            (STREAM, answer(b"", status=401), "go infinite"),
            (ANALYSE, redirect(f"{service.url}{ANALYSE}"), "go"),
            (ANALYSE, redirect(f"{plain.url}{ANALYSE}"), "go nodes 5"),
            (ANALYSE, answer(b"not json"), "go movetime 50"),
        ]
        for path, behaviour, command in session:
            service.on(path, behaviour)
            self.search(engine, command)
        for base in (untrusted.url, plain.url.replace("http://", "ftp://"),
                     "https://127.0.0.1:1"):
            engine.send(f"setoption name BaseURL value {base}")
            for command in ("go", "go infinite"):
                self.search(engine, command)
        engine.send("setoption name APIKey value other-key")
        engine.send(f"setoption name BaseURL value {service.url}")
        engine.send("uci")
        engine.send("d")
        engine.sync()
        self.assertIn("invalid API key", " ".join(engine.lines()))
        self.assertNoSecret(engine, self.KEY)

    def test_unsendable_key_opens_no_connection(self):
        service = self.start_https()
        cases = {
            "environment, SOH": dict(key="sk\x01tail"),
            "settings file, CR LF": dict(cwd_json=json.dumps({"apiKey": "sk\r\nX-Injected: 1"})),
            "setoption, DEL": dict(option="sk\x7ftail"),
        }
        for name, case in cases.items():
            with self.subTest(name):
                option = case.pop("option", None)
                engine = self.start_engine(service, env=self.trusted, **case)
                if option is not None:
                    engine.send(f"setoption name APIKey value {option}")
                for command in ("go", "go infinite"):
                    lines = self.search(engine, command)
                    self.assertEqual(len(lines), 2, lines)
                    self.assertRegex(lines[0], ERROR)
                    self.assertEqual(lines[1], "bestmove 0000")
                self.assertEqual(engine.sync(), [])
                self.assertEqual(service.connections, 0, "nothing reached the service")


if __name__ == "__main__":
    unittest.main()
