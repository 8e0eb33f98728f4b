"""Connections to the service: a run of searches goes over one connection,
and a service that closes the connection after every reply, or closes the
connections left idle, serves ten searches in a row with nothing lost and
nothing sent twice, over plain HTTP (also under Wine) and over HTTPS.
(That a request the service may have received is not sent again when its
connection closes without a reply is a row of test_faults.)"""

import unittest

from harness import EngineTestCase, analysis, info_text, line
from fake_service import FakeService
from fault_behaviours import answer
from test_https import HttpsCase

ANALYSE = "/api/engine/analyse"
ME = "/api/engine/me"
GOOD = analysis([line(pv=("c2c4", "e7e5"))], bestmove="c2c4")
GOOD_LINES = [info_text(pv=("c2c4", "e7e5")), "info string Quorvik credits: 99.00",
              "info string Fakefish 17 \u00b7 0.25 credits", "bestmove c2c4"]
SEARCHES = 10


def closing(behaviour):
    """`behaviour`, after which the service closes the connection."""
    def run(ex):
        behaviour(ex)
        return False
    return run


class Connections(EngineTestCase):
    """Over plain HTTP; HttpsConnections runs the same over TLS."""

    def service_options(self):
        return {}

    def engine_env(self):
        return {}

    def start(self, replies, **options):
        """The service, answering the searches with `replies`, and the
        program, once the service has closed the connection of its start-up
        balance request, which a search may find busy."""
        service = FakeService(**self.service_options(), **options)
        self.addCleanup(service.close)
        service.on(ANALYSE, replies)
        service.on(ME, closing(answer(GOOD)))
        engine = self.start_engine(service, key=self.KEY, env=self.engine_env())
        service.wait_note("connection ended", 1)
        return service, engine

    def run_searches(self, service, engine, ended_before_each=None, ended_before=0):
        """SEARCHES searches, each answered, none sent twice; returns how
        many connections carried them. With `ended_before_each`, the label
        the service notes as it ends a connection (of which `ended_before`
        were noted before the first search), each search from the second
        on waits until the service has ended the connection of the one
        before, as after any pause between two moves."""
        for n in range(SEARCHES):
            with self.subTest(search=n + 1):
                if ended_before_each and n:
                    service.wait_note(ended_before_each, ended_before + n)
                self.assertEqual(self.search(engine), GOOD_LINES)
        self.assertEqual(len(service.requests(ANALYSE)), SEARCHES, "a search was sent twice")
        self.assertEqual(engine.sync(), [])
        return len({request.conn_id for request in service.requests(ANALYSE)})

    def test_one_connection_serves_a_run_of_searches(self):
        service, engine = self.start(answer(GOOD))
        self.assertEqual(self.run_searches(service, engine), 1)

    def test_a_service_that_closes_after_every_reply(self):
        for name, headers in (("announced", [("Connection", "close")]), ("unannounced", [])):
            with self.subTest(name):
                service, engine = self.start(closing(answer(GOOD, headers=headers)))
                self.assertEqual(self.run_searches(service, engine, "connection ended", 1), SEARCHES)

    def test_a_service_that_closes_idle_connections(self):
        service, engine = self.start(answer(GOOD), close_idle_after=0.2)
        self.assertEqual(self.run_searches(service, engine, "closed idle"), SEARCHES)


class HttpsConnections(HttpsCase, Connections):
    """The certificate authority and the trust in it are HttpsCase's."""

    def service_options(self):
        return {"tls": self.authority.server_context()}

    def engine_env(self):
        return self.trusted


if __name__ == "__main__":
    unittest.main()
