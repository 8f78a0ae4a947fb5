"""A tagged get as event that the server can answer only without a value,
end to end: the real server connected to a simulated device at a loopback
address. A session subscribed to a setting holds the value the device
reported last; when the device then answers the get with a value no newer
than that one (its command stream's clock held still), the answer adds no
value to send, and the get is answered at once as failed, where it was
never answered at all and its client waited for it until its own patience
ran out. A get answered with a newer value succeeds as before."""

from e2e_common import SimDeviceTestCase, main, vqsession, wait_until

FREQUENCY = "/dev0/oscs/0/freq"
FAILURE = 0x800E
# A last guard only: the reply is waited for, and comes at once.
REPLY_BOUND = 30.0


class TaggedGetEndToEnd(SimDeviceTestCase):
    device_args = ["--demod-rate", "200"]

    def reported(self, s, value):
        """Waits until the subscribed frequency's stream carries `value`."""
        s.poll_data(lambda b: b.path == FREQUENCY.upper() and any(abs(r[1] - value) < 1e-3 for r in b.records),
                    timeout=REPLY_BOUND)

    def test_a_get_answered_without_a_newer_value_is_answered_as_failed(self):
        s = self.session(timeout=REPLY_BOUND)
        self.assertTrue(wait_until(lambda: "DEV0" in self.connected(s), timeout=30.0),
                        "not connected:\n" + self.server.log_text()[-3000:])
        s.subscribe(FREQUENCY)
        self.addCleanup(self.device.command, "hold off")
        self.assertEqual(self.device.command("hold on"), "OK")
        s.set_double(FREQUENCY, 12345.0, sync=True)
        # The session has read the reported value: nothing of the path waits.
        self.reported(s, 12345.0)

        s.send_tagged(vqsession.ASYNC_GET_AS_EVENT, FREQUENCY, 4242)
        reply = s.async_reply(4242, timeout=REPLY_BOUND)
        self.assertEqual(reply.result, FAILURE, "answered without a value, as failed")

        self.assertEqual(self.device.command("hold off"), "OK")
        s.send_tagged(vqsession.ASYNC_GET_AS_EVENT, FREQUENCY, 4243)
        self.assertEqual(s.async_reply(4243, timeout=REPLY_BOUND).result, 0, "a newer answer succeeds")
        self.reported(s, 12345.0)
        self.assertIn("DEV0", self.connected(s))


if __name__ == "__main__":
    main()
