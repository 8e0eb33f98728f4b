"""Settings: environment < settings file < setoption, and their normalisation.

The key is observed in the Authorization header of the balance request at
start-up, the base URL by which service is asked, and the number of lines in
the "multipv" member of the analysis request body.
"""

import json
import os
import shutil
import socket
import tempfile
import time
import unittest

from engine_driver import program_path
from harness import KEY_HINT, UNDER_WINE, WAIT, EngineTestCase, Reply, analysis, line, noted

ME = "/api/engine/me"
ANALYSE = "/api/engine/analyse"
QUERY_IN_BASE_URL = ("info string Quorvik error: the base URL must not contain "
                     "a query (?) or a fragment (#)")


def closed_port_url():
    """A loopback URL where nothing listens."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return f"http://127.0.0.1:{s.getsockname()[1]}"


def key_file(key):
    return json.dumps({"apiKey": key})


def make_files(top, files):
    """Writes `files` (path under `top` -> text) and returns `top`."""
    for path, text in files.items():
        full = os.path.join(top, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(text)
    return top


def symlink_to(target):
    return lambda path: os.symlink(target, path)


def sparse_file(size):
    def make(path):
        with open(path, "wb") as f:
            f.truncate(size)
    return make


class Sources(EngineTestCase):

    def setUp(self):
        self.env_service = self.start_service()
        self.file_service = self.start_service()

    def startup_request(self, **engine_args):
        """Starts an engine and returns (service asked, Authorization) of its
        start-up balance request, once it has come."""
        engine = self.start_engine(**engine_args)
        services = (self.env_service, self.file_service)
        deadline = time.monotonic() + WAIT
        while not any(s.requests(ME) for s in services) and time.monotonic() < deadline:
            time.sleep(0.01)
        asked = [s for s in services if s.requests(ME)]
        self.assertEqual(len(asked), 1, "exactly one service is asked at start-up")
        requests = asked[0].requests()
        self.assertEqual([r.path for r in requests], [ME])
        self.assertEqual(engine.lines(), ["readyok"], "start-up writes nothing")
        return asked[0], requests[0].headers.get("authorization")

    def test_precedence_and_file_places(self):
        env = {"QUORVIK_API_KEY": "env-key", "QUORVIK_BASE_URL": self.env_service.url}
        file_url = self.file_service.url
        to_file = json.dumps({"apiKey": "file-key", "baseUrl": file_url})
        cases = [
            ("environment only", dict(env=env), "env", "env-key"),
            ("file in cwd only", dict(cwd_json=to_file), "file", "file-key"),
            ("file beats environment", dict(env=env, cwd_json=to_file), "file", "file-key"),
            ("file sets only the key", dict(env=env, cwd_json='{"apiKey":"file-key"}'),
             "env", "file-key"),
            ("file beside the program beats cwd",
             dict(env=env, beside_json='{"apiKey":"beside-key"}', cwd_json=to_file),
             "env", "beside-key"),
            ("invalid file beside the program hides cwd",
             dict(env=env, beside_json='{"apiKey":', cwd_json=to_file), "env", "env-key"),
            ("member names in any letter case",
             dict(env=env, cwd_json=json.dumps({"APIKEY": "file-key", "BaseUrl": file_url})),
             "file", "file-key"),
            ("null member leaves the value",
             dict(env=env, cwd_json=json.dumps({"apiKey": None, "baseUrl": file_url})),
             "file", "env-key"),
            ("member of the wrong type is skipped, the others apply",
             dict(env=env, cwd_json=json.dumps({"apiKey": 5, "baseUrl": file_url})),
             "file", "env-key"),
            ("wrong-type base URL, key still applies",
             dict(env=env, cwd_json='{"apiKey":"file-key","baseUrl":["x"],"multipv":"2"}'),
             "env", "file-key"),
            ("later duplicate member wins",
             dict(env=env, cwd_json='{"apiKey":"first","apiKey":"file-key"}'), "env", "file-key"),
            ("unknown members ignored",
             dict(env=env, cwd_json='{"other":{"apiKey":"x"},"apiKey":"file-key"}'),
             "env", "file-key"),
            ("white space around the value",
             dict(env=env, cwd_json=' \r\n\t{"apiKey":"file-key"}\r\n\t '), "env", "file-key"),
            ("trailing slashes of the environment's base URL",
             dict(env=dict(env, QUORVIK_BASE_URL=self.env_service.url + "//")), "env", "env-key"),
            ("trailing slashes of the file's base URL",
             dict(env=env, cwd_json=json.dumps({"baseUrl": file_url + "///"})), "file", "env-key"),
        ]
        services = {"env": self.env_service, "file": self.file_service}
        for name, args, where, key in cases:
            with self.subTest(name):
                asked, authorization = self.startup_request(**args)
                self.assertIs(asked, services[where])
                self.assertEqual(authorization, f"Bearer {key}")
                self.env_service.forget_requests()
                self.file_service.forget_requests()

    def test_the_first_place_that_holds_a_settings_file_wins(self):
        """Beside the program, then the user's settings folder, then the
        current directory; a file that does not decode still ends the
        search, and a folder without a file does not."""
        env = {"QUORVIK_API_KEY": "env-key", "QUORVIK_BASE_URL": self.env_service.url}
        beside, user, cwd = key_file("beside-key"), key_file("user-key"), key_file("cwd-key")
        cases = [
            ("the user's alone", dict(user_json=user), "user-key"),
            ("beside the program over the user's and the current directory's",
             dict(beside_json=beside, user_json=user, cwd_json=cwd), "beside-key"),
            ("the user's over the current directory's", dict(user_json=user, cwd_json=cwd), "user-key"),
            ("an invalid file in the user's folder hides the current directory's",
             dict(user_json='{"apiKey":', cwd_json=cwd), "env-key"),
            ("the user's folder without a file", dict(user_json=lambda path: None, cwd_json=cwd), "cwd-key"),
        ]
        for name, args, key in cases:
            with self.subTest(name):
                asked, authorization = self.startup_request(env=env, **args)
                self.assertIs(asked, self.env_service)
                self.assertEqual(authorization, f"Bearer {key}")
                self.env_service.forget_requests()

    @unittest.skipIf(UNDER_WINE, "the Windows program's folder is named by APPDATA alone")
    def test_user_folder_named_by_xdg_config_home_else_home(self):
        """$XDG_CONFIG_HOME/quorvik-uci, else $HOME/.config/quorvik-uci; a
        variable that is unset, empty or relative is passed over, so that
        the current directory never stands in for the user's folder."""
        top = make_files(tempfile.mkdtemp(prefix="quorvik-user-folder-"), {
            "xdg/quorvik-uci/engine.json": key_file("xdg-key"),
            "home/.config/quorvik-uci/engine.json": key_file("home-key"),
            # Where relative values would lead, from the current directory.
            "cwd/config/quorvik-uci/engine.json": key_file("relative-key"),
            "cwd/home/.config/quorvik-uci/engine.json": key_file("relative-key"),
            "cwd/engine.json": key_file("cwd-key"),
        })
        self.addCleanup(shutil.rmtree, top, True)
        xdg, home = os.path.join(top, "xdg"), os.path.join(top, "home")
        cases = [
            ("XDG_CONFIG_HOME", dict(XDG_CONFIG_HOME=xdg, HOME=home), "xdg-key"),
            ("XDG_CONFIG_HOME ending in a slash", dict(XDG_CONFIG_HOME=xdg + "/", HOME=home), "xdg-key"),
            ("XDG_CONFIG_HOME unset", dict(HOME=home), "home-key"),
            ("XDG_CONFIG_HOME empty", dict(XDG_CONFIG_HOME="", HOME=home), "home-key"),
            ("XDG_CONFIG_HOME relative", dict(XDG_CONFIG_HOME="config", HOME=home), "home-key"),
            ("HOME relative", dict(HOME="home"), "cwd-key"),
            ("HOME empty", dict(HOME=""), "cwd-key"),
            ("HOME unset", dict(HOME=None), "cwd-key"),
        ]
        for name, variables, key in cases:
            with self.subTest(name):
                env = {"QUORVIK_BASE_URL": self.env_service.url, **variables}
                _, authorization = self.startup_request(env=env, cwd=os.path.join(top, "cwd"))
                self.assertEqual(authorization, f"Bearer {key}")
                self.env_service.forget_requests()

    @unittest.skipUnless(UNDER_WINE, "the Windows program's rule")
    def test_user_folder_named_by_an_absolute_appdata(self):
        r"""%APPDATA%\Quorvik UCI; an APPDATA that depends on the current
        drive or directory is passed over."""
        top = make_files(tempfile.mkdtemp(prefix="quorvik-user-folder-"), {
            "appdata/Quorvik UCI/engine.json": key_file("user-key"),
            "cwd/appdata/Quorvik UCI/engine.json": key_file("relative-key"),
            "cwd/engine.json": key_file("cwd-key"),
        })
        self.addCleanup(shutil.rmtree, top, True)
        appdata = program_path(os.path.join(top, "appdata"))
        cases = [
            ("absolute", appdata, "user-key"),
            ("ending in a backslash", appdata + "\\", "user-key"),
            ("with forward slashes", appdata.replace("\\", "/"), "user-key"),
            ("relative", "appdata", "cwd-key"),
            ("relative to the current drive", "\\" + appdata[len("Z:\\"):], "cwd-key"),
            ("relative to the current directory of a drive", "Z:" + appdata[len("Z:\\"):], "cwd-key"),
        ]
        for name, value, key in cases:
            with self.subTest(name):
                env = {"QUORVIK_BASE_URL": self.env_service.url, "APPDATA": value}
                _, authorization = self.startup_request(env=env, cwd=os.path.join(top, "cwd"))
                self.assertEqual(authorization, f"Bearer {key}")
                self.env_service.forget_requests()

    def test_invalid_file_changes_nothing(self):
        env = {"QUORVIK_API_KEY": "env-key", "QUORVIK_BASE_URL": self.env_service.url}
        good = json.dumps({"apiKey": "file-key", "baseUrl": self.file_service.url})
        invalid = {
            "trailing comma": good[:-1] + ",}",
            "text after the object": good + " x",
            "second value": good + "{}",
            "cut short": good[:-1],
            "byte-order mark": b"\xef\xbb\xbf" + good.encode(),
            "array": "[" + good + "]",
            "string": json.dumps(good),
            "null": "null",
            "empty": "",
            "comment": "// settings\n" + good,
            "single quotes": good.replace('"', "'"),
        }
        for name, content in invalid.items():
            for place in ("cwd_json", "beside_json"):
                with self.subTest(name, place=place):
                    # An invalid file beside the program also hides a good one in cwd.
                    extra = {"cwd_json": good} if place == "beside_json" else {}
                    asked, authorization = self.startup_request(
                        env=env, **{place: content}, **extra)
                    self.assertIs(asked, self.env_service)
                    self.assertEqual(authorization, "Bearer env-key")
                    self.env_service.forget_requests()
                    self.file_service.forget_requests()

    def test_what_is_no_small_regular_file_is_passed_over(self):
        """A directory, a FIFO, a device or a file over 1 MiB where the
        settings file should be is passed over like a missing file: start-up
        goes on at once and the next place is tried."""
        env = {"QUORVIK_API_KEY": "env-key", "QUORVIK_BASE_URL": self.env_service.url}
        good = json.dumps({"apiKey": "file-key", "baseUrl": self.file_service.url})
        limit = 1 << 20
        cases = [
            ("directory beside the program", dict(beside_json=os.mkdir, cwd_json=good), "file", "file-key"),
            ("directory in cwd", dict(cwd_json=os.mkdir), "env", "env-key"),
            ("directory in the user's folder", dict(user_json=os.mkdir, cwd_json=good), "file", "file-key"),
            ("FIFO in the user's folder", dict(user_json=os.mkfifo, cwd_json=good), "file", "file-key"),
            ("file one byte over 1 MiB in the user's folder",
             dict(user_json=good.ljust(limit + 1), cwd_json=good), "file", "file-key"),
            ("FIFO beside the program", dict(beside_json=os.mkfifo, cwd_json=good), "file", "file-key"),
            ("FIFO in cwd", dict(cwd_json=os.mkfifo), "env", "env-key"),
            ("link to /dev/zero", dict(cwd_json=symlink_to("/dev/zero")), "env", "env-key"),
            ("link to /dev/null", dict(cwd_json=symlink_to("/dev/null")), "env", "env-key"),
            ("file of 1 MiB", dict(cwd_json=good.ljust(limit)), "file", "file-key"),
            ("file one byte over 1 MiB", dict(cwd_json=good.ljust(limit + 1)), "env", "env-key"),
            ("sparse file of 2 GiB", dict(cwd_json=sparse_file(2 << 30)), "env", "env-key"),
        ]
        services = {"env": self.env_service, "file": self.file_service}
        for name, args, where, key in cases:
            with self.subTest(name):
                asked, authorization = self.startup_request(env=env, **args)
                self.assertIs(asked, services[where])
                self.assertEqual(authorization, f"Bearer {key}")
                self.env_service.forget_requests()
                self.file_service.forget_requests()

    def test_base_url_with_path_keeps_it(self):
        for base in ("/api/", "/api"):
            with self.subTest(base=base):
                self.start_engine(key="k", env={"QUORVIK_BASE_URL": self.env_service.url + base})
                self.env_service.wait_request()
                self.assertEqual([r.path for r in self.env_service.requests()],
                                 ["/api/api/engine/me"])
                self.env_service.forget_requests()

    def test_unusable_base_url_at_start_up(self):
        url = self.env_service.url
        cases = [" " + url, "ftp://127.0.0.1:%d" % self.env_service.port,
                 "127.0.0.1:%d" % self.env_service.port, closed_port_url(),
                 url + "/base?x=1", url + "?", url + "/base#f", url + "#"]
        for base in cases:
            with self.subTest(base=base):
                engine = self.start_engine(key="k", env={"QUORVIK_BASE_URL": base})
                self.assertEqual(engine.lines(), ["readyok"], "the start-up refresh is silent")
                lines = self.search(engine)
                self.assertRegex(lines[0], r"^info string Quorvik error: \S")
                if "?" in base or "#" in base:
                    self.assertEqual(lines[0], QUERY_IN_BASE_URL)
                self.assertEqual(lines[1:], ["bestmove 0000"])
                self.assertEqual(self.env_service.requests(), [])

    def test_empty_environment_values_are_not_used(self):
        engine = self.start_engine(
            env={"QUORVIK_API_KEY": "", "QUORVIK_BASE_URL": self.env_service.url},
            cwd_json='{"apiKey":""}')
        self.assertEqual(self.search(engine), [KEY_HINT, "bestmove 0000"])
        self.assertEqual(self.env_service.requests(), [])


