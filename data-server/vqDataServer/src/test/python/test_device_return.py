"""A device that goes and comes back, end to end: the real server, told to
connect dev0 by itself (--device-serial), and a simulated device at a loopback
address. The server looks for a loopback device with a local connect to its
port only, so nothing leaves this machine. A lost device disappears from the
visible devices; restarted on its address it is new again, the server
connects it by itself and its subscribers receive samples again. So does a
device that serves one host at a time and drops the one before at a new
connect (vqSimDevice --single-host)."""

import sys
import time
import unittest

from e2e_common import ServerTestCase, sample_numbers, start_for_device, vqserver, vqsession, wait_until

sys.path.insert(0, vqserver.__file__.rsplit("/", 1)[0])
import vqsimdevice  # noqa: E402

SAMPLE = "/dev0/demods/0/sample"
DEMOD_RATE = 1000
DEVICE_ARGS = ["--demod-rate", str(DEMOD_RATE), "--clock", "1.8e9"]


class DeviceReturnEndToEnd(ServerTestCase):
    device_args = DEVICE_ARGS

    @classmethod
    def setUpClass(cls):
        cls.sim = vqsimdevice.binary()
        if not cls.sim:
            raise unittest.SkipTest("VQ_SIMDEVICE does not name the vqSimDevice binary")
        cls.device = vqsimdevice.SimDevice(cls.sim, cls.device_args).start()
        cls.server = start_for_device(cls.device, ["--debug", "2", "--device-serial", "dev0"])

    @classmethod
    def tearDownClass(cls):
        cls.server.close()
        cls.device.stop()

    def text(self, s, path):
        return s.get(path).records[-1][1].decode()

    def assertSetFailsAtOnce(self, s):
        """A synchronous set of a device that has gone fails (an error, or
        "not found" once the device is no longer listed) and does not wait out
        a reply time-out."""
        started = time.monotonic()
        try:
            answer = s.set_double("/dev0/demods/0/timeconstant", 0.01, sync=True)
        except vqsession.ErrorReply:
            answer = None
        self.assertIsNone(answer)
        self.assertLess(time.monotonic() - started, 4.0)

    def test_restarted_device_is_connected_by_the_server_and_streams_to_its_subscribers(self):
        watcher = self.session()
        self.assertTrue(wait_until(lambda: "DEV0" in self.text(watcher, "/vq/devices/connected"), timeout=20.0),
                        "not connected:\n" + self.server.log_text()[-3000:])
        clients = [self.session(), self.session()]
        for s in clients:
            s.subscribe(SAMPLE)
            self.assertTrue(sample_numbers(s, SAMPLE, 0.5), "no samples before the loss")

        address = self.device.address
        self.device.proc.kill()
        self.device.proc.wait(timeout=5)
        self.assertSetFailsAtOnce(watcher)
        self.assertTrue(wait_until(lambda: "DEV0" not in self.text(watcher, "/vq/devices/connected"), timeout=20.0),
                        "still connected:\n" + self.server.log_text()[-3000:])
        self.assertTrue(wait_until(lambda: "DEV0" not in self.text(watcher, "/vq/devices/visible"), timeout=20.0),
                        "a device that is gone is still visible")
        log_lines = len(self.server.log_text().splitlines())
        self.assertSetFailsAtOnce(watcher)
        # While the device is gone the server does not fill its log.
        time.sleep(3.0)
        self.assertLess(len(self.server.log_text().splitlines()) - log_lines, 60,
                        self.server.log_text()[-3000:])

        type(self).device = vqsimdevice.SimDevice(self.sim, self.device_args, address=address).start()
        for s in clients:
            s.stream.clear()
        # Nobody connects it: the server does, because it is new again.
        for index, s in enumerate(clients):
            with self.subTest(client=index):
                numbers = []
                deadline = time.monotonic() + 30.0
                while len(numbers) < DEMOD_RATE // 4 and time.monotonic() < deadline:
                    numbers += sample_numbers(s, SAMPLE, 1.0)
                self.assertGreaterEqual(len(numbers), DEMOD_RATE // 4, "no samples after the restart:\n" +
                                        self.server.log_text()[-3000:])
                # The new device's records, complete and in order.
                start = numbers.index(min(numbers))
                tail = numbers[start:]
                self.assertEqual(tail, list(range(tail[0], tail[0] + len(tail))), "records lost or reordered")


class SingleHostDeviceReturnEndToEnd(DeviceReturnEndToEnd):
    device_args = DEVICE_ARGS + ["--single-host"]


if __name__ == "__main__":
    unittest.main(verbosity=2)
