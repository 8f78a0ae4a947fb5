"""SIGTERM while sessions come and go: ten clients subscribe, unsubscribe and
disconnect in a loop against the test-only build of the server with fake
devices (VQ_TEST_FAKE_DEVICES), one of them streaming; the server is sent
SIGTERM at a moment that moves from round to round. In each of 50 rounds it
ends within 10 s with status 0, whatever its sessions are doing."""

import os
import random
import signal
import subprocess
import threading
import time
import unittest

from e2e_common import fake_binary, main, vqserver, vqsession, wait_until

SERIAL = "dev1000"
CLIENTS = 10
ROUNDS = 50
STOP_LIMIT = 10.0
PATHS = ["/%s/auxins/0/sample" % SERIAL, "/%s/demods/0/sample" % SERIAL, "/vq/devices/connected"]


def churn(server, stop):
    """Subscribes, unsubscribes and disconnects until told to stop; a session
    lives for a few of these cycles, as a page of the web server does. The
    server may go away at any moment."""
    rng = random.Random()
    while not stop.is_set():
        try:
            with vqsession.Session(server.host, server.port, timeout=2.0) as s:
                for _ in range(rng.randint(1, 20)):
                    if stop.is_set():
                        break
                    for path in rng.sample(PATHS, 2):
                        s.subscribe(path)
                    time.sleep(rng.uniform(0.0, 0.02))
                    for path in PATHS:
                        s.unsubscribe(path)
        except (OSError, vqsession.SessionClosed, vqsession.ReplyTimeout, vqsession.ErrorReply, AssertionError):
            time.sleep(0.01)


class StopWhileSessionsChurn(unittest.TestCase):
    def test_sigterm_ends_the_server_in_time_while_sessions_churn(self):
        binary = fake_binary()
        os.environ["VQ_TEST_FAKE_DEVICES"] = SERIAL
        rng = random.Random(59)
        for round_number in range(ROUNDS):
            server = vqserver.ServerProcess(binary, ["--debug", "2"])
            server.start()
            stop = threading.Event()
            clients = [threading.Thread(target=churn, args=(server, stop), daemon=True) for _ in range(CLIENTS)]
            try:
                with server.session() as s:
                    s.set_double("/vq/devices/%s/connect" % SERIAL, 1.0)
                    self.assertTrue(wait_until(lambda: SERIAL.upper() in s.get("/vq/devices/connected")
                                               .records[-1][1].decode(), timeout=10.0), server.log_text()[-3000:])
                    s.set_double("/%s/test/streamrate" % SERIAL, 1000.0)
                for client in clients:
                    client.start()
                time.sleep(rng.uniform(0.05, 0.8))
                started = time.monotonic()
                server.proc.send_signal(signal.SIGTERM)
                try:
                    status = server.proc.wait(timeout=STOP_LIMIT)
                except subprocess.TimeoutExpired:
                    status = None
                took = time.monotonic() - started
                self.assertIsNotNone(status, "round %d: still running %.0f s after SIGTERM:\n%s"
                                     % (round_number, STOP_LIMIT, server.log_text()[-4000:]))
                self.assertEqual(status, 0, "round %d:\n%s" % (round_number, server.log_text()[-4000:]))
                self.assertNotIn("Unknown exception", server.log_text(), "round %d" % round_number)
            finally:
                stop.set()
                for client in clients:
                    if client.ident is not None:
                        client.join(timeout=10.0)
                server.close()
            print("round %d: ended %.2f s after SIGTERM" % (round_number, took), flush=True)


if __name__ == "__main__":
    main()