class FileMultiPV(EngineTestCase):

    def test_multipv_from_file(self):
        service = self.start_service()
        cases = [
            ('{"multipv":9}', 5), ('{"multipv":0}', 1), ('{"multipv":-3}', 1),
            ('{"multipv":3}', 3), ('{"MULTIPV":4}', 4), ('{"multipv":4,"multipv":2}', 2),
            ('{"multipv":"3"}', 1), ('{"multipv":2.0}', 1), ('{"multipv":2e0}', 1),
            ('{"multipv":99999999999999999999}', 1), ('{"multipv":null}', 1),
            ('{"multipv":-9223372036854775808}', 1), ('{"multipv":9223372036854775807}', 5),
        ]
        for content, expected in cases:
            with self.subTest(content):
                engine = self.start_engine(service, key="env-key",
                                           cwd_json=content[:-1] + ',"apiKey":"file-key"}')
                before = len(service.requests(ANALYSE))
                self.search(engine)
                request = service.wait_request(ANALYSE, before + 1)
                self.assertEqual(json.loads(request.body)["multipv"], expected)
                self.assertEqual(request.headers.get("authorization"), "Bearer file-key",
                                 "the other members still apply")

    def test_setoption_beats_file(self):
        service = self.start_service()
        engine = self.start_engine(service, cwd_json='{"multipv":4,"apiKey":"file-key"}')
        engine.send("setoption name MultiPV value 2")
        engine.send("setoption name APIKey value option-key")
        self.search(engine)
        request = service.wait_request(ANALYSE)
        self.assertEqual(json.loads(request.body)["multipv"], 2)
        self.assertEqual(request.headers.get("authorization"), "Bearer option-key")


