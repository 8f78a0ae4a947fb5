"""A small client of the data server's session protocol, for tests and tools.

Standard library only. It frames requests, runs the handshake, sends typed
requests and decodes replies and data messages. Every wait is bounded.

Message header (little-endian): u16 type, u16 0, u32 total length (header
included), u16 reference, u16 0. Path-bearing request bodies start with a u16
path length and the path bytes.
"""

import collections
import socket
import struct
import threading
import time

HEADER = struct.Struct("<HHIHH")

# Message types.
HELLO = 1
LISTNODES = 2
LISTNODES_REPLY = 3
GET = 4
GET_AS_EVENT = 5
GET_REPLY = 6
SET_INT = 7
SET_DOUBLE = 8
SET_BYTES = 9
SET_REPLY = 10
SUBSCRIBE = 11
SUBSCRIBE_REPLY = 12
UNSUBSCRIBE = 13
UNSUBSCRIBE_REPLY = 14
DATA = 15
ERROR = 16
UPDATE_DEVICES = 17
UPDATE_DEVICES_REPLY = 18
SYNC_SET_INT = 19
SYNC_SET_DOUBLE = 20
SYNC_SET_BYTES = 21
DEVICE_CONNECT = 22
DEVICE_CONNECT_REPLY = 23
DEVICE_DISCONNECT = 24
DEVICE_DISCONNECT_REPLY = 25
SYNC = 26
SYNC_REPLY = 27
ASYNC_SUBSCRIBE = 28
ASYNC_UNSUBSCRIBE = 29
ASYNC_GET_AS_EVENT = 30

# Types whose body does not begin with a path.
NO_PATH_TYPES = {1, 3, 6, 10, 12, 14, 15, 16, 22, 23, 24, 25}

# Value types of data messages.
VT_DOUBLE = 1
VT_INTEGER = 2
VT_BYTE_ARRAY = 7
VT_DOUBLE_TS = 32
VT_INTEGER_TS = 33
VT_BYTE_ARRAY_TS = 38
VT_ASYNC_REPLY = 50

ASYNC_REPLY_PATH = "/SESSION/ASYNCREPLY"

CLIENT_LINE_V4 = b"proto bin v4 r28929"
CLIENT_LINE_V1 = b"proto bin r28929"


class SessionClosed(Exception):
    """The server closed the connection."""


class ReplyTimeout(Exception):
    """No matching message arrived in time."""


class ErrorReply(Exception):
    """The server answered with an error message (type 16)."""

    def __init__(self, code):
        super().__init__("error reply 0x%04X" % code)
        self.code = code


Message = collections.namedtuple("Message", "type reference body")
DataBody = collections.namedtuple("DataBody", "value_type count path records")
AsyncReply = collections.namedtuple("AsyncReply", "timestamp sample_timestamp command result tag")


def path_prefix(path):
    raw = path.encode() if isinstance(path, str) else path
    return struct.pack("<H", len(raw)) + raw


def frame(msg_type, reference, body=b""):
    return HEADER.pack(msg_type, 0, HEADER.size + len(body), reference, 0) + body


def text_field(text):
    raw = text.encode() if isinstance(text, str) else text
    return struct.pack("<H", len(raw)) + raw


def _records(value_type, count, data):
    """Decodes the records of a data body; unknown kinds come back raw."""
    records = []
    pos = 0
    for _ in range(count):
        if value_type == VT_DOUBLE:
            records.append(struct.unpack_from("<d", data, pos)[0])
            pos += 8
        elif value_type == VT_INTEGER:
            records.append(struct.unpack_from("<q", data, pos)[0])
            pos += 8
        elif value_type == VT_DOUBLE_TS:
            records.append(struct.unpack_from("<Qd", data, pos))
            pos += 16
        elif value_type == VT_INTEGER_TS:
            records.append(struct.unpack_from("<Qq", data, pos))
            pos += 16
        elif value_type == VT_BYTE_ARRAY:
            (n,) = struct.unpack_from("<I", data, pos)
            records.append(bytes(data[pos + 4:pos + 4 + n]))
            pos += 4 + n
        elif value_type == VT_BYTE_ARRAY_TS:
            ts, n = struct.unpack_from("<QI", data, pos)
            records.append((ts, bytes(data[pos + 12:pos + 12 + n])))
            pos += 12 + n
        elif value_type == VT_ASYNC_REPLY:
            records.append(AsyncReply(*struct.unpack_from("<QQHHI", data, pos)))
            pos += 24
        else:
            return bytes(data)
    if pos != len(data):
        raise ValueError("data body of value type %d has %d bytes left over" % (value_type, len(data) - pos))
    return records


