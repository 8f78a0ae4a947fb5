"""Starts and stops a real vqWebServer for end-to-end tests, and speaks
HTTP/1.0 and WebSocket to it over raw loopback sockets (so that every header,
Host and Origin included, is exactly what the test writes).

The server is stopped by its process id only.
"""

import base64
import os
import re
import socket
import struct
import subprocess
import tempfile
import time
import zlib

import vqsession

SAFE_ARGS = ["--wait-on-exit", "0"]


def binary(fixtures=False):
    """The program named by VQ_WEBSERVER (or VQ_WEBSERVER_FIXTURES), or None."""
    path = os.environ.get("VQ_WEBSERVER_FIXTURES" if fixtures else "VQ_WEBSERVER")
    return path if path and os.access(path, os.X_OK) else None


class WebServerProcess:
    """One web server on a free loopback port. Use as a context manager."""

    def __init__(self, binary, args=(), folder=None, env=None, ready_timeout=30.0, port=None):
        self.binary = binary
        self.args = list(args)
        self.env = env
        self.port = port
        self.ready_timeout = ready_timeout
        self.proc = None
        # A command to run the server under (["unshare", "-n"]).
        self.binary_prefix = []
        self._tmp = None
        if folder is None:
            self._tmp = tempfile.TemporaryDirectory(prefix="vqweb-")
            folder = self._tmp.name
        self.folder = folder
        self._log = tempfile.NamedTemporaryFile(prefix="vqWebServer-", suffix=".log", delete=False)

    def command(self):
        return self.binary_prefix + [self.binary, "--port", str(self.port), "-r", self.folder, "-d", self.folder,
                "-s", os.path.join(self.folder, "setting")] + SAFE_ARGS + self.args

    def start(self):
        fixed = self.port is not None
        for _ in range(1 if fixed else 3):
            if not fixed:
                self.port = vqsession.free_port("127.0.0.1")
            self._log.seek(0)
            self._log.truncate()
            self.proc = subprocess.Popen(self.command(), stdin=subprocess.DEVNULL, stdout=self._log,
                                         stderr=subprocess.STDOUT, env=self.env)
            if self.wait_log("Listening on http://", self.ready_timeout):
                return self
            self.stop()
        raise RuntimeError("web server did not become ready; log:\n" + self.log_text()[-4000:])

    def alive(self):
        return self.proc is not None and self.proc.poll() is None

    def stop(self, sig=None):
        if self.proc is None:
            return None
        if self.proc.poll() is None:
            self.proc.send_signal(sig or 15)
            try:
                self.proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(timeout=10)
        return self.proc.returncode

    def log_text(self):
        self._log.flush()
        with open(self._log.name, "r", errors="replace") as f:
            return f.read()

    def wait_log(self, text, timeout=10.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if text in self.log_text():
                return True
            if self.proc is not None and self.proc.poll() is not None:
                return text in self.log_text()
            time.sleep(0.05)
        return False

    def host(self):
        return "127.0.0.1:%d" % self.port

    def request(self, method, target, headers=None, body=b"", host=True, timeout=10.0, source=None):
        return http_request(self.port, method, target, headers, body, self.host() if host else None, timeout,
                            source=source)

    def get(self, target, **kw):
        return self.request("GET", target, **kw)

    def new_session(self, source=None):
        """The token of a new browser session, from its set-up commands;
        source: the loopback address of the client."""
        reply = self.get("/", source=source)
        if reply.status != 200:
            raise RuntimeError("new session failed: %d %r" % (reply.status, reply.body[:300]))
        text = reply.body.decode()
        start = text.index('data-token="') + len('data-token="')
        return text[start:text.index('"', start)]

    def websocket(self, headers=None, source=None, timeout=10.0):
        return WebSocket(self.port, self.host(), headers, timeout=timeout, source=source)

    def close(self):
        self.stop()
        self._log.close()
        os.unlink(self._log.name)
        if self._tmp is not None:
            self._tmp.cleanup()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.close()


class Reply:
    def __init__(self, raw):
        self.raw = raw
        head, _, self.body = raw.partition(b"\r\n\r\n")
        lines = head.decode("latin-1").split("\r\n")
        self.status_line = lines[0]
        parts = lines[0].split(" ", 2)
        self.status = int(parts[1]) if len(parts) > 1 and parts[1].isdigit() else 0
        self.headers = [tuple(line.split(": ", 1)) for line in lines[1:] if line]

    def header(self, name):
        for key, value in self.headers:
            if key == name:
                return value
        return None

    def names(self):
        return [key for key, _ in self.headers]


def http_request(port, method, target, headers=None, body=b"", host=None, timeout=10.0, address="127.0.0.1",
                 source=None):
    """One request; reads to the server's close. headers: list of pairs;
    source: the loopback address the request comes from."""
    lines = ["%s %s HTTP/1.0" % (method, target)]
    if host is not None:
        lines.append("Host: " + host)
    for key, value in (headers or []):
        lines.append("%s: %s" % (key, value))
    if body:
        lines.append("Content-Length: %d" % len(body))
    data = ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1") + body
    return Reply(raw_exchange(port, data, timeout, address, source))


def raw_exchange(port, data, timeout=10.0, address="127.0.0.1", source=None):
    """Sends bytes and reads until the server closes."""
    with socket.create_connection((address, port), timeout=timeout,
                                  source_address=None if source is None else (source, 0)) as s:
        try:
            s.sendall(data)
        except (BrokenPipeError, ConnectionResetError):
            pass
        chunks = []
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                chunk = s.recv(65536)
            except ConnectionResetError:
                break
            if not chunk:
                break
            chunks.append(chunk)
        return b"".join(chunks)


def mask_frame(opcode, payload, fin=True, key=b"\x11\x22\x33\x44"):
    """A client frame: masked as browsers send them."""
    head = bytes([(0x80 if fin else 0) | opcode])
    n = len(payload)
    if n < 126:
        head += bytes([0x80 | n])
    elif n < 65536:
        head += bytes([0x80 | 126]) + struct.pack(">H", n)
    else:
        head += bytes([0x80 | 127]) + struct.pack(">Q", n)
    masked = bytes(b ^ key[i % 4] for i, b in enumerate(payload))
    return head + key + masked


def inflated(payload):
    """A compressed message's payload (permessage-deflate) as it was sent."""
    return zlib.decompressobj(-15).decompress(payload + b"\x00\x00\xff\xff")


class WebSocket:
    """A minimal client of the server's WebSocket."""

    def __init__(self, port, host, headers=None, timeout=10.0, source=None):
        """source: the loopback address the socket comes from."""
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout,
                                             source_address=None if source is None else (source, 0))
        self.buffer = b""
        # The payload bytes of the answers `poll` read, as they came.
        self.wire_bytes = 0
        self.key = base64.b64encode(os.urandom(16)).decode()
        lines = ["GET /ws HTTP/1.1", "Host: " + host, "Upgrade: websocket", "Connection: Upgrade",
                 "Sec-WebSocket-Key: " + self.key, "Sec-WebSocket-Version: 13",
                 "Sec-WebSocket-Protocol: something-else"]
        for key, value in (headers or []):
            lines.append("%s: %s" % (key, value))
        self.sock.sendall(("\r\n".join(lines) + "\r\n\r\n").encode())
        while b"\r\n\r\n" not in self.buffer:
            chunk = self.sock.recv(4096)
            if not chunk:
                break
            self.buffer += chunk
        head, _, self.buffer = self.buffer.partition(b"\r\n\r\n")
        self.handshake = Reply(head + b"\r\n\r\n")

    def _read(self, n):
        while len(self.buffer) < n:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise EOFError("connection closed")
            self.buffer += chunk
        data, self.buffer = self.buffer[:n], self.buffer[n:]
        return data

    def receive(self):
        """(opcode, payload) of the next frame."""
        first, payload = self.receive_frame()
        return first & 0x0F, payload

    def receive_frame(self):
        """(first byte: FIN, RSV1 for a compressed message, opcode; payload)
        of the next frame."""
        b0, b1 = self._read(2)
        if b1 & 0x80:
            raise AssertionError("server frames must not be masked")
        n = b1 & 0x7F
        if n == 126:
            n = struct.unpack(">H", self._read(2))[0]
        elif n == 127:
            n = struct.unpack(">Q", self._read(8))[0]
        return b0, self._read(n)

    def send(self, opcode, payload):
        self.sock.sendall(mask_frame(opcode, payload))

    def send_text(self, text):
        self.send(1, text.encode())

    def poll(self, token, data="", blocks=None):
        """Sends one poll message; returns the answer's text frame and the
        binary frames after it: as many as its envelope names (<vq
        blocks="N">), and for an empty text (the error answer) one, the
        error block. `blocks`, where given, is the number there must be."""
        self.send_text("vqSessionId:%s\ndata:%s" % (token, data))
        first, payload = self.receive_frame()
        if first & 0x0F != 1:
            raise AssertionError("expected the answer's text frame first, got opcode %d" % (first & 0x0F))
        self.wire_bytes += len(payload)
        text = inflated(payload).decode() if first & 0x40 else payload.decode()
        named = re.search(r'<vq blocks="([0-9]+)">', text[:400])
        expected = int(named.group(1)) if named else (1 if not text and blocks is None else 0)
        if blocks is not None:
            if named and expected != blocks:
                raise AssertionError("the text names %d blocks, expected %d" % (expected, blocks))
            expected = blocks
        binary = []
        for _ in range(expected):
            first, block = self.receive_frame()
            if first & 0x0F != 2:
                raise AssertionError("expected a binary frame after the text, got opcode %d" % (first & 0x0F))
            self.wire_bytes += len(block)
            binary.append(inflated(block) if first & 0x40 else block)
        return text, binary

    def close(self):
        self.sock.close()
