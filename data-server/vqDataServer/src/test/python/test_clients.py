"""Several clients at once, and clients that leave at awkward moments."""

import socket
import struct
import threading

from e2e_common import ServerTestCase, main, vqsession, wait_until
from vqsession import frame, path_prefix


class ManyClients(ServerTestCase):
    def test_concurrent_clients_get_their_own_replies(self):
        errors = []

        def client(index):
            try:
                with self.server.session() as s:
                    for round_ in range(20):
                        self.assertEqual(s.get("/vq/clockbase").records[0][1], 1000000.0)
                        text = "client%d-%d" % (index, round_)
                        s.set_bytes("/vq/devices/discover", text)
                        listing = s.list_nodes("/vq/config", 8)
                        self.assertEqual(listing, ["PORT", "OPEN"])
            except Exception as exc:  # reported below, in the test's thread
                errors.append("client %d: %r" % (index, exc))

        threads = [threading.Thread(target=client, args=(i,)) for i in range(8)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(timeout=60)
        self.assertFalse(any(t.is_alive() for t in threads), "a client hung")
        self.assertEqual(errors, [])

    def test_one_clients_set_reaches_another_clients_subscription(self):
        watcher = self.session()
        writer = self.session()
        watcher.subscribe("/vq/devices/discover")
        for i in range(10):
            writer.set_bytes("/vq/devices/discover", "round%d" % i)
            try:
                body = watcher.poll_data(lambda b: b.path == "/VQ/DEVICES/DISCOVER", timeout=0.5)
                self.assertTrue(body.records[-1][1].startswith(b"round"))
                return
            except vqsession.ReplyTimeout:
                continue
        self.fail("the subscribed change never arrived")


class ClientsThatLeave(ServerTestCase):
    def assertServes(self):
        with self.server.session() as s:
            self.assertEqual(s.get("/vq/about/revision").records[0][1], 28929)

    def test_disconnect_mid_message(self):
        for cut in (3, 12, 15):
            with self.subTest(cut=cut):
                s = self.session()
                whole = frame(vqsession.SET_INT, 1, path_prefix("/vq/config/port") + struct.pack("<q", 1234))
                s.send_raw(whole[:cut])
                s.close()
                self.assertServes()
        with self.server.session() as s:
            self.assertEqual(s.get("/vq/config/port").records[0][1], self.server.port)

    def test_disconnect_before_the_reply_is_read(self):
        for _ in range(5):
            s = self.session()
            s.send(vqsession.SYNC_SET_DOUBLE, path_prefix("/vq/devices/discover") + struct.pack("<d", 1.0))
            s.send(vqsession.LISTNODES, path_prefix("/vq") + struct.pack("<I", 3))
            s.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))  # reset, not close
            s.close()
        self.assertServes()
        self.assertTrue(self.server.wait_log("Will close the session."))

    def test_disconnect_during_handshake(self):
        for _ in range(3):
            raw = socket.create_connection(("127.0.0.1", self.server.port), timeout=5)
            raw.recv(10)
            raw.sendall(b"proto bin")
            raw.close()
        self.assertServes()

    def test_sessions_come_and_go(self):
        def stopped():
            return self.server.log_text().count("Stopped a session.")

        before = stopped()
        for _ in range(8):
            with self.server.session() as s:
                s.subscribe("/vq/config")
        self.assertServes()
        # Every ended session object is released, not kept by the server.
        self.assertTrue(wait_until(lambda: stopped() >= before + 9), stopped() - before)


if __name__ == "__main__":
    main()
