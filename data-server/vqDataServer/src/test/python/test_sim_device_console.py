"""The simulated device program (vqSimDevice) on its own: bad options end it
with the usage text and exit code 2, its console answers every line, and the
instrument model's options and step command work through the Python wrapper.
No data server is involved; the device listens on a loopback address."""

import os
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "..", "..", "vqTestSupport", "python"))

import vqsimdevice  # noqa: E402
import vqtestrun  # noqa: E402

TC_MIN = 2e-6
DEMOD1_TC = 0x3500 + 0x40 + 0x24


def sim_binary():
    path = vqsimdevice.binary()
    if not path:
        raise unittest.SkipTest("VQ_SIMDEVICE does not name the vqSimDevice binary")
    return path


class SimDeviceOptions(unittest.TestCase):
    def test_bad_options_print_the_usage_and_exit_2(self):
        # Each mistake is named with the word it is about, after the usage:
        # its last line, where the eye lands.
        cases = [
            (["--demod-rate", "fast"], "bad value for --demod-rate: fast"),
            (["--tcp-port", "70000"], "bad value for --tcp-port: 70000"),
            (["--serial", "-1"], "bad value for --serial: -1"),
            (["--clock", "1e9x"], "bad value for --clock: 1e9x"),
            (["--resonance", "1e5,10"], "bad value for --resonance: 1e5,10"),
            (["--resonance", "0,10,1"], "bad value for --resonance: 0,10,1"),
            (["--noise", "-1"], "bad value for --noise: -1"),
            (["--tc-limits", "1,0.1"], "bad value for --tc-limits: 1,0.1"),
            (["--aux0", "triangle:1:2"], "bad value for --aux0: triangle:1:2"),
            (["--aux1", "square:1:50:1.5"], "bad value for --aux1: square:1:50:1.5"),
            (["--dio", "3:0.01,12"], "bad value for --dio: 3:0.01,12"),
            (["--plant", "1,nan,0"], "bad value for --plant: 1,nan,0"),
            (["--input-wave", "0.5,x"], "bad value for --input-wave: 0.5,x"),
            (["--output-wave", ""], "bad value for --output-wave: "),
            (["--scope-interval-ms", "-1"], "bad value for --scope-interval-ms: -1"),
            (["--no-such-option", "1"], "unknown option --no-such-option."),
            (["--address", "10.0.0.1"], "--address 10.0.0.1 is no loopback address (127.x.y.z)."),
            (["--seed"], "--seed takes a value, and none is given."),
            (["8010"], "unexpected word '8010'; options are given as --name value."),
        ]
        for args, named in cases:
            with self.subTest(args=args):
                run = subprocess.run([sim_binary(), "--address", "127.0.0.9", "--tcp-port", "0"] + args,
                                     stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=10)
                self.assertEqual(run.returncode, 2, run.stderr)
                self.assertTrue(run.stderr.endswith("\nvqSimDevice: " + named + "\n"), run.stderr)
                self.assertIn("usage: vqSimDevice", run.stderr)
                self.assertNotIn("READY", run.stdout)


class SimDeviceConsole(unittest.TestCase):
    def test_every_line_gets_an_answer(self):
        with vqsimdevice.SimDevice(sim_binary(), tcp_port=0) as device:
            self.assertEqual(device.command("frobnicate 3"), "unknown command")
            self.assertEqual(device.command("reg 0x12z"), "bad argument")
            self.assertEqual(device.command("step aux0 1"), "ERROR no instrument model")
            self.assertEqual(device.command("gap 1"), "OK")

    def test_model_options_and_steps_through_the_wrapper(self):
        with vqsimdevice.SimDevice(sim_binary(), tcp_port=0, args=["--demod-rate", "500"],
                                   resonance=(1e5, 10, 0.5), tc_limits=(TC_MIN, 10),
                                   aux0="square:1:50:0.5", dio=[(3, 0.01), (12, 0.01)]) as device:
            # The model's registers: time constant as taken (a float word).
            word = device.reg(DEMOD1_TC)
            self.assertEqual(word, 0x3A83126F)  # 1e-3, the model's starting time constant
            first = device.step("aux0", 2.0)
            second = device.step("amplitude", 0.25)
            self.assertGreater(second, first)
            self.assertEqual((second - first) % 3600000, 0, "steps land on records, 500 a second")
            self.assertEqual(device.command("step sideways 1"), "bad argument")

    def test_signal_options_through_the_wrapper_bring_the_acquisition_units(self):
        with vqsimdevice.SimDevice(sim_binary(), tcp_port=0, args=["--scope-interval-ms", "5"],
                                   input_wave=(0.5,), output_wave=(1, 0, 0.3)) as device:
            self.assertEqual(device.reg(0x4218), 4096, "the scope's length")
            self.assertEqual(device.reg(0x4248), 0x3F800000, "the scope's full scale, 1 V")
            self.assertEqual(device.reg(0x2F00), 0x2F800000, "boxcar values count 2^-32 V")
            self.assertEqual(device.reg(0x2D14), 1, "the input PWA's harmonic")


if __name__ == "__main__":
    vqtestrun.main()
