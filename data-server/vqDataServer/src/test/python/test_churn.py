"""Connection churn against the real server: a burst of clients that connect
and close at once must not leave threads or descriptors behind, nor keep a
fresh client waiting; connections beyond the session bounds are closed at
once with a status line."""

import os
import socket
import time

from e2e_common import ServerTestCase, main, wait_until

BURST = 1000
BATCH = 200  # connections open at the same time
HANDSHAKE_LIMIT = 64
REFUSAL = b"vqDataServer: too many sessions, connection closed.\r\n"


def process_figures(pid):
    """(threads, open descriptors) of a process."""
    return len(os.listdir("/proc/%d/task" % pid)), len(os.listdir("/proc/%d/fd" % pid))


class ConnectionChurn(ServerTestCase):
    def idle_figures(self):
        """The server's figures once they have stopped changing."""
        pid = self.server.proc.pid
        last = None
        deadline = time.monotonic() + 5.0
        while time.monotonic() < deadline:
            figures = process_figures(pid)
            if figures == last:
                return figures
            last = figures
            time.sleep(0.3)
        return last

    def banner_time(self):
        """Seconds from connect until the banner line has arrived."""
        start = time.monotonic()
        with socket.create_connection((self.server.host, self.server.port), timeout=5.0) as s:
            data = b""
            while not data.endswith(b"\n"):
                chunk = s.recv(256)
                if not chunk:
                    break
                data += chunk
        self.assertTrue(data.startswith(b"vqDataServer V"), data)
        return time.monotonic() - start

    def test_burst_of_connect_and_close_leaves_nothing_behind(self):
        idle = self.idle_figures()
        for _ in range(BURST // BATCH):
            sockets = [socket.create_connection((self.server.host, self.server.port), timeout=5.0)
                       for _ in range(BATCH)]
            for s in sockets:
                s.close()
        # Served at once, not after the burst has drained.
        self.assertLess(self.banner_time(), 0.5)
        with self.session() as s:
            self.assertEqual(s.get("/vq/about/revision").records[0][1], 28929)
        pid = self.server.proc.pid
        self.assertTrue(wait_until(lambda: process_figures(pid) <= idle, timeout=10.0),
                        "idle %r, now %r" % (idle, process_figures(pid)))

    def test_connections_beyond_the_handshake_bound_are_closed_with_a_status_line(self):
        waiting = []
        try:
            # Clients that never answer the banner stay in the handshake.
            for _ in range(HANDSHAKE_LIMIT):
                s = socket.create_connection((self.server.host, self.server.port), timeout=5.0)
                waiting.append(s)
                self.assertTrue(s.recv(256).startswith(b"vqDataServer V"))
            with socket.create_connection((self.server.host, self.server.port), timeout=5.0) as extra:
                received = b""
                while True:
                    chunk = extra.recv(256)
                    if not chunk:
                        break
                    received += chunk
                self.assertEqual(received, REFUSAL)
            self.assertTrue(self.server.wait_log("Refused 1 connection(s)"))
        finally:
            for s in waiting:
                s.close()
        # Once the waiting clients have gone, a new client gets its session.
        self.assertTrue(wait_until(lambda: self.banner_time() < 5.0, timeout=10.0))
        with self.session() as s:
            self.assertEqual(s.get("/vq/about/revision").records[0][1], 28929)


if __name__ == "__main__":
    main()
