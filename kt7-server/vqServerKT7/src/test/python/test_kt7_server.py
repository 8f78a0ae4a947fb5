#!/usr/bin/env python3
"""End to end: the real vqServerKT7 on a free loopback port, driven by a
client of this test's own (Python standard library only).

Usage: test_kt7_server.py <path to vqServerKT7>
"""

import os
import random
import socket
import struct
import subprocess
import sys
import time
import unittest

SERVER = None
BANNER = b"vqServer V15.01 revision 28460/Linux"
HELLO = bytes.fromhex("010000001200000000000000" "0f0001002c6f")


def free_port():
    """A free loopback port below 32768 (the port option is a signed 16-bit value)."""
    for _ in range(200):
        port = random.randint(20000, 32767)
        probe = socket.socket()
        try:
            probe.bind(("127.0.0.1", port))
            return port
        except OSError:
            continue
        finally:
            probe.close()
    raise RuntimeError("no free port")


def start_server(*args, stdin=subprocess.DEVNULL, env=None):
    env = dict(env or os.environ, VQ_NO_REALTIME="1")
    return subprocess.Popen([SERVER, *args], stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)


class Client:
    def __init__(self, port, timeout=8.0):
        deadline = time.time() + timeout
        while True:
            try:
                self.sock = socket.create_connection(("127.0.0.1", port), timeout=1.0)
                break
            except OSError:
                if time.time() > deadline:
                    raise
                time.sleep(0.1)
        self.buffer = b""
        # Generous: a loaded machine.
        self.banner = self.read_until(b"\r\n", 6.0)

    def close(self):
        self.sock.close()

    def send(self, data):
        self.sock.sendall(data)

    def _fill(self, deadline):
        remaining = deadline - time.time()
        if remaining <= 0:
            return False
        self.sock.settimeout(remaining)
        try:
            data = self.sock.recv(65536)
        except socket.timeout:
            return False
        if not data:
            raise ConnectionError("server closed the connection")
        self.buffer += data
        return True

    def read_until(self, marker, timeout=3.0):
        deadline = time.time() + timeout
        while marker not in self.buffer:
            if not self._fill(deadline):
                raise TimeoutError("no %r in %r" % (marker, self.buffer))
        end = self.buffer.index(marker) + len(marker)
        out, self.buffer = self.buffer[:end], self.buffer[end:]
        return out

    def read_exactly(self, count, timeout=3.0):
        deadline = time.time() + timeout
        while len(self.buffer) < count:
            if not self._fill(deadline):
                raise TimeoutError("only %d of %d bytes" % (len(self.buffer), count))
        out, self.buffer = self.buffer[:count], self.buffer[count:]
        return out

    def quiet(self, seconds=0.4):
        """Everything that arrives within `seconds` (for replies that must not come)."""
        deadline = time.time() + seconds
        while self._fill(deadline):
            pass
        out, self.buffer = self.buffer, b""
        return out

    def command(self, line, marker=b"\n", timeout=3.0):
        self.send(line)
        return self.read_until(marker, timeout)

    # Binary protocol.
    def message(self, msg_type, body=b"", reference=0):
        return struct.pack("<HHIHH", msg_type, 0, 12 + len(body), reference, 0) + body

    def read_message(self, timeout=3.0):
        header = self.read_exactly(12, timeout)
        msg_type, _, total, reference, _ = struct.unpack("<HHIHH", header)
        return msg_type, reference, self.read_exactly(total - 12, timeout)


def listen_addresses(port):
    """The IPv4 addresses a TCP socket listens on at the port (/proc/net/tcp)."""
    found = []
    with open("/proc/net/tcp") as table:
        for line in table.readlines()[1:]:
            fields = line.split()
            address, hex_port = fields[1].split(":")
            if int(hex_port, 16) == port and fields[3] == "0A":
                found.append(socket.inet_ntoa(struct.pack("<I", int(address, 16))))
    return found


