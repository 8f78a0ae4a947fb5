"""The open and port settings of the session listener, and who may change them."""

import os
import socket
import subprocess
import sys
import unittest

from e2e_common import (ErrorReply, ServerTestCase, binary, listening_addresses, main, vqserver, vqsession, vqtestrun,
                        wait_until)

IN_NAMESPACE = "VQ_E2E_IN_NETNS"
REMOTE = "192.0.2.1"  # documentation address, only ever on a loopback inside a private namespace


class OpenSetting(ServerTestCase):
    def test_open_switches_the_listening_address(self):
        s = self.session()
        self.assertEqual(listening_addresses(self.server.port), {"127.0.0.1"})
        s.set_int("/vq/config/open", 1)
        self.assertTrue(wait_until(lambda: listening_addresses(self.server.port) == {"0.0.0.0"}))
        # Established sessions are not affected; new ones are accepted.
        self.assertEqual(s.get("/vq/config/open").records[0][1], 1)
        with self.server.session() as other:
            self.assertEqual(other.get("/vq/clockbase").count, 1)
        s.set_int("/vq/config/open", 0)
        self.assertTrue(wait_until(lambda: listening_addresses(self.server.port) == {"127.0.0.1"}))
        with self.server.session() as other:
            self.assertEqual(other.get("/vq/clockbase").count, 1)

    def test_refused_rebind_keeps_serving(self):
        s = self.session()
        with socket.socket() as blocker:
            blocker.bind(("127.0.0.2", self.server.port))
            blocker.listen()
            s.set_int("/vq/config/open", 1)
            self.assertTrue(self.server.wait_log("AsyncListen: Could not listen on 0.0.0.0"))
            self.assertIn("127.0.0.1", listening_addresses(self.server.port))
            with self.server.session() as other:
                self.assertEqual(other.get("/vq/clockbase").count, 1)
        s.set_int("/vq/config/open", 0)
        self.assertEqual(s.get("/vq/config/open").records[0][1], 0)

    def test_port_setting_does_not_move_the_listener(self):
        s = self.session()
        s.set_int("/vq/config/port", self.server.port + 1)
        self.assertEqual(s.get("/vq/config/port").records[0][1], self.server.port + 1)
        with self.server.session() as other:
            self.assertEqual(other.get("/vq/clockbase").count, 1)
        s.set_int("/vq/config/port", self.server.port)


class RemotePeers(unittest.TestCase):
    """Runs inside a private network namespace whose loopback also carries a
    non-loopback address, so a session can come from a non-loopback peer
    without a packet leaving the namespace."""

    @classmethod
    def setUpClass(cls):
        if os.environ.get(IN_NAMESPACE) != "1":
            raise unittest.SkipTest("runs in its own network namespace")
        subprocess.run(["ip", "addr", "add", REMOTE + "/32", "dev", "lo"], check=True)
        cls.server = vqserver.ServerProcess(binary(), ["--open-override", "1", "--debug", "2"])
        cls.server.start()

    @classmethod
    def tearDownClass(cls):
        cls.server.close()

    def test_only_local_sessions_change_the_listener(self):
        remote = vqsession.Session(REMOTE, self.server.port, source=(REMOTE, 0))
        local = self.server.session()
        try:
            for path in ["/vq/config/open", "/VQ/CONFIG/PORT", "/vq/config/*", "/*/config/open"]:
                with self.subTest(path=path), self.assertRaises(ErrorReply) as refused:
                    remote.set_int(path, 1)
                self.assertEqual(refused.exception.code, 0x8013)
            self.assertEqual(remote.get("/vq/config/open").records[0][1], 1)
            self.assertEqual(remote.get("/vq/config/port").records[0][1], self.server.port)
            self.assertEqual(remote.set_bytes("/vq/devices/discover", "1").count, 1)
            self.assertEqual(local.set_int("/vq/config/port", self.server.port + 1).count, 1)
            self.assertEqual(remote.get("/vq/config/port").records[0][1], self.server.port + 1)
        finally:
            remote.close()
            local.close()


def run_in_namespace():
    """Re-runs this file in a new network namespace; skipped when that is not allowed."""
    missing = vqtestrun.network_namespace_missing()
    if missing:
        print("remote-peer test skipped, " + missing)
        return vqtestrun.SKIPPED
    return vqtestrun.run_in_network_namespace(__file__, ["RemotePeers"], IN_NAMESPACE)


if __name__ == "__main__":
    if os.environ.get(IN_NAMESPACE) == "1":
        main()
    else:
        outside = vqtestrun.run([sys.argv[0], "OpenSetting"])
        # A namespace that cannot be made skips the remote-peer check: the
        # whole file then reports itself skipped, never passed.
        sys.exit(vqtestrun.exit_code(outside, run_in_namespace()))
