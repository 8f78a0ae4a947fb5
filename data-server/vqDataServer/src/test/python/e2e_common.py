"""Shared set-up of the end-to-end tests: the server binary, the session
client and a test case that runs one server for all its tests."""

import os
import socket
import struct
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "..", "..", "vqTestSupport", "python"))

import vqserver  # noqa: E402
import vqsession  # noqa: E402
import vqsimdevice  # noqa: E402
import vqterminal  # noqa: E402,F401
import vqtestrun  # noqa: E402
from vqsession import ErrorReply, ReplyTimeout, SessionClosed  # noqa: E402,F401


def binary():
    path = os.environ.get("VQ_DATASERVER")
    if not path or not os.access(path, os.X_OK):
        raise unittest.SkipTest("VQ_DATASERVER does not name the vqDataServer binary")
    return path


def fake_binary():
    """The test-only build of the server whose devices are fakes."""
    path = os.environ.get("VQ_DATASERVER_FAKEDEVICES")
    if not path or not os.access(path, os.X_OK):
        raise unittest.SkipTest("VQ_DATASERVER_FAKEDEVICES does not name the fake-device build of the server")
    return path


def start_for_device(device, args):
    """The data server started for a running simulated device; the device is
    stopped when the server cannot start (or is not built), so that a failed set-up leaves
    nothing running."""
    try:
        server = vqserver.ServerProcess(binary(), args, device_ip=device.address)
        server.start()
    except Exception:
        device.stop()
        raise
    return server


def error_code(message):
    assert message.type == vqsession.ERROR, message
    return struct.unpack("<H", message.body)[0]


DEMOD_RECORD = 64  # bytes of one demodulator sample record


def record_numbers(body):
    """The record numbers of the demodulator samples of a data body."""
    data = body.records
    return [struct.unpack_from("<I", data, i + 40)[0] for i in range(0, len(data), DEMOD_RECORD)]


def sample_numbers(session, path, seconds):
    """Record numbers of the demodulator samples of the subscribed path that
    arrive within the time given."""
    found = []
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            body = session.poll_data(lambda b: b.path == path.upper(), timeout=max(0.01, deadline - time.monotonic()))
        except ReplyTimeout:
            break
        found += record_numbers(body)
    return found


def listening_addresses(port):
    """Local IPv4 addresses in LISTEN state on port, from /proc/net/tcp."""
    found = set()
    with open("/proc/net/tcp") as table:
        for line in table.readlines()[1:]:
            local, state = line.split()[1], line.split()[3]
            address, port_hex = local.split(":")
            if state == "0A" and int(port_hex, 16) == port:
                found.add(socket.inet_ntoa(bytes.fromhex(address)[::-1]))
    return found


def wait_until(predicate, timeout=5.0, interval=0.05):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(interval)
    return predicate()


class ServerTestCase(unittest.TestCase):
    """One server for all tests of the class; sessions closed after each test."""

    server_args = ["--debug", "2"]

    @classmethod
    def setUpClass(cls):
        cls.server = vqserver.ServerProcess(binary(), cls.server_args)
        cls.server.start()

    @classmethod
    def tearDownClass(cls):
        cls.server.close()

    def setUp(self):
        self._sessions = []

    def tearDown(self):
        for s in self._sessions:
            s.close()
        self.assertTrue(self.server.alive(), "the server died:\n" + self.server.log_text()[-4000:])

    def session(self, **kwargs):
        s = self.server.session(**kwargs)
        self._sessions.append(s)
        return s

    def assertNoMessage(self, session, within=0.3):
        with self.assertRaises(ReplyTimeout):
            msg = session.receive(timeout=within)
            self.fail("unexpected message %r" % (msg,))


class SimDeviceTestCase(ServerTestCase):
    """One simulated device (vqSimDevice with `device_args`) and one server
    started for it at its loopback address (with `server_args`: by default
    it connects the device as dev0) for all tests of the class."""

    device_args = []
    server_args = ["--device-serial", "dev0"]

    @classmethod
    def setUpClass(cls):
        binary()  # skips before a device is started
        sim = vqsimdevice.binary()
        if not sim:
            raise unittest.SkipTest("VQ_SIMDEVICE does not name the vqSimDevice binary")
        cls.device = vqsimdevice.SimDevice(sim, cls.device_args).start()
        cls.server = start_for_device(cls.device, cls.server_args)

    @classmethod
    def tearDownClass(cls):
        cls.server.close()
        cls.device.stop()

    def connected(self, s):
        """The serials the server lists as connected."""
        return s.get("/vq/devices/connected").records[-1][1].decode().split(",")


def main():
    """Exit code 77 (skipped) when a test could not run here, never a pass."""
    vqtestrun.main()
