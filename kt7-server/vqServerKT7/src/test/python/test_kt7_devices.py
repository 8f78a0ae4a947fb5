#!/usr/bin/env python3
"""End to end: vqServerKT7_simdevices with simulated first-family instruments
on a simulated USB bus. Device trees appear on /VQ/TREES, FPGAs are programmed
when blank or running an old bitstream, a silenced instrument is dropped and
taken up again, libvqAPI synchronises through the devices' RAW echo, and the
demodulator, aux-output, aux-input, DIO, oscillator, PLL and FEATURES groups
answer and stream, and the modulator's three views of one block agree.

Usage: test_kt7_devices.py <vqServerKT7_simdevices> <vqServerKT7_api_sync> <vqServerKT7_api_units>
"""

import os
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_kt7_server as base  # noqa: E402

API_SYNC = None
API_UNITS = None
# The simulated instrument's register of PIDS/0/P (its PID blocks start at
# 0x07710000, P is the second word).
PID0_P_REGISTER = 0x07710004


class Server:
    """The program with the given simulated instruments; stderr (the console
    log) is collected line by line."""

    def __init__(self, debug=3, **variables):
        self.port = base.free_port()
        env = dict(os.environ, VQ_NO_REALTIME="1")
        env.update(variables)
        self.process = subprocess.Popen([base.SERVER, "--port", str(self.port), "--debug", str(debug)],
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, env=env)
        self.started = time.time()
        self.lines = []
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.process.stderr:
            with self.lock:
                self.lines.append(line.decode(errors="replace"))

    def log(self):
        with self.lock:
            return "".join(self.lines)

    def wait_log(self, text, timeout):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if text in self.log():
                return True
            time.sleep(0.1)
        return False

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.reader.join(5)
        self.process.stderr.close()


def wait_lines(client, wanted, timeout, server=None):
    """Reads lines until every wanted line came (in any order); returns them all.
    Without them in time, the error tells what came instead and, given the
    server, whether it still ran and what it logged."""
    deadline = time.time() + timeout
    seen = []
    missing = set(wanted)
    while missing:
        try:
            line = client.read_until(b"\n", max(0.1, deadline - time.time())).strip()
        except TimeoutError as e:
            report = "%s; still missing %r after %r" % (e, sorted(missing), seen)
            if server is not None:
                report += "; server exit status %r, %.1f s after its start; its log ends:\n%s" % (
                    server.process.poll(), time.time() - server.started, server.log()[-6000:])
            raise TimeoutError(report) from None
        seen.append(line)
        missing.discard(line)
    return seen


def client_once_announced(server, serial, timeout=30):
    """A client of the server, returned once the device's tree was announced
    (the instrument is plugged in after the client subscribed)."""
    client = base.Client(server.port)
    client.send(b"subs /vq/trees\n")
    wait_lines(client, [b"/VQ/TREES: add DEV%d" % serial], timeout, server)
    client.send(b"unsubs /vq/trees\n")
    client.quiet(0.5)
    return client


