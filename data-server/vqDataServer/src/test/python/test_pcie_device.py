"""A PCIe device served end to end: the test-only build of the server
(VQ_TEST_SIM_PCIE) searches a simulated PCIe driver with one second-family
Vosmer lock-in behind its DMA transfers, through the real PCIe device list,
listener and device worker. No /dev node or kernel driver is touched, and
IP and USB discovery stay off, so nothing leaves this machine.

The tests run in name order against one device."""

import os
import struct
import time
import unittest

from e2e_common import ServerTestCase, main, vqserver, vqsession, wait_until

SERIAL = "DEV3012"  # not the description's default serial: the setting must reach the device
PATH = "/" + SERIAL.lower()
VISIBLE_WITHIN = 10.0
CONNECTED_WITHIN = 15.0
DEMOD_RECORD = 64
# The simulated device's clock and demodulator rate: 1.8 GHz, 1000 records/s.
TICKS_PER_RECORD = 1800000
LIST_RECURSIVE, LIST_ABSOLUTE, LIST_LEAVES_ONLY = 0x01, 0x02, 0x04


def fake_binary():
    path = os.environ.get("VQ_DATASERVER_FAKEDEVICES")
    if not path or not os.access(path, os.X_OK):
        raise unittest.SkipTest("VQ_DATASERVER_FAKEDEVICES does not name the fake-device build of the server")
    return path


def text(body):
    return body.records[-1][1].decode()


def names(body):
    return [name.upper() for name in text(body).split(",") if name]


def demod_samples(body):
    """(time stamp, record number) of every demodulator sample of a data body."""
    data = body.records
    return [(struct.unpack_from("<Q", data, i)[0], struct.unpack_from("<I", data, i + 40)[0])
            for i in range(0, len(data), DEMOD_RECORD)]


def start_pcie_server(extra_env=None):
    settings = dict(extra_env or {})
    settings["VQ_TEST_SIM_PCIE"] = SERIAL.lower()
    saved = {name: os.environ.pop(name, None)
             for name in ("VQ_TEST_FAKE_DEVICES", "VQ_TEST_SIM_KT7", "VQ_TEST_SIM_PCIE_FREEZE_AFTER_MS")}
    os.environ.update(settings)
    try:
        server = vqserver.ServerProcess(fake_binary(), ["--debug", "2"])
        # PCIe on for the simulated driver; IP and USB stay off.
        pcie = server.safe_args.index("--interface-pcie") + 1
        server.safe_args[pcie] = "1"
        server.start()
        return server
    finally:
        for name in settings:
            os.environ.pop(name, None)
        for name, value in saved.items():
            if value is not None:
                os.environ[name] = value


