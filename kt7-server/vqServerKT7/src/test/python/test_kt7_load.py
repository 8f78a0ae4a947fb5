#!/usr/bin/env python3
"""End to end: the real vqServerKT7_simdevices under many clients, at its
open-file limit and with hostile input, on a free loopback port. The part
that needs a peer outside loopback (who may write registers, keep-alive of a
vanished peer) runs in a private network namespace: run with --remote.

Usage: test_kt7_load.py <vqServerKT7_simdevices> [--remote]
"""

import os
import shutil
import socket
import struct
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_kt7_server as base  # noqa: E402

IN_NAMESPACE = "VQ_KT7_E2E_IN_NETNS"
REMOTE = "192.0.2.1"  # documentation address, only ever on the loopback of a private namespace
SKIPPED = 77
PROGRAM_AREA = 0x06100000
CPU_CONTROL = 0x06000000


class Server:
    """The program (optionally under a prefix such as prlimit); standard output
    and standard error are collected line by line."""

    def __init__(self, *args, prefix=(), **variables):
        self.port = base.free_port()
        env = dict(os.environ, VQ_NO_REALTIME="1")
        env.update(variables)
        command = [*prefix, base.SERVER, "--port", str(self.port), "--debug", "3", *args]
        self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, env=env)
        self.streams = {"out": [], "err": []}
        self.lock = threading.Lock()
        self.readers = [threading.Thread(target=self._read, args=(stream, name), daemon=True)
                        for stream, name in ((self.process.stdout, "out"), (self.process.stderr, "err"))]
        for reader in self.readers:
            reader.start()

    def _read(self, stream, name):
        for line in stream:
            with self.lock:
                self.streams[name].append(line.decode(errors="replace"))

    def text(self, name):
        with self.lock:
            return "".join(self.streams[name])

    def log(self):
        return self.text("err")

    def wait_log(self, text, timeout):
        return wait_until(lambda: text in self.log(), timeout)

    def cpu_seconds(self):
        """User and system time of the server process so far."""
        with open("/proc/%d/stat" % self.process.pid) as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def descriptors(self):
        return len(os.listdir("/proc/%d/fd" % self.process.pid))

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        for reader in self.readers:
            reader.join(5)
        self.process.stdout.close()
        self.process.stderr.close()


def wait_until(condition, timeout):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if condition():
            return True
        time.sleep(0.1)
    return condition()


def connect_all(port, count, source=None):
    """`count` clients connecting at the same moment; each thread returns its
    socket and the first line it received (None when none came)."""
    results = [None] * count
    start = threading.Barrier(count)

    def one(i):
        start.wait()
        sock = socket.socket()
        if source:
            sock.bind((source, 0))
        sock.settimeout(20)
        sock.connect(("127.0.0.1", port))
        line = b""
        try:
            while not line.endswith(b"\n"):
                data = sock.recv(256)
                if not data:
                    break
                line += data
        except socket.timeout:
            line = None
        results[i] = (sock, line)

    threads = [threading.Thread(target=one, args=(i,)) for i in range(count)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(60)
    return results


def one_session_and_back(server):
    """Waits until the server serves, with one session set up and torn down
    again; returns the server's descriptor count without sessions."""
    client = base.Client(server.port)
    idle = server.descriptors() - 1
    client.close()
    assert wait_until(lambda: server.descriptors() == idle, 20), "session never ended"
    return idle


def first_line(port):
    """The first line a new client receives (b"" when none)."""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=10) as sock:
            line = b""
            while not line.endswith(b"\n"):
                data = sock.recv(256)
                if not data:
                    break
                line += data
            return line
    except OSError:
        return b""


def binary_client(port, **kwargs):
    client = base.Client(port, **kwargs)
    client.send(b"proto bin\n")
    assert client.read_exactly(len(base.HELLO)) == base.HELLO
    return client


def set_bytes(client, path, data, reference):
    body = base.path_field(path) + struct.pack("<I", len(data)) + data
    client.send(client.message(9, body, reference))
    return client.read_message(5)