class ThreeInstruments(unittest.TestCase):
    """4321 runs a bitstream with our digest, 4322 is blank, 4323 runs an old one."""

    @classmethod
    def setUpClass(cls):
        cls.server = Server(VQ_TEST_SIM_KT7="4323,4321,4322", VQ_TEST_SIM_KT7_BLANK="4322",
                            VQ_TEST_SIM_KT7_STALE="4323", VQ_TEST_SIM_KT7_PRINT="hello from the cpu",
                            VQ_TEST_SIM_KT7_PLUG_MS="15000")
        cls.trees = base.Client(cls.server.port)
        cls.trees.send(b"subs /vq/trees\n")
        cls.client = base.Client(cls.server.port)
        # The instruments are plugged in 15 s after the start, well after both clients
        # came (a loaded machine is slower).
        cls.client.send(b"ls /\n")
        assert b"DEV" not in cls.client.quiet(0.5), "instruments plugged in before the subscription"
        # All three announced and the old bitstream replaced.
        cls.announced = wait_lines(cls.trees, [b"/VQ/TREES: add DEV4321", b"/VQ/TREES: add DEV4322",
                                               b"/VQ/TREES: add DEV4323"], 60, cls.server)
        # Settled once every programming the first test checks has ended.
        cls.replaced = all(cls.server.wait_log(text, 40) for text in (
            "SimKT7 4323: command 17", "SimKT7 4321: command 18", "SimKT7 4322: command 17",
            "SimKT7 4322: programming run mode 0, 1464804 bytes, stand-in image, complete",
            "SimKT7 4323: programming run mode 0, 1464804 bytes, stand-in image, complete"))

    @classmethod
    def tearDownClass(cls):
        cls.trees.close()
        cls.client.close()
        cls.server.stop()

    def settled(self):
        self.assertTrue(self.replaced, self.server.log()[-3000:])

    def test_a_trees_programming_and_old_bitstreams(self):
        self.settled()
        log = self.server.log()
        self.assertIn("There is an old bitstream running!", log)
        self.assertIn("SimKT7 4322: programming run mode 0, 1464804 bytes, stand-in image, complete", log)
        self.assertIn("SimKT7 4323: programming run mode 0, 1464804 bytes, stand-in image, complete", log)
        self.assertNotIn("SimKT7 4321: programming run mode 0", log, "a bitstream with our digest stays")
        self.assertIn("SimKT7 4321: command 18", log)
        self.assertIn("SimKT7 4322: command 17", log)
        self.client.send(b"ls /\n")
        listing = self.client.quiet(1.0)
        devices = [line for line in listing.split(b"\n") if line.startswith(b"DEV")]
        self.assertEqual(devices, [b"DEV4321", b"DEV4322", b"DEV4323"])
        tree = self.client.command(b"ls /dev4321\n", b"CPUS\n")
        self.assertEqual(tree, b"CLOCKBASE\nSYSTEM\nSTATS\nCPUS\n", "RAW is hidden")
        self.assertEqual(self.client.command(b"/dev4322/system/hwrevision ?\n"), b"/DEV4322/SYSTEM/HWREVISION: 3\r\n")

    def test_b_print_output_and_program_upload(self):
        self.settled()
        self.client.send(b"subs /dev4321/cpus/0/output\n")
        self.client.read_until(b"hello from the cpu", 5)
        self.client.send(b"unsubs /dev4321/cpus/0/output\n")
        self.client.quiet(0.5)
        self.client.send(b'/dev4321/cpus/0/program "ABCDE"\n')
        self.client.read_until(b"/DEV4321/CPUS/0/PROGRAM: 5", 5)
        self.client.send(b"subs /dev4321/raw/read/data\n")
        self.client.send(b"/dev4321/raw/read/address %d\n" % 0x06100000)
        self.client.send(b"/dev4321/raw/read/request 8\n")
        self.client.read_until(b"/DEV4321/RAW/READ/DATA: DCBA\x00\x00\x00E", 5)
        self.client.send(b"unsubs /dev4321/raw/read/data\n")

    def test_c_libvqapi_sync_through_the_raw_echo(self):
        self.settled()
        result = subprocess.run([API_SYNC, str(self.server.port), "/dev4321"], capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr + result.stdout)
        self.assertIn(b"synced", result.stdout)


