"""The WebSocket: handshake, the opening frame, polls as messages, error
blocks, frames from the browser of every kind and the frame cap."""

import struct
import unittest
import zlib

from web_common import WebServerTestCase, main, vqwebserver

ILLEGAL = "Illegal session ID '%s' or session not running on current server."


def error_block(status, text):
    return bytes([2]) + struct.pack("<H", status) + text.encode() + b"\x00"


# The fixture's "images" answer: a canvas block of 4096 bytes, then one of four.
IMAGES = [bytes([1]) + bytes(i % 7 for i in range(1, 4096)), bytes([1, 0x10, 0x20, 0x30])]



def noise():
    """The fixture's "noise" block: kind 1, then bytes that do not deflate
    smaller (a linear congruential sequence's high bytes)."""
    state, out = 12345, bytearray()
    for _ in range(4096):
        state = (state * 1103515245 + 12345) & 0xFFFFFFFF
        out.append(state >> 24)
    out[0] = 1
    return bytes(out)


NOISE = noise()


class WebSocketRoutes(WebServerTestCase):

    def open(self):
        ws = self.server.websocket()
        self.addCleanup(ws.close)
        self.assertEqual(ws.handshake.status_line, "HTTP/1.1 101 Switching Protocols")
        self.assertEqual(ws.handshake.names(),
                         ["Upgrade", "Connection", "Sec-WebSocket-Accept", "Sec-WebSocket-Protocol",
                          "X-Content-Type-Options"])
        self.assertEqual(ws.handshake.header("Sec-WebSocket-Protocol"), "vq-ui-protocol")
        self.assertEqual(ws.receive(), (1, b"<vq></vq>"))
        return ws

    def test_handshake_accept_matches_the_key(self):
        import base64
        import hashlib
        ws = self.open()
        expected = base64.b64encode(hashlib.sha1((ws.key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11").encode())
                                    .digest()).decode()
        self.assertEqual(ws.handshake.header("Sec-WebSocket-Accept"), expected)

    def test_every_answer_is_its_text_then_the_blocks_it_names(self):
        """The wire of each form of answer: one text frame, then one binary
        frame per block; the error answer an empty text frame, then its
        block. Each answer is read whole before the next poll, so a frame
        out of its place shows as the wrong opcode at its position."""
        token = self.server.new_session()
        # A session error stops its session, and memory exhausted may: each
        # fails a session of its own.
        failing = self.server.new_session()
        spare = self.server.new_session()
        ws = self.open()

        def poll(commands, session=None):
            return "vqSessionId:%s\ndata:%s" % (session or token, commands)

        def text(*parts):
            return lambda payload: all(part.encode() in payload for part in parts)

        def starts(prefix):
            return lambda payload: payload.startswith(prefix)

        # (form, message, frames: (opcode, payload or a check of it)).
        cases = (
            ("a poll without blocks", poll("first"), [(1, text("<vq><poll ", ">first</poll>"))]),
            ("one block", poll("image"), [(1, text('<vq blocks="1"><poll ', ">image</poll>")),
                                          (2, IMAGES[1])]),
            ("two blocks in their order", poll("images"), [(1, text('<vq blocks="2">', ">images</poll>")),
                                                           (2, IMAGES[0]), (2, IMAGES[1])]),
            ("no session named", "", [(1, b""), (2, error_block(400, ILLEGAL % ""))]),
            ("data without a session", "data:x", [(1, b""), (2, error_block(400, ILLEGAL % ""))]),
            ("an unknown session", "vqSessionId: 0 \ndata:x", [(1, b""), (2, error_block(400, ILLEGAL % "0"))]),
            # A session error: what the poll wrote (nothing), then the 500 block.
            ("a session error", poll("fail-session", failing),
             [(1, b""), (2, starts(bytes([2, 0xF4, 0x01]) + b"HTTP Server (session id "))]),
            # Memory exhausted: the text frame alone, no error block.
            ("memory exhausted", poll("fail-memory", spare), [(1, b"")]),
            # A message of the frame cap's size is answered as any other.
            ("a message at the frame cap", poll("x" * (1024 * 1024 - len(poll("")))),
             [(1, text("<vq><poll ", "xxxx</poll>"))]),
            ("a poll after them all", poll("image"), [(1, text('<vq blocks="1">')), (2, IMAGES[1])]),
        )
        for form, message, frames in cases:
            with self.subTest(form=form):
                ws.send_text(message)
                for position, (opcode, payload) in enumerate(frames):
                    got_opcode, got = ws.receive()
                    self.assertEqual(got_opcode, opcode, "frame %d" % position)
                    if callable(payload):
                        self.assertTrue(payload(got), got[:300])
                    else:
                        self.assertEqual(got, payload)
        # Each answer ended where its frames did: the next frame is the next
        # answer's text.
        text_, blocks = ws.poll(token, "after")
        self.assertIn(">after</poll>", text_)
        self.assertEqual(blocks, [])
        # One byte past the cap closes the connection with 1009, no answer.
        ws.send_text(poll("x" * (1024 * 1024 + 1 - len(poll("")))))
        self.assertEqual(ws.receive(), (8, struct.pack(">H", 1009)))

    def test_frames_the_server_ignores_leave_the_connection_as_it_was(self):
        ws = self.open()
        # A ping is answered with its pong, a binary message ignored: the
        # connection goes on as it was.
        ws.send(9, b"ping")
        ws.send(2, b"binary")
        self.assertEqual(ws.receive(), (10, b"ping"))
        other = self.server.new_session()
        ws.send(1, ("vqSessionId:%s\ndata:after" % other).encode())
        opcode, text = ws.receive()
        self.assertEqual(opcode, 1)
        self.assertIn(b">after</poll>", text)
        self.assertTrue(self.server.wait_log("WS: Received unexpected frame type 2 - ignored."))

    def test_message_lines_split_at_their_first_colon(self):
        token = self.server.new_session()
        ws = self.open()
        # (message, commands the session's poll sees)
        cases = (
            ("vqSessionId:%s\ndata:/?action=set&path=/local/t&format=string&data=12:30:00" % token,
             "/?action=set&amp;path=/local/t&amp;format=string&amp;data=12:30:00"),
            ("vqSessionId:%s\ndata::a::" % token, ":a::"),
            ("data: x:y \nvqSessionId: %s " % token, "x:y"),
            ("vqSessionId:%s" % token, ""),
            ("vqSessionId:%s\ndata:first\ndata:second\nnocolon" % token, "second"),
        )
        for message, commands in cases:
            with self.subTest(message=message):
                ws.send_text(message)
                opcode, text = ws.receive()
                self.assertEqual(opcode, 1)
                self.assertIn(('">%s</poll>' % commands).encode(), text)
        # The id is cut at its own line's end: a colon in the data line
        # does not run into it.
        ws.send_text("vqSessionId:%s:extra\ndata:x" % token)
        self.assertEqual(ws.receive(), (1, b""))
        self.assertEqual(ws.receive(), (2, error_block(400, ILLEGAL % (token + ":extra"))))

    def test_messages_in_one_read_and_cut_across_reads(self):
        token = self.server.new_session()
        ws = self.open()
        frames = b"".join(vqwebserver.mask_frame(1, ("vqSessionId:%s\ndata:m%d" % (token, i)).encode())
                          for i in range(3))
        ws.sock.sendall(frames[:5])
        ws.sock.sendall(frames[5:])
        for i in range(3):
            opcode, text = ws.receive()
            self.assertIn((">m%d</poll>" % i).encode(), text)

    def test_compressed_messages_where_the_handshake_agreed(self):
        agreed = "permessage-deflate; server_no_context_takeover; client_no_context_takeover"
        # (offer, agreement): what a browser offers, and offers with
        # parameters this server cannot keep.
        offers = (
            ("permessage-deflate; client_max_window_bits", agreed),
            ("x-webkit-deflate-frame, permessage-deflate", agreed),
            ("permessage-deflate; server_max_window_bits=10", None),
            ("permessage-deflate; server_max_window_bits=10, permessage-deflate", agreed),
            ("permessage-deflate; mystery", None),
            ("deflate-frame", None),
        )
        for offer, agreement in offers:
            with self.subTest(offer=offer):
                ws = self.server.websocket(headers=[("Sec-WebSocket-Extensions", offer)])
                self.addCleanup(ws.close)
                self.assertEqual(ws.handshake.status, 101)
                self.assertEqual(ws.handshake.header("Sec-WebSocket-Extensions"), agreement)

        def deflated(text):
            packer = zlib.compressobj(6, zlib.DEFLATED, -15)
            packed = packer.compress(text.encode()) + packer.flush(zlib.Z_SYNC_FLUSH)
            self.assertEqual(packed[-4:], b"\x00\x00\xff\xff")
            return packed[:-4]

        def compressed(payload, opcode=1):
            frame = bytearray(vqwebserver.mask_frame(opcode, payload))
            frame[0] |= 0x40
            return bytes(frame)

        def answer(ws):
            """The next frame: its first byte and its payload."""
            first = ws._read(1)[0]
            ws.buffer = bytes([first & 0x8F]) + ws.buffer
            return first, ws.receive()[1]

        token = self.server.new_session()
        ws = self.server.websocket(headers=[("Sec-WebSocket-Extensions", "permessage-deflate; client_max_window_bits")])
        self.addCleanup(ws.close)
        self.assertEqual(answer(ws), (0x81, b"<vq></vq>"))
        # Replies of a few bytes go as they are, longer ones compressed
        # (RSV1), and the client's messages may come either way.
        long = "x" * 3000
        for message, text in ((deflated("vqSessionId:%s\ndata:short" % token), ">short</poll>"),
                              (("vqSessionId:%s\ndata:plain" % token).encode(), ">plain</poll>"),
                              (deflated("vqSessionId:%s\ndata:%s" % (token, long)), ">%s</poll>" % long)):
            with self.subTest(text=text[:20]):
                if message.startswith(b"vqSessionId"):
                    ws.send(1, message)
                else:
                    ws.sock.sendall(compressed(message))
                first, payload = answer(ws)
                if len(text) > 1000:
                    self.assertEqual(first, 0xC1)
                    self.assertLess(len(payload), 1000)
                    inflated = zlib.decompressobj(-15).decompress(payload + b"\x00\x00\xff\xff").decode()
                else:
                    self.assertEqual(first, 0x81)
                    inflated = payload.decode()
                self.assertIn(text, inflated)
        # An answer's blocks too, after its text: the large one compressed,
        # the short one as it is, in their order.
        ws.send_text("vqSessionId:%s\ndata:images" % token)
        first, payload = answer(ws)
        self.assertEqual(first & 0x0F, 1)
        self.assertIn(b'<vq blocks="2">', payload)
        self.assertIn(b">images</poll>", payload)
        first, payload = answer(ws)
        self.assertEqual(first, 0xC2)
        self.assertLess(len(payload), 1000)
        self.assertEqual(zlib.decompressobj(-15).decompress(payload + b"\x00\x00\xff\xff"), IMAGES[0])
        self.assertEqual(answer(ws), (0x82, IMAGES[1]))
        # A block that deflating would not make smaller goes as it is.
        ws.send_text("vqSessionId:%s\ndata:noise" % token)
        first, payload = answer(ws)
        self.assertEqual(first & 0x0F, 1)
        self.assertIn(b'<vq blocks="1">', payload)
        self.assertEqual(answer(ws), (0x82, NOISE))
        # A compressed binary message from the client is ignored as a plain
        # one is, and the connection goes on.
        ws.sock.sendall(compressed(deflated("binary " * 100), 2))
        self.assertTrue(self.server.wait_log("WS: Received unexpected frame type 2 - ignored."))
        ws.send_text("vqSessionId:%s\ndata:after" % token)
        self.assertIn(b">after</poll>", answer(ws)[1])
        # A message that inflates past the cap, one that does not inflate,
        # a compressed control frame: each closes the connection with its
        # code, and the server goes on.
        bomb = zlib.compressobj(9, zlib.DEFLATED, -15)
        bomb = bomb.compress(b"\0" * (1024 * 1024 + 1)) + bomb.flush(zlib.Z_SYNC_FLUSH)
        for frame, code in ((compressed(bomb[:-4]), 1009), (compressed(b"\xff\xfe\xfd"), 1007),
                            (compressed(bomb[:-4], 2), 1009), (compressed(b"\xff\xfe\xfd", 2), 1007),
                            (compressed(deflated("vqSessionId:0\ndata:" + "cut " * 40)[:-3]), 1007),
                            (compressed(b"", 9), 1002)):
            with self.subTest(code=code, opcode=frame[0] & 0x0F):
                closing = self.server.websocket(headers=[("Sec-WebSocket-Extensions", "permessage-deflate")])
                self.addCleanup(closing.close)
                closing.receive()
                closing.sock.sendall(frame)
                self.assertEqual(closing.receive(), (8, struct.pack(">H", code)))
                with self.assertRaises((EOFError, ConnectionError)):
                    closing.receive()
        self.assertServing()

    def test_fragmented_messages_are_joined_whole(self):
        """A message in several frames (as a browser splits a long one), plain
        or compressed as one stream, with a ping between its frames: one
        message, answered once, and the ping answered with a pong."""
        token = self.server.new_session()

        def frames(payload, opcode, pieces, compressed=False):
            size = -(-len(payload) // pieces)
            parts = [payload[i:i + size] for i in range(0, len(payload), size)]
            out = []
            for number, part in enumerate(parts):
                frame = bytearray(vqwebserver.mask_frame(opcode if number == 0 else 0, part,
                                                         fin=number == len(parts) - 1))
                if compressed and number == 0:
                    frame[0] |= 0x40
                out.append(bytes(frame))
            return out

        def deflated(data):
            packer = zlib.compressobj(6, zlib.DEFLATED, -15)
            return (packer.compress(data) + packer.flush(zlib.Z_SYNC_FLUSH))[:-4]

        def text_of(ws):
            while True:
                first = ws._read(1)[0]
                ws.buffer = bytes([first & 0x8F]) + ws.buffer
                opcode, payload = ws.receive()
                if opcode == 10:
                    self.assertEqual(payload, b"are you there")
                    ws.pongs += 1
                    continue
                self.assertEqual(opcode, 1)
                return zlib.decompressobj(-15).decompress(payload + b"\x00\x00\xff\xff") if first & 0x40 else payload

        noise = "".join("%07d" % (i * 7919 % 9999991) for i in range(130000))[:900000]
        for compressed in (False, True):
            ws = self.server.websocket(headers=[("Sec-WebSocket-Extensions", "permessage-deflate")]
                                       if compressed else [])
            self.addCleanup(ws.close)
            ws.pongs = 0
            self.assertEqual(ws.receive()[0], 1)
            for size, pieces in ((200, 2), (300000, 4), (900000, 7)):
                with self.subTest(compressed=compressed, size=size):
                    message = ("vqSessionId:%s\ndata:%s" % (token, noise[:size])).encode()
                    parts = frames(deflated(message) if compressed else message, 1, pieces, compressed)
                    ping = vqwebserver.mask_frame(9, b"are you there")
                    ws.sock.sendall(parts[0] + ping + b"".join(parts[1:]))
                    self.assertIn((">%s</poll>" % noise[:size]).encode(), text_of(ws))
            self.assertEqual(ws.pongs, 3)
            # The next message is read after the joined one.
            ws.send_text("vqSessionId:%s\ndata:after" % token)
            self.assertIn(b">after</poll>", text_of(ws))
        # What breaks the framing closes with its code.
        bomb = zlib.compressobj(9, zlib.DEFLATED, -15)
        bomb = (bomb.compress(b"\0" * (1024 * 1024 + 1)) + bomb.flush(zlib.Z_SYNC_FLUSH))[:-4]
        ending = zlib.compressobj(6, zlib.DEFLATED, -15)
        ending = ending.compress(("vqSessionId:%s\ndata:x" % token).encode()) + ending.flush(zlib.Z_FINISH)
        unmasked = bytes([0x81, 5]) + b"hello"
        cases = [
            ("a continuation without a message", [vqwebserver.mask_frame(0, b"x")], False, 1002),
            ("a new message inside a fragmented one",
             [vqwebserver.mask_frame(1, b"a", fin=False), vqwebserver.mask_frame(1, b"b")], False, 1002),
            ("a fragmented ping", [vqwebserver.mask_frame(9, b"p", fin=False)], False, 1002),
            ("an unmasked frame", [unmasked], False, 1002),
            ("joined past 1 MiB", frames(b"y" * (1024 * 1024 + 1), 1, 3), False, 1009),
            ("compressed, inflating past 1 MiB in pieces", frames(bomb, 1, 3, True), True, 1009),
            ("compressed, bytes after its end", frames(ending + b"\x01\x02", 1, 2, True), True, 1007),
            ("RSV1 on a continuation", [vqwebserver.mask_frame(1, b"a", fin=False),
                                        bytes([0xC0]) + vqwebserver.mask_frame(0, b"b")[1:]], True, 1002),
        ]
        for name, sent, agreed, code in cases:
            with self.subTest(case=name):
                closing = self.server.websocket(headers=[("Sec-WebSocket-Extensions", "permessage-deflate")]
                                                if agreed else [])
                self.addCleanup(closing.close)
                closing.receive()
                closing.sock.sendall(b"".join(sent))
                self.assertEqual(closing.receive(), (8, struct.pack(">H", code)))
                with self.assertRaises((EOFError, ConnectionError)):
                    closing.receive()
        self.assertServing()

    def test_oversized_frame_is_closed_with_1009(self):
        ws = self.open()
        header = bytes([0x81, 0xFF]) + struct.pack(">Q", 1024 * 1024 + 1) + b"\x01\x02\x03\x04"
        ws.sock.sendall(header)
        self.assertEqual(ws.receive(), (8, struct.pack(">H", 1009)))
        with self.assertRaises(EOFError):
            ws.receive()
        self.assertServing()

    def test_close_frame_ends_the_connection(self):
        ws = self.open()
        ws.send(8, b"")
        with self.assertRaises(EOFError):
            ws.receive()
        self.assertTrue(self.server.wait_log("WS: Connection closed by the client."))

    def test_foreign_origin_is_refused(self):
        ws = self.server.websocket(headers=[("Origin", "http://evil.example")])
        self.addCleanup(ws.close)
        self.assertEqual(ws.handshake.status, 403)
        ok = self.server.websocket(headers=[("Origin", "http://" + self.server.host())])
        self.addCleanup(ok.close)
        self.assertEqual(ok.handshake.status, 101)


if __name__ == "__main__":
    main()
