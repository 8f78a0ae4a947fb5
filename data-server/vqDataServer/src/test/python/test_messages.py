"""Every request type of the message table against the server pseudo-device."""

import struct

from e2e_common import ErrorReply, ServerTestCase, error_code, main, vqsession
from vqsession import path_prefix, text_field

ALL_RECURSIVE = ["/VQ/CONFIG", "/VQ/CONFIG/PORT", "/VQ/CONFIG/OPEN", "/VQ/ABOUT", "/VQ/ABOUT/REVISION",
                 "/VQ/ABOUT/VERSION", "/VQ/ABOUT/COPYRIGHT", "/VQ/ABOUT/FWREVISION", "/VQ/ABOUT/DATASERVER",
                 "/VQ/CLOCKBASE", "/VQ/DEVICES", "/VQ/DEVICES/VISIBLE", "/VQ/DEVICES/CONNECTED",
                 "/VQ/DEVICES/DISCOVER"]


class Listing(ServerTestCase):
    def test_flags_and_patterns(self):
        s = self.session()
        cases = [
            ("/VQ", 0, ["CONFIG", "ABOUT", "CLOCKBASE", "DEVICES"]),
            ("/vq", 3, ALL_RECURSIVE),
            ("", 0, ["VQ"]),
            ("/", 2, ["/VQ"]),
            ("/VQ/CONFIG", 8, ["PORT", "OPEN"]),
            ("/VQ/ABOUT", 8, []),
            ("/VQ/DEVICES", 8, []),
            ("/VQ/*", 0, ["PORT", "OPEN", "REVISION", "VERSION", "COPYRIGHT", "FWREVISION", "DATASERVER",
                          "VISIBLE", "CONNECTED", "DISCOVER"]),
            ("/VQ/CONFIG/PORT", 0, []),
            ("/vq/config", 6, ["/VQ/CONFIG/PORT", "/VQ/CONFIG/OPEN"]),
        ]
        for path, flags, expected in cases:
            with self.subTest(path=path, flags=flags):
                self.assertEqual(s.list_nodes(path, flags), expected)

    def test_bad_pattern_is_an_error_reply_and_the_session_goes_on(self):
        s = self.session()
        with self.assertRaises(ErrorReply) as refused:
            s.list_nodes("/vq/[", 0)
        self.assertEqual(refused.exception.code, 0x800E)
        self.assertEqual(s.list_nodes("/VQ/CONFIG", 8), ["PORT", "OPEN"])