class UnitGroups(unittest.TestCase):
    """4351 has two demodulators, two aux outputs, two aux inputs, a DIO, two
    oscillators, two PLLs, a modulator and the features block; its samples stream every 5 ms, the device time stamp
    wrapping its 48 bits every 400 samples."""

    @classmethod
    def setUpClass(cls):
        cls.server = Server(VQ_TEST_SIM_KT7="4351", VQ_TEST_SIM_KT7_UNITS="4351", VQ_TEST_SIM_KT7_PLUG_MS="3000")
        cls.client = client_once_announced(cls.server, 4351)

    @classmethod
    def tearDownClass(cls):
        cls.client.close()
        cls.server.stop()

    def test_settings_answer_the_value_in_effect(self):
        cases = [
            (b"/dev4351/dios/0/output 70000", b"/DEV4351/DIOS/0/OUTPUT: 4464\r\n"),
            (b"/dev4351/dios/0/decimation -3", b"/DEV4351/DIOS/0/DECIMATION: 1\r\n"),
            (b"/dev4351/dios/0/drive 6", b"/DEV4351/DIOS/0/DRIVE: 2\r\n"),
            (b"/dev4351/dios/0/extclk 5", b"/DEV4351/DIOS/0/EXTCLK: 1\r\n"),
            (b"/dev4351/auxins/1/averaging 100000", b"/DEV4351/AUXINS/1/AVERAGING: 32768\r\n"),
            (b"/dev4351/oscs/0/freq 2e8", b"/DEV4351/OSCS/0/FREQ: 100000000.00000\r\n"),
            (b"/dev4351/demods/0/order 9", b"/DEV4351/DEMODS/0/ORDER: 8\r\n"),
            (b"/dev4351/demods/0/trigger 300", b"/DEV4351/DEMODS/0/TRIGGER: 255\r\n"),
            (b"/dev4351/features/serial ?", b"/DEV4351/FEATURES/SERIAL: 4351\n"),
            (b"/dev4351/features/devtype ?", b"/DEV4351/FEATURES/DEVTYPE: KT7LI\n"),
        ]
        for command, reply in cases:
            self.assertEqual(self.client.command(command + b"\n"), reply, command)
        # A supply's node is named from digits on.
        self.assertRegex(self.client.command(b"/dev4351/stats/physical/1v2 ?\n").decode(),
                         r"^/DEV4351/STATS/PHYSICAL/1V2: [0-9.e+-]+\r?\n$")
        sample = self.client.command(b"/dev4351/auxins/1/sample ?\n").decode()
        self.assertRegex(sample, r"^/DEV4351/AUXINS/1/SAMPLE: TS=[0-9.]+, Ch0=([0-9.]+), Ch1=-\1\r\n$")

    def test_requests_the_instrument_takes_none_of_are_answered(self):
        # The instrument has no handler for these and would drop them: the
        # session answers each itself, and the line after it is served.
        cases = [
            (b'/dev4351/oscs/0/freq "fast"', b"ERROR: Invalid Path\n"),
            (b"/dev4351/cpus/0/program 5", b"ERROR: No Node to write to\n"),
            (b"/dev4351/cpus/0/program 5.5", b"ERROR: Invalid Path\n"),
            (b"/dev4351/cpus/0/output ?", b"ERROR: No Node to read from\n"),
        ]
        for command, reply in cases:
            self.assertEqual(self.client.command(command + b"\n"), reply, command)
            self.assertEqual(self.client.command(b"/dev4351/features/serial ?\n"), b"/DEV4351/FEATURES/SERIAL: 4351\n")

    def test_libvqapi_sets_synchronously_and_reads_back(self):
        result = subprocess.run([API_SYNC, str(self.server.port), "/dev4351",
                                 "dios/0/output", "-1", "65535",
                                 "auxins/0/averaging", "3", "2",
                                 "oscs/1/freq", "1e6", "1000000.0000003695",
                                 "oscs/1/freq", "-5", "0",
                                 "demods/0/harmonic", "5000", "1023",
                                 "demods/0/timeconstant", "0.010164", "0.010164495915951309",
                                 "demods/0/phaseshift", "270", "-90.00000536441837",
                                 "auxouts/1/offset", "3000", "2560",
                                 "auxouts/1/demodselect", "12", "1"],
                                capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr + result.stdout)

    def test_pll_gain_answers_clamped_and_carries_the_integral(self):
        # A gain beyond the register is clamped; a new gain re-derives the
        # integral word so that its value stays. Not a number never reaches
        # the server: the C API refuses it, as the command language does.
        result = subprocess.run([API_SYNC, str(self.server.port), "/dev4351",
                                 "plls/0/pgain", "1e6", "72904.23900054318",
                                 "plls/0/pgain", "1", "0.9994568169473113",
                                 "plls/0/itimeconstant", "1", "1.000006136724565",
                                 "plls/0/pgain", "2", repr(921 * 4 / 1841),
                                 "plls/1/harmonic", "5", "2",
                                 "plls/1/setpoint", "-200", "-180"],
                                capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr + result.stdout)

    def stream(self, path, fields):
        """Samples of a subscribed node until more than 420 arrived across a
        wrap of the 48-bit counter (at most 15 s): (time stamp, fields...)."""
        wrap_seconds = 2 ** 48 / 210e6
        self.client.send(b"subs " + path + b"\n")
        samples = []
        deadline = time.time() + 15
        try:
            while time.time() < deadline:
                line = self.client.read_until(b"\n", 3).strip().decode()
                if not line.startswith("TS="):
                    continue
                values = dict(item.split("=") for item in line.split(", "))
                samples.append((float(values["TS"]),) + tuple(float(values[f]) for f in fields))
                if len(samples) > 420 and int(samples[-1][0] / wrap_seconds) > int(samples[0][0] / wrap_seconds):
                    break
        finally:
            self.client.send(b"unsubs " + path + b"\n")
            self.client.quiet(0.5)
        self.assertGreater(len(samples), 420)
        self.assertGreater(int(samples[-1][0] / wrap_seconds), int(samples[0][0] / wrap_seconds),
                           "the samples cross a wrap of the 48-bit counter")
        for earlier, later in zip(samples, samples[1:]):
            self.assertGreater(later[0], earlier[0], "time stamps rise across the wrap")
        return samples

    def test_dio_samples_arrive_complete_and_in_order_across_the_wrap(self):
        samples = self.stream(b"/dev4351/dios/0/input", ["Val"])
        for (_, v0), (_, v1) in zip(samples, samples[1:]):
            self.assertEqual(v1, v0 + 1, "no sample lost")

    def test_demodulator_samples_stream_once_their_rate_is_set(self):
        self.assertEqual(self.client.command(b"/dev4351/demods/1/rate 1000\n"),
                         b"/DEV4351/DEMODS/1/RATE: 899.465461\r\n")
        self.client.command(b"/dev4351/oscs/1/freq 1000\n")
        self.client.command(b"/dev4351/demods/1/oscselect 1\n")
        self.client.command(b"/dev4351/demods/1/harmonic 3\n")
        self.client.quiet(0.3)
        samples = self.stream(b"/dev4351/demods/1/sample", ["X", "Y", "F"])
        # The instrument's X counts up by 2^40 per sample, Y down.
        step = 2 ** 40 * 2.245614035087719 / 2 ** 63
        for (_, x0, y0, f0), (_, x1, y1, f1) in zip(samples, samples[1:]):
            self.assertAlmostEqual((x1 - x0) / step, 1, places=3, msg="no sample lost")
            self.assertAlmostEqual(y1, -x1, places=9)
        self.assertAlmostEqual(samples[-1][3], 3000, places=3)
        self.client.command(b"/dev4351/demods/1/rate 0\n")

    def test_modulator_mode_table_through_ascii_and_libvqapi(self):
        # F Mod has no sideband: SIDEBAND 1 keeps it and reads 0; the
        # coefficient counts only there.
        cases = [
            (b"/dev4351/mods/0/mode 3", b"/DEV4351/MODS/0/MODE: 3\r\n"),
            (b"/dev4351/mods/0/sideband 1", b"/DEV4351/MODS/0/SIDEBAND: 0\r\n"),
            (b"/dev4351/mods/0/fmcoeff 1", b"/DEV4351/MODS/0/FMCOEFF: 0.99996\r\n"),
            (b"/dev4351/mods/0/mode 9", b"/DEV4351/MODS/0/MODE: 3\r\n"),
            (b"/dev4351/mods/0/fmcoeff ?", b"/DEV4351/MODS/0/FMCOEFF: 0.99996\r\n"),
            (b"/dev4351/mods/0/mode 1", b"/DEV4351/MODS/0/MODE: 1\r\n"),
            (b"/dev4351/mods/0/fmcoeff ?", b"/DEV4351/MODS/0/FMCOEFF: 0.00000\r\n"),
            (b"/dev4351/mods/0/sideband 5", b"/DEV4351/MODS/0/SIDEBAND: 2\r\n"),
        ]
        for command, reply in cases:
            self.assertEqual(self.client.command(command + b"\n"), reply, command)
        result = subprocess.run([API_SYNC, str(self.server.port), "/dev4351",
                                 "mods/0/mode", "3", "3",
                                 "mods/0/sideband", "1", "0",
                                 "mods/0/fmcoeff", "2.5", "2.499986115530706",
                                 "mods/0/fmcoeff", "100", "12.566178867492146",
                                 "mods/0/mode", "2", "2",
                                 "mods/0/fmcoeff", "1", "0",
                                 "mods/0/mode", "0", "0"],
                                capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr + result.stdout)

    def test_modulation_samples_from_carrier_and_sideband(self):
        """Amplitude modulation, upper sideband: demodulator 0 is the carrier,
        1 the sideband; the instrument gives both the same X and Y, so every
        modulation sample has X = |sideband / carrier| = 1."""
        setup = [b"/dev4351/mods/0/mode 1", b"/dev4351/mods/0/sideband 1",
                 b"/dev4351/demods/0/rate 1000", b"/dev4351/demods/1/rate 1000"]
        for command in setup:
            self.client.command(command + b"\n")
        self.client.send(b"subs /dev4351/mods/0/sample\n")
        samples = []
        deadline = time.time() + 10
        try:
            while time.time() < deadline and len(samples) < 60:
                line = self.client.read_until(b"\n", 3).strip().decode()
                if not line.startswith("TS="):
                    continue
                values = dict(item.split("=") for item in line.split(", "))
                samples.append((float(values["TS"]), float(values["X"])))
        finally:
            self.client.send(b"unsubs /dev4351/mods/0/sample\n")
            for command in [b"/dev4351/demods/0/rate 0", b"/dev4351/demods/1/rate 0", b"/dev4351/mods/0/mode 0"]:
                self.client.send(command + b"\n")
            self.client.quiet(0.5)
        self.assertEqual(len(samples), 60)
        # The instrument's first sample has X = Y = 0: no ratio.
        ratios = [x for _, x in samples if x == x]
        self.assertGreaterEqual(len(ratios), 59)
        for x in ratios:
            self.assertAlmostEqual(x, 1.0, places=9)
        for earlier, later in zip(samples, samples[1:]):
            self.assertGreater(later[0], earlier[0], "time stamps rise")

    def test_libvqapi_polls_demodulator_samples_and_reads_a_pid_word_through_raw(self):
        for backend in ("vqAPI_vqServer1", "default"):
            with self.subTest(backend=backend):
                result = subprocess.run([API_UNITS, str(self.server.port), "/dev4351", backend, "0",
                                         "%d" % PID0_P_REGISTER], capture_output=True, timeout=60)
                out = result.stdout.decode()
                self.assertEqual(result.returncode, 0, out + result.stderr.decode())
                self.assertRegex(out, r"demod samples \d+ gaps 0 disorder 0 wraps [1-9]")
                self.assertIn("pid p word 0x3FC00000\n", out)


