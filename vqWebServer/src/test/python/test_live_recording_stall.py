"""A recording through stalls of the data server, end to end: vqWebServer
with its own sessions, a data server on a loopback device address and the
simulated device streaming demodulator 0. While the page records, the test
stops the data server for 5 s (SIGSTOP) and lets it go on (SIGCONT), again
and again, in a CSV and in a MAT recording; Python's csv and GNU Octave
read every file back and find each sample of the recording once: a stall
delays the samples, it loses none: every sample an independent client of the
data server received in the recording's time. After each stall the test
goes on once the stream is back, in the other client and in the recording's
files, however long a loaded machine takes for it. VQ_STALL_REPEATS sets the
stalls per recording (2)."""

import csv
import glob
import os
import shutil
import signal
import subprocess
import sys
import time
import unittest

from browser_common import IndependentClient, device_frequency
from test_live_session import LiveServers
from web_common import LivePage, OCTAVE_MAT_STAMPS, csv_recording_stamps, set_command, wait_until

from vqtestrun import main  # noqa: E402

DEMOD = "/dev0/demods/0/sample"
RATE = 1000.0
STALL_SECONDS = 5
REPEATS = int(os.environ.get("VQ_STALL_REPEATS", "2"))
# The samples the device makes during a stall and a second after it: the
# stream is back once they have come.
BACKLOG = int((STALL_SECONDS + 1) * RATE)
# The stream is back within a second or two of SIGCONT; the bound only ends
# a run whose stream never comes back, both recordings' within the test's
# time limit, so that the failure is told.
RETURN_BOUND = 60.0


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

    def mat_stamps(self, folder, check=True):
        run = subprocess.run([self.octave, "--no-gui", "--quiet", "--eval", OCTAVE_MAT_STAMPS], capture_output=True,
                             text=True, timeout=120, env=dict(os.environ, VQ_FOLDER=folder))
        if not check and run.returncode != 0:
            return None
        self.assertEqual(run.returncode, 0, run.stderr)
        return [int(v) for line in run.stdout.splitlines() for v in line.split()[1:]]

    def recorded_so_far(self, folder, fmt):
        """The stamps the running recording's files hold so far: the CSV
        files' whole lines, or every MAT file Octave reads whole; None while
        a file is caught being written."""
        if fmt == 0:
            try:
                return self.mat_stamps(folder, check=False)
            except subprocess.TimeoutExpired:
                return None
        stamps = []
        for name in sorted(glob.glob(os.path.join(folder, "*.csv"))):
            with open(name, newline="") as f:
                lines = f.read().split("\n")[:-1]  # the last one may be half written
            stamps.extend(int(row[1]) for row in csv.reader(lines[1:], delimiter=";") if len(row) > 1)
        return stamps

    def keep_polling_until(self, token, reached, what):
        """Polls as a page does until `reached()` holds, asked at most once a
        second; fails saying `what` did not come back, with the logs."""
        end = time.monotonic() + RETURN_BOUND
        while not reached():
            if time.monotonic() > end:
                self.fail("%s did not come within %.0f s\nweb server:\n%s\ndata server:\n%s" % (
                    what, RETURN_BOUND, self.web.log_text()[-4000:], self.data.log_text()[-4000:]))
            self.keep_polling(token, 1)

    def recording_reaches(self, token, number, fmt, stamp, count, what):
        """Polls until the running recording's files hold `count` samples
        stamped after `stamp`."""
        def reached():
            folders = self.folders()
            if len(folders) <= number:
                return False
            stamps = self.recorded_so_far(folders[number], fmt)
            return stamps is not None and sum(1 for t in stamps if t > stamp) >= count
        self.keep_polling_until(token, reached, what)

    def test_stalls_of_the_data_server_lose_no_recorded_sample(self):
        device_frequency(self.data)
        with self.data.session() as s:
            s.set_int("/dev0/demods/0/enable", 1)
            s.set_double("/dev0/demods/0/rate", RATE)
        client = IndependentClient(self.data, DEMOD)
        client.start()
        self.addCleanup(client.stop)
        _, token = self.new_page()
        self.poll(token)
        self.poll(token, ";".join([set_command("/local/buffersize", 1, "int"), set_command("/local/csvdelimiter", ";"),
                                   set_command("/local/streamingnodes", DEMOD)]))
        for number, (fmt, name) in enumerate(((1, "CSV"), (0, "MAT"))):
            with self.subTest(format=name):
                self.poll(token, set_command("/local/fileformat", fmt, "int"))
                started = client.stamps[-1] if client.stamps else 0
                self.poll(token, set_command("/local/streaming", 1, "bool"))
                # A second of samples recorded before the first stall.
                self.recording_reaches(token, number, fmt, started, int(RATE), "the recording's first second")
                for stall in range(REPEATS):
                    before = len(client.stamps)
                    last = client.stamps[-1]
                    os.kill(self.data.proc.pid, signal.SIGSTOP)
                    try:
                        self.keep_polling(token, STALL_SECONDS)
                    finally:
                        os.kill(self.data.proc.pid, signal.SIGCONT)
                    # The stalled stream's samples, counted as they come:
                    # first at the data server's other client, then in the
                    # recording.
                    self.keep_polling_until(token, lambda: client.since(before) >= BACKLOG,
                                            "stall %d: the data server's stream to the other client" % stall)
                    self.recording_reaches(token, number, fmt, last, BACKLOG,
                                           "stall %d: the stalled stream's samples in the recording" % stall)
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
