"""What a page's recording tells of lost samples, end to end: vqWebServer
serving the shipped page, whose session runs the device, a data server on a
loopback device address (started again on its port after a kill) and the
simulated device streaming demodulator 0 and aux input 0 at 1 kSa/s. The
page records both nodes, in CSV and in MAT, with no fault, across a 5 s
stall of the data server (SIGSTOP, SIGCONT), across a data server killed
(SIGKILL) and started again while the device streams on, and while another
client of the data server switches demodulator 0 off and on and changes the
device's rate and sets it back (the device leaves a demodulator switched off
out of its records: the stream pauses and begins again, which loses
nothing, and a changed rate is a stream on a grid of its own), and while
the page's user takes the aux input out of the recorded nodes and puts it
back, the session letting the data server stop sending it and subscribing
it again: back after a hand-over (the recording goes on in a folder without
it, then in one with it again) or within one (a pause in the folder, which
loses nothing), with a few records the device drops soon after, which are
lost. GNU Octave reads
the MAT files back, Python's csv the CSV files with the folder's
structure.xml. The samples lost are counted from the time stamps of the
real samples against the stream's period; every one of them must be a
placeholder row (NaN values) at its place on the grid, each chunk that holds
one must say so (its `dataloss` in MAT, its count in structure.xml), and a
chunk that lost nothing must say nothing."""

import csv
import glob
import os
import shutil
import signal
import subprocess
import sys
import time
import unittest

from browser_common import SESSION_START, resource_folder, start_returning, token_of
from web_common import LiveStackTestCase, LivePage, described_nodes, set_command

import vqsimdevice  # noqa: E402
from vqtestrun import main  # noqa: E402

DEMOD = "/dev0/demods/0/sample"
AUX = "/dev0/auxins/0/sample"
RATE = 1000.0
# Seconds the data server stays away after its kill, and stands stopped in
# a stall.
AWAY = 3.0
STALL = 5.0
# Seconds a demodulator stands switched off, or at another rate, by another
# client, and that rate.
SWITCHED = 1.0
OTHER_RATE = 400.0
# Seconds a recorded node stays out of the recording, longer than a
# hand-over (the buffer is 1 s); how soon after it is back the device drops
# records, and how many.
LET_GO = 1.5
SOON_AFTER = 0.3
DROPPED = 7
# Seconds a recorded node stays out when the user puts it back within one
# hand-over, and the buffer (s) for that while: the hand-over after it then
# comes after the change and the drop, so that one folder holds them.
BRIEF = 0.5
STRETCHED_BUFFER = 4
# A stream that never comes back ends the test within its time limit.
BOUND = 60.0

# Prints one line per chunk of each node of every MAT file of the folder
# VQ_FOLDER, in file order: "<node> <dataloss> t:v t:v ...", v 1 for a
# placeholder (a NaN value), 0 for a sample.
OCTAVE_CHUNKS = r"""
files = sort(glob([getenv('VQ_FOLDER') '/*.mat']));
for i = 1:numel(files)
  s = load(files{i});
  nodes = {{'demod', 'demods', 'x'}, {'aux', 'auxins', 'ch0'}};
  for n = 1:numel(nodes)
    name = nodes{n};
    if ~isfield(s.dev0, name{2}); continue; end
    x = s.dev0.(name{2})(1).sample;
    if ~iscell(x); x = {x}; end
    for k = 1:numel(x)
      c = x{k};
      v = c.(name{3});
      printf('%s %d%s\n', name{1}, c.time.dataloss, sprintf(' %d:%d', [double(c.timestamp); isnan(v)]));
    end
  end
end
"""


class Chunk:
    """One chunk of one node as a reader found it: its time stamps, which of
    them are placeholders, and the loss it tells (a flag or a count)."""

    def __init__(self, stamps, holes, told):
        self.stamps, self.holes, self.told = stamps, holes, told


def mat_chunks(octave, folder):
    run = subprocess.run([octave, "--no-gui", "--quiet", "--eval", OCTAVE_CHUNKS], capture_output=True, text=True,
                         timeout=120, env=dict(os.environ, VQ_FOLDER=folder))
    if run.returncode != 0:
        raise AssertionError(run.stderr)
    chunks = {"demod": [], "aux": []}
    for line in run.stdout.splitlines():
        node, told, *pairs = line.split()
        # An empty chunk prints one pair without numbers.
        values = [tuple(int(v) for v in pair.split(":")) for pair in pairs if pair != ":"]
        chunks[node].append(Chunk([t for t, _ in values], [h for _, h in values], int(told)))
    # A node the recording left out while the folder was written.
    return {node: found for node, found in chunks.items() if found}


