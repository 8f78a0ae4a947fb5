"""A recording of a real browser session when the terminal the web server was
started from closes (SIGHUP): vqWebServer with its own sessions, a data
server on a loopback device address and the simulated device streaming a
demodulator. The web server stops in order, as at SIGTERM: the recording is
closed with its last buffer, and GNU Octave, reading the files back, finds
every sample up to the hang-up that an independent client had seen."""

import os
import re
import shutil
import signal
import subprocess
import unittest

from browser_common import device_frequency
from test_live_recording import READER, set_command
from test_live_session import LiveServers
from web_common import LivePage, wait_until

from vqtestrun import main  # noqa: E402

DEMOD = "/dev0/demods/0/sample"
TIME = "/dev0/status/time"
RATE = 1000.0


class RecordingAtAHangUp(LiveServers, LivePage, unittest.TestCase):

    def setUp(self):
        self.octave = shutil.which("octave")
        if not self.octave:
            self.skipTest("GNU Octave reads the recordings back (tools/deps.sh installs it)")

    def recorded_stamps(self):
        """Octave's reading of every recording folder: demodulator 0's time
        stamps over every file in order."""
        folders = sorted(os.path.join(top, name) for top, names, _ in os.walk(self.home) for name in names
                         if re.fullmatch(r"stream_\d{3}", name) and "session_" in top)
        stamps = []
        for folder in folders:
            run = subprocess.run([self.octave, "--no-gui", "--quiet", "--eval", READER], capture_output=True,
                                 text=True, timeout=120, env=dict(os.environ, VQ_FOLDER=folder))
            self.assertEqual(run.returncode, 0, run.stderr)
            for line in run.stdout.splitlines():
                _, index, *values = line.split()
                if index == "0":
                    stamps.extend(int(v) for v in values)
        return folders, stamps

    def test_a_hang_up_closes_the_recording_with_its_last_buffer(self):
        device_frequency(self.data)  # connects the device
        with self.data.session() as s:
            s.set_int("/dev0/demods/0/enable", 1)
            s.set_double("/dev0/demods/0/rate", RATE)
        _, token = self.new_page()
        self.poll(token)
        # Ten seconds a buffer: what the stop does not write is plainly missing.
        self.poll(token, ";".join([set_command("/local/buffersize", 10, "int"),
                                   set_command("/local/fileformat", 0, "int"),
                                   set_command("/local/streamingnodes", DEMOD)]))
        self.poll(token, set_command("/local/streaming", 1, "bool"))
        with self.data.session() as s:
            first = s.get(TIME).records[-1][0]
            # Some seconds of samples on the device's clock, the page polling.
            clock = s.get("/dev0/clockbase").records[-1][1]
            self.assertTrue(wait_until(lambda: self.poll(token) is not None and
                                       s.get(TIME).records[-1][0] - first > 3 * clock, timeout=60, interval=0.2))
            # The device's time when the terminal closes.
            seen = s.get(TIME).records[-1][0]
        self.web.proc.send_signal(signal.SIGHUP)
        self.web.proc.wait(timeout=60)
        log = self.web.log_text()
        folders, stamps = self.recorded_stamps()
        self.assertTrue(folders, log[-3000:])
        self.assertGreater(len(stamps), 2 * RATE, folders)
        steps = [b - a for a, b in zip(stamps, stamps[1:])]
        # One rate: every step is the first one, a lost sample makes a longer step.
        odd = [(i, stamps[i], step) for i, step in enumerate(steps) if step != steps[0]]
        self.assertEqual(odd, [], "the recording is not each sample once (index, stamp, step)")
        # Up to what the independent client had seen before the hang-up, but
        # for the moment the session's read of it may lag behind.
        self.assertGreaterEqual(stamps[-1], seen - int(0.2 * RATE) * steps[0],
                                "the recording ends %.2f s before the hang-up" % ((seen - stamps[-1]) / clock))
        self.assertIn("Stopped by signal %d: " % signal.SIGHUP, log)
        self.assertEqual(self.web.proc.returncode, 1, log[-3000:])


if __name__ == "__main__":
    main()