class GetAndSet(ServerTestCase):
    def test_get_values_of_each_kind(self):
        s = self.session()
        cases = [("/vq/clockbase", vqsession.VT_DOUBLE_TS, 1000000.0),
                 ("/vq/about/revision", vqsession.VT_INTEGER_TS, 28929),
                 ("/VQ/ABOUT/VERSION", vqsession.VT_BYTE_ARRAY_TS, b"15.01"),
                 ("/vq/about/dataserver", vqsession.VT_BYTE_ARRAY_TS, b"vqDataServer")]
        for path, value_type, value in cases:
            with self.subTest(path=path):
                body = s.get(path)
                self.assertEqual((body.value_type, body.count, body.path.upper()), (value_type, 1, path.upper()))
                self.assertEqual(body.records[0][1], value)

    def test_get_of_unknown_path_answers_zero_only(self):
        s = self.session()
        self.assertIsNone(s.get("/vq/foo"))
        self.assertIsNone(s.get("/dev9999/demods/0/rate"))
        # No stray data message: the next request's replies come next.
        self.assertEqual(s.get("/vq/clockbase").count, 1)

    def test_set_replies_and_confirmations(self):
        s = self.session()
        cases = [
            (vqsession.SET_INT, struct.pack("<q", 8100), 2, struct.pack("<q", 1), 8100),
            (vqsession.SYNC_SET_INT, struct.pack("<q", 8101), 2, struct.pack("<q", 1), 8101),
            (vqsession.SET_DOUBLE, struct.pack("<d", 8102.0), 1, bytes([1, 0, 0, 0, 0, 0, 0, 0]), 8102),
            (vqsession.SYNC_SET_DOUBLE, struct.pack("<d", 8103.9), 1, bytes([1, 0, 0, 0, 0, 0, 0, 0]), 8103),
            (vqsession.SET_BYTES, struct.pack("<I", 4) + b"8104", 2, struct.pack("<q", 4), 8104),
            (vqsession.SYNC_SET_BYTES, struct.pack("<I", 5) + b"08105", 2, struct.pack("<q", 5), 8105),
        ]
        path = "/vq/Config/port"
        for msg_type, data, value_type, confirm, stored in cases:
            with self.subTest(type=msg_type):
                ref = s.send(msg_type, path_prefix(path) + data)
                reply, confirmation = s.replies(ref, 2)
                self.assertEqual((reply.type, reply.body), (vqsession.SET_REPLY, struct.pack("<I", 1)))
                self.assertEqual(confirmation.type, vqsession.DATA)
                expected = struct.pack("<HIH", value_type, 1, len(path)) + path.encode() + confirm
                self.assertEqual(confirmation.body, expected)
                self.assertEqual(s.get("/vq/config/port").records[0][1], stored)

    def test_set_failures(self):
        s = self.session()
        with self.assertRaises(ErrorReply) as read_only:
            s.set_double("/vq/about/revision", 1.0)
        self.assertEqual(read_only.exception.code, 0x8013)
        self.assertEqual(s.get("/vq/about/revision").records[0][1], 28929)
        self.assertIsNone(s.set_int("/dev9999/demods/0/rate", 5))
        self.assertIsNone(s.set_int("/vq/foo", 5))
        # No device listener runs in this server: per-device nodes do not exist.
        self.assertIsNone(s.set_int("/vq/devices/dev1234/connect", 1))
        # A text that is no number is the client's error, not the session's end.
        with self.assertRaises(ErrorReply) as not_a_number:
            s.set_bytes("/vq/config/port", "80x5")
        self.assertEqual(not_a_number.exception.code, 0x800E)
        self.assertEqual(s.set_int("/vq/config/port", 8004).count, 1)

    def test_wildcard_set_from_loopback(self):
        s = self.session()
        s.set_double("/vq/config/*", 0.0)
        self.assertEqual(s.get("/vq/config/open").records[0][1], 0)
        self.assertEqual(s.get("/vq/config/port").records[0][1], 0)
        s.set_int("/vq/config/port", self.server.port)

    def test_get_as_event(self):
        s = self.session()
        self.assertEqual(s.get_as_event("/vq/about/revision"), 1)
        body = s.poll_data(lambda b: b.path == "/VQ/ABOUT/REVISION")
        self.assertEqual(body.records[-1][1], 28929)
        self.assertEqual(s.get_as_event("/vq/nothing"), 0)


class Streaming(ServerTestCase):
    def drain(self, session, within=0.3):
        try:
            while True:
                session.receive(timeout=within)
        except vqsession.ReplyTimeout:
            session.stream.clear()

    def test_subscribe_streams_changes_until_unsubscribed(self):
        watcher = self.session()
        writer = self.session()
        watcher.subscribe("/vq/config")
        writer.set_bytes("/vq/devices/discover", "x")
        # A subscription takes effect with the session's next read: repeat the
        # change until it is seen, within a bound.
        seen = None
        for value in range(9001, 9011):
            writer.set_int("/vq/config/port", value)
            try:
                seen = watcher.poll_data(lambda b: b.path == "/VQ/CONFIG/PORT" and b.records[-1][1] == value, 0.5)
                break
            except vqsession.ReplyTimeout:
                continue
        self.assertIsNotNone(seen, "no data message for the subscribed node")
        self.assertEqual(seen.value_type, vqsession.VT_INTEGER_TS)
        self.assertTrue(all(b.path.startswith("/VQ/CONFIG/") for b in watcher.stream), list(watcher.stream))

        watcher.unsubscribe("/vq/config")
        watcher.sync()
        self.drain(watcher)
        writer.set_int("/vq/config/port", 9100)
        writer.sync()
        self.assertNoMessage(watcher, within=0.5)

    def test_subscription_stops_at_element_boundaries(self):
        partial = self.session()
        whole = self.session()
        writer = self.session()
        partial.subscribe("/vq/config/p")
        whole.subscribe("/vq/config/port")
        seen = None
        for value in range(9201, 9211):
            writer.set_int("/vq/config/port", value)
            try:
                seen = whole.poll_data(lambda b: b.path == "/VQ/CONFIG/PORT", 0.5)
                break
            except vqsession.ReplyTimeout:
                continue
        self.assertIsNotNone(seen, "the whole path's subscription saw nothing")
        writer.sync()
        self.assertNoMessage(partial, within=0.3)

    def test_sync_and_update_devices(self):
        s = self.session()
        s.sync()
        s.update_devices()

    def test_tagged_requests(self):
        s = self.session()
        s.send_tagged(vqsession.ASYNC_SUBSCRIBE, "/vq/config", 7)
        self.assertEqual(s.async_reply(7)[2:], (4, 0, 7))
        s.send_tagged(vqsession.ASYNC_UNSUBSCRIBE, "/vq/config", 8)
        self.assertEqual(s.async_reply(8)[2:], (5, 0, 8))
        s.send_tagged(vqsession.ASYNC_SUBSCRIBE, "/dev9999/demods", 9)
        self.assertEqual(s.async_reply(9)[2:], (4, 0x800E, 9))
        s.send_tagged(vqsession.ASYNC_GET_AS_EVENT, "/vq/about/revision", 0)
        self.assertEqual(s.async_reply(0)[2:], (6, 0x800E, 0))
        s.send_tagged(vqsession.ASYNC_GET_AS_EVENT, "/vq/nothing", 11)
        self.assertEqual(s.async_reply(11)[2:], (6, 0x800E, 11))

    def test_tagged_get_answers_after_the_value(self):
        s = self.session()
        s.send_tagged(vqsession.ASYNC_GET_AS_EVENT, "/vq/about/revision", 12)
        seen_value = False
        while True:
            body = s.poll_data()
            if body.path == "/VQ/ABOUT/REVISION":
                self.assertEqual(body.records[-1][1], 28929)
                seen_value = True
            elif body.value_type == vqsession.VT_ASYNC_REPLY:
                reply = body.records[0]
                self.assertTrue(seen_value, "the reply came before the value")
                self.assertEqual((reply.command, reply.result, reply.tag), (6, 0, 12))
                self.assertEqual(body.path, vqsession.ASYNC_REPLY_PATH)
                break