def program_output(out):
    """Standard output without the logger's own line about its directory."""
    return b"".join(line for line in out.splitlines(keepends=True) if not line.startswith(b"Will log to"))


def path_field(path):
    data = path.encode()
    return struct.pack("<H", len(data)) + data


class RunningServer(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.port = free_port()
        cls.server = start_server("--port", str(cls.port))
        cls.client = Client(cls.port)

    @classmethod
    def tearDownClass(cls):
        cls.client.close()
        cls.server.terminate()
        try:
            cls.server.wait(20)
        except subprocess.TimeoutExpired:
            cls.server.kill()
            cls.server.wait()

    def setUp(self):
        self.client.quiet(0.05)
        self.client.command(b"cd /\n")

    def test_banner(self):
        self.assertTrue(self.client.banner.startswith(BANNER + b", "))
        self.assertTrue(self.client.banner.endswith(b"\r\n"))
        self.assertLessEqual(len(self.client.banner), 127)

    def test_help(self):
        text = self.client.command(b"help\n", b"help\t\tShows this page\n")
        self.assertTrue(text.startswith(b"\n" + BANNER + b", "))
        self.assertIn(b"exit\t\tterminates the running session\n", text)

    def test_walk_and_list(self):
        cases = [
            (b"ls\n", b"VQ\n"),
            (b"ls /vq\n", b"ABOUT\nCONFIG\nTREES\nCLOCKBASE\n"),
            (b"cd /vq/about\n", b"/VQ/ABOUT\n"),
            (b"pwd\n", b"/VQ/ABOUT\n"),
            (b"cd ..\n", b"/VQ\n"),
            (b"cd ?\n", b"/VQ\n"),
            (b"ls config\n", b"PORT\nOPEN\n"),
        ]
        for line, expected in cases:
            with self.subTest(line=line):
                last_line = expected.split(b"\n")[-2] + b"\n"
                self.assertEqual(self.client.command(line, last_line), expected)

    def test_tree(self):
        text = self.client.command(b"tr /vq/config\n", b"OPEN\n")
        self.assertEqual(text, b"PORT\nOPEN\n")
        text = self.client.command(b"tr\n", b"CLOCKBASE\n")
        self.assertIn(b"VQ\n  ABOUT\n    VERSION\n", text)
        self.assertNotIn(b"LEVEL", text)

    def test_reads_are_text_lines(self):
        cases = [
            (b"/vq/about/revision ?\n", b"/VQ/ABOUT/REVISION: 28460\r\n"),
            (b"/vq/about/fwrevision ?\n", b"/VQ/ABOUT/FWREVISION: 27795\r\n"),
            (b"/vq/clockbase ?\n", b"/VQ/CLOCKBASE: 10\r\n"),
            (b"/vq/about/dataserver ?\n", b"/VQ/ABOUT/DATASERVER: vqServerKT7\n"),
            (b"/vq/about/version ?\n", b"/VQ/ABOUT/VERSION: 15.01\n"),
            (b"/VQ/CONFIG/OPEN ?\n", b"/VQ/CONFIG/OPEN: 0\r\n"),
        ]
        for line, expected in cases:
            with self.subTest(line=line):
                self.assertEqual(self.client.command(line), expected)
        port = self.client.command(b"/vq/config/port ?\n")
        self.assertEqual(port, b"/VQ/CONFIG/PORT: %d\r\n" % self.port)

    def test_wildcards_and_index(self):
        self.client.send(b"/vq/about/*rev* ?\n")
        lines = {self.client.read_until(b"\r\n") for _ in range(2)}
        self.assertEqual(lines, {b"/VQ/ABOUT/REVISION: 28460\r\n", b"/VQ/ABOUT/FWREVISION: 27795\r\n"})
        self.assertEqual(self.client.command(b"/vq/about/1 ?\n"), b"/VQ/ABOUT/REVISION: 28460\r\n")

    def test_commands_run_only_on_their_line_feed(self):
        self.client.send(b"ls")
        self.assertEqual(self.client.quiet(0.5), b"")
        self.assertEqual(self.client.command(b"\n"), b"VQ\n")
        self.client.send(b"/vq/about/rev")
        time.sleep(0.2)
        self.assertEqual(self.client.command(b"ision ?\n"), b"/VQ/ABOUT/REVISION: 28460\r\n")
        self.client.send(b"ls;ls\r\n")
        self.assertEqual(self.client.read_exactly(6), b"VQ\nVQ\n")
        self.client.send(b"bad line")
        self.assertEqual(self.client.quiet(0.4), b"")
        self.assertEqual(self.client.command(b"\n"), b"Syntax Error\n")

    def test_integer_write_split_across_reads_runs_once(self):
        # Without line assembly "level 1" would run, then "2" fail.
        self.client.send(b"/vq/debug/level 1")
        time.sleep(0.3)
        self.client.send(b"2\n")
        self.assertEqual(self.client.read_until(b"\r\n"), b"/VQ/DEBUG/LEVEL: 6\r\n")
        self.assertEqual(self.client.quiet(0.3), b"")
        # The full 64-bit value reaches the node (2^32 + 2 clamps to 6, not 2).
        self.assertEqual(self.client.command(b"/vq/debug/level 3\n"), b"/VQ/DEBUG/LEVEL: 3\r\n")
        self.assertEqual(self.client.command(b"/vq/debug/level 4294967298\n"), b"/VQ/DEBUG/LEVEL: 6\r\n")
        self.assertEqual(self.client.command(b"/vq/debug/level 3\n"), b"/VQ/DEBUG/LEVEL: 3\r\n")

    def test_errors(self):
        cases = [
            (b"G ?\n", b"Syntax Error\n"),
            (b"a?\n", b"Syntax Error\n"),
            (b" ls\n", b"Syntax Error\n"),
            (b"/vq/about ?\n", b"ERROR: No Node to read from\n"),
            (b"/vq 5\n", b"ERROR: No Node to write to\n"),
            (b"/vq 1.5\n", b"ERROR: Invalid Path\n"),
            (b"cd /nothing\n", b"ERROR: Internal\n"),
            (b"proto foo\n", b"ERROR: Unknown protocol\n"),
            (b"ls /vq/clockbase\n", b"ERROR: Invalid Path\n"),
            # The server's nodes take numbers only.
            (b'/vq/debug/level "3"\n', b"ERROR: Invalid Path\n"),
            (b"((((((((((((1))))))))))))\n", b"ERROR: No Node to write to\n"),
            (b"(" * 300 + b"1" + b")" * 300 + b"\n", b"ERROR: No Node to write to\n"),
            (b"(" * 10000 + b"1" + b")" * 10000 + b"\n", b"Syntax Error\n"),
        ]
        for line, expected in cases:
            with self.subTest(line=line[:20]):
                self.assertEqual(self.client.command(line), expected)
        self.assertEqual(self.client.quiet(0.2), b"")

    def test_long_line_is_skipped_whole(self):
        self.client.send(b"x" * 70000)
        self.assertEqual(self.client.read_until(b"\n"), b"Syntax Error\n")
        self.client.send(b"y" * 100 + b"\nls\n")
        self.assertEqual(self.client.read_until(b"\n"), b"VQ\n")

    def test_binary_session(self):
        client = Client(self.port)
        try:
            client.send(b"proto bin\n")
            self.assertEqual(client.read_exactly(18), HELLO)
            client.send(client.message(26, reference=7))
            self.assertEqual(client.read_message(), (27, 7, b""))
            # Get: the count first, then the value with the request's reference.
            client.send(client.message(4, path_field("/vq/about/revision"), reference=9))
            self.assertEqual(client.read_message(), (6, 9, struct.pack("<I", 1)))
            msg_type, reference, body = client.read_message()
            self.assertEqual((msg_type, reference), (15, 9))
            value_type, count, path_length = struct.unpack("<HIH", body[:8])
            self.assertEqual((value_type, count), (2, 1))
            self.assertEqual(body[8:8 + path_length], b"/VQ/ABOUT/REVISION")
            self.assertEqual(struct.unpack("<q", body[8 + path_length:])[0], 28460)
            # A set body shorter than path + 8 is answered with an error; framing holds.
            client.send(client.message(7, path_field("/vq/debug/level") + b"\x01\x00", reference=11))
            self.assertEqual(client.read_message(), (16, 11, struct.pack("<H", 0x8010)))
            # A message larger than the receive buffer, split over reads.
            big = client.message(9, b"\0" * (2 * 1024 * 1024), reference=12)
            client.send(big[:5000])
            client.send(big[5000:])
            self.assertEqual(client.read_message(), (16, 12, struct.pack("<H", 0x8010)))
            # Every byte on its own still frames.
            for byte in client.message(26, reference=13):
                client.send(bytes([byte]))
            self.assertEqual(client.read_message(), (27, 13, b""))
            client.send(client.message(2, path_field("/vq") + struct.pack("<I", 0), reference=14))
            self.assertEqual(client.read_message(), (3, 14, b"ABOUT\nCONFIG\nTREES\nCLOCKBASE\n"))
        finally:
            client.close()


class StartUp(unittest.TestCase):
    def run_to_end(self, *args, timeout=20, with_errors=False):
        server = start_server(*args)
        try:
            out, err = server.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            server.kill()
            server.communicate()
            self.fail("server did not end")
        if with_errors:
            return server.returncode, program_output(out), err
        return server.returncode, program_output(out)

    def test_help_prints_banner_and_options(self):
        code, out = self.run_to_end("--help")
        self.assertEqual(code, 0)
        self.assertTrue(out.startswith(BANNER + b"\n"))
        self.assertIn(b"Options:", out)
        self.assertIn(b"--port", out)

    def test_help_and_a_mistake_write_no_log_folder(self):
        # The log folder is named after the user: a user of this test alone.
        user = "kt7help%d" % random.randrange(1 << 30)
        folder = "/tmp/vqServerLog_" + user
        for args in (("--help",), ("--port", "0"), ("--no-such-option",)):
            with self.subTest(args=args):
                server = start_server(*args, env=dict(os.environ, USER=user))
                server.communicate(timeout=20)
                self.assertFalse(os.path.exists(folder), "%s made %s" % (" ".join(args), folder))

    def test_port_out_of_signed_range(self):
        code, _ = self.run_to_end("--port", "40000")
        self.assertEqual(code, 1)

    def test_mistakes_are_refused_as_the_data_server_refuses_them(self):
        self.assertIn(b"(1 to 32767)", b" ".join(self.run_to_end("--help")[1].split()))
        cases = [(["--port", "40000"], b"Port 40000 is out of range. A port is 1 to 32767."),
                 (["--port", "0"], b"Port 0 is out of range. A port is 1 to 32767."),
                 (["--port", "-1"], b"Port -1 is out of range. A port is 1 to 32767."),
                 (["--port", "x"], b"Port x is not a number."),
                 (["8005"], b"Unexpected argument '8005'; options are given as --name value."),
                 (["--port", str(free_port()), "stray"], b"Unexpected argument 'stray'; options are given as --name value."),
                 (["--debug", "-1"], b"--debug -1 is no debug level. The levels are 0 (trace) to 6 (status)."),
                 (["--no-such-option"], b"unrecognised option '--no-such-option'"),
                 # As the data server refuses it.
                 (["--open-override", "maybe"], b"the argument ('maybe') for option '--open-override' is invalid. "
                                                b"Valid choices are 'on|off', 'yes|no', '1|0' and 'true|false'")]
        for args, sentence in cases:
            with self.subTest(args=args):
                code, out, err = self.run_to_end(*args, with_errors=True)
                self.assertEqual(code, 1)
                self.assertEqual(err.splitlines(), [b"Exception: " + sentence,
                                                    b"See '%s --help' for the options." % SERVER.encode()])
                self.assertEqual(out, b"")

    def test_a_debug_level_above_the_highest_is_taken_as_the_highest_and_said(self):
        server = start_server("--port", str(free_port()), "--debug", "9")
        try:
            line = server.stderr.readline()
            self.assertEqual(line, b"--debug 9 is above the highest debug level, 6 (status): the server logs at 6.\n")
            self.assertIsNone(server.poll())
        finally:
            server.terminate()
            server.communicate(timeout=20)

    def test_busy_port_names_the_reason(self):
        with socket.socket() as holder:
            holder.bind(("127.0.0.1", free_port()))
            holder.listen()
            port = holder.getsockname()[1]
            code, out, err = self.run_to_end("--port", str(port), with_errors=True)
        self.assertEqual(code, 1)
        self.assertIn(b"Can't listen on 127.0.0.1 port %d: Address already in use." % port, out + err)
        self.assertNotIn(b"Dynamic exception type", out + err)

    def test_endless_zero_stops_at_console_input(self):
        code, _ = self.run_to_end("--port", str(free_port()), "--endless", "0")
        self.assertEqual(code, 0)

    def test_version_prints_the_version_as_every_program_does_and_ends(self):
        for args in (("--version",), ("-v",), ("--port", str(free_port()), "--version")):
            with self.subTest(args=args):
                code, out = self.run_to_end(*args)
                self.assertEqual(code, 0)
                self.assertRegex(out.decode(), r"^vqServerKT7 version 15\.01, revision 28460 \(release "
                                                r"\d+\.\d+\.\d+\)\n$")

    def test_open_override_alone_or_with_the_data_servers_value(self):
        # The data server's options file writes "--open-override 1" (or 0): the
        # same line serves this server, and the option alone still opens it.
        rows = [(("--open-override",), True), (("--open-override", "1"), True), (("--open-override", "true"), True),
                (("--open-override=1",), True), (("--open-override", "0"), False), (("--open-override", "off"), False),
                ((), False)]
        for args, opened in rows:
            with self.subTest(args=args):
                port = free_port()
                server = start_server(*args, "--port", str(port))
                try:
                    Client(port).close()
                    listening = listen_addresses(port)
                finally:
                    server.terminate()
                    out, err = server.communicate(timeout=20)
                self.assertEqual(server.returncode, 0, err)
                self.assertEqual(b"Open-override option set." in out, opened, out)
                self.assertEqual(listening, ["0.0.0.0"] if opened else ["127.0.0.1"])


class Reconfiguration(unittest.TestCase):
    def test_port_move_and_debug_stop(self):
        port = free_port()
        server = start_server("--port", str(port))
        try:
            client = Client(port)
            new_port = free_port()
            reply = client.command(b"/vq/config/port %d\n" % new_port, b"\r\n", timeout=6)
            self.assertEqual(reply, b"/VQ/CONFIG/PORT: %d\r\n" % new_port)
            moved = Client(new_port)
            self.assertEqual(moved.command(b"/vq/config/port ?\n"), b"/VQ/CONFIG/PORT: %d\r\n" % new_port)
            # A port that cannot be bound: the server keeps the one it has.
            blocker = socket.socket()
            blocker.bind(("127.0.0.1", 0))
            blocker.listen(1)
            taken = blocker.getsockname()[1]
            reply = moved.command(b"/vq/config/port %d\n" % taken, b"\r\n", timeout=6)
            self.assertEqual(reply, b"/VQ/CONFIG/PORT: %d\r\n" % new_port)
            blocker.close()
            # The first session still runs on its accepted connection.
            self.assertEqual(client.command(b"ls\n"), b"VQ\n")
            # The debug stop: orderly, exit code 1.
            moved.send(b"/vq/debug/level -98\n")
            server.wait(15)
            self.assertEqual(server.returncode, 1)
            client.close()
            moved.close()
        finally:
            if server.poll() is None:
                server.kill()
            server.communicate()


if __name__ == "__main__":
    SERVER = sys.argv.pop(1)
    unittest.main(verbosity=2)