class NineDemodulators(unittest.TestCase):
    def test_nine_announced_eight_served_and_the_device_stays(self):
        server = Server(VQ_TEST_SIM_KT7="4352", VQ_TEST_SIM_KT7_UNITS="4352", VQ_TEST_SIM_KT7_DEMODS="9",
                        VQ_TEST_SIM_KT7_PLUG_MS="3000")
        try:
            client = client_once_announced(server, 4352)
            self.assertIn("The device announces 9 demodulators; only the first 8 are served.", server.log())
            listing = client.command(b"ls /dev4352/demods\n", b"7\n")
            self.assertEqual(listing, b"0\n1\n2\n3\n4\n5\n6\n7\n")
            # The last one served works: a setting answers and its samples stream.
            self.assertEqual(client.command(b"/dev4352/demods/7/order 9\n"), b"/DEV4352/DEMODS/7/ORDER: 8\r\n")
            client.command(b"/dev4352/demods/7/rate 1000\n")
            client.send(b"subs /dev4352/demods/7/sample\n")
            # A batch of samples: the path, then one line per sample.
            lines = [client.read_until(b"\n", 5) for _ in range(2)]
            client.send(b"unsubs /dev4352/demods/7/sample\n")
            self.assertEqual(lines[0], b"/DEV4352/DEMODS/7/SAMPLE:\r\n")
            self.assertRegex(lines[1].decode(errors="replace"), r"^TS=[0-9.]+, X=")
            client.close()
            self.assertEqual(server.process.poll(), None, "the server is still running")
            self.assertNotIn("remove DEV4352", server.log())
        finally:
            server.stop()


