"""A network device connects while another program holds the first port of
the server's UDP data port pool: the server takes the next port of the pool
and names the port it uses. The device is simulated on a loopback address
(vqSimDevice), so nothing leaves this machine."""

import re
import socket
import sys
import unittest

from e2e_common import binary, main, vqserver, wait_until

sys.path.insert(0, vqserver.__file__.rsplit("/", 1)[0])
import vqsimdevice  # noqa: E402

FIRST_POOL_PORT = 8013
SERIAL = "dev0"  # a device at a static address is listed with serial 0


class BusyDataPort(unittest.TestCase):
    @staticmethod
    def try_bind(sock):
        try:
            sock.bind(("0.0.0.0", FIRST_POOL_PORT))
            return True
        except OSError:
            return False

    def test_device_connects_past_a_held_data_port(self):
        sim = vqsimdevice.binary()
        if not sim:
            raise unittest.SkipTest("VQ_SIMDEVICE does not name the vqSimDevice binary")
        holder = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        # Another test run on this machine may hold the port for a while; the
        # test must hold it itself to know it stays busy.
        if not wait_until(lambda: self.try_bind(holder), timeout=30.0, interval=0.2):
            holder.close()
            raise unittest.SkipTest("UDP port %d stayed held by another program" % FIRST_POOL_PORT)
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
                self.assertNotEqual(int(used.group(1)), FIRST_POOL_PORT)
                self.assertIn("UDP port %d is in use by another program." % FIRST_POOL_PORT, server.log_text())
                # Without a preselection file the start-up names the one looked for, quoted once.
                missing = [line for line in server.log_text().splitlines() if "No file " in line]
                for line in missing:
                    self.assertRegex(line, r'No file "/[^"\']*APIconfig\.cfg" found\. ')

                path = "/%s/demods/0/sample" % SERIAL
                s.subscribe(path)
                body = s.poll_data(lambda b: b.path == path.upper(), timeout=5.0)
                self.assertGreater(body.count, 0)
        finally:
            holder.close()


if __name__ == "__main__":
    main()