def decode_data(body):
    """Decodes the body of a data message (type 15)."""
    value_type, count, path_len = struct.unpack_from("<HIH", body, 0)
    path = body[8:8 + path_len].decode()
    return DataBody(value_type, count, path, _records(value_type, count, body[8 + path_len:]))


class Session:
    """One client session. Data messages with reference 0 are kept in `stream`."""

    def __init__(self, host, port, line=CLIENT_LINE_V4, timeout=5.0, handshake=True, source=None):
        self.timeout = timeout
        self.sock = socket.create_connection((host, port), timeout=timeout, source_address=source)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self._buffer = bytearray()
        self._next_reference = 1
        # Requests given up after a time-out: the server may still answer
        # them, and such a late answer belongs to no later request.
        self._abandoned = set()
        self.stream = collections.deque()
        self.banner = self.read_line()
        self.hello = None
        if handshake:
            self.send_line(line)
            self.hello = self.expect(HELLO, 0)

    # -- raw I/O ------------------------------------------------------------

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def _fill(self, deadline):
        remaining = deadline - time.monotonic()
        if remaining <= 0:
            raise ReplyTimeout("no data within the time limit")
        self.sock.settimeout(remaining)
        try:
            chunk = self.sock.recv(1 << 20)
        except socket.timeout as exc:
            raise ReplyTimeout("no data within the time limit") from exc
        except ConnectionResetError as exc:
            raise SessionClosed("connection reset") from exc
        if not chunk:
            raise SessionClosed("connection closed by the server")
        self._buffer += chunk

    def read_line(self, timeout=None):
        deadline = time.monotonic() + (timeout or self.timeout)
        while b"\n" not in self._buffer:
            self._fill(deadline)
        end = self._buffer.index(b"\n") + 1
        line = bytes(self._buffer[:end])
        del self._buffer[:end]
        return line

    def send_line(self, line):
        self.sock.sendall(line + b"\n")

    def send_raw(self, data):
        self.sock.sendall(data)

    def send(self, msg_type, body=b"", reference=None):
        """Sends one message; returns its reference."""
        if reference is None:
            reference = self._next_reference
            self._next_reference = self._next_reference % 0xFFFF + 1
        self._abandoned.discard(reference)
        self.sock.sendall(frame(msg_type, reference, body))
        return reference

    def receive(self, timeout=None):
        """The next message, whatever it is."""
        deadline = time.monotonic() + (timeout or self.timeout)
        while len(self._buffer) < HEADER.size:
            self._fill(deadline)
        msg_type, _, length, reference, _ = HEADER.unpack_from(self._buffer, 0)
        if length < HEADER.size:
            raise ValueError("message length %d below the header size" % length)
        while len(self._buffer) < length:
            self._fill(deadline)
        body = bytes(self._buffer[HEADER.size:length])
        del self._buffer[:length]
        return Message(msg_type, reference, body)

    def expect(self, msg_type, reference, timeout=None):
        """Waits for a message of this type and reference; streamed data is kept."""
        deadline = time.monotonic() + (timeout or self.timeout)
        while True:
            msg = self._next_for(reference, deadline)
            if msg.type == msg_type:
                return msg
            if msg.type == ERROR:
                raise ErrorReply(struct.unpack("<H", msg.body[:2])[0])
            raise AssertionError("expected type %d, got %d for reference %d" % (msg_type, msg.type, reference))

    def _next_for(self, reference, deadline):
        while True:
            try:
                msg = self.receive(max(0.001, deadline - time.monotonic()))
            except ReplyTimeout:
                if reference != 0:
                    self._abandoned.add(reference)
                raise
            if msg.type == DATA and msg.reference == 0 and reference != 0:
                self.stream.append(decode_data(msg.body))
                continue
            if msg.reference in self._abandoned:
                continue
            if msg.reference != reference:
                raise AssertionError("unexpected message type %d with reference %d" % (msg.type, msg.reference))
            return msg

    def replies(self, reference, count, timeout=None):
        """The next `count` messages carrying this reference, in order."""
        deadline = time.monotonic() + (timeout or self.timeout)
        return [self._next_for(reference, deadline) for _ in range(count)]

    def poll_data(self, predicate=lambda body: True, timeout=None):
        """The first streamed data body (reference 0) for which predicate holds."""
        deadline = time.monotonic() + (timeout or self.timeout)
        while True:
            for i, body in enumerate(self.stream):
                if predicate(body):
                    del self.stream[i]
                    return body
            msg = self.receive(max(0.001, deadline - time.monotonic()))
            if msg.reference in self._abandoned:
                continue
            if msg.type != DATA or msg.reference != 0:
                raise AssertionError("unexpected message type %d with reference %d" % (msg.type, msg.reference))
            self.stream.append(decode_data(msg.body))

    def async_reply(self, tag, timeout=None):
        """The asynchronous reply record carrying this tag."""
        deadline = time.monotonic() + (timeout or self.timeout)
        while True:
            body = self.poll_data(lambda b: b.value_type == VT_ASYNC_REPLY, max(0.001, deadline - time.monotonic()))
            for record in body.records:
                if record.tag == tag:
                    return record

    # -- typed requests -----------------------------------------------------

    def list_nodes(self, path, flags=0):
        ref = self.send(LISTNODES, path_prefix(path) + struct.pack("<I", flags))
        body = self.expect(LISTNODES_REPLY, ref).body
        if not body.endswith(b"\0"):
            raise AssertionError("listing not terminated by a zero byte")
        text = body[:-1].decode()
        return text.split("\n") if text else []

    def get(self, path):
        """None for an unknown path, else the data body of the reply."""
        ref = self.send(GET, path_prefix(path))
        reply = self.expect(GET_REPLY, ref)
        (found,) = struct.unpack("<I", reply.body)
        if found == 0:
            return None
        data = self.expect(DATA, ref)
        return decode_data(data.body) if data.body else DataBody(0, 0, "", [])

    def get_as_event(self, path):
        ref = self.send(GET_AS_EVENT, path_prefix(path))
        (found,) = struct.unpack("<I", self.expect(GET_REPLY, ref).body)
        return found

    def _set(self, msg_type, path, data):
        ref = self.send(msg_type, path_prefix(path) + data)
        reply = self.expect(SET_REPLY, ref)
        (count,) = struct.unpack("<I", reply.body)
        if count == 0:
            return None
        return decode_data(self.expect(DATA, ref).body)

    def set_int(self, path, value, sync=False):
        return self._set(SYNC_SET_INT if sync else SET_INT, path, struct.pack("<q", value))

    def set_double(self, path, value, sync=False):
        return self._set(SYNC_SET_DOUBLE if sync else SET_DOUBLE, path, struct.pack("<d", value))

    def set_bytes(self, path, value, sync=False):
        raw = value.encode() if isinstance(value, str) else value
        return self._set(SYNC_SET_BYTES if sync else SET_BYTES, path, struct.pack("<I", len(raw)) + raw)

    def subscribe(self, path):
        self.expect(SUBSCRIBE_REPLY, self.send(SUBSCRIBE, path_prefix(path)))

    def unsubscribe(self, path):
        self.expect(UNSUBSCRIBE_REPLY, self.send(UNSUBSCRIBE, path_prefix(path)))

    def update_devices(self):
        self.expect(UPDATE_DEVICES_REPLY, self.send(UPDATE_DEVICES, path_prefix("")))

    def sync(self):
        self.expect(SYNC_REPLY, self.send(SYNC, path_prefix("")))

    def connect_device(self, serial, interface, params=""):
        body = text_field(serial) + text_field(interface) + text_field(params)
        self.expect(DEVICE_CONNECT_REPLY, self.send(DEVICE_CONNECT, body))

    def disconnect_device(self, serial):
        self.expect(DEVICE_DISCONNECT_REPLY, self.send(DEVICE_DISCONNECT, text_field(serial)))

    def send_tagged(self, msg_type, path, tag):
        return self.send(msg_type, path_prefix(path) + struct.pack("<I", tag))


class Drain:
    """Reads whatever the server sends on a session's socket as fast as it
    comes, on a thread of its own, after subscribing `paths`; counts the bytes.
    While `paused` is set it reads nothing, as a client that stopped reading.
    `stop` ends it and closes the session."""

    def __init__(self, session, paths=()):
        self.session = session
        for path in paths:
            session.subscribe(path)
        self.bytes = 0
        self.paused = threading.Event()
        self.stopped = threading.Event()
        self.thread = threading.Thread(target=self.run)
        self.thread.start()

    def run(self):
        sock = self.session.sock
        sock.settimeout(0.2)
        while not self.stopped.is_set():
            if self.paused.is_set():
                self.stopped.wait(0.05)
                continue
            try:
                got = sock.recv(1 << 20)
            except socket.timeout:
                continue
            except OSError:
                return
            if not got:
                return
            self.bytes += len(got)

    def stop(self):
        self.stopped.set()
        self.thread.join()
        self.session.close()


def free_port(host="127.0.0.1"):
    """A port that was free a moment ago on host."""
    with socket.socket() as s:
        s.bind((host, 0))
        return s.getsockname()[1]
