"""A recording of a real browser session, read back by an independent
reader: vqWebServer with its own sessions, a data server on a loopback
device address and the simulated device streaming two demodulators as tools/run
starts it. The page records both as MAT, then changes the recorded
nodes back and forth while the recording runs: each change starts a
numbered folder, and GNU Octave, reading every file of every folder, finds
each sample of the demodulator that stayed in the list once, without a gap
at the changes."""

import glob
import os
import re
import shutil
import subprocess
import unittest
import urllib.parse

from browser_common import device_frequency
from test_live_session import LiveServers
from web_common import LivePage, csv_recording_stamps, wait_until

from vqtestrun import main  # noqa: E402

DEMOD0, DEMOD1 = "/dev0/demods/0/sample", "/dev0/demods/1/sample"
# Prints, for each file of the folder named by the environment, one line per
# demodulator it holds: "file index stamp stamp ...", index counted from 0.
READER = r"""
files = sort(glob([getenv('VQ_FOLDER') '/*.mat']));
for i = 1:numel(files)
  s = load(files{i});
  demods = s.dev0.demods;
  for d = 1:numel(demods)
    x = demods(d).sample;
    if isempty(x); continue; end
    if ~iscell(x); x = {x}; end
    t = [];
    for k = 1:numel(x); t = [t x{k}.timestamp]; end
    printf('%s %d%s\n', files{i}, d - 1, sprintf(' %d', t));
  end
end
"""


def set_command(path, value, kind="string"):
    return "?action=set&path=%s&format=%s&data=%s" % (path, kind, urllib.parse.quote(str(value), safe=""))


class RecordingReadBack(LiveServers, LivePage, unittest.TestCase):

    def setUp(self):
        self.octave = shutil.which("octave")
        if not self.octave:
            self.skipTest("GNU Octave reads the recordings back (tools/deps.sh installs it)")

    def folders(self):
        """The recording folders (stream_NNN) of every session, in order."""
        found = [os.path.join(top, name) for top, names, _ in os.walk(self.home) for name in names
                 if re.fullmatch(r"stream_\d{3}", name) and "session_" in top]
        return sorted(found)

    def mat_files(self, folder):
        return sorted(name for name in os.listdir(folder) if name.endswith(".mat"))

    def read(self, folder):
        """Octave's reading of the folder: {demodulator index: its time stamps
        over every file in order}."""
        run = subprocess.run([self.octave, "--no-gui", "--quiet", "--eval", READER], capture_output=True, text=True,
                             timeout=120, env=dict(os.environ, VQ_FOLDER=folder))
        self.assertEqual(run.returncode, 0, run.stderr)
        stamps = {}
        for line in run.stdout.splitlines():
            _, index, *values = line.split()
            stamps.setdefault(int(index), []).extend(int(v) for v in values)
        return stamps

    def test_nodes_changed_while_recording_lose_no_sample_of_a_node_kept(self):
        device_frequency(self.data)  # connects the device
        with self.data.session() as s:
            for demod in (0, 1):
                s.set_int("/dev0/demods/%d/enable" % demod, 1)
                s.set_double("/dev0/demods/%d/rate" % demod, 1000.0)
        _, token = self.new_page()
        self.poll(token)
        both, one = DEMOD0 + "," + DEMOD1, DEMOD1
        self.poll(token, ";".join([set_command("/local/buffersize", 1, "int"), set_command("/local/fileformat", 0, "int"),
                                   set_command("/local/streamingnodes", both)]))
        self.poll(token, set_command("/local/streaming", 1, "bool"))
        lists = [both, one, both, one, both]
        for number, nodes in enumerate(lists):
            if number > 0:
                self.poll(token, set_command("/local/streamingnodes", nodes))
            # The folder of this node list holds a written file before the
            # list changes again.
            self.assertTrue(wait_until(lambda: self.poll(token) is not None and len(self.folders()) > number and
                                       self.mat_files(self.folders()[number]), timeout=60, interval=0.2),
                            "no file for node list %d:\n%s" % (number, self.web.log_text()[-3000:]))
        self.poll(token, set_command("/local/streaming", 0, "bool"))
        self.poll(token)
        folders = self.folders()
        self.assertEqual(len(folders), len(lists), folders)

        kept = []
        for folder, nodes in zip(folders, lists):
            read = self.read(folder)
            with self.subTest(folder=os.path.basename(folder)):
                self.assertEqual(sorted(read), [0, 1] if nodes == both else [1])
            kept.extend(read[1])
        steps = [b - a for a, b in zip(kept, kept[1:])]
        # The device streams at one rate: every step is the first one, a
        # lost sample makes a longer step, a repeated one a step of zero.
        self.assertGreater(len(kept), 1000)
        odd = [(i, kept[i], step) for i, step in enumerate(steps) if step != steps[0]]
        self.assertEqual(odd, [], "demodulator 2's samples are not each there once (index, stamp, step)")


class RecordSetWithItsNodes(LiveServers, LivePage, unittest.TestCase):
    """Record and the nodes to record set in one poll, in either order: the
    recording starts, and Python's csv reads each of its samples once."""

    def test_record_and_its_nodes_set_in_one_poll_record_in_either_order(self):
        device_frequency(self.data)  # connects the device
        with self.data.session() as s:
            s.set_int("/dev0/demods/0/enable", 1)
            s.set_double("/dev0/demods/0/rate", 1000.0)
        switch_on = {"Record first": [set_command("/local/streaming", 1, "bool"),
                                      set_command("/local/streamingnodes", DEMOD0)]}
        switch_on["the nodes first"] = switch_on["Record first"][::-1]
        for order, commands in switch_on.items():
            with self.subTest(order=order):
                before = set(self.folders())
                _, token = self.new_page()
                self.poll(token)
                self.poll(token, ";".join([set_command("/local/buffersize", 1, "int"),
                                           set_command("/local/fileformat", 1, "int"),
                                           set_command("/local/csvdelimiter", ";")]))
                self.poll(token, ";".join(commands))
                # A second of samples in the recording's first file.
                self.assertTrue(wait_until(lambda: self.poll(token) is not None and self.written(before) > 40000,
                                           timeout=60, interval=0.2),
                                "nothing recorded:\n%s" % self.web.log_text()[-3000:])
                self.poll(token, set_command("/local/streaming", 0, "bool"))
                [folder] = set(self.folders()) - before
                read = [None]

                def closed():
                    self.poll(token)
                    read[0] = csv_recording_stamps(folder, DEMOD0)
                    return read[0] is not None
                self.assertTrue(wait_until(closed, timeout=30, interval=0.2),
                                "the recording in %s was never closed" % folder)
                stamps, _ = read[0]
                self.assertGreater(len(stamps), 500)
                steps = [b - a for a, b in zip(stamps, stamps[1:])]
                odd = [(i, stamps[i], step) for i, step in enumerate(steps) if step != steps[0]]
                self.assertEqual(odd, [], "samples are not each there once (index, stamp, step)")

    def folders(self):
        return glob.glob(os.path.join(self.home, "**", "session_*", "stream_[0-9][0-9][0-9]"), recursive=True)

    def written(self, before):
        """The bytes of the CSV files of the recording folders new since
        `before`."""
        return sum(os.path.getsize(name) for folder in set(self.folders()) - before
                   for name in glob.glob(os.path.join(folder, "*.csv")))


if __name__ == "__main__":
    main()
