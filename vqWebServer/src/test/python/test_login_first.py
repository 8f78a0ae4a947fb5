"""What a client costs the web server before it has logged in, with
--require-token 1 and both tokens (test build, fixture sessions, the server
limited to 512 descriptors): a request without the login is answered 401 on
its head, however large the body it announces; a head has one deadline
however slowly it trickles; anonymous connections never keep a logged-in
client waiting; bodies in flight are bounded per client; and every loopback
address is one client for the session places."""

import os
import resource
import select
import socket
import tempfile
import threading
import time

from web_common import WebServerProcess, WebServerTestCase, all_closed, finish, main, own_log_env, program, rss_kib

import vqwebserver

FULL = "f" * 8 + "0123456789abcdef"
VIEW = "v" * 8 + "0123456789abcdef"
MIB = 1 << 20


class LoginFirst(WebServerTestCase):
    # The sanitizer's quarantine would keep freed buffers in the server's
    # memory: a small one lets its size show what the server holds.
    extra_env = {"VQ_TEST_REQUEST_TIMEOUT_S": "2",
                 "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":quarantine_size_mb=8"}

    @classmethod
    def setUpClass(cls):
        # The test opens a thousand sockets of its own.
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        if soft < 4096 and (hard == resource.RLIM_INFINITY or hard >= 4096):
            resource.setrlimit(resource.RLIMIT_NOFILE, (4096, hard))
        cls.token_file = tempfile.NamedTemporaryFile("w", suffix=".tokens", delete=False)
        cls.token_file.write(FULL + "\n" + VIEW + "\n")
        cls.token_file.close()
        os.chmod(cls.token_file.name, 0o600)
        env, cls.log_dir = own_log_env(cls.extra_env)
        cls.server = WebServerProcess(program(True), ("--require-token", "1", "--token-file", cls.token_file.name),
                                      env=env)
        # Few descriptors: a thousand connections held would take them all.
        cls.server.binary_prefix = ["prlimit", "--nofile=512:512", "--"]
        with open(os.path.join(cls.server.folder, "f.txt"), "w") as f:
            f.write("plain text")
        cls.server.start()

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        os.unlink(cls.token_file.name)

    def connect(self, source=None):
        return socket.create_connection(("127.0.0.1", self.server.port), timeout=10,
                                        source_address=None if source is None else (source, 0))

    def head(self, method, target, length, login=None):
        lines = ["%s %s HTTP/1.0" % (method, target), "Host: " + self.server.host(), "Content-Length: %d" % length]
        if login:
            lines.append("Authorization: Bearer " + login)
        return ("\r\n".join(lines) + "\r\n\r\n").encode()

    def test_a_body_without_the_login_is_answered_401_on_its_head(self):
        pid = self.server.proc.pid
        block = b"x" * MIB
        for target in ("/pollAJAX", "/upload", "/login", "/?action=set&path=/local/x&format=int&data=1"):
            with self.subTest(target=target):
                self.assertEqual(self.server.get("/f.txt").status, 401)
                before = rss_kib(pid)
                peak = before
                sent = 0
                with self.connect() as s:
                    s.sendall(self.head("POST", target, 200 * MIB))
                    # The body follows as fast as the server takes it, until
                    # the server answers or closes.
                    try:
                        while sent < 200 * MIB and not select.select([s], [], [], 0)[0]:
                            s.sendall(block)
                            sent += len(block)
                            peak = max(peak, rss_kib(pid))
                    except (BrokenPipeError, ConnectionResetError):
                        pass
                    answer = finish(s)
                peak = max(peak, rss_kib(pid))
                self.assertTrue(answer.startswith(b"HTTP/1.0 401"), answer[:200])
                self.assertIn(b'<label for="token">Access token</label>', answer)
                self.assertLess(sent, 200 * MIB, "the whole body was taken")
                self.assertLess(peak - before, 1024, "the server's memory grew by %d KiB" % (peak - before))
        # The login's own small form is still read.
        reply = self.server.request("POST", "/login", body=("token=" + FULL).encode(),
                                    headers=[("Content-Type", "application/x-www-form-urlencoded")])
        self.assertEqual(reply.status, 200)
        self.assertIsNotNone(reply.header("Set-Cookie"))

    def test_a_logged_in_client_is_answered_among_a_thousand_anonymous_connections(self):
        held = []
        opened = threading.Event()

        def flood():
            # A thousand connections whose heads never end, from three
            # loopback addresses, each trickling on.
            try:
                for n in range(1000):
                    try:
                        s = self.connect(source="127.0.0.%d" % (2 + n % 3))
                        s.sendall(b"GET /f.txt HTTP/1.0\r\nX-Slow: ")
                        held.append(s)
                    except OSError:
                        pass
                    if n == 300:
                        opened.set()
                for s in held[:200]:
                    try:
                        s.sendall(b"y")
                    except OSError:
                        pass
            finally:
                opened.set()

        flooder = threading.Thread(target=flood)
        flooder.start()
        try:
            self.assertTrue(opened.wait(30))
            for _ in range(5):
                started = time.monotonic()
                reply = self.server.get("/f.txt", headers=[("Authorization", "Bearer " + FULL)], timeout=5)
                took = time.monotonic() - started
                self.assertEqual((reply.status, reply.body), (200, b"plain text"))
                self.assertLess(took, 1.0)
            flooder.join(60)
            self.assertFalse(flooder.is_alive())
            started = time.monotonic()
            reply = self.server.get("/f.txt", headers=[("Authorization", "Bearer " + FULL)], timeout=5)
            self.assertEqual(reply.status, 200)
            self.assertLess(time.monotonic() - started, 1.0)
            # The server closed the oldest of them to make room.
            closed = sum(1 for s in held if select.select([s], [], [], 0)[0])
            self.assertGreater(closed, len(held) - 200)
        finally:
            flooder.join(60)
            for s in held:
                s.close()
        self.assertIn("Closed the oldest connection without a login to make room", self.server.log_text())
        self.assertTrue(self.server.alive())

    def test_a_head_has_one_deadline_however_slowly_it_comes(self):
        started = time.monotonic()
        with self.connect() as s:
            s.sendall(b"GET /f.txt HTTP/1.0\r\nX-Slow: ")
            closed = False
            # A byte every quarter second: each well within the 2 s time-out,
            # the head as a whole not.
            while time.monotonic() - started < 8 and not closed:
                time.sleep(0.25)
                try:
                    s.sendall(b"z")
                    if select.select([s], [], [], 0)[0]:
                        closed = s.recv(100) == b""
                except (BrokenPipeError, ConnectionResetError):
                    closed = True
        self.assertTrue(closed, "a head trickling in was never closed")
        self.assertLess(time.monotonic() - started, 5)

    def test_bodies_in_flight_are_bounded_per_client(self):
        login = FULL
        # A status message's body: a poll this large is refused on its head
        # for being larger than any page sends.
        # More than one client may have on its way at once: refused on the head.
        with self.connect() as s:
            s.sendall(self.head("POST", "/message", 17 * MIB, login))
            answer = finish(s)
        self.assertTrue(answer.startswith(b"HTTP/1.0 503"), answer[:200])
        # Two of 10 MiB: the second waits for the first.
        first = self.connect()
        try:
            first.sendall(self.head("POST", "/message", 10 * MIB, login))
            with self.connect() as s:
                s.sendall(self.head("POST", "/message", 10 * MIB, login))
                answer = finish(s)
            self.assertTrue(answer.startswith(b"HTTP/1.0 503"), answer[:200])
        finally:
            first.close()
        # Once the first has gone, its bytes are free again: a whole body is
        # read and answered (here: no session named).
        deadline = time.monotonic() + 10
        while True:
            reply = self.server.request("POST", "/message", headers=[("Authorization", "Bearer " + login)],
                                        body=b"c" * (10 * MIB), timeout=20)
            if reply.status != 503 or time.monotonic() > deadline:
                break
            time.sleep(0.05)
        self.assertEqual(reply.status, 400, reply.body[:200])
        self.assertIn(b"Missing session key", reply.body)

    def test_loopback_addresses_are_one_client_for_the_places(self):
        view = [("Authorization", "Bearer " + VIEW)]
        full = [("Authorization", "Bearer " + FULL)]
        tokens = []

        def page(source, login):
            reply = vqwebserver.http_request(self.server.port, "GET", "/", headers=login, host=self.server.host(),
                                             source=source)
            if reply.status == 200:
                text = reply.body.decode()
                start = text.index('data-token="') + len('data-token="')
                tokens.append((text[start:text.index('"', start)], login))
            return reply

        try:
            # A view-only client with three loopback addresses tries for every place.
            statuses = [page("127.0.0.%d" % (2 + n % 3), view).status for n in range(33)]
            self.assertEqual(statuses.count(200), 16, statuses)
            self.assertIn("Refused a new session: the client loopback holds 16 sessions.", self.server.log_text())
            # The full login from yet another one still gets its page.
            reply = page("127.0.0.1", full)
            self.assertEqual(reply.status, 200, reply.body[:300])
        finally:
            for token, login in tokens:
                self.server.request("POST", "/?action=unload", headers=login + [("vqSessionId", token)])

    def test_a_websocket_without_messages_closes_after_the_idle_time(self):
        """Of two WebSockets serving one page (the server's idle time 2 s
        here), the one that keeps polling stays, the quiet one closes."""
        full = [("Authorization", "Bearer " + FULL)]
        text = self.server.get("/", headers=full).body.decode()
        start = text.index('data-token="') + len('data-token="')
        token = text[start:text.index('"', start)]
        self.addCleanup(self.server.request, "POST", "/?action=unload", headers=full + [("vqSessionId", token)])
        busy, quiet = self.server.websocket(headers=full), self.server.websocket(headers=full)
        for ws in (busy, quiet):
            self.addCleanup(ws.close)
            ws.receive()
            self.assertIn("<poll", ws.poll(token)[0])
        started = time.monotonic()
        while time.monotonic() - started < 5:
            self.assertIn("<poll", busy.poll(token)[0])
            time.sleep(0.3)
        self.assertTrue(all_closed([quiet], 15), "a quiet WebSocket stays open")
        self.assertIn("<poll", busy.poll(token)[0])


if __name__ == "__main__":
    main()