class SilencedInstrument(unittest.TestCase):
    def test_silent_instrument_goes_and_returns(self):
        server = Server(VQ_TEST_SIM_KT7="4331", VQ_TEST_SIM_KT7_SILENT="4331:9000:9000",
                        VQ_TEST_SIM_KT7_PLUG_MS="5000")
        try:
            trees = base.Client(server.port)
            trees.send(b"subs /vq/trees\n")
            wait_lines(trees, [b"/VQ/TREES: add DEV4331"], 9, server)
            wait_lines(trees, [b"/VQ/TREES: remove DEV4331"], 12, server)
            gone = time.time() - server.started
            # Silent from 9 s on; the thread ends in its 52nd pass without data.
            self.assertGreater(gone, 9.0 + 4.5)
            self.assertLess(gone, 9.0 + 9.0)
            self.assertIn("Device does no more receive write data.", server.log())
            wait_lines(trees, [b"/VQ/TREES: add DEV4331"], 20, server)
            self.assertGreater(time.time() - server.started, 18.0)
            trees.close()
        finally:
            server.stop()


class DamagedImage(unittest.TestCase):
    def test_nothing_is_checked_against_a_damaged_image(self):
        # At debug level the log shows the device's announcement being handed
        # to the server node, should it not reach the subscriber.
        server = Server(debug=2, VQ_TEST_SIM_KT7="4341", VQ_TEST_SIM_KT7_STALE="4341",
                        VQ_TEST_SIM_KT7_DIGEST="wrong", VQ_TEST_SIM_KT7_PLUG_MS="4000")
        try:
            trees = base.Client(server.port)
            trees.send(b"subs /vq/trees\n")
            wait_lines(trees, [b"/VQ/TREES: add DEV4341"], 15, server)
            self.assertTrue(server.wait_log("SimKT7 4341: command 19", 5))
            # A read through the device, answered after the answer to its
            # hash read: a mismatch found there would have ended the device.
            trees.send(b"subs /dev4341/raw/read/data\n")
            trees.send(b"/dev4341/raw/read/address %d\n" % 0x06100000)
            trees.send(b"/dev4341/raw/read/request 8\n")
            trees.read_until(b"/DEV4341/RAW/READ/DATA: ", 10)
            log = server.log()
            self.assertIn("does not match its digest", log)
            self.assertNotIn("SimKT7 4341: command 18", log)
            self.assertNotIn("old bitstream", log)
            self.assertNotIn("remove DEV4341", trees.quiet(0.2).decode(errors="replace"))
            trees.close()
        finally:
            server.stop()