def csv_chunks(folder):
    """Python's csv reading of the closed CSV recording `folder`, through
    the structure.xml beside it; None while it does not describe the
    folder."""
    entries = described_nodes(folder)
    if entries is None:
        return None
    chunks = {}
    for name, key in (("demod", DEMOD), ("aux", AUX)):
        # A node the recording left out while this folder was written.
        [entry] = [node for node in entries if node.get("key") == key] or [None]
        if entry is None:
            continue
        # A folder without the counts tells no loss.
        told = [int(v) for v in (entry.findtext("dataloss") or "").split()]
        rows = []
        for file_name in entry.findtext("files").split():
            with open(os.path.join(folder, file_name), newline="") as f:
                rows.extend(list(csv.reader(f, delimiter=";"))[1:])
        by_chunk = {}
        for row in rows:
            by_chunk.setdefault(int(row[0]), []).append(row)
        sizes = [int(v) for v in entry.findtext("chunk_size").split()]
        if not told:
            told = [0] * len(sizes)
        if len(told) != len(sizes):
            raise AssertionError("%s: %d loss counts for %d chunks" % (key, len(told), len(sizes)))
        chunks[name] = [Chunk([int(r[1]) for r in by_chunk.get(i, [])],
                              [int(r[2].strip().lower() == "nan") for r in by_chunk.get(i, [])], told[i])
                        for i in range(len(sizes))]
    return chunks


