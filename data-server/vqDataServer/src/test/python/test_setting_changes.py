"""Setting changes reach every subscriber, end to end: the real server with a
simulated instrument (vqSimDevice with its model) at a loopback address,
connected by the server itself (--device-serial). A subscriber hears of every
change of a setting once, as the value the device took, whoever wrote it; a
reply reaches only the writer; a write that changes nothing is heard by
nobody."""

import struct
import sys
import unittest

from e2e_common import ServerTestCase, vqserver, vqsession, start_for_device, wait_until

sys.path.insert(0, vqserver.__file__.rsplit("/", 1)[0])
import vqsimdevice  # noqa: E402

TC_PATH = "/dev0/demods/0/timeconstant"
ORDER_PATH = "/dev0/demods/0/order"
TC_REGISTER = 0x3500 + 0x24
ORDER_REGISTER = 0x3500 + 0x04
TC_STEP = 1e-6


def as_float(word):
    return struct.unpack("<f", struct.pack("<I", word))[0]


def last_value(body):
    last = body.records[-1]
    return last[1] if isinstance(last, tuple) else last


class SettingChangesEndToEnd(ServerTestCase):
    @classmethod
    def setUpClass(cls):
        sim = vqsimdevice.binary()
        if not sim:
            raise unittest.SkipTest("VQ_SIMDEVICE does not name the vqSimDevice binary")
        cls.device = vqsimdevice.SimDevice(sim, ["--demod-rate", "1000"], model=True,
                                           tc_limits=(TC_STEP, 100)).start()
        cls.server = start_for_device(cls.device, ["--debug", "2", "--device-serial", "dev0"])

    @classmethod
    def tearDownClass(cls):
        cls.server.close()
        cls.device.stop()

    def setUp(self):
        super().setUp()
        probe = self.session()
        self.assertTrue(wait_until(
            lambda: "DEV0" in probe.get("/vq/devices/connected").records[-1][1].decode(), timeout=20.0),
            "not connected:\n" + self.server.log_text()[-3000:])

    def changes(self, s, path, within=0.5):
        """Every event of path that arrives within the time given."""
        bodies = []
        while True:
            try:
                bodies.append(s.poll_data(lambda b: b.path == path.upper(), timeout=within))
            except vqsession.ReplyTimeout:
                return bodies

    def next_change(self, s, path):
        return s.poll_data(lambda b: b.path == path.upper(), timeout=10.0)

    def heard(self, s, path):
        """The values of the next event of path and of any that follow it at once."""
        return [last_value(body) for body in [self.next_change(s, path)] + self.changes(s, path)]

    def test_time_constant_changes_reach_the_subscriber_once_each_as_taken(self):
        a, b = self.session(), self.session()
        a.subscribe(TC_PATH)
        self.changes(a, TC_PATH)  # whatever came before this test
        taken = []
        cases = [
            ("B's plain set", b, False, 1.23456e-3),
            ("B's synchronous set", b, True, 2.5e-3),
            ("A's own plain set", a, False, 4.0004e-3),
        ]
        for name, writer, sync, value in cases:
            with self.subTest(name):
                writer.set_double(TC_PATH, value, sync=sync)
                heard = self.heard(a, TC_PATH)
                device_value = as_float(self.device.reg(TC_REGISTER))
                self.assertAlmostEqual(device_value, round(value / TC_STEP) * TC_STEP, delta=1e-9)
                self.assertEqual(heard, [device_value], "one event, with the value taken")
                # The writer reads back what the device took.
                self.assertEqual(last_value(writer.get(TC_PATH)), device_value)
                taken.append(device_value)
        # A set of the value held changes nothing: nobody hears of it.
        b.set_double(TC_PATH, taken[-1], sync=True)
        self.assertEqual(self.changes(a, TC_PATH), [])
        # The writer that did not subscribe heard only its replies.
        self.assertEqual(list(b.stream), [])
        self.assertNoMessage(b)

    def test_clamped_order_reaches_every_subscriber_as_taken(self):
        subscribers = [self.session(), self.session()]
        writer = self.session()
        for s in subscribers:
            s.subscribe(ORDER_PATH)
            self.changes(s, ORDER_PATH)
        writer.set_int(ORDER_PATH, 2)
        for s in subscribers:
            self.assertEqual(last_value(self.next_change(s, ORDER_PATH)), 2)
        writer.set_int(ORDER_PATH, 12)
        # The set is not synchronous: the device takes it a moment later.
        wait_until(lambda: self.device.reg(ORDER_REGISTER) == 8, timeout=5.0)
        self.assertEqual(self.device.reg(ORDER_REGISTER), 8)
        for index, s in enumerate(subscribers):
            with self.subTest(subscriber=index):
                self.assertEqual(self.heard(s, ORDER_PATH), [8])
        # A get reads what the device took, not what was sent.
        self.assertEqual(last_value(writer.get(ORDER_PATH)), 8)


if __name__ == "__main__":
    unittest.main(verbosity=2)