class SetOption(EngineTestCase):

    def setUp(self):
        self.service = self.start_service()
        self.engine = self.start_engine(self.service, key="old-key")
        self.service.wait_request(ME)

    def auth_of_next_search(self):
        before = len(self.service.requests(ANALYSE))
        self.search(self.engine)
        request = self.service.wait_request(ANALYSE, before + 1)
        return request.headers.get("authorization")

    def multipv_of_next_search(self):
        before = len(self.service.requests(ANALYSE))
        self.search(self.engine)
        return json.loads(self.service.wait_request(ANALYSE, before + 1).body)["multipv"]

    def test_api_key(self):
        cases = [
            ("setoption name apikey value  Ab Cd ", "Ab Cd"),
            ("setoption NaMe APIKEY VaLuE MixedCase", "MixedCase"),
            ("setoption name APIKey value x value y", "x value y"),
            ("setoption  name  APIKey  value  spaced", "spaced"),
            ("setoption name APIKey value MixedCase", "MixedCase"),  # same key: still refreshed
        ]
        for command, key in cases:
            with self.subTest(command):
                before = len(self.service.requests(ME))
                self.engine.send(command)
                self.assertEqual(self.engine.sync(), [])
                refresh = self.service.wait_request(ME, before + 1)
                self.assertEqual(refresh.headers.get("authorization"), f"Bearer {key}")
                self.assertEqual(self.auth_of_next_search(), f"Bearer {key}")

    def test_api_key_commands_that_change_nothing(self):
        for command in ("setoption name APIKey value", "setoption APIKey value new",
                        "setoption name API Key value new", "SETOPTION name APIKey value new",
                        "setoption\u00a0name APIKey value new", "setoption nameAPIKey value new"):
            with self.subTest(command):
                before = len(self.service.requests(ME))
                self.engine.send(command)
                self.assertEqual(self.engine.sync(), [])
                self.assertEqual(self.auth_of_next_search(), "Bearer old-key")
                self.assertEqual(len(self.service.requests(ME)), before, "no refresh")

    def test_empty_key(self):
        before = len(self.service.requests())
        self.engine.send("setoption name APIKey")
        self.assertEqual(self.engine.sync(), [])
        self.assertEqual(self.search(self.engine), [KEY_HINT, "bestmove 0000"])
        self.assertEqual(len(self.service.requests()), before, "no key: no request")

    def test_command_loop_does_not_wait_for_the_refresh(self):
        """The new key's fetch is held by the service: readyok comes while it
        is, and the balance it brings once released is the one shown."""
        held = Reply.json({"balances": {"total": "5"}}, hold=True)
        self.service.on(ME, noted(held, "balance sent"), Reply(500))
        self.engine.send("setoption name APIKey value new-key")
        self.service.wait_request(ME, 2)
        self.engine.send("isready")
        self.engine.wait_for("readyok")
        self.assertFalse(held.client_left.is_set(), "the fetch was given up")
        held.release()
        self.service.wait_note("balance sent", 1)
        self.service.on(ANALYSE, Reply.json(analysis(balances=None)))
        lines = self.search(self.engine)
        self.assertEqual(lines[-3], "info string Quorvik credits: 5.00", lines)

    def test_multipv(self):
        cases = [
            ("setoption name MultiPV value 3", 3),
            ("setoption name MultiPV value 0", 1),
            ("setoption name multipv value 7", 5),
            ("setoption name MultiPV value 4", 4),
            ("setoption name MultiPV value abc", 4),
            ("setoption name MultiPV value 2.5", 4),
            ("setoption name MultiPV value", 4),
            ("setoption name MultiPV", 4),
            ("setoption name MultiPV value 3 value 2", 4),
            ("setoption name Multi PV value 2", 4),
            ("setoption name MultiPV value 9223372036854775808", 4),
            ("setoption name MultiPV value +2", 2),
            ("setoption NAME MultiPV VALUE 3", 3),
            ("setoption name MultiPV value   2  ", 2),
            ("setoption name MultiPV value 09", 5),
            ("setoption name MultiPV value -9223372036854775808", 1),
            ("setoption name MultiPV value 9223372036854775807", 5),
        ]
        self.assertEqual(self.multipv_of_next_search(), 1)
        for command, expected in cases:
            with self.subTest(command):
                self.engine.send(command)
                self.assertEqual(self.multipv_of_next_search(), expected)

    def test_base_url(self):
        other = self.start_service()
        cases = [
            (f"setoption name BaseURL value {other.url}//", other, ANALYSE),
            (f"setoption name baseurl value   {self.service.url}   ", self.service, ANALYSE),
            (f"setoption name BaseURL value {other.url}/api/", other, "/api" + ANALYSE),
        ]
        for command, target, path in cases:
            with self.subTest(command):
                self.engine.send(command)
                self.assertEqual(self.engine.sync(), [])
                before = len(target.requests(path))
                self.search(self.engine)
                target.wait_request(path, before + 1)

    def test_unusable_base_url_fails_as_transport_error(self):
        port = self.service.port
        url = self.service.url
        cases = ["", f"ftp://127.0.0.1:{port}", f"127.0.0.1:{port}", f"//127.0.0.1:{port}",
                 "file:///etc/hostname", "mailto:x@127.0.0.1", closed_port_url(),
                 f"{url}/base?x=1", f"{url}?a=/b", f"{url}/base#f", f"{url}/a?b#c"]
        for base in cases:
            with self.subTest(base=base):
                before = len(self.service.requests())
                # With nothing after it, "value" is no marker: name alone empties the URL.
                self.engine.send(f"setoption name BaseURL value {base}" if base
                                 else "setoption name BaseURL")
                self.engine.send("setoption name APIKey value new-key")  # refreshes the balance
                self.assertEqual(self.engine.sync(), [])
                lines = self.search(self.engine)
                self.assertEqual(len(lines), 2, lines)
                self.assertRegex(lines[0], r"^info string Quorvik error: \S")
                if "?" in base or "#" in base:
                    self.assertEqual(lines[0], QUERY_IN_BASE_URL)
                self.assertEqual(lines[1], "bestmove 0000")
                self.assertEqual(len(self.service.requests()), before, "nothing is sent")