class PrintChannel(unittest.TestCase):
    """The user program prints a printf format without arguments, then a
    line; a subscriber of the output gets both, every time."""

    def test_a_format_without_arguments_is_printed_and_the_next_line_too(self):
        server = Server(VQ_TEST_SIM_KT7="4361", VQ_TEST_SIM_KT7_PLUG_MS="1000", VQ_TEST_SIM_KT7_PRINT="next line",
                        VQ_TEST_SIM_KT7_PRINT_FORMAT="100%% done%n")
        try:
            client = client_once_announced(server, 4361)
            client.send(b"subs /dev4361/cpus/0/output\n")
            seen = [client.read_until(b"\n", 10) for _ in range(6)]
            client.send(b"unsubs /dev4361/cpus/0/output\n")
            first = b"/DEV4361/CPUS/0/OUTPUT: 100% done\n"
            # The subscription may begin between the two prints of a period.
            start = seen.index(first) if first in seen else 0
            self.assertEqual(seen[start:start + 4], [first, b"/DEV4361/CPUS/0/OUTPUT: next line\n"] * 2, seen)
            client.close()
        finally:
            server.stop()


if __name__ == "__main__":
    base.SERVER = sys.argv[1]
    API_SYNC = sys.argv[2]
    API_UNITS = sys.argv[3]
    unittest.main(argv=sys.argv[:1], verbosity=2)