def raw_word(client, device, address):
    """The 32-bit register at `address`, read through RAW (ASCII client)."""
    client.send(b"subs %s/raw/read/data\n" % device)
    client.send(b"%s/raw/read/address %d\n" % (device, address))
    client.read_until(b"/RAW/READ/ADDRESS: %d\r\n" % address, 5)
    client.send(b"%s/raw/read/request 4\n" % device)
    client.read_until(b"/RAW/READ/DATA: ", 5)
    data = client.read_exactly(4, 5)
    client.read_until(b"\n", 5)
    client.send(b"unsubs %s/raw/read/data\n" % device)
    client.quiet(0.3)
    return struct.unpack("<I", data)[0]


def with_tree(server, serial):
    trees = base.Client(server.port)
    trees.send(b"subs /vq/trees\n")
    trees.read_until(b"/VQ/TREES: add DEV%d" % serial, 40)
    trees.close()


class ManyClients(unittest.TestCase):
    def test_clients_connecting_at_once_are_all_served(self):
        server = Server()
        try:
            lone = base.Client(server.port)
            self.assertTrue(lone.banner.startswith(base.BANNER))
            lone.close()
            results = connect_all(server.port, 30)
            lines = [line for _, line in results]
            self.assertEqual(sum(1 for line in lines if line and line.startswith(base.BANNER)), 30, lines)
            for sock, _ in results:
                sock.close()
        finally:
            server.stop()

    def test_sessions_are_bounded_by_the_open_file_limit(self):
        # 80 descriptors leave room for 80 - 64 = 16 sessions.
        server = Server(prefix=("prlimit", "--nofile=80:80"))
        try:
            one_session_and_back(server)
            results = connect_all(server.port, 17)
            lines = [line for _, line in results]
            banners = [line for line in lines if line and line.startswith(base.BANNER)]
            refused = [line for line in lines if line == b"ERROR: Too many sessions, connection closed.\n"]
            self.assertEqual((len(banners), len(refused)), (16, 1), lines)
            refused_sock = next(sock for sock, line in results if line in refused)
            self.assertEqual(refused_sock.recv(10), b"", "closed after its line")
            # The log is written by its own thread: wait for the line.
            self.assertTrue(server.wait_log("Session limit of 16 reached", 10), server.log()[-2000:])
            for sock, _ in results:
                sock.close()
            # Ended sessions make room again.
            self.assertTrue(wait_until(lambda: first_line(server.port).startswith(base.BANNER), 20))
        finally:
            server.stop()

    def test_accept_backs_off_at_the_open_file_limit_and_recovers(self):
        # A sanitizer build checks dynamic types through a pipe, which cannot
        # be made while the process has no descriptor left: it then reports
        # false type errors for types it has not seen yet: one session is
        # set up and torn down first.
        server = Server()
        try:
            limit = one_session_and_back(server) + 2
            before = server.cpu_seconds()
            time.sleep(3.0)
            idle = server.cpu_seconds() - before
            subprocess.run(["prlimit", "--pid", str(server.process.pid), "--nofile=%d:%d" % (limit, limit)],
                           check=True)
            clients = [socket.create_connection(("127.0.0.1", server.port), timeout=20) for _ in range(6)]
            self.assertTrue(server.wait_log("Socket can't accept.", 10), server.log()[-2000:])
            before = server.cpu_seconds()
            time.sleep(3.0)
            used = server.cpu_seconds() - before
            # A retry without pause costs a whole core; the pauses cost less
            # than a tenth beyond what the idle server takes anyway.
            self.assertLess((used - idle) / 3.0, 0.1)
            self.assertLessEqual(server.log().count("Socket can't accept."), 6, "at most one line per second")
            # Each client served frees its descriptor for the next one.
            waiting = {sock: b"" for sock in clients}
            deadline = time.time() + 60
            while waiting and time.time() < deadline:
                for sock in list(waiting):
                    sock.settimeout(0.1)
                    try:
                        data = sock.recv(256)
                    except socket.timeout:
                        continue
                    self.assertTrue(data, "closed without banner")
                    waiting[sock] += data
                    if waiting[sock].endswith(b"\r\n"):
                        self.assertTrue(waiting.pop(sock).startswith(base.BANNER))
                        sock.close()
            self.assertEqual(len(waiting), 0, "clients never served")
        finally:
            server.stop()


