"""The web server under faults and slow peers: a data server that stops
answering under one page keeps no other page and no file waiting; a page's
unload ends its session in order; the cap refuses a new page with a page that
says why; a request that stops half-way is closed after the idle time-out; a
WebSocket whose client does not read is dropped at its bound; an upload goes
to its file as it comes, and a stalled one is dropped with its file."""

import hashlib
import os
import shutil
import signal
import socket
import tempfile
import threading
import time

from web_common import LivePage, LiveStackTestCase, WebServerProcess, WebServerTestCase, own_log_env, program, \
    read_to_close, wait_until, write_live_resources

import vqserver  # noqa: E402
from vqtestrun import main  # noqa: E402

INDEX = ('<html xmlns="http://www.w3.org/1999/xhtml"><head><title>faults</title></head><body>'
         '<div id="session" data-token="$sessionId$"></div>'
         '<input id="tcbw" type="text" data-vqpath="/local/tcbw"/>'
         '<input id="freq" type="text" data-vqpath="/$device$/oscs/0/freq"/></body></html>')
CONFIG = '<config><themes/><rule data-vqconfig="default.input.text" format="int"/></config>'


def error_lines(text):
    return [line for line in text.splitlines() if "[error]" in line]


class StoppedDataServer(LivePage, LiveStackTestCase):
    """Real sessions: the good pages use the web server's data server, the
    faulty one is moved to a second data server, which the test stops."""

    @classmethod
    def start(cls, stack, folder):
        cls.html = os.path.join(folder, "html")
        write_live_resources(cls.html, INDEX, CONFIG, {"file.txt": "x" * 4000})
        cls.env, log_dir = own_log_env({"HOME": folder})
        stack.callback(shutil.rmtree, log_dir, True)
        env = dict(cls.env, VQ_NO_REALTIME="1")
        cls.good = stack.enter_context(vqserver.ServerProcess(cls.data_server, env=env))
        cls.faulty = stack.enter_context(vqserver.ServerProcess(cls.data_server, env=env))
        cls.web = stack.enter_context(WebServerProcess(
            program(), ["--server-port", str(cls.good.port)], folder=cls.html, env=cls.env))

    def command(self, token, text):
        return self.web.request("POST", "/" + text, headers=[("vqSessionId", token)], timeout=60)

    def test_a_stopped_data_server_keeps_only_its_own_page_waiting(self):
        _, good = self.new_page()
        self.poll(good)
        _, bad = self.new_page()
        self.poll(bad)
        self.poll(bad, "?action=set&path=/local/dataserver/port&format=int&data=%d;"
                       "?action=set&path=/local/dataserver/connect&format=int&data=1" % self.faulty.port)
        self.poll(bad)
        os.kill(self.faulty.proc.pid, signal.SIGSTOP)
        try:
            # The faulty page's command waits for its data server; the positive
            # event is its answer. Meanwhile the good page polls and a second
            # client fetches files, and both are counted.
            answer = {}

            def reconnect():
                # The set is taken at once; the poll that runs it connects
                # anew and waits for the stopped data server's banner.
                self.command(bad, "?action=set&path=/local/dataserver/connect&format=int&data=1")
                answer["reply"] = self.web.request("POST", "/pollAJAX", headers=[("vqSessionId", bad)], timeout=60)
            waiting = threading.Thread(target=reconnect)
            waiting.start()
            polls = files = 0
            new_page = None
            while waiting.is_alive():
                self.poll(good)
                polls += 1
                self.assertEqual(self.web.get("/file.txt").status, 200)
                files += 1
                if new_page is None:
                    new_page = self.new_page()[1]
            waiting.join()
            self.assertIn("reply", answer)
            self.assertIn("No banner from 127.0.0.1:%d" % self.faulty.port, self.web.log_text())
            self.assertGreaterEqual(polls, 10, "the good page's polls waited for the other page's data server")
            self.assertGreaterEqual(files, 10, "file requests waited for a page's data server")
            self.assertIsNotNone(new_page)
            # The faulty page's end (an auto-save and a disconnect from the
            # stopped data server) keeps the good page waiting neither.
            self.assertEqual(self.command(bad, "?action=unload").status, 200)
            before = polls
            deleted = "Deleting HTTP session with id"
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline and self.web.log_text().count(deleted) == 0:
                self.poll(good)
                polls += 1
            self.assertIn(deleted, self.web.log_text())
            self.assertGreater(polls, before)
        finally:
            os.kill(self.faulty.proc.pid, signal.SIGCONT)
        self.poll(good)

    def test_start_and_unload_log_no_error(self):
        before = len(error_lines(self.web.log_text()))
        _, token = self.new_page()
        self.poll(token)
        self.poll(token, "?action=set&path=/local/tcbw&format=int&data=3")
        reply = self.command(token, "?action=unload")
        self.assertEqual(reply.status, 200, reply.body)
        # The next request's sweep deletes the ended session.
        deleted = "Deleting HTTP session with id %s" % self.number_of(token)
        self.assertTrue(wait_until(lambda: self.web.get("/file.txt").status == 200 and
                                   deleted in self.web.log_text(), timeout=30))
        self.assertEqual(error_lines(self.web.log_text())[before:], [])
        self.assertEqual(self.web.request("POST", "/pollAJAX", headers=[("vqSessionId", token)]).status, 400)

    def number_of(self, token):
        """The session number of the newest session (its creation line)."""
        lines = [line for line in self.web.log_text().splitlines() if "Creating new session with id '" in line]
        return lines[-1].split("'")[1]


