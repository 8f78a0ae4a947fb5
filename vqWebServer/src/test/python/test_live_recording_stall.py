"""A recording through stalls of the data server, end to end: vqWebServer
with its own sessions, a data server on a loopback device address and the
simulated device streaming demodulator 0. While the page records, the test
stops the data server for 5 s (SIGSTOP) and lets it go on (SIGCONT), again
and again, in a CSV and in a MAT recording; Python's csv and GNU Octave
read every file back and find each sample of the recording once: a stall
delays the samples, it loses none: every sample an independent client of the
data server received in the recording's time. VQ_STALL_REPEATS sets the
stalls per recording (2)."""

import glob
import os
import shutil
import signal
import struct
import subprocess
import sys
import threading
import time
import unittest

from browser_common import device_frequency
from test_live_session import LiveServers
from web_common import LivePage, OCTAVE_MAT_STAMPS, csv_recording_stamps, set_command, wait_until

import vqsession  # noqa: E402
from vqtestrun import main  # noqa: E402

DEMOD = "/dev0/demods/0/sample"
# The size of one demodulator record of the data server's stream; its
# timestamp comes first.
DEMOD_RECORD = 64
RATE = 1000.0
STALL_SECONDS = 5
REPEATS = int(os.environ.get("VQ_STALL_REPEATS", "2"))


class IndependentClient(threading.Thread):
    """A client of the data server of its own, subscribed to the demodulator,
    noting the timestamp of every sample it receives."""

    def __init__(self, server):
        super().__init__(daemon=True)
        self.session = server.session()
        self.session.subscribe(DEMOD)
        self.stamps = []
        self.done = threading.Event()

    def run(self):
        while not self.done.is_set():
            try:
                body = self.session.poll_data(lambda b: b.path.lower() == DEMOD, timeout=0.5)
            except vqsession.ReplyTimeout:
                continue
            data = body.records
            self.stamps.extend(struct.unpack_from("<Q", data, i)[0] for i in range(0, len(data), DEMOD_RECORD))

    def stop(self):
        self.done.set()
        self.join(timeout=10)
        self.session.close()


class RecordingThroughStalls(LiveServers, LivePage, unittest.TestCase):

    def setUp(self):
        self.octave = shutil.which("octave")
        if not self.octave:
            self.skipTest("GNU Octave reads the MAT recordings back (tools/deps.sh installs it)")

    def folders(self):
        return sorted(glob.glob(os.path.join(self.home, "**", "session_*", "stream_[0-9][0-9][0-9]"), recursive=True))

    def described(self, folder):
        """Whether structure.xml describes the CSV recording of the folder:
        written once the recording ended."""
        return csv_recording_stamps(folder, DEMOD) is not None

    def csv_stamps(self, folder):
        return csv_recording_stamps(folder, DEMOD)[0]

    def mat_stamps(self, folder):
        run = subprocess.run([self.octave, "--no-gui", "--quiet", "--eval", OCTAVE_MAT_STAMPS], capture_output=True,
                             text=True, timeout=120, env=dict(os.environ, VQ_FOLDER=folder))
        self.assertEqual(run.returncode, 0, run.stderr)
        return [int(v) for line in run.stdout.splitlines() for v in line.split()[1:]]

    def keep_polling(self, token, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            self.poll(token)
            time.sleep(0.05)

    def test_stalls_of_the_data_server_lose_no_recorded_sample(self):
        device_frequency(self.data)
        with self.data.session() as s:
            s.set_int("/dev0/demods/0/enable", 1)
            s.set_double("/dev0/demods/0/rate", RATE)
        client = IndependentClient(self.data)
        client.start()
        self.addCleanup(client.stop)
        _, token = self.new_page()
        self.poll(token)
        self.poll(token, ";".join([set_command("/local/buffersize", 1, "int"), set_command("/local/csvdelimiter", ";"),
                                   set_command("/local/streamingnodes", DEMOD)]))
        for number, (fmt, name) in enumerate(((1, "CSV"), (0, "MAT"))):
            with self.subTest(format=name):
                self.poll(token, set_command("/local/fileformat", fmt, "int"))
                self.poll(token, set_command("/local/streaming", 1, "bool"))
                self.keep_polling(token, 2)
                for _ in range(REPEATS):
                    os.kill(self.data.proc.pid, signal.SIGSTOP)
                    try:
                        self.keep_polling(token, STALL_SECONDS)
                    finally:
                        os.kill(self.data.proc.pid, signal.SIGCONT)
                    self.keep_polling(token, 3)
                self.poll(token, set_command("/local/streaming", 0, "bool"))
                self.assertTrue(wait_until(lambda: self.poll(token) is not None and len(self.folders()) > number,
                                           timeout=30))
                folder = self.folders()[number]
                if fmt == 1:
                    self.assertTrue(wait_until(lambda: self.poll(token) is not None and
                                               self.described(folder), timeout=30))
                self.keep_polling(token, 2)
                stamps = self.csv_stamps(folder) if fmt == 1 else self.mat_stamps(folder)
                steps = [b - a for a, b in zip(stamps, stamps[1:])]
                self.assertGreater(len(stamps), REPEATS * STALL_SECONDS * RATE)
                step = min(steps)
                odd = [(i, stamps[i], s) for i, s in enumerate(steps) if s != step]
                missing = sum(s // step - 1 for s in steps if s > step)
                # What the other client received in the recording's time.
                seen = [t for t in client.stamps if stamps[0] <= t <= stamps[-1]]
                kept = set(stamps)
                not_recorded = [t for t in seen if t not in kept]
                print("%s: %d stalls of %d s, %d samples recorded, %d missing, %d steps not one sample; "
                      "the other client received %d of the recording's time, %d of them not recorded" %
                      (name, REPEATS, STALL_SECONDS, len(stamps), missing, len(odd), len(seen), len(not_recorded)),
                      file=sys.stderr)
                self.assertEqual(not_recorded[:20], [], "samples the other client received are not recorded")
                self.assertEqual(odd, [], "samples are not each there once (index, stamp, step)")


if __name__ == "__main__":
    main()