class ErrorsAndOddities(ServerTestCase):
    def test_device_connect_and_disconnect_of_an_invisible_device(self):
        s = self.session()
        with self.assertRaises(ErrorReply) as connect:
            s.connect_device("dev1234", "1GbE")
        self.assertEqual(connect.exception.code, 0x8014)
        with self.assertRaises(ErrorReply) as disconnect:
            s.disconnect_device("dev1234")
        self.assertEqual(disconnect.exception.code, 0x8014)

    def test_illegal_types_get_no_reply(self):
        s = self.session()
        for msg_type in (0, 1, 3, 15, 16, 31, 4000):
            s.send(msg_type, path_prefix("/vq/clockbase"))
        self.assertNoMessage(s)
        self.assertEqual(s.get("/vq/clockbase").count, 1)
        self.assertTrue(self.server.wait_log("Illegal message type 31"))

    def test_short_bodies_are_refused_with_an_error_reply(self):
        s = self.session()
        cases = [
            (vqsession.LISTNODES, path_prefix("/vq") + b"\x01\x00"),
            (vqsession.SET_INT, path_prefix("/vq/config/port") + b"\x01\x02\x03\x04"),
            (vqsession.SYNC_SET_DOUBLE, path_prefix("/vq/config/port")),
            (vqsession.SET_BYTES, path_prefix("/vq/config/port") + struct.pack("<I", 5) + b"80"),
            (vqsession.SET_BYTES, path_prefix("/vq/config/port") + struct.pack("<I", 0xFFFFFFFF) + b"8004"),
            (vqsession.SET_BYTES, path_prefix("/vq/config/port") + b"\x04"),
            (vqsession.DEVICE_CONNECT, text_field("dev1") + text_field("1GbE") + b"\x09\x00ab"),
            (vqsession.DEVICE_DISCONNECT, b"\x10"),
            (vqsession.ASYNC_SUBSCRIBE, path_prefix("/vq/config") + b"\x07"),
            (vqsession.ASYNC_GET_AS_EVENT, path_prefix("/vq/config")),
        ]
        for msg_type, body in cases:
            with self.subTest(type=msg_type, body=body):
                ref = s.send(msg_type, body)
                self.assertEqual(error_code(s.replies(ref, 1)[0]), 0x800E)
        self.assertEqual(s.get("/vq/config/port").records[0][1], self.server.port)

    def test_path_in_log_is_escaped(self):
        s = self.session()
        self.assertIsNone(s.set_int("/vq/evil\nline\x1b", 1))
        self.assertTrue(self.server.wait_log("/vq/evil\\nline\\x1B"))

    def test_long_peer_text_is_cut_in_the_log(self):
        s = self.session()
        text = "x" * (1 << 20)
        s.set_bytes("/vq/devices/discover", text, sync=True)
        self.assertTrue(self.server.wait_log("... (%d bytes)" % len(text)))
        s.set_int("/" + "p" * 60000, 1)
        self.assertTrue(self.server.wait_log("... (60001 bytes)"))
        longest = max(len(line) for line in self.server.log_text().splitlines())
        self.assertLess(longest, 2000)


if __name__ == "__main__":
    main()