class PCIeDeviceEndToEnd(ServerTestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = start_pcie_server()

    def connected_session(self):
        s = self.session()
        if SERIAL in names(s.get("/vq/devices/connected")):
            return s
        self.assertTrue(wait_until(lambda: SERIAL in names(s.get("/vq/devices/visible")), timeout=VISIBLE_WITHIN),
                        "not visible:\n" + self.server.log_text()[-3000:])
        if not wait_until(lambda: SERIAL in names(s.get("/vq/devices/connected")), timeout=2.0):
            s.set_double("/vq/devices/%s/connect" % SERIAL.lower(), 1.0)
        self.assertTrue(wait_until(lambda: SERIAL in names(s.get("/vq/devices/connected")), timeout=CONNECTED_WITHIN),
                        "no connection:\n" + self.server.log_text()[-3000:])
        return s

    def test_1_the_device_is_visible_over_pcie(self):
        s = self.session()
        self.assertTrue(wait_until(lambda: SERIAL in names(s.get("/vq/devices/visible")), timeout=VISIBLE_WITHIN),
                        "not visible:\n" + self.server.log_text()[-3000:])
        self.assertEqual(names(s.get("/vq/devices/visible")), [SERIAL])
        self.assertEqual(text(s.get("/vq/devices/%s/interface" % SERIAL.lower())), "PCIe")

    def test_2_connects_and_serves_the_vosmer_tree(self):
        s = self.connected_session()
        top = s.list_nodes(PATH, 0)
        for branch in ("DEMODS", "STATS", "SCOPES", "BOXCARS"):
            self.assertIn(branch, top)
        demod = s.list_nodes(PATH + "/demods/0", 0)
        for leaf in ("RATE", "ENABLE", "SAMPLE"):
            self.assertIn(leaf, demod)
        # The description lists four demodulators.
        self.assertEqual(s.list_nodes(PATH + "/demods", 0), ["0", "1", "2", "3"])
        self.assertTrue(self.server.wait_log("Successfully connected to device %s." % SERIAL[3:]),
                        self.server.log_text()[-3000:])

    def test_2b_the_listed_tree_equals_the_golden_file(self):
        golden = os.environ.get("VQ_VOSMER_TREE_GOLDEN")
        if not golden:
            self.skipTest("VQ_VOSMER_TREE_GOLDEN does not name the golden Vosmer tree")
        # The golden file was made for serial 3001: rows "index path address ... type".
        with open(golden) as f:
            expected = sorted(line.split()[1].replace("/DEV3001/", "/%s/" % SERIAL, 1)
                              for line in f if line.strip())
        s = self.connected_session()
        # RAW shows only in listings below it, its calibration part only below that.
        flags = LIST_RECURSIVE | LIST_ABSOLUTE | LIST_LEAVES_ONLY
        listed = []
        for branch in (PATH, PATH + "/raw", PATH + "/raw/calibration"):
            listed.extend(s.list_nodes(branch, flags))
        self.assertTrue(expected, "empty golden file")
        self.maxDiff = None
        self.assertEqual(sorted(path.upper() for path in listed), expected)

    def test_3_a_synced_set_reads_back(self):
        s = self.connected_session()
        s.set_double(PATH + "/demods/1/rate", 1234.5, sync=True)
        value = s.get(PATH + "/demods/1/rate").records[-1]
        self.assertAlmostEqual(value[1] if isinstance(value, tuple) else value, 1234.5, places=3)
        s.sync()

    def test_4_demodulator_samples_arrive_in_order(self):
        s = self.connected_session()
        path = PATH + "/demods/0/sample"
        s.subscribe(path)
        samples = []
        deadline = time.monotonic() + 1.5
        while time.monotonic() < deadline:
            try:
                body = s.poll_data(lambda b: b.path == path.upper(), timeout=max(0.01, deadline - time.monotonic()))
            except vqsession.ReplyTimeout:
                break
            samples.extend(demod_samples(body))
        s.unsubscribe(path)
        self.assertGreater(len(samples), 100, self.server.log_text()[-3000:])
        numbers = [n for _, n in samples]
        self.assertEqual(numbers, list(range(numbers[0], numbers[0] + len(numbers))), "records lost or reordered")
        steps = {b[0] - a[0] for a, b in zip(samples, samples[1:])}
        self.assertTrue(all(abs(step - TICKS_PER_RECORD) <= 1 for step in steps), steps)


class PCIeWatchdog(ServerTestCase):
    """The simulated device falls silent two seconds after it was started up:
    its time stamps freeze and the server must drop it."""

    FREEZE_AFTER_MS = 2000
    # Eight statistics rounds of one second without a new time stamp, plus slack.
    DROPPED_WITHIN = 25.0

    @classmethod
    def setUpClass(cls):
        cls.server = start_pcie_server({"VQ_TEST_SIM_PCIE_FREEZE_AFTER_MS": str(cls.FREEZE_AFTER_MS)})

    connected_session = PCIeDeviceEndToEnd.connected_session

    def test_frozen_time_stamps_drop_the_device(self):
        s = self.connected_session()
        self.assertTrue(wait_until(lambda: SERIAL not in names(s.get("/vq/devices/connected")),
                                   timeout=self.DROPPED_WITHIN),
                        "still connected:\n" + self.server.log_text()[-3000:])
        self.assertTrue(self.server.wait_log("No timestamp change observed for 8s"),
                        self.server.log_text()[-3000:])


if __name__ == "__main__":
    main()
