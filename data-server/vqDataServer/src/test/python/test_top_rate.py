"""Every demodulator at the top rate, end to end: the real server connected
to the simulated lock-in (the device tools/run starts) at a loopback
address, a subscriber taking all eight demodulators' samples as fast as they
come, and a rate of 1e12 asked for each, which the device takes as its
largest, 14.0625 MSa/s: far more records than the device's host can make or
the server decode. The device keeps to its clock and the server keeps the
link: every synchronous set is answered while the streams run, and after the
rates are set back, and the server neither loses nor reconnects the
device."""

from e2e_common import ErrorReply, SimDeviceTestCase, main, vqsession, vqsimdevice, wait_until

DEMODS = 8
TOP_RATE = 1.8e9 / 128
# Seconds of the device's clock the streams run at the top rate: counted in
# the records the device made or had to drop, not on this host's clock.
DEVICE_SECONDS = 5
LEAST_SETS = 20
# A last guard on the loop, should the device never get that far.
MOST_SETS = 2000
FREQUENCY = "/dev0/oscs/0/freq"


class TopRateEndToEnd(SimDeviceTestCase):
    device_args = vqsimdevice.lock_in_options()

    def answered(self, s, path, value, what):
        """A synchronous set (an integer one for an int), which must be answered."""
        try:
            if isinstance(value, int):
                s.set_int(path, value, sync=True)
            else:
                s.set_double(path, value, sync=True)
        except ErrorReply as e:
            self.fail("%s: %s unanswered (%s); device %r\n%s" % (
                what, path, e, self.device.stats(), self.server.log_text()[-4000:]))

    def device_seconds(self, since):
        made, skipped = self.device.stats()[0], self.device.stats()[5]
        return (made + skipped - since) / TOP_RATE

    def test_every_demodulator_at_the_top_rate_keeps_the_device_link(self):
        # Longer than the server's own wait for a synchronous set, whose
        # failure is the answer this looks for.
        s = self.session(timeout=60)
        self.assertTrue(wait_until(lambda: "DEV0" in self.connected(s), timeout=30.0),
                        "not connected:\n" + self.server.log_text()[-3000:])
        drain = vqsession.Drain(self.server.session(timeout=30), ["/dev0/demods/%d/sample" % n for n in range(DEMODS)])
        self.addCleanup(drain.stop)
        for n in range(DEMODS):
            self.answered(s, "/dev0/demods/%d/enable" % n, 1, "enable")
        for n in range(DEMODS):
            self.answered(s, "/dev0/demods/%d/rate" % n, 1e12, "the top rate")
        self.assertEqual(s.get("/dev0/demods/7/rate").records[-1][1], TOP_RATE, "the device takes its largest rate")

        stats = self.device.stats()
        start = stats[0] + stats[5]
        sets = 0
        while sets < MOST_SETS and (sets < LEAST_SETS or self.device_seconds(start) < DEVICE_SECONDS):
            self.answered(s, FREQUENCY, 100e3 + sets % 7, "while every stream runs at the top rate")
            sets += 1
        self.assertGreaterEqual(self.device_seconds(start), DEVICE_SECONDS, "the streams ran")
        self.assertGreater(self.device.stats()[5], 0, "more records than the device's host makes were due")
        self.assertGreater(drain.bytes, 0, "the subscriber was served")

        for n in range(DEMODS):
            self.answered(s, "/dev0/demods/%d/rate" % n, 1000.0, "the rate set back")
        for i in range(LEAST_SETS):
            self.answered(s, FREQUENCY, 100e3 + i % 7, "after the rates were set back")
        self.answered(s, FREQUENCY, 100e3, "the frequency set back")

        log = self.server.log_text()
        for lost in ("Lost TCPIP", "disconnected", "receive timeout"):
            self.assertNotIn(lost, log, log[-4000:])
        self.assertIn("DEV0", self.connected(s))
        self.assertEqual(self.device.stats()[4], 1, "the server connected the device once")


if __name__ == "__main__":
    main()
