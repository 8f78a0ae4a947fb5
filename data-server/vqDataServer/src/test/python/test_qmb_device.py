"""A second-family device on the network, end to end: the real server,
started with --device-ip at the loopback address of a simulated device
(vqSimDevice), serves it to a client session. The server takes a loopback
device address without sending any datagram, so nothing leaves this machine.

The tests run in name order against one device: the silent device comes
last, because it ends the connection."""

import struct
import time

from e2e_common import SimDeviceTestCase, main, vqsession, vqsimdevice, wait_until

SERIAL = "dev0"  # a device at a static address is listed with serial 0
DEMOD_RECORD = 64
DEMOD_RATE = 1000
CLOCK = 1.8e9
TICKS_PER_RECORD = int(CLOCK / DEMOD_RATE)
DEMOD_BASE, DEMOD_STRIDE = 0x3500, 0x40  # of the simulated device's self-description


def demod_samples(body):
    """(time stamp, record number) of every demodulator sample of a data body."""
    data = body.records
    return [(struct.unpack_from("<Q", data, i)[0], struct.unpack_from("<I", data, i + 40)[0])
            for i in range(0, len(data), DEMOD_RECORD)]


class QMBDeviceEndToEnd(SimDeviceTestCase):
    device_args = ["--demod-rate", str(DEMOD_RATE), "--clock", str(CLOCK)]
    server_args = ["--debug", "2"]

    def connected_session(self):
        s = self.session()
        if SERIAL.upper() not in self.connected(s):
            self.assertTrue(wait_until(lambda: SERIAL.upper() in s.get("/vq/devices/visible").records[-1][1].decode(),
                                       timeout=10.0), "the device was not found")
            s.set_double("/vq/devices/%s/connect" % SERIAL, 1.0)
            self.assertTrue(wait_until(lambda: SERIAL.upper() in self.connected(s), timeout=10.0),
                            "no connection:\n" + self.server.log_text()[-3000:])
        return s

    def stream(self, s, path, seconds):
        bodies = []
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            try:
                bodies.append(s.poll_data(lambda b: b.path == path, timeout=max(0.01, deadline - time.monotonic())))
            except vqsession.ReplyTimeout:
                break
        return bodies

    def test_1_connects_and_lists_the_tree(self):
        s = self.connected_session()
        self.assertTrue(self.server.wait_log("Successfully connected to device 0."))
        top = s.list_nodes("/%s" % SERIAL, 0)
        for branch in ("DEMODS", "STATUS", "STATS", "OSCS"):
            self.assertIn(branch, top)
        self.assertIn("RATE", s.list_nodes("/%s/demods/1" % SERIAL, 0))

    def test_2_set_and_get_go_through_the_register_file(self):
        s = self.connected_session()
        s.set_double("/%s/demods/1/rate" % SERIAL, 1234.5, sync=True)
        register = int(self.device.command("reg %d" % (DEMOD_BASE + DEMOD_STRIDE + 0x0C)).split()[1])
        self.assertEqual(struct.pack("<I", register), struct.pack("<f", 1234.5))
        value = s.get("/%s/demods/1/rate" % SERIAL).records[-1]
        self.assertAlmostEqual(value[1] if isinstance(value, tuple) else value, 1234.5, places=3)

    def test_2b_settings_read_as_the_instrument_holds_them(self):
        # The host's connection block (flag, data port, time at 0x1000..0x10FF)
        # is no setting: an output amplitude is 0 until written, and every
        # demodulator filter starts with an order the instrument can run.
        s = self.connected_session()
        for n in range(8):
            order = s.get("/%s/demods/%d/order" % (SERIAL, n)).records[-1][1]
            self.assertTrue(1 <= order <= 8, "demodulator %d order %r" % (n, order))
        amplitude = "/%s/sigouts/0/amplitudes/0" % SERIAL
        self.assertEqual(s.get(amplitude).records[-1][1], 0.0)
        s.set_double(amplitude, 0.3162, sync=True)
        self.assertAlmostEqual(s.get(amplitude).records[-1][1], 0.3162, places=6)
        self.assertEqual(self.device.reg(0x1000), 1, "the host's start-up flag stays")

    def test_3_sync_is_answered(self):
        s = self.connected_session()
        before = self.device.stats()[3]
        s.sync()
        self.assertGreater(self.device.stats()[3], before)

    def test_4_demodulator_stream_arrives_complete_and_in_order(self):
        s = self.connected_session()
        path = "/%s/demods/0/sample" % SERIAL
        s.subscribe(path)
        samples = [x for body in self.stream(s, path.upper(), 1.5) for x in demod_samples(body)]
        s.unsubscribe(path)
        self.assertGreater(len(samples), DEMOD_RATE // 2)
        numbers = [n for _, n in samples]
        self.assertEqual(numbers, list(range(numbers[0], numbers[0] + len(numbers))), "records lost or reordered")
        steps = {b[0] - a[0] for a, b in zip(samples, samples[1:])}
        self.assertTrue(all(abs(step - TICKS_PER_RECORD) <= 1 for step in steps), steps)

    def test_5_counter_gap_shows_in_the_loss_statistics(self):
        s = self.connected_session()
        path = "/%s/stats/datastream/packetslost" % SERIAL
        s.subscribe(path)
        self.assertEqual(self.device.command("gap 7"), "OK")
        lost = 0
        deadline = time.monotonic() + 5.0
        while lost < 7 and time.monotonic() < deadline:
            try:
                body = s.poll_data(lambda b: b.path == path.upper(), timeout=max(0.01, deadline - time.monotonic()))
            except vqsession.ReplyTimeout:
                break
            lost = max(r[1] if isinstance(r, tuple) else r for r in body.records)
        self.assertEqual(lost, 7)
        # A get answers the figure the subscriber received, and so does a get
        # as event (from a session that did not subscribe the node).
        self.assertEqual(self.value(s.get(path)), lost)
        asker = self.session()
        self.assertEqual(asker.get_as_event(path), 1)
        self.assertEqual(self.value(asker.poll_data(lambda b: b.path == path.upper())), lost)
        s.unsubscribe(path)

    def value(self, body):
        last = body.records[-1]
        return last[1] if isinstance(last, tuple) else last

    def test_6_package_with_overrunning_block_is_dropped_and_the_stream_goes_on(self):
        s = self.connected_session()
        path = "/%s/demods/0/sample" % SERIAL
        lost_path = "/%s/stats/cmdstream/packetslost" % SERIAL
        lost_before = self.value(s.get(lost_path))
        s.subscribe(path)
        self.assertEqual(self.device.command("malformed overrun"), "OK")
        self.assertTrue(self.server.wait_log("Illegal package size detected."))
        s.stream.clear()
        samples = [x for body in self.stream(s, path.upper(), 1.5) for x in demod_samples(body)]
        s.unsubscribe(path)
        self.assertGreater(len(samples), DEMOD_RATE // 2)
        numbers = [n for _, n in samples]
        self.assertEqual(numbers, list(range(numbers[0], numbers[0] + len(numbers))), "records lost or reordered")
        self.assertIn(SERIAL.upper(), self.connected(s))
        # The dropped package is counted (published once a second).
        self.assertTrue(wait_until(lambda: self.value(s.get(lost_path)) == lost_before + 1, timeout=3.0),
                        self.value(s.get(lost_path)))

    def test_7_lost_device_connected_again_streams_to_its_subscribers(self):
        path = "/%s/demods/0/sample" % SERIAL
        clients = [self.connected_session(), self.session()]
        leaver = self.session()
        for s in clients + [leaver]:
            s.subscribe(path)
            self.assertTrue(self.stream(s, path.upper(), 0.5), "no samples before the loss")
        # The device dies without a word and comes back at the same address.
        address = self.device.address
        self.device.proc.kill()
        self.device.proc.wait(timeout=5)
        self.assertTrue(wait_until(lambda: SERIAL.upper() not in self.connected(clients[0]), timeout=20.0),
                        "still connected:\n" + self.server.log_text()[-3000:])
        # Unsubscribing from a device that has gone succeeds and lasts.
        leaver.unsubscribe(path)
        type(self).device = vqsimdevice.SimDevice(
            vqsimdevice.binary(), ["--demod-rate", str(DEMOD_RATE), "--clock", str(CLOCK)], address=address).start()
        for s in clients + [leaver]:
            s.stream.clear()
        self.connected_session()
        for index, s in enumerate(clients):
            with self.subTest(client=index):
                samples = [x for body in self.stream(s, path.upper(), 3.0) for x in demod_samples(body)]
                self.assertGreater(len(samples), DEMOD_RATE // 4, "no samples after the reconnect:\n" +
                                   self.server.log_text()[-3000:])
                # The new connection's records, complete and in order.
                numbers = [n for _, n in samples]
                start = numbers.index(min(numbers))
                tail = numbers[start:]
                self.assertEqual(tail, list(range(tail[0], tail[0] + len(tail))), "records lost or reordered")
        self.assertEqual(self.stream(leaver, path.upper(), 0.3), [])
        for s in clients:
            s.unsubscribe(path)

    def test_9_silent_device_is_disconnected_after_its_time_out(self):
        s = self.connected_session()
        self.assertEqual(self.device.command("silence on"), "OK")
        silent_since = time.monotonic()
        # A client that gives up on a synchronous set before the server does
        # gets the server's late answer to it while it waits for its next
        # request: that answer must not be taken for the next one's.
        impatient = self.session(timeout=1.0)
        with self.assertRaises(vqsession.ReplyTimeout):
            impatient.set_double("/%s/sigouts/0/amplitudes/1" % SERIAL, 0.25, sync=True)
        impatient.timeout = 20.0
        self.assertEqual(impatient.list_nodes("/vq/devices", 0), s.list_nodes("/vq/devices", 0))
        self.assertEqual(impatient.get("/vq/devices/connected").path, "/VQ/DEVICES/CONNECTED")
        self.assertTrue(wait_until(lambda: SERIAL.upper() not in self.connected(s), timeout=20.0),
                        "still connected:\n" + self.server.log_text()[-3000:])
        self.assertGreater(time.monotonic() - silent_since, 9.0)
        # Both streams fall silent; whichever one the worker was reading when
        # its time-out ran out names the cause.
        self.assertTrue(wait_until(lambda: any(
            "Lost TCPIP socket connection ( %s receive timeout)." % stream in self.server.log_text()
            for stream in ("TCP", "UDP")), timeout=5.0), self.server.log_text()[-3000:])


if __name__ == "__main__":
    main()
