"""A device that serves one host at a time, end to end: the real server, told
to connect dev0 by itself, and a simulated device at a loopback address that
takes every new connect as its host and drops the one before (vqSimDevice
--single-host), as an instrument's command port may. While the server holds
the device, nothing of the server connects to the device again: for 30 s a
subscriber receives every sample in order, synchronous sets and gets are
answered, and the server never loses nor reconnects the device."""

import struct
import time

from e2e_common import SimDeviceTestCase, main, sample_numbers, vqsession, wait_until

SAMPLE = "/dev0/demods/0/sample"
RATE = "/dev0/demods/1/rate"
RATE_REGISTER = 0x3500 + 0x40 + 0x0C  # of the simulated device's self-description
DEMOD_RATE = 1000
SECONDS = 30.0


class SingleHostDeviceEndToEnd(SimDeviceTestCase):
    device_args = ["--demod-rate", str(DEMOD_RATE), "--clock", "1.8e9", "--single-host"]
    server_args = ["--debug", "2", "--device-serial", "dev0"]

    def test_held_device_streams_and_answers_for_30_seconds_without_reconnect(self):
        watcher = self.session()
        self.assertTrue(wait_until(lambda: "DEV0" in self.connected(watcher), timeout=20.0),
                        "not connected:\n" + self.server.log_text()[-3000:])
        subscriber = self.session()
        subscriber.subscribe(SAMPLE)

        numbers = []
        answered = 0
        value = 100.0
        deadline = time.monotonic() + SECONDS
        while time.monotonic() < deadline:
            numbers += sample_numbers(subscriber, SAMPLE, min(0.5, deadline - time.monotonic()))
            # Between the samples, a set that waits for the device and a get.
            value += 1.0
            try:
                watcher.set_double(RATE, value, sync=True)
                got = watcher.get(RATE)
            except vqsession.ErrorReply as e:
                self.fail("set or get of %s refused (%r) after %d answers:\n%s"
                          % (RATE, e, answered, self.server.log_text()[-3000:]))
            self.assertIsNotNone(got, "%s is not there after %d answers" % (RATE, answered))
            record = got.records[-1]
            self.assertAlmostEqual(record[1] if isinstance(record, tuple) else record, value, places=3)
            answered += 1
        subscriber.unsubscribe(SAMPLE)

        log = self.server.log_text()
        self.assertGreater(answered, 20)
        self.assertEqual(struct.pack("<I", self.device.reg(RATE_REGISTER)), struct.pack("<f", value))
        self.assertGreaterEqual(len(numbers), int(0.9 * SECONDS * DEMOD_RATE), log[-3000:])
        self.assertEqual(numbers, list(range(numbers[0], numbers[0] + len(numbers))), "records lost or reordered")
        self.assertNotIn("Lost TCPIP socket connection", log)
        self.assertEqual(log.count("Successfully connected to device"), 1, log[-3000:])
        self.assertEqual(self.device.stats()[4], 1, "the device saw another host")


if __name__ == "__main__":
    main()
