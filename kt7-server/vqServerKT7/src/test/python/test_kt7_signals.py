#!/usr/bin/env python3
"""End to end: the signal path of a simulated first-family instrument through
vqServerKT7_simdevices. Scope waves reach a libvqAPI client whole and an ASCII
subscriber as header lines; the input range snaps to the instrument's
calibrated ranges; an output range write sends command 14; a status flag
change reaches a subscriber once; the amplifiers on the accessory ports are
read back, written and polled.

Usage: test_kt7_signals.py <vqServerKT7_simdevices> <vqServerKT7_api_signals>
"""

import os
import re
import struct
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_kt7_server as base  # noqa: E402
import test_kt7_devices as devices  # noqa: E402

API_SIGNALS = None
SAMPLES = 2048


class SignalPath(unittest.TestCase):
    def test_signal_path_end_to_end(self):
        server = devices.Server(VQ_TEST_SIM_KT7="4351", VQ_TEST_SIM_KT7_PLUG_MS="3000",
                                VQ_TEST_SIM_KT7_SIGNALS="50:100:%d" % SAMPLES, VQ_TEST_SIM_KT7_QCTRL="0x82,0x81",
                                VQ_TEST_SIM_KT7_FLAGS="12000:1025")
        try:
            trees = base.Client(server.port)
            trees.send(b"subs /vq/trees\n")
            devices.wait_lines(trees, [b"/VQ/TREES: add DEV4351"], 30)
            flags = base.Client(server.port)
            flags.send(b"subs /dev4351/status/flags/binary\n")
            # The range table is loaded once the 32nd calibration packet came.
            deadline = time.time() + 30
            while server.log().count("SimKT7 4351: command 16") < 32 and time.time() < deadline:
                time.sleep(0.2)
            self.assertTrue(server.wait_log("SimKT7 4351: command 24", 10), server.log()[-2000:])
            time.sleep(1.0)

            client = base.Client(server.port)
            self.assertEqual(client.command(b"ls /dev4351/qctrls\n", b"CAMP1\n"), b"TAMP0\nCAMP1\n")

            result = subprocess.run([API_SIGNALS, str(server.port), "/dev4351", str(SAMPLES)], capture_output=True,
                                    timeout=90)
            out = result.stdout.decode()
            self.assertEqual(result.returncode, 0, out + result.stderr.decode())
            waves = re.search(r"waves (\d+) matching (\d+)", out)
            self.assertGreater(int(waves.group(1)), 0)
            self.assertEqual(waves.group(1), waves.group(2))
            self.assertIn("sigin range 0.25\n", out)
            self.assertIn("sigout range 10\n", out)
            self.assertIn("tamp gain 100000\n", out)
            self.assertIn("tamp bias 1.000228885\n", out)
            self.assertIn("tamp bias written 0.000152590219\n", out)
            self.assertIn("camp r 10\n", out)
            self.assertTrue(server.wait_log("SimKT7 4351: command 14", 5))
            self.assertTrue(server.wait_log("SimKT7 4351: command 21", 5))
            log = server.log()
            self.assertIn("SimKT7 4351: command 23", log[log.index("SimKT7 4351: command 21"):])

            # An ASCII subscriber gets one header line per wave, with the settings written above.
            client.send(b"subs /dev4351/scopes/0/wave\n")
            line = client.read_until(b"\n", 10)
            client.send(b"unsubs /dev4351/scopes/0/wave\n")
            self.assertRegex(line.decode(errors="replace"),
                             r"^/DEV4351/SCOPES/0/WAVE: SCh=1, TCh=4294967294, dt=0\.0000000381, BWLim=1\r?\n$")

            # The flag word changes once, 12 s after the start: one value.
            wait = 12.0 + 3.0 - (time.time() - server.started)
            if wait > 0:
                time.sleep(wait)
            self.assertEqual(flags.quiet(1.0), b"/DEV4351/STATUS/FLAGS/BINARY: 1025\r\n")
            for c in (trees, flags, client):
                c.close()
        finally:
            server.stop()


class OutputMixer(unittest.TestCase):
    """A mixer amplitude beyond either end of -1..1 holds that end: in the
    answer, on a read and in the instrument's register."""

    def test_amplitudes_out_of_range_hold_the_nearer_end(self):
        server = devices.Server(VQ_TEST_SIM_KT7="4351", VQ_TEST_SIM_KT7_PLUG_MS="1000",
                                VQ_TEST_SIM_KT7_SIGNALS="50:100:64")
        try:
            client = devices.client_once_announced(server, 4351)
            register = 0x05210000 + 8 * 7 + 4  # output 0, channel 7
            client.send(b"subs /dev4351/raw/read/data\n")
            cases = [
                (b"1.5", b"1.0000", 131071),
                (b"-1.5", b"-1.0000", -131071),
                (b"-1e300", b"-1.0000", -131071),
                (b"1e300", b"1.0000", 131071),
                (b"-1", b"-1.0000", -131071),
                (b"0.5", b"0.5000", 65535),
                (b"-0.5", b"-0.5000", -65535),
            ]
            for written, shown, word in cases:
                with self.subTest(written=written):
                    line = b"/DEV4351/SIGOUTS/0/AMPLITUDES/7: %s\r\n" % shown
                    self.assertEqual(client.command(b"/dev4351/sigouts/0/amplitudes/7 %s\n" % written), line)
                    self.assertEqual(client.command(b"/dev4351/sigouts/0/amplitudes/7 ?\n"), line)
                    # The write reaches the instrument at the next tick of the device thread.
                    expected = struct.pack("<i", word)
                    deadline = time.time() + 10
                    while True:
                        client.send(b"/dev4351/raw/read/address %d\n" % register)
                        client.send(b"/dev4351/raw/read/request 4\n")
                        client.read_until(b"/DEV4351/RAW/READ/DATA: ", 5)
                        data = client.read_exactly(5, 5)
                        if data == expected + b"\n" or time.time() > deadline:
                            break
                    self.assertEqual(data, expected + b"\n")
                    client.quiet(0.2)
            client.close()
        finally:
            server.stop()


if __name__ == "__main__":
    base.SERVER = sys.argv[1]
    API_SIGNALS = sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
