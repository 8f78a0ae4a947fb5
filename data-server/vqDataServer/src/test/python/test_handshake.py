"""Banner, client line, revision check, protocol choice and hello."""

import socket
import time

from e2e_common import ServerTestCase, SessionClosed, main, vqsession


class Handshake(ServerTestCase):
    def refused(self, line):
        """Sends line; the server must close without a hello."""
        s = self.session(handshake=False)
        s.send_line(line)
        with self.assertRaises(SessionClosed):
            msg = s.receive(timeout=5)
            self.fail("got %r instead of a closed connection" % (msg,))

    def test_banner_and_hello(self):
        s = self.session()
        self.assertTrue(s.banner.startswith(b"vqDataServer V15.01 revision 28929, "))
        self.assertTrue(s.banner.endswith(b"\r\n"))
        self.assertNotEqual(s.banner[:8], b"vqServer")
        self.assertEqual(s.hello.type, vqsession.HELLO)
        self.assertEqual(s.hello.body, bytes([0x0F, 0x00, 0x01, 0x00, 0x01, 0x71]))

    def test_protocol_choice_decides_timestamps(self):
        v4 = self.session(line=b"proto bin v4 r28929")
        basic = self.session(line=b"proto bin r28929")
        with_ts = v4.get("/vq/clockbase")
        plain = basic.get("/vq/clockbase")
        self.assertEqual(with_ts.value_type, vqsession.VT_DOUBLE_TS)
        self.assertEqual(with_ts.records[0][1], 1000000.0)
        self.assertEqual(plain.value_type, vqsession.VT_DOUBLE)
        self.assertEqual(plain.records, [1000000.0])

    def test_accepted_lines(self):
        for line, revision in [(b"proto bin r28687", 28687), (b"proto bin v4 r028929", 28929)]:
            with self.subTest(line=line):
                s = self.session(line=line)
                self.assertEqual(s.hello.type, vqsession.HELLO)
                self.assertEqual(s.get("/vq/about/revision").count, 1)
        self.assertTrue(self.server.wait_log("Client revision 28929. Enabled protocol extensions for vqAPI v4+"))
        self.assertTrue(self.server.wait_log("Client revision 28687. Using basic protocol for vqAPI v1"))

    def test_refused_lines(self):
        for line in [b"proto bin r28686", b"proto bin", b"proto bin v4", b"proto bin r28929\r",
                     b"proto bin r28929 extra", b"PROTO BIN R28929", b"proto ascii r28929", b"",
                     b"proto bin r99999999999"]:
            with self.subTest(line=line):
                self.refused(line)
        self.assertTrue(self.server.wait_log("Client revision 28686 is too old, min r28687 required."))
        self.assertTrue(self.server.wait_log("does not contain revision number. Client is too old, min r28687"))
        self.assertTrue(self.server.wait_log("Unknown client reply in binary protocol handshake"))
        # The server goes on serving.
        self.assertEqual(self.session().get("/vq/about/version").records[0][1], b"15.01")

    def test_peer_text_is_escaped_in_the_log(self):
        self.refused(b"proto \x1b[31mbin\x07 r1")
        self.assertTrue(self.server.wait_log("client reply: 'proto \\x1B[31mbin\\x07 r1', length=18"))
        self.assertNotIn("\x1b", self.server.log_text())

    def test_overlong_line_is_refused(self):
        s = self.session(handshake=False)
        try:
            s.send_raw(b"p" * 100000)
        except OSError:
            pass
        with self.assertRaises((SessionClosed, ConnectionError)):
            s.receive(timeout=5)

    def test_port_check_is_one_status_line(self):
        before = len(self.server.log_text())
        socket.create_connection(("127.0.0.1", self.server.port), timeout=5).close()
        self.assertTrue(self.server.wait_log("Client 127.0.0.1 closed the connection before the handshake."))
        time.sleep(0.3)
        new = self.server.log_text()[before:]
        self.assertEqual(new.count("closed the connection before the handshake"), 1, new)
        self.assertNotIn("[error]", new)
        self.assertNotIn("Session Thread", new)
        self.assertEqual(self.session().get("/vq/clockbase").count, 1)

    def test_silent_client_does_not_block_others(self):
        silent = socket.create_connection(("127.0.0.1", self.server.port), timeout=5)
        try:
            self.assertEqual(self.session().get("/vq/clockbase").count, 1)
        finally:
            silent.close()


if __name__ == "__main__":
    main()