def lost_from_stamps(chunks):
    """The samples the real samples' time stamps show missing, on the grid
    of the smallest step, and that step."""
    real = [t for c in chunks for t, hole in zip(c.stamps, c.holes) if not hole]
    steps = [b - a for a, b in zip(real, real[1:])]
    period = min(steps)
    return sum(s // period - 1 for s in steps if s > period), period


def lost_between_switches(chunks, periods, pause):
    """The samples the real samples' time stamps show missing in a stream
    whose period is one of `periods` (ticks) at a time, and the steps no
    period explains: where the period changed, and the one pause of at least
    `pause` ticks a switch off and on left."""
    real = [t for c in chunks for t, hole in zip(c.stamps, c.holes) if not hole]
    lost, unexplained, period = 0, [], None
    for step in (b - a for a, b in zip(real, real[1:])):
        if step in periods:
            period = step
        elif period and step % period == 0 and step < pause:
            lost += step // period - 1
        else:
            unexplained.append(step)
    return lost, unexplained


class RecordingLoss(LivePage, LiveStackTestCase):

    @classmethod
    def start(cls, stack, folder):
        sim = vqsimdevice.binary()
        resources = os.environ.get("VQ_HTTP_RESOURCES")
        cls.octave = shutil.which("octave")
        if not sim or not resources:
            raise unittest.SkipTest("VQ_SIMDEVICE and VQ_HTTP_RESOURCES are needed")
        if not cls.octave:
            raise unittest.SkipTest("GNU Octave reads the MAT recordings back (tools/deps.sh installs it)")
        cls.home, html, env = resource_folder(stack, resources, "vqweb-recloss-")
        cls.device = stack.enter_context(vqsimdevice.SimDevice(
            sim, ["--demod-rate", str(int(RATE)), "--gate-demods", "1"], enable=1, aux0="sine:1:5"))
        # A session of the shipped page with the device: after a data
        # server's restart it connects the device again and subscribes.
        cls.servers, cls.data, cls.web, cls.interface = start_returning(stack, cls.data_server, cls.device, env,
                                                                        html)

    def folders(self):
        return sorted(glob.glob(os.path.join(self.home, "**", "session_*", "stream_[0-9][0-9][0-9]"),
                                recursive=True))

    def keep_polling_until(self, token, reached, what):
        end = time.monotonic() + BOUND
        while not reached():
            if time.monotonic() > end:
                self.fail("%s did not come within %.0f s\nweb server:\n%s\ndata server:\n%s" % (
                    what, BOUND, self.web.log_text()[-4000:], self.servers.logs()[-3000:]))
            self.keep_polling(token, 0.5)

    def files_written(self, number):
        folders = self.folders()
        return len(folders) > number and any(os.path.getsize(name) > 0 for name in glob.glob(
            os.path.join(folders[number], "*")))

    def restart_data_server(self, token):
        port = self.data.port
        self.data.proc.kill()
        self.data.proc.wait(timeout=30)
        self.keep_polling(token, AWAY)
        self.data = self.servers.start(port)
        answered = self.web.log_text().count("answers again")
        self.keep_polling_until(token, lambda: self.web.log_text().count("answers again") > answered,
                                "the session's return to the data server")

    def stall_data_server(self, token):
        # Through Popen, which signals no process once it has reaped this
        # one: its number may be another's by then.
        self.data.proc.send_signal(signal.SIGSTOP)
        try:
            self.keep_polling(token, STALL)
        finally:
            self.data.proc.send_signal(signal.SIGCONT)
        self.assertTrue(self.data.alive(), "the stalled data server is gone: %s\nits log:\n%s" % (
            self.data.state(), self.servers.logs()[-3000:]))

    def another_client(self, path, value, back):
        """Another client of the data server sets `path` to `value` and,
        SWITCHED seconds later, to `back`, while the page polls on."""
        with self.data.session() as other:
            set_value = other.set_double if isinstance(value, float) else other.set_int
            set_value(path, value, sync=True)
            self.keep_polling(self.token, SWITCHED)
            set_value(path, back, sync=True)

    def switch_off_and_on_and_change_rate(self, token):
        self.another_client("/dev0/demods/0/enable", 0, 1)
        self.keep_polling(token, SWITCHED)
        self.another_client("/dev0/demods/0/rate", OTHER_RATE, RATE)

    def let_go_and_take_again(self, token):
        """The page's user takes the aux input out of the recorded nodes and,
        LET_GO seconds later, puts it back, the recording running on: the
        session lets the data server stop sending it and subscribes it
        again. DROPPED records of the device are lost soon after."""
        self.poll(token, set_command("/local/streamingnodes", DEMOD))
        self.keep_polling(token, LET_GO)
        self.poll(token, set_command("/local/streamingnodes", DEMOD + "," + AUX))
        self.keep_polling(token, SOON_AFTER)
        self.assertEqual(self.device.command("drop %d" % DROPPED), "OK")

    def let_go_briefly_and_take_again(self, token):
        """As `let_go_and_take_again`, the node back BRIEF seconds later,
        within one hand-over: one folder holds the pause and the drop."""
        self.poll(token, set_command("/local/buffersize", STRETCHED_BUFFER, "int"))
        self.poll(token, set_command("/local/streamingnodes", DEMOD))
        self.keep_polling(token, BRIEF)
        self.poll(token, set_command("/local/streamingnodes", DEMOD + "," + AUX))
        self.keep_polling(token, SOON_AFTER)
        self.assertEqual(self.device.command("drop %d" % DROPPED), "OK")
        self.poll(token, set_command("/local/buffersize", 1, "int"))

    def take_aux_out_and_back(self, token):
        """The aux input out of the recording and back, after a hand-over and
        then within one, a drop soon after each: three folders, the last
        holding the user's pause and both drops."""
        self.let_go_and_take_again(token)
        self.keep_polling(token, 1)
        self.let_go_briefly_and_take_again(token)

    def record(self, token, fmt, fault, folders):
        """Records both nodes in format `fmt` for a few seconds with `fault`
        (None or a function of the token) in the middle, which makes
        `folders` folders of the recording; the chunks the readers find in
        each of them, in order."""
        number = len(self.folders())
        self.poll(token, set_command("/local/fileformat", fmt, "int"))
        self.poll(token, set_command("/local/streaming", 1, "bool"))
        self.keep_polling_until(token, lambda: self.files_written(number), "the recording's first file")
        self.keep_polling(token, 1.5)
        if fault:
            fault(token)
            # Two hand-overs of the stream since it came back.
            self.keep_polling(token, 2.5)
        self.poll(token, set_command("/local/streaming", 0, "bool"))
        end = time.monotonic() + BOUND
        while len(self.folders()) < number + folders and time.monotonic() < end:
            self.keep_polling(token, 0.5)
        made = self.folders()[number:]
        self.assertEqual(len(made), folders, "the recording's folders and their files: %s" % [
            (os.path.basename(f), sorted(os.listdir(f))) for f in made])
        if fmt == 1:
            # The description of the last folder comes with the stop; each
            # folder before it was described when the recording left it.
            self.keep_polling_until(token, lambda: csv_chunks(made[-1]) is not None, "the recording's structure.xml")
            found = [csv_chunks(folder) for folder in made]
            self.assertEqual([os.path.basename(f) for f, chunks in zip(made, found) if chunks is None], [],
                             "folders of the recording structure.xml does not describe")
            return found
        self.keep_polling(token, 1)
        return [mat_chunks(self.octave, folder) for folder in made]

    def test_each_lost_sample_is_marked_where_it_was_lost_and_nothing_else(self):
        token = self.token = token_of(self.web.get("/").body.decode())
        self.poll(token)
        self.poll(token, SESSION_START % self.interface)
        self.keep_polling(token, 2)
        self.poll(token, ";".join([set_command("/local/buffersize", 1, "int"), set_command("/local/csvdelimiter", ";"),
                                   set_command("/local/streamingnodes", DEMOD + "," + AUX)]))
        # A stall delays the stream and loses nothing; a kill loses what the
        # device sent while no data server took it.
        # Another client's switch off and on, or change of rate, loses
        # nothing either. A node the user takes out of the recording and
        # puts back is a folder without it and one with it again, or, put
        # back within one hand-over, a pause in the folder, no loss; the
        # records the device drops soon after are.
        cases = [("no fault", None, 1), ("data server stalled", self.stall_data_server, 1),
                 ("data server killed and started again", self.restart_data_server, 1),
                 ("demodulator 0 switched off and on, its rate changed and set back, by another client",
                  self.switch_off_and_on_and_change_rate, 1),
                 ("aux input taken out of the recording and put back, after a hand-over and within one, records "
                  "dropped soon after each", self.take_aux_out_and_back, 3)]
        for event, fault, folders in cases:
            for fmt, name in ((1, "CSV"), (0, "MAT")):
                with self.subTest(event=event, format=name):
                    for index, chunks in enumerate(self.record(token, fmt, fault, folders)):
                        self.check_folder(event, name, fault, chunks, index == folders - 1)

    def check_folder(self, event, name, fault, chunks, last):
        """The loss the chunks of one folder tell, against their stamps;
        `last` for the last folder of the recording."""
        fmt = 1 if name == "CSV" else 0
        for node, found in sorted(chunks.items()):
            lost, period = lost_from_stamps(found)
            switched = fault == self.switch_off_and_on_and_change_rate
            if switched:
                # The stream's period most of the time, and the other rate's.
                steps = [b - a for c in found for a, b in zip(c.stamps, c.stamps[1:])]
                period = max(set(steps), key=steps.count)
                periods = {period, int(round(period * RATE / OTHER_RATE))}
                lost, unexplained = lost_between_switches(found, periods, SWITCHED / 2 * RATE * period)
                # The pause (demodulator off and on) and the two
                # changes of the period, and nothing else.
                self.assertLessEqual(len(unexplained), 3, "%s: %d steps, the first %s" % (
                    node, len(unexplained), unexplained[:5]))
            # The user's pause of the aux input, where a folder holds it, is
            # no loss.
            let_go = fault == self.take_aux_out_and_back
            paused = let_go and last and node == "aux"
            if let_go:
                lost, unexplained = lost_between_switches(found, {period}, BRIEF / 2 * RATE * period)
            holes = sum(sum(c.holes) for c in found)
            told = [(i, c.told, sum(c.holes)) for i, c in enumerate(found) if c.told or any(c.holes)]
            stamps = [t for c in found for t in c.stamps]
            off_grid = [(i, b - a) for i, (a, b) in enumerate(zip(stamps, stamps[1:])) if b - a != period]
            print("%s, %s, %s%s: %d samples, %d lost by the stamps, %d placeholders, chunks telling loss "
                  "(index, told, placeholders) %s%s" % (
                      event, name, node, "" if last else " (a folder before the last)", len(stamps), lost, holes, told,
                      ", pauses %s s" % [round(u / period / RATE, 3) for u in unexplained] if let_go else ""),
                  file=sys.stderr)
            if fault == self.restart_data_server:
                self.assertGreater(lost, 0, "%s: the kill lost no sample?" % node)
            if let_go:
                self.assertEqual(len(unexplained), int(paused), "%s: pauses %s" % (node, unexplained))
                # The stretches the device dropped and nothing else, in the
                # folder the node came back in.
                self.assertEqual(lost, 2 * DROPPED if last else 0, "%s: samples lost by the stamps" % node)
            self.assertEqual(holes, lost, "%s: placeholders for the samples lost" % node)
            if not switched:
                self.assertEqual(len(off_grid), int(paused), "%s: steps of the rows that are not one period: %s" % (
                    node, off_grid[:5]))
            # A chunk tells its loss exactly when it holds one:
            # MAT by its flag, CSV by the count of its samples lost.
            wrong = [(i, c.told, sum(c.holes)) for i, c in enumerate(found)
                     if c.told != (sum(c.holes) if fmt == 1 else int(any(c.holes)))]
            self.assertEqual(wrong, [], "%s: chunks whose loss told (index, told, placeholders) "
                                        "is not what they hold" % node)


if __name__ == "__main__":
    main()