class CapAndSlowPeers(WebServerTestCase):
    # The sanitizer's quarantine would keep freed replies in the server's
    # memory: a small one lets its size show what the server holds.
    extra_env = {"VQ_TEST_REQUEST_TIMEOUT_S": "2",
                 "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":quarantine_size_mb=8"}
    extra_args = ("--max-sessions", "3", "--session-timeout", "600")
    boundary = "----vqSlowUpload"

    @classmethod
    def setUpClass(cls):
        # The server's own TMPDIR: what an upload leaves behind shows there.
        cls.tmp = tempfile.mkdtemp(prefix="vqweb-faults-tmp-")
        cls.extra_env = dict(cls.extra_env, TMPDIR=cls.tmp)
        try:
            super().setUpClass()
        except BaseException:
            shutil.rmtree(cls.tmp, True)
            raise

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        shutil.rmtree(cls.tmp, True)

    @classmethod
    def prepare_folder(cls, folder):
        with open(folder + "/index.html", "w") as f:
            f.write("x")

    def unload(self, token):
        self.server.request("POST", "/?action=unload", headers=[("vqSessionId", token)])

    def upload_socket(self, token, length):
        """A connection that has sent the head of an upload of `length` bytes."""
        s = socket.create_connection(("127.0.0.1", self.server.port), timeout=30)
        s.sendall(("POST /upload HTTP/1.0\r\nHost: %s\r\nvqSessionId: %s\r\n"
                   "Content-Type: multipart/form-data; boundary=%s\r\nContent-Length: %d\r\n\r\n"
                   % (self.server.host(), token, self.boundary, length)).encode())
        return s

    def test_a_large_upload_sent_slowly_goes_to_its_file(self):
        token = self.server.new_session()
        self.addCleanup(self.unload, token)
        status = "/proc/%d/status" % self.server.proc.pid
        content = bytes(range(256)) * (48 << 12)  # 48 MiB
        body = ("--%s\r\nContent-Disposition: form-data; name=\"file\"; filename=\"big.bin\"\r\n"
                "Content-Type: application/octet-stream\r\n\r\n" % self.boundary).encode() + content + \
            ("\r\n--%s--\r\n" % self.boundary).encode()
        rss_before = rss_kib(status)
        peak = rss_before
        block = 1 << 20
        with self.upload_socket(token, len(body)) as s:
            for at in range(0, len(body), block):
                s.sendall(body[at:at + block])
                # Slower than the server takes it, well within its idle time-out.
                time.sleep(0.04)
                peak = max(peak, rss_kib(status))
            answer = read_to_close(s)
        peak = max(peak, rss_kib(status))
        self.assertTrue(answer.startswith(b"HTTP/1.0 202"), answer[:200])
        reply = self.server.request("POST", "/pollAJAX", headers=[("vqSessionId", token)]).body.decode()
        self.assertIn("(%d bytes, field file, type application/octet-stream) taken; read back %d bytes, MD5 %s."
                      % (len(content), len(content), hashlib.md5(content).hexdigest()), reply)
        # Held in memory, the upload alone would be 48 MiB.
        self.assertLess(peak - rss_before, 16 * 1024)
        self.assertEqual(os.listdir(self.tmp), [], "an upload's files stayed behind")

    def test_a_stalled_upload_is_dropped_at_the_idle_time_out(self):
        token = self.server.new_session()
        self.addCleanup(self.unload, token)
        with self.upload_socket(token, 32 << 20) as s:
            s.sendall(b"x" * (1 << 20))
            # The part sent is already in its file ...
            self.assertTrue(wait_until(lambda: any(name.startswith("vqWebServer-body-")
                                                   for name in os.listdir(self.tmp)), timeout=10))
            # ... and goes with the connection once nothing more comes.
            self.assertEqual(s.recv(100), b"", "a stalled upload was not closed")
        self.assertTrue(self.server.wait_log("Closed a connection whose request did not come within 2 s.", 10))
        self.assertTrue(wait_until(lambda: os.listdir(self.tmp) == [], timeout=10), os.listdir(self.tmp))
        self.assertEqual(self.server.request("POST", "/pollAJAX", headers=[("vqSessionId", token)]).status, 200)

    def test_the_cap_is_an_option_and_says_why(self):
        # Whatever the other cases left running counts against the cap. Every
        # loopback address is one client, which holds half of the 3 places.
        tokens = []
        reply = self.server.get("/", source="127.0.0.2")
        while reply.status == 200 and len(tokens) < 3:
            text = reply.body.decode()
            start = text.index('data-token="') + len('data-token="')
            tokens.append(text[start:text.index('"', start)])
            reply = self.server.get("/", source="127.0.0.%d" % (3 + len(tokens)))
        self.assertEqual(reply.status, 503)
        self.assertEqual(reply.header("Content-Type"), "text/html")
        self.assertIn(b"No room for a new session", reply.body)
        self.assertIn(b"already hold 2 browser sessions", reply.body)
        self.assertIn(b"(half of the 3 the web server takes)", reply.body)
        # A page's unload makes room.
        self.assertEqual(self.server.request("POST", "/?action=unload", headers=[("vqSessionId", tokens[0])]).status,
                         200)
        self.assertTrue(wait_until(lambda: self.server.get("/").status == 200, timeout=20))

    def test_half_sent_requests_are_closed_after_the_idle_time_out(self):
        sockets = []
        try:
            for _ in range(100):
                s = socket.create_connection(("127.0.0.1", self.server.port), timeout=30)
                s.sendall(b"GET /index.html HTTP/1.0\r\nHost: 127.0.0.1")
                sockets.append(s)
            # The server goes on serving meanwhile.
            self.assertEqual(self.server.get("/index.html").status, 200)
            for s in sockets:
                self.assertEqual(s.recv(100), b"", "a half-sent request was not closed")
        finally:
            for s in sockets:
                s.close()
        self.assertIn("Closed a connection whose request did not come within 2 s.", self.server.log_text())

    def test_a_websocket_that_does_not_read_is_dropped(self):
        token = self.server.new_session()
        status = "/proc/%d/status" % self.server.proc.pid
        rss_before = rss_kib(status)
        ws = self.server.websocket()
        ws.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        payload = ("vqSessionId:%s\ndata:%s" % (token, "y" * 65000)).encode()
        frame = mask_frame_fast(payload)
        dropped = False
        try:
            # 1000 answers of 64 kB would be 64 MB queued for a client that
            # takes none.
            for _ in range(1000):
                ws.sock.sendall(frame)
        except (BrokenPipeError, ConnectionResetError, socket.timeout):
            dropped = True
        finally:
            ws.sock.close()
        # A socket reads its next message only once its answer is written, so
        # a client that takes nothing holds one answer, not a queue of them:
        # its connection is closed by the bound of its replies, or once its
        # writes stop moving.
        closings = ("bytes of replies; the connection is closed.",
                    "Closed a connection whose client took nothing of its reply for")
        deadline = time.monotonic() + 30
        while not any(text in self.server.log_text() for text in closings) and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertTrue(any(text in self.server.log_text() for text in closings), "dropped=%s" % dropped)
        self.assertLess(rss_kib(status) - rss_before, 48 * 1024)
        self.assertEqual(self.server.request("POST", "/pollAJAX", headers=[("vqSessionId", token)]).status, 200)


def rss_kib(status_file):
    with open(status_file) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def mask_frame_fast(payload):
    """A client text frame with an all-zero mask key: the payload goes as it is."""
    n = len(payload)
    head = bytes([0x81])
    if n < 126:
        head += bytes([0x80 | n])
    elif n < 65536:
        head += bytes([0x80 | 126]) + n.to_bytes(2, "big")
    else:
        head += bytes([0x80 | 127]) + n.to_bytes(8, "big")
    return head + b"\x00\x00\x00\x00" + payload


if __name__ == "__main__":
    main()