class Proxies(EngineTestCase):
    """A service on this machine is never reached through a proxy, whichever
    proxy variable is set: the proxy would see every request and its key."""

    def test_loopback_service_is_reached_directly(self):
        service = self.start_service()
        proxy = self.start_service()
        service.on(ANALYSE, Reply.json(analysis([line()], bestmove="e2e4")))
        for variable in ("http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"):
            for host in ("127.0.0.1", "localhost"):
                with self.subTest(variable, host=host):
                    before = len(service.requests())
                    asked = len(service.requests(ME))
                    engine = self.start_engine(key="k", env={
                        variable: proxy.url, "QUORVIK_BASE_URL": f"http://{host}:{service.port}"})
                    service.wait_request(ME, asked + 1)
                    self.assertEqual(self.search(engine)[-1], "bestmove e2e4")
                    self.assertEqual([r.path for r in service.requests()[before:]], [ME, ANALYSE])
                    self.assertEqual(proxy.connections, 0)


class UnsendableKey(EngineTestCase):
    """A key holding a control character is never sent and never shown."""

    SECRET = "SeCrEt"

    def test_key_with_control_character(self):
        service = self.start_service()
        cases = {
            "environment, SOH": dict(key=f"{self.SECRET}\x01Tail"),
            "environment, tab": dict(key=f"{self.SECRET}\tTail"),
            "file, CR LF header injection": dict(
                cwd_json=json.dumps({"apiKey": f"{self.SECRET}\r\nX-Injected: 1"})),
            "file, DEL": dict(cwd_json=json.dumps({"apiKey": f"{self.SECRET}\x7fTail"})),
            "setoption, tab": dict(option=f"{self.SECRET}\tTail"),
            "setoption, escape": dict(option=f"{self.SECRET}\x1b[2JTail"),
        }
        for name, case in cases.items():
            with self.subTest(name):
                option = case.pop("option", None)
                engine = self.start_engine(service, **case)
                if option is not None:
                    engine.send(f"setoption name APIKey value {option}")
                self.assertEqual(engine.sync(), [], "the refresh stays silent")
                lines = self.search(engine)
                self.assertEqual(len(lines), 2, lines)
                self.assertRegex(lines[0], r"^info string Quorvik error: ")
                self.assertEqual(lines[1], "bestmove 0000")
                for text in engine.lines():
                    self.assertNotIn(self.SECRET, text)
                    self.assertNotIn("Tail", text)
                self.assertEqual(service.requests(), [], "nothing is sent")


if __name__ == "__main__":
    unittest.main()