class HostileInput(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = Server(VQ_TEST_SIM_KT7="4341", VQ_TEST_SIM_KT7_PLUG_MS="1000")
        with_tree(cls.server, 4341)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def test_every_pasted_request_gets_a_line(self):
        # The server tree's request FIFO holds 128 records: most of these
        # find it full.
        client = base.Client(self.server.port, timeout=8.0)
        client.send(b"/vq/clockbase ?\n" * 1000)
        lines = []
        deadline = time.time() + 120
        while len(lines) < 1000 and time.time() < deadline:
            lines.append(client.read_until(b"\n", max(0.1, deadline - time.time())))
        answers = lines.count(b"/VQ/CLOCKBASE: 10\r\n")
        errors = lines.count(b"ERROR: Request queue full, dropped: /vq/clockbase\n")
        self.assertEqual(answers + errors, 1000, set(lines))
        self.assertGreater(errors, 0)
        self.assertEqual(client.quiet(0.5), b"")
        self.assertNotIn("OVERFLOW", self.server.text("out"))
        self.assertNotIn("Can't write to tree", self.server.text("out"))
        # Once per burst, at warning level, not once per dropped request: the
        # paste arrives in as many reads as the load of the machine makes.
        self.assertTrue(self.server.wait_log("[warning] Request FIFO of tree VQ is full", 10), self.server.log()[-2000:])
        warnings = self.server.log().count("Request FIFO of tree VQ is full")
        self.assertGreaterEqual(warnings, 1)
        self.assertLess(warnings, max(4, errors // 10), (warnings, errors))
        client.close()

    def test_binary_paths_running_past_the_body_are_answered(self):
        client = binary_client(self.server.port)
        cases = [(4, b"\x32\x00/vq"), (11, b"\x05\x00/vq"), (2, b"\xff\xff/vq/config"), (5, b"\x07")]
        for reference, (msg_type, body) in enumerate(cases, start=1):
            with self.subTest(msg_type=msg_type):
                client.send(client.message(msg_type, body, reference))
                self.assertEqual(client.read_message(5), (16, reference, b"\x10\x80"))
        # Framing holds: the next request is answered in turn.
        client.send(client.message(26, b"", 77))
        self.assertEqual(client.read_message(5), (27, 77, b""))
        client.close()

    def test_writes_to_read_only_nodes_are_refused(self):
        ascii_client = base.Client(self.server.port)
        binary = binary_client(self.server.port)
        for path in (b"/vq/about/revision", b"/dev4341/system/hwrevision", b"/dev4341/stats/*"):
            with self.subTest(path=path):
                self.assertEqual(ascii_client.command(path + b" 5\n"), b"ERROR: No Node to write to\n")
                self.assertEqual(ascii_client.command(path + b" 5.5\n"), b"ERROR: Invalid Path\n")
                body = base.path_field(path.decode()) + struct.pack("<q", 5)
                binary.send(binary.message(7, body, 9))
                self.assertEqual(binary.read_message(5), (16, 9, b"\x13\x80"))
        # A writable node still answers with its value.
        self.assertEqual(ascii_client.command(b"/dev4341/cpus/0/userregs/0 7\n"), b"/DEV4341/CPUS/0/USERREGS/0: 7\r\n")
        ascii_client.close()
        binary.close()

    def test_long_paths_reach_the_node_they_name(self):
        # The path names register 1, but its first characters name register 0:
        # a server that cut the path would write to the wrong register.
        def path(length):
            head, tail = "/dev4341/cpus/0/userregs/0", "/../1"
            return head + "/" * (length - len(head) - len(tail)) + tail

        ascii_client = base.Client(self.server.port)
        binary = binary_client(self.server.port)
        cases = [("ascii", 60), ("ascii", 1030), ("ascii", 5000), ("binary", 60), ("binary", 130), ("binary", 250),
                 ("binary", 5000)]
        for value, (protocol, length) in enumerate(cases, start=11):
            with self.subTest(protocol=protocol, length=length):
                if protocol == "ascii":
                    reply = ascii_client.command(("%s %d\n" % (path(length), value)).encode(), timeout=5)
                    self.assertEqual(reply, b"/DEV4341/CPUS/0/USERREGS/1: %d\r\n" % value)
                else:
                    body = base.path_field(path(length)) + struct.pack("<q", value)
                    binary.send(binary.message(7, body, value))
                    self.assertEqual(binary.read_message(5), (10, value, struct.pack("<I", 1)))
                    msg_type, reference, data = binary.read_message(5)
                    self.assertEqual((msg_type, reference), (15, value))
                    (name_length,) = struct.unpack_from("<H", data, 6)
                    self.assertEqual(data[8:8 + name_length], b"/DEV4341/CPUS/0/USERREGS/1")
                    self.assertEqual(struct.unpack_from("<q", data, 8 + name_length)[0], value)
        self.assertEqual(ascii_client.command(b"/dev4341/cpus/0/userregs/0 ?\n"), b"/DEV4341/CPUS/0/USERREGS/0: 0\r\n")
        ascii_client.close()
        binary.close()

    def test_debug_command_prints_the_thread_tree(self):
        client = base.Client(self.server.port)
        client.send(b"/vq/debug/level -99\n")
        self.assertTrue(wait_until(lambda: "Class name:    Listener" in self.server.text("out"), 10))
        out = self.server.text("out")
        for label in ("-- Class Log Data Start -----------------------------", "Class name:    Server",
                      "Flags: illgal: 0\n      stopped: 0\n      running: 1\n", "Class name:    Session",
                      "RD fifo size:  ", "Overflow cnt:  ", "Class name:    DeviceEncFX2",
                      "-- Class Log Data End   -----------------------------"):
            self.assertIn(label, out)
        client.close()

    def test_expressions_nest_deep(self):
        client = base.Client(self.server.port)
        deep = b"(" * 300 + b"3" + b")" * 300
        self.assertEqual(client.command(b"/dev4341/cpus/0/userregs/1 " + deep + b"\n"),
                         b"/DEV4341/CPUS/0/USERREGS/1: 3\r\n")
        client.close()


class ScopeWaves(unittest.TestCase):
    def test_wave_header_carries_the_time_base(self):
        server = Server(VQ_TEST_SIM_KT7="4342", VQ_TEST_SIM_KT7_PLUG_MS="1000", VQ_TEST_SIM_KT7_SIGNALS="50:100:256")
        try:
            with_tree(server, 4342)
            client = base.Client(server.port)
            client.send(b"subs /dev4342/scopes/0/wave\n")
            # The time base register reads back its initial 1: 2 / 210 MHz.
            for time_base, dt in ((1, b"dt=0.0000000095"), (3, b"dt=0.0000000381")):
                with self.subTest(time_base=time_base):
                    if time_base != 1:
                        client.send(b"/dev4342/scopes/0/time %d\n" % time_base)
                    deadline = time.time() + 20
                    while time.time() < deadline:
                        line = client.read_until(b"\n", max(0.1, deadline - time.time()))
                        if dt in line:
                            break
                    else:
                        self.fail("no wave with %r" % dt)
            client.close()
        finally:
            server.stop()


class RemotePeers(unittest.TestCase):
    """Inside a private network namespace whose loopback also carries a
    non-loopback address: clients bound to it reach the server on 127.0.0.1
    as peers from outside, and no packet leaves the namespace."""

    @classmethod
    def setUpClass(cls):
        subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
        subprocess.run(["ip", "addr", "add", REMOTE + "/32", "dev", "lo"], check=True)
        cls.server = Server(VQ_TEST_SIM_KT7="4343", VQ_TEST_SIM_KT7_PLUG_MS="1000")
        with_tree(cls.server, 4343)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def remote_client(self, binary=False):
        sock = socket.socket()
        sock.bind((REMOTE, 0))
        sock.connect(("127.0.0.1", self.server.port))
        client = base.Client.__new__(base.Client)
        client.sock = sock
        client.buffer = b""
        client.banner = client.read_until(b"\r\n", 10)
        if binary:
            client.send(b"proto bin\n")
            assert client.read_exactly(len(base.HELLO)) == base.HELLO
        return client

    def test_remote_peers_cannot_write_registers(self):
        local = base.Client(self.server.port)
        remote_ascii = self.remote_client()
        remote_binary = self.remote_client(binary=True)
        device = b"/dev4343"
        before = {address: raw_word(local, device, address) for address in (PROGRAM_AREA, CPU_CONTROL)}
        for address in (PROGRAM_AREA, CPU_CONTROL):
            with self.subTest(address=hex(address)):
                data = struct.pack("<II", address, 0x5A5A5A5A)
                self.assertEqual(set_bytes(remote_binary, "/dev4343/raw/write", data, 31), (16, 31, b"\x13\x80"))
                self.assertEqual(set_bytes(remote_binary, "/DEV4343/RAW/WRITE", data, 32), (16, 32, b"\x13\x80"))
                self.assertEqual(remote_ascii.command(b'/dev4343/raw/write "' + data + b'"\n'),
                                 b"ERROR: Invalid Path\n")
                time.sleep(0.5)
                self.assertEqual(raw_word(local, device, address), before[address])
        # The remote peer still reads registers, and a local write does land.
        self.assertEqual(raw_word(remote_ascii, device, PROGRAM_AREA), before[PROGRAM_AREA])
        written = struct.pack("<II", PROGRAM_AREA, 0x01020304)
        local_binary = binary_client(self.server.port)
        self.assertEqual(set_bytes(local_binary, "/dev4343/raw/write", written, 33), (10, 33, struct.pack("<I", 1)))
        local_binary.close()
        self.assertTrue(wait_until(lambda: raw_word(local, device, PROGRAM_AREA) == 0x01020304, 10))
        for client in (local, remote_ascii, remote_binary):
            client.close()

    def test_a_vanished_peer_is_dropped(self):
        remote = self.remote_client()
        peer = remote.sock.getsockname()

        def server_side_open():
            with open("/proc/net/tcp") as table:
                for line in table.readlines()[1:]:
                    local, remote_end = line.split()[1:3]
                    address, port = remote_end.split(":")
                    if (int(local.split(":")[1], 16) == self.server.port and
                            socket.inet_ntoa(bytes.fromhex(address)[::-1]) == peer[0] and int(port, 16) == peer[1]):
                        return True
            return False

        self.assertTrue(server_side_open())
        # The peer's address goes away without a word: nothing reaches it any more.
        subprocess.run(["ip", "addr", "del", REMOTE + "/32", "dev", "lo"], check=True)
        try:
            # Keep-alive: 20 s idle, then 4 probes 5 s apart.
            self.assertTrue(wait_until(lambda: not server_side_open(), 150), self.server.log()[-2000:])
        finally:
            subprocess.run(["ip", "addr", "add", REMOTE + "/32", "dev", "lo"], check=True)
            remote.sock.close()


def run_remote():
    """Re-runs the remote-peer tests in a new network namespace; 77 (skipped)
    when that is not possible here."""
    missing = [tool for tool in ("unshare", "ip") if shutil.which(tool) is None]
    if missing:
        print("remote-peer tests skipped, missing: " + ", ".join(missing))
        return SKIPPED
    probe = subprocess.run(["unshare", "-n", "true"], capture_output=True)
    if probe.returncode != 0:
        print("remote-peer tests skipped, no network namespace: " + probe.stderr.decode(errors="replace"))
        return SKIPPED
    env = dict(os.environ, **{IN_NAMESPACE: "1"})
    return subprocess.run(["unshare", "-n", sys.executable, os.path.abspath(__file__), base.SERVER], env=env).returncode


if __name__ == "__main__":
    base.SERVER = sys.argv[1]
    if os.environ.get(IN_NAMESPACE) == "1":
        unittest.main(argv=[sys.argv[0], "RemotePeers"], verbosity=2)
    elif "--remote" in sys.argv[2:]:
        sys.exit(run_remote())
    else:
        unittest.main(argv=[sys.argv[0], "ManyClients", "HostileInput", "ScopeWaves"], verbosity=2)
