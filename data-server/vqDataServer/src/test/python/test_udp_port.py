"""A network device connects while another program holds the port the
server would take first from its UDP data port pool: the server takes the next
port of the pool and names the port it uses. The test runs in a network
namespace of its own where one can be made, so that the simulated devices of
tests running beside it hold none of the pool's ports; elsewhere another data
server may hold the pool's first ports already, and the test then holds the
first port that is still free, which the server meets first. The device is
simulated on a loopback address (vqSimDevice), so nothing leaves this
machine."""

import os
import re
import socket
import sys
import unittest

from e2e_common import binary, main, vqserver, vqtestrun, wait_until

sys.path.insert(0, vqserver.__file__.rsplit("/", 1)[0])
import vqsimdevice  # noqa: E402

FIRST_POOL_PORT = 8013
# The server tries 16 ports of its pool; the held one must leave it room.
POOL_PORTS_LOOKED_AT = 8
SERIAL = "dev0"  # a device at a static address is listed with serial 0
IN_NAMESPACE = "VQ_E2E_IN_NETNS"


def hold_first_free_pool_port():
    """(socket, port) bound to the first free port of the pool, or None."""
    for port in range(FIRST_POOL_PORT, FIRST_POOL_PORT + POOL_PORTS_LOOKED_AT):
        sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            sock.bind(("0.0.0.0", port))
            return sock, port
        except OSError:
            sock.close()
    return None


class BusyDataPort(unittest.TestCase):
    def test_device_connects_past_a_held_data_port(self):
        sim = vqsimdevice.binary()
        if not sim:
            raise unittest.SkipTest("VQ_SIMDEVICE does not name the vqSimDevice binary")
        # A port before the held one that another program frees meanwhile is
        # taken instead, and shows nothing: then the test tries again.
        for _ in range(3):
            if self.connect_past_held_port(sim):
                return
        self.fail("the server never met the held port")

    def connect_past_held_port(self, sim):
        """False when the server took a port before the held one."""
        # The test holds the port itself to know it stays busy.
        held = hold_first_free_pool_port()
        if held is None:
            raise unittest.SkipTest("UDP ports %d to %d are all held by other programs"
                                    % (FIRST_POOL_PORT, FIRST_POOL_PORT + POOL_PORTS_LOOKED_AT - 1))
        holder, held_port = held
        try:
            with vqsimdevice.SimDevice(sim, ["--demod-rate", "1000"]) as device, \
                    vqserver.ServerProcess(binary(), ["--debug", "2"], device_ip=device.address) as server, \
                    server.session() as s:
                self.assertTrue(wait_until(lambda: SERIAL.upper() in s.get("/vq/devices/visible").records[-1][1]
                                           .decode(), timeout=10.0), "the device was not found")
                s.set_double("/vq/devices/%s/connect" % SERIAL, 1.0)
                self.assertTrue(wait_until(lambda: SERIAL.upper() in s.get("/vq/devices/connected").records[-1][1]
                                           .decode().split(","), timeout=15.0), server.log_text()[-3000:])
                used = re.search(r"Receiving the data stream of device %s on UDP port (\d+)\." %
                                 re.escape(device.address), server.log_text())
                self.assertIsNotNone(used, server.log_text()[-3000:])
                if int(used.group(1)) < held_port:
                    return False
                self.assertNotEqual(int(used.group(1)), held_port)
                self.assertIn("UDP port %d is in use by another program." % held_port, server.log_text())
                # Without a preselection file the start-up names the ones looked
                # for (the user's, then the system's), each quoted once.
                missing = [line for line in server.log_text().splitlines() if "No file " in line]
                for line in missing:
                    self.assertRegex(line, r'No file "/[^"\']*APIconfig\.cfg"( or "/[^"\']*APIconfig\.cfg")? found\. ')

                path = "/%s/demods/0/sample" % SERIAL
                s.subscribe(path)
                body = s.poll_data(lambda b: b.path == path.upper(), timeout=5.0)
                self.assertGreater(body.count, 0)
                return True
        finally:
            holder.close()


if __name__ == "__main__":
    if os.environ.get(IN_NAMESPACE) == "1" or vqtestrun.network_namespace_missing():
        main()
    else:
        sys.exit(vqtestrun.run_in_network_namespace(__file__, sys.argv[1:], IN_NAMESPACE))
