"""A first-family USB device seen by the server, end to end: the test-only
build of the server (VQ_TEST_SIM_KT7) searches a simulated USB bus with one
first-family device plugged in, through the real device list and listener.
No real USB device is touched: the device list of this build sees the
simulated bus only, and the other USB list is left out."""

import json
import os
import unittest

from e2e_common import ServerTestCase, main, vqserver, wait_until

SERIAL = "DEV7315"  # not the simulated device's default serial: the setting must reach it
# The listener merges the lists every 2 s; the first pass runs at start-up.
VISIBLE_WITHIN = 10.0


def fake_binary():
    path = os.environ.get("VQ_DATASERVER_FAKEDEVICES")
    if not path or not os.access(path, os.X_OK):
        raise unittest.SkipTest("VQ_DATASERVER_FAKEDEVICES does not name the fake-device build of the server")
    return path


def text(body):
    return body.records[-1][1].decode()


def number(body):
    value = body.records[-1]
    return value[1] if isinstance(value, tuple) else value


class KT7Visible(ServerTestCase):
    @classmethod
    def setUpClass(cls):
        os.environ.pop("VQ_TEST_FAKE_DEVICES", None)
        os.environ["VQ_TEST_SIM_KT7"] = SERIAL.lower()
        # No connection attempt on the device; USB on for the simulated bus
        # (IP and PCIe stay off).
        cls.server = vqserver.ServerProcess(fake_binary(), ["--debug", "2", "--auto-connect", "0"])
        usb = cls.server.safe_args.index("--interface-usb") + 1
        cls.server.safe_args[usb] = "1"
        cls.server.start()

    def visible(self, s):
        return [name.upper() for name in text(s.get("/vq/devices/visible")).split(",") if name]

    def wait_visible(self, s):
        self.assertTrue(wait_until(lambda: SERIAL in self.visible(s), timeout=VISIBLE_WITHIN),
                        "not visible:\n" + self.server.log_text()[-3000:])

    def test_the_device_is_visible_with_its_state(self):
        s = self.session()
        self.wait_visible(s)
        self.assertEqual(self.visible(s), [SERIAL])
        self.assertTrue(self.server.wait_log("  - dev%s: interface=1, type=1, available=1" % SERIAL[3:]),
                        self.server.log_text()[-3000:])

        devices = json.loads(text(s.get("/vq/devices")))
        self.assertEqual([name.upper() for name in devices], [SERIAL])
        entry = next(iter(devices.values()))
        self.assertEqual(entry["INTERFACE"], "USB")
        self.assertEqual(entry["INTERFACES"], "USB")
        # The identifier's information record carries no firmware revision,
        # so this server offers the device for nothing but a look.
        self.assertEqual(entry["AVAILABLE"], 0)
        self.assertEqual(entry["STATUS"], "Please upgrade device FW")

        node = "/vq/devices/%s/" % SERIAL.lower()
        self.assertEqual(number(s.get(node + "available")), 0)
        self.assertEqual(text(s.get(node + "status")), entry["STATUS"])
        self.assertEqual(number(s.get(node + "connect")), 0)
        self.assertEqual(text(s.get(node + "interface")).upper(), "USB")
        self.assertEqual(text(s.get(node + "id")).upper(), SERIAL)
        self.assertEqual(text(s.get("/vq/devices/connected")), "")

    def test_the_device_stays_visible_over_later_passes(self):
        s = self.session()
        self.wait_visible(s)
        # Two more merges: each identifies the unused device again.
        self.assertFalse(wait_until(lambda: SERIAL not in self.visible(s), timeout=4.5))


class KT7SettingChecked(unittest.TestCase):
    def test_a_bad_serial_stops_the_server_before_it_starts(self):
        saved = {name: os.environ.pop(name, None) for name in ("VQ_TEST_SIM_KT7", "VQ_TEST_FAKE_DEVICES")}
        os.environ["VQ_TEST_SIM_KT7"] = "dev12x"
        try:
            done = vqserver.run_once(fake_binary(), [], timeout=30)
        finally:
            for name, value in saved.items():
                os.environ.pop(name, None)
                if value is not None:
                    os.environ[name] = value
        self.assertEqual(done.returncode, 2, done.stdout + done.stderr)
        self.assertIn("Not a device serial: 'dev12x'.", done.stderr)

if __name__ == "__main__":
    main()
