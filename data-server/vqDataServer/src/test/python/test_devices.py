"""Connected devices end to end: the test-only build of the server whose
devices are fakes (VQ_TEST_FAKE_DEVICES), driven through the session
protocol. A fake device streams a scalar sample, demodulator records and a
PID stream once a client sets its /TEST/STREAMRATE node; /TEST/STREAMLAG makes
its data arrive late and /TEST/SILENT makes it go silent."""

import os
import socket
import struct
import time

from e2e_common import ErrorReply, ServerTestCase, fake_binary, main, vqserver, vqsession, wait_until

SERIALS = ["dev1000", "dev1001"]
AUX = "/DEV1000/AUXINS/0/SAMPLE"
DEMOD_RECORD = 64
VT_DEMOD_SAMPLE = 3


def demod_stamps(body):
    """Time stamps of the demodulator samples of a data body."""
    data = body.records
    return [struct.unpack_from("<Q", data, i)[0] for i in range(0, len(data), DEMOD_RECORD)]


def gaps(values, step):
    """(index, size) of every place where consecutive values jump by more than step."""
    return [(i, values[i] - values[i - 1]) for i in range(1, len(values)) if values[i] - values[i - 1] > step]


class FakeDevices(ServerTestCase):
    @classmethod
    def setUpClass(cls):
        os.environ["VQ_TEST_FAKE_DEVICES"] = ",".join(SERIALS)
        cls.server = vqserver.ServerProcess(fake_binary(), ["--debug", "2"])
        cls.server.start()

    def connected(self, s):
        return s.get("/vq/devices/connected").records[-1][1].decode().split(",")

    def connect(self, s, serial):
        if serial.upper() not in self.connected(s):
            s.set_double("/vq/devices/%s/connect" % serial, 1.0)
            self.assertTrue(wait_until(lambda: serial.upper() in self.connected(s), timeout=5.0),
                            "%s did not connect:\n%s" % (serial, self.server.log_text()[-3000:]))
        # A session attached before the connection got its record when the device came.
        return s

    def stream(self, s, serial, rate, lag=0.0):
        s.set_double("/%s/test/streamlag" % serial, lag)
        s.set_double("/%s/test/streamrate" % serial, rate)

    def collect(self, s, path, seconds, decode, until=None):
        """Values of the streamed data of `path` received within `seconds`, or
        until `until(values)` holds (asked about four times a second)."""
        values = []
        deadline = time.monotonic() + seconds
        next_check = time.monotonic() + 0.25
        while time.monotonic() < deadline:
            try:
                body = s.poll_data(lambda b: b.path == path, timeout=max(0.01, deadline - time.monotonic()))
            except vqsession.ReplyTimeout:
                break
            values.extend(decode(body))
            if until and time.monotonic() > next_check:
                if until(values):
                    break
                next_check = time.monotonic() + 0.25
        return values

    def test_connect_and_disconnect_through_the_pseudo_device(self):
        s = self.session()
        self.assertIn("DEV1000", s.get("/vq/devices/visible").records[-1][1].decode().split(","))
        self.connect(s, "dev1000")
        self.assertIn("DEMODS", s.list_nodes("/dev1000", 0))
        self.assertTrue(self.server.wait_log("Successfully connected to device 1000."))

        s.disconnect_device("dev1000")
        self.assertTrue(wait_until(lambda: "DEV1000" not in self.connected(s), timeout=5.0))
        self.assertTrue(self.server.wait_log("Device DEV1000 disconnected."))
        self.assertEqual(s.list_nodes("/dev1000", 0), [])
        self.assertIsNone(s.get("/dev1000/demods/0/rate"))

        self.connect(s, "dev1000")
        self.assertEqual(s.set_double("/dev1000/demods/0/rate", 10.0, sync=True).count, 1)

        # The disconnect is done when it answers: a connect right after it
        # (which answers at once for a device still connected) is not undone.
        s.disconnect_device("dev1000")
        self.assertNotIn("DEV1000", self.connected(s))
        self.connect(s, "dev1000")
        self.assertEqual(s.set_double("/dev1000/demods/0/rate", 10.0, sync=True).count, 1)

    def test_streamed_samples_arrive_in_order_without_loss(self):
        s = self.connect(self.session(), "dev1000")
        s.subscribe("/dev1000/auxins/0/sample")
        self.stream(s, "dev1000", 50000.0)
        try:
            samples = self.collect(s, AUX, 2.0, lambda body: body.records)
        finally:
            self.stream(s, "dev1000", 0.0)
        self.assertGreater(len(samples), 50000)
        numbers = [value for _, value in samples]
        self.assertEqual(numbers, [float(n) for n in range(int(numbers[0]), int(numbers[0]) + len(numbers))])
        stamps = [stamp for stamp, _ in samples]
        self.assertTrue(all(b > a for a, b in zip(stamps, stamps[1:])))

    def test_synchronous_set_round_trip(self):
        s = self.connect(self.session(), "dev1000")
        for value in (1234.5, -0.25):
            confirmation = s.set_double("/DEV1000/demods/0/rate", value, sync=True)
            self.assertEqual((confirmation.count, confirmation.path), (1, "/DEV1000/demods/0/rate"))
            self.assertEqual(s.get("/dev1000/demods/0/rate").records[-1][1], value)
        with self.assertRaises(ErrorReply) as refused:
            s.set_double("/dev1000/status/time", 1.0, sync=True)
        self.assertEqual(refused.exception.code, 0x8013)
        # A tagged get-as-event the node cannot serve is answered, with a failure.
        s.send_tagged(vqsession.ASYNC_GET_AS_EVENT, "/dev1000/demods/0/sample", 77)
        reply = s.async_reply(77)
        self.assertEqual((reply.command, reply.result), (6, 0x800E))

    def test_sync_drops_older_data_of_the_syncing_session(self):
        syncing = self.connect(self.session(), "dev1000")
        steady = self.session()
        for s in (syncing, steady):
            s.subscribe("/dev1000/demods/0/sample")
        rate, lag = 2000.0, 0.2
        period = int(1e9 / rate)
        self.stream(syncing, "dev1000", rate, lag)
        try:
            before = self.collect(syncing, "/DEV1000/DEMODS/0/SAMPLE", 0.4, demod_stamps)
            syncing.sync()
            after = self.collect(syncing, "/DEV1000/DEMODS/0/SAMPLE", 0.6, demod_stamps)
            whole = self.collect(steady, "/DEV1000/DEMODS/0/SAMPLE", 0.1, demod_stamps)
        finally:
            self.stream(syncing, "dev1000", 0.0)
        stamps = before + after
        self.assertGreater(len(after), 100)
        jumps = gaps(stamps, period + 1)
        # The samples in flight when the device answered are gone: 200 ms of them.
        self.assertTrue(any(size > 100 * period for _, size in jumps), jumps)
        self.assertEqual(gaps(after[-100:], period + 1), [])
        self.assertGreater(len(whole), 1000)
        self.assertEqual(gaps(whole, period + 1), [])

    def test_two_sessions_with_different_subscriptions(self):
        first = self.connect(self.session(), "dev1000")
        second = self.session()
        first.subscribe("/dev1000/auxins/0/sample")
        second.subscribe("/dev1000/demods/1/sample")
        second.subscribe("/dev1000/pids/0/stream/value")
        self.stream(first, "dev1000", 1000.0)
        try:
            seen = {}
            for s, name in ((first, "first"), (second, "second")):
                deadline = time.monotonic() + 1.0
                paths = set()
                while time.monotonic() < deadline:
                    try:
                        paths.add(s.poll_data(timeout=0.2).path)
                    except vqsession.ReplyTimeout:
                        pass
                seen[name] = paths
        finally:
            self.stream(first, "dev1000", 0.0)
        self.assertEqual(seen["first"], {AUX})
        self.assertEqual(seen["second"], {"/DEV1000/DEMODS/1/SAMPLE", "/DEV1000/PIDS/0/STREAM/VALUE"})

    def test_device_that_goes_silent_is_removed(self):
        s = self.connect(self.session(), "dev1000")
        self.connect(s, "dev1001")
        s.set_int("/dev1001/test/silent", 1)
        self.assertTrue(wait_until(lambda: "DEV1001" not in self.connected(s), timeout=5.0))
        self.assertTrue(self.server.wait_log("Lost TCPIP socket connection ( TCP receive timeout)."))
        self.assertTrue(self.server.wait_log("Device DEV1001 disconnected."))
        self.assertIsNone(s.get("/dev1001/demods/0/rate"))
        # The other device goes on, and the silent one can be connected anew.
        self.assertEqual(s.set_double("/dev1000/demods/0/rate", 3.0, sync=True).count, 1)
        self.connect(s, "dev1001")

    def test_client_that_stops_reading_loses_its_data_only(self):
        reader = self.connect(self.session(), "dev1000")
        stalled = self.session()
        # A modest receive window (still above the loopback segment size), so
        # that the stalled client backs up into the server within a second or two.
        stalled.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 256 * 1024)
        for s in (reader, stalled):
            s.subscribe("/dev1000/auxins/0/sample")
        rate = 150000.0
        self.stream(reader, "dev1000", rate)
        swap = "Executed a buffer swap. This may cause buffer data loss."
        numbers = lambda body: [value for _, value in body.records]
        try:
            read = self.collect(reader, AUX, 12.0, numbers, lambda _: swap in self.server.log_text())
            self.assertIn(swap, self.server.log_text())
            late = self.collect(stalled, AUX, 3.0, numbers, lambda values: gaps(values, 1.0))
        finally:
            self.stream(reader, "dev1000", 0.0)
        self.assertGreater(len(read), 5 * rate)
        self.assertEqual(gaps(read, 1.0), [])
        # What the stalled client finally reads skips the seconds it did not read.
        self.assertTrue(any(size > rate for _, size in gaps(late, 1.0)), gaps(late, 1.0)[:5])


if __name__ == "__main__":
    main()
