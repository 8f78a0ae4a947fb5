"""A page with a plotter, a running scope, a continuous sweep and a CSV
recording of demodulator 0, whose simulated device is killed and started
again on its address after a while (the drops of the table below): the
session lives through it. The page never shows the session ended, the
message area never shows the client core's raw text, the header never says
"Connection lost" (it says that the device sends nothing while it is away,
and "Connected" once it is back), the sweep goes on by itself, every view
draws again within moments of the device's return without a reload, the
scope too, although the device had run far longer before the kill than the
bound (the returned device's clock counts from its start again, far behind
the old one), and the recording goes on in the same session's folder.
Beside the page a second session of the web server, polled as a page polls,
records the same node in MAT through the same event; GNU Octave reads it
back.
The table's last rows stall the data server instead (SIGSTOP, then SIGCONT):
the same holds once it answers again. In every row each recording marks each
sample its time stamps show missing (CSV: a NaN line at its place, counted in
the folder's structure.xml; MAT: a NaN row, its chunk's dataloss set) and
nothing else. A stall loses only what the kernel dropped at the data
server's device socket while the server stood stopped (its receive buffer
full: the socket's drop count says so), so an independent client of the data
server lacks exactly the samples the recordings lack. Prints one row per
event: whether the session lived, how long after the device was listed again
(or the data server continued) each view drew, and what each recording lost
and marked."""

import contextlib
import csv
import glob
import os
import shutil
import signal
import threading
import time
import unittest

from browser_common import SESSION_START, IndependentClient, LineDriver, live_requirements, recorded_stamps, \
    resource_folder, returning_device, save_layout, start_returning, token_of
from test_live_recording_loss import mat_chunks
from web_common import described_nodes, main, set_command, wait_until

import vqsimdevice  # noqa: E402


DEMOD = "/dev0/demods/0/sample"
DEMOD_RATE = 200.0
LAYOUT = ('<settings format="4"><uiSettings><columns><column><rows>'
          '<row><row_height>400</row_height><tabs><tab html-name="plotter.html"><pages><page/></pages></tab></tabs>'
          '</row><row><row_height>400</row_height><tabs><tab html-name="scope.html"><pages><page/></pages></tab>'
          '</tabs></row><row><row_height>500</row_height><tabs><tab html-name="sweep.html"><pages><page/></pages>'
          '</tab></tabs></row></rows></column></columns></uiSettings></settings>')
VIEWS = ("plotter", "scope", "sweep")
# The views draw again within this of the device being listed again; the
# goal is a few seconds, the bound leaves room for a loaded machine.
RETURN_BOUND = 20.0
# How long the device runs before it is killed: longer than the bound, so
# that a view that waits for the new clock to pass where the old one stopped
# does not draw again within it.
RUN_BEFORE = RETURN_BOUND + 15
# The events: a drop of the device, how long it is away and who connects it
# again once it is back (the data server by itself, started with the
# device's serial, or the session, which asks the data server for it); a
# stall of the data server and how long it stands stopped. A minute's drop
# costs CI more than its time: it runs with VQ_LONG_DROPS=1.
EVENTS = [
    ("drop", 5.0, "data server"),
    ("drop", 5.0, "session"),
    ("drop", 30.0, "session"),
    ("stall", 20.0, None),
]
LONG_EVENTS = [("drop", 60.0, "session")]


def event_name(kind, seconds, connects):
    """A row's name, as VQ_DROP_ROWS gives it: "drop 5 s data server",
    "stall 20 s"."""
    return " ".join(["%s %.0f s" % (kind, seconds)] + ([connects] if connects else []))


# VQ_DROP_ROWS="drop 5 s data server;stall 20 s" runs those rows alone (the
# long ones too), to run one many times.
if os.environ.get("VQ_DROP_ROWS"):
    EVENTS = [event for event in EVENTS + LONG_EVENTS
              if event_name(*event) in os.environ["VQ_DROP_ROWS"].split(";")]
    assert EVENTS, "VQ_DROP_ROWS names no row"
elif os.environ.get("VQ_LONG_DROPS") == "1":
    EVENTS += LONG_EVENTS
# What the page must never show: the client core's text of a refusal.
RAW = ("VQAPIException", "status code", "Error (general)")


def recorded_rows(home):
    """Python's csv reading of the closed CSV recording of DEMOD under
    `home`: per row its time stamp and whether it is a placeholder (NaN
    values), and the losses structure.xml counts; None while structure.xml
    does not describe the folder."""
    [folder] = set(os.path.dirname(path) for path in glob.glob(
        os.path.join(home, "**", "stream_[0-9][0-9][0-9]", "*.csv"), recursive=True))
    entries = described_nodes(folder)
    if entries is None:
        return None
    [entry] = [node for node in entries if node.get("key") == DEMOD]
    told = sum(int(v) for v in (entry.findtext("dataloss") or "").split())
    rows = []
    for name in entry.findtext("files").split():
        with open(os.path.join(folder, name), newline="") as f:
            rows.extend((int(row[1]), row[2].strip().lower() == "nan") for row in list(csv.reader(f, delimiter=";"))[1:]
                        if row)
    return rows, told


def losses(rows, period):
    """The samples the real samples' stamps show missing against the
    stream's `period` (clock ticks), each run of the device on its own (a
    device started anew counts from its start again), and the placeholders:
    how many, and how many outside a gap."""
    runs, run = [], []
    for stamp, hole in rows:
        if run and stamp < run[-1][0]:
            runs.append(run)
            run = []
        run.append((stamp, hole))
    runs.append(run)
    lost = marked = astray = 0
    for run in runs:
        real = [stamp for stamp, hole in run if not hole]
        steps = [b - a for a, b in zip(real, real[1:])]
        if not steps:
            continue
        lost += sum(round(step / period) - 1 for step in steps)
        gaps = [(a, b) for a, b in zip(real, real[1:]) if b - a > period * 1.5]
        for stamp, hole in run:
            if hole:
                marked += 1
                astray += not any(a < stamp < b for a, b in gaps)
    return lost, marked, astray


def socket_drops(pid):
    """The datagrams the kernel dropped at the UDP sockets process `pid`
    holds (a full receive buffer), from its network namespace's table."""
    inodes = set()
    for fd in glob.glob("/proc/%d/fd/*" % pid):
        with contextlib.suppress(OSError):
            target = os.readlink(fd)
            if target.startswith("socket:["):
                inodes.add(target[len("socket:["):-1])
    drops = 0
    for table in ("udp", "udp6"):
        with contextlib.suppress(OSError), open("/proc/%d/net/%s" % (pid, table)) as f:
            drops += sum(int(fields[12]) for fields in (line.split() for line in f.readlines()[1:])
                         if fields[9] in inodes)
    return drops


class MatRecording(threading.Thread):
    """A second session of `web` on the device's `interface`, polled as a
    page polls (every 0.1 s, on a thread of its own, until `close`), that
    records DEMOD in MAT from its start; `chunks` switches it off and gives
    what Octave reads back."""

    def __init__(self, test, web, home, interface):
        super().__init__(daemon=True)
        self.web, self.home = web, home
        self.token = token_of(web.get("/").body.decode())
        self.failures = []
        self.done = threading.Event()
        self.turn = threading.Lock()
        self.poll()
        self.poll(SESSION_START % interface)
        # Asked again until its first file is there: the settings are the
        # session's once its page is built.
        record = ";".join([set_command("/local/fileformat", 0, "int"), set_command("/local/buffersize", 1, "int"),
                           set_command("/local/streamingnodes", DEMOD), set_command("/local/streaming", 1, "bool")])
        test.assertTrue(any(self.poll(record) and wait_until(self.folder, timeout=5, interval=0.3)
                            for _ in range(12)), web.log_text()[-3000:])
        self.start()

    def poll(self, commands=""):
        with self.turn:
            reply = self.web.request("POST", "/pollAJAX", headers=[("vqSessionId", self.token)],
                                     body=commands.encode(), timeout=30)
        if reply.status != 200:
            self.failures.append((reply.status, reply.body[:300]))
        return reply.body.decode(errors="replace")

    def run(self):
        while not self.done.wait(0.1):
            self.poll()

    def folder(self):
        folders = set(os.path.dirname(path) for path in glob.glob(
            os.path.join(self.home, "**", "stream_[0-9][0-9][0-9]", "*.mat"), recursive=True))
        # The newest, should a repeated start have begun a second one.
        return max(folders, default=None)

    def chunks(self, octave):
        """Ends the recording; once its files stand still (the engine wrote
        its last one), its chunks as Octave reads them (`mat_chunks`), or
        None if it wrote nothing."""
        self.poll(set_command("/local/streaming", 0, "bool"))
        sizes = []

        def still():
            folder = self.folder()
            sizes.append(folder and sorted((name, os.path.getsize(name)) for name in glob.glob(folder + "/*")))
            return len(sizes) > 2 and sizes[-1] and sizes[-1] == sizes[-2] == sizes[-3]
        return mat_chunks(octave, self.folder())["demod"] if wait_until(still, timeout=30, interval=0.5) else None

    def close(self):
        self.done.set()
        self.join(timeout=30)


class RunningPage:
    """The page of the table on the returning device and its data server
    (with `server_args`), all closed with `stack`: the scope and the sweep
    running, a CSV recording of DEMOD, once every view drew and the
    recording wrote its first file; its looks through check_return.js."""

    def __init__(self, test, stack, server_args):
        node_modules, resources, sim, data_server = live_requirements()
        evidence = os.environ.get("VQ_BROWSER_EVIDENCE", "/tmp")
        self.home, html, env = resource_folder(stack, resources, "vqweb-drop-")
        self.device = returning_device(stack, sim, DEMOD_RATE)
        self.servers, self.server, self.web, self.interface = start_returning(stack, data_server, self.device, env,
                                                                              html, server_args=server_args)
        save_layout(test, self.web, self.home, self.interface, LAYOUT, "droplayout")
        self.driver = LineDriver(env, node_modules, "check_return.js",
                                 ["http://127.0.0.1:%d" % self.web.port, evidence, "droplayout", self.interface])
        stack.callback(self.driver.close)
        self.looks = []
        self.driver.ask("set scope,run,bool,1")
        self.driver.ask("set sweep,run,bool,1")
        for command in ("/local/fileformat,int,1", "/local/csvdelimiter,string,;", "/local/buffersize,int,1",
                        "/local/streamingnodes,string," + DEMOD, "/local/streaming,bool,1"):
            self.driver.ask("local " + command)
        started = time.time()
        test.assertTrue(wait_until(lambda: self.every_view_drew(started), timeout=90, interval=0.3),
                        (self.drawn_after(started), self.logs()))
        test.assertTrue(wait_until(lambda: recorded_stamps(self.home), timeout=60, interval=0.5),
                        (self.looks[-1]["recording"], self.logs()))

    def logs(self):
        return "web server:\n%s\ndata server:\n%s" % (self.web.log_text()[-5000:], self.servers.logs()[-2000:])

    def look(self):
        self.looks.append(self.driver.ask("changes"))
        return self.looks[-1]

    def drawn_after(self, moment, views=VIEWS):
        """Per view of `views`, how long after `moment` the page first drew
        it, of the views that drew twice since."""
        seen = self.looks[-1]["seen"]
        after = {view: [t / 1000.0 - moment for t in times if t / 1000.0 > moment]
                 for view, times in seen.items() if view in views}
        return {view: times[0] for view, times in after.items() if len(times) >= 2}

    def every_view_drew(self, moment, views=VIEWS):
        self.look()
        return len(self.drawn_after(moment, views)) == len(views)


class DeviceDropWithAModuleRunning(unittest.TestCase):

    def test_the_session_its_views_sweep_and_recording_live_through_a_device_drop_or_stall(self):
        rows = []
        try:
            for kind, seconds, connects in EVENTS:
                with self.subTest(kind=kind, seconds=seconds, connects=connects):
                    self.run_event(kind, seconds, connects, rows)
        finally:
            for row in rows:
                print(row)

    def test_a_sweep_that_cannot_go_on_stops_alone_and_runs_again(self):
        """The sweep's swept node is one the device lacks (as a settings file
        made on a device with more oscillators gives it): the data server
        refuses its set while the device answers. The sweeper stops with its
        sentence in its own status, Run off; the session, the plotter, the
        scope and the recording go on; with a node the device has, Run
        sweeps again."""
        with contextlib.ExitStack() as stack:
            page = RunningPage(self, stack, [])
            before = page.look()
            page.driver.ask("set sweep,treegridnode,string,/dev0/oscs/9/freq")
            self.assertTrue(wait_until(lambda: "refused" in page.look()["sweep"]["status"] or page.looks[-1]["lost"],
                                       timeout=60, interval=0.3), (page.looks[-1], page.logs()))
            stopped = time.time()
            stop = page.looks[-1]
            self.assertEqual(stop["lost"], "", page.logs())
            self.assertRegex(stop["sweep"]["status"],
                             r"^The sweeper stopped: the data server refused its request of /dev0/oscs/9/freq "
                             r"\([^()]+\)\.$")
            self.assertFalse([word for word in RAW if word in stop["sweep"]["status"] + (stop["message"] or "")],
                             stop)
            self.assertTrue(wait_until(lambda: not page.look()["sweep"]["run"], timeout=30, interval=0.3),
                            page.looks[-1])
            # The other views and the recording go on.
            self.assertTrue(wait_until(lambda: page.every_view_drew(stopped, ("plotter", "scope")), timeout=30,
                                       interval=0.3), (page.drawn_after(stopped), page.logs()))
            stamps = len(recorded_stamps(page.home))
            self.assertTrue(wait_until(lambda: len(recorded_stamps(page.home)) > stamps + DEMOD_RATE, timeout=30,
                                       interval=0.5), page.logs())
            self.assertTrue(page.look()["recording"]["ticked"], page.looks[-1])

            # Another node than before the fault: the node list's own choice
            # stood there meanwhile.
            page.driver.ask("set sweep,treegridnode,string,/dev0/oscs/1/freq")
            page.driver.ask("set sweep,run,bool,1")
            again = time.time()
            self.assertTrue(wait_until(lambda: page.every_view_drew(again), timeout=60, interval=0.3),
                            (page.drawn_after(again), page.logs()))
            after = page.look()
            self.assertTrue(after["sweep"]["run"], after)
            self.assertEqual(after["sweep"]["status"], "", after)
            self.assertEqual(after["token"], before["token"], "the page was reloaded")
            self.assertTrue(all(entry["lost"] == "" for entry in page.looks), page.logs())
            self.assertEqual([entry["sweep"]["status"] for entry in page.looks
                              if any(word in (entry["sweep"]["status"] or "") for word in RAW)], [])

    def run_event(self, kind, absence, connects, rows):
        octave = shutil.which("octave")
        if not octave:
            self.skipTest("GNU Octave reads the MAT recording back (tools/deps.sh installs it)")
        with contextlib.ExitStack() as stack:
            first_start = time.time()
            page = RunningPage(self, stack, ["--device-serial", "dev0"] if connects == "data server" else [])
            home, device, servers, server, web = page.home, page.device, page.servers, page.server, page.web
            looks, look, drawn_after, every_view_drew, logs = (page.looks, page.look, page.drawn_after,
                                                               page.every_view_drew, page.logs)
            # Losses count against the rate: the device's clock ticks a period.
            with server.session() as s:
                period = round(s.get("/dev0/clockbase").records[-1][1] / DEMOD_RATE)
            mat = MatRecording(self, web, home, page.interface)
            stack.callback(mat.close)
            # What the data server sent another client of its own: a stall
            # loses only what its socket dropped, for every client alike.
            other = IndependentClient(server, DEMOD) if kind == "stall" else None
            if other:
                other.start()
                stack.callback(other.stop)
            # A stall needs no long run before it: nothing counts from the
            # device's start again.
            while kind == "drop" and time.time() < first_start + RUN_BEFORE:
                look()
                time.sleep(0.5)
            before = look()
            before_stamps = recorded_stamps(home)

            faulted = time.time()
            if kind == "drop":
                device.proc.kill()
                device.proc.wait(timeout=30)
                self.assertTrue(wait_until(lambda: look()["badge"] != "Connected", timeout=30, interval=0.2), logs())
            else:
                os.kill(server.proc.pid, signal.SIGSTOP)
                stack.callback(os.kill, server.proc.pid, signal.SIGCONT)
            while time.time() < faulted + absence:
                look()
                time.sleep(0.3)
            absent = looks[-1]
            restarted = time.time()
            if kind == "drop":
                stack.enter_context(vqsimdevice.SimDevice(device.binary, device.args, address=device.address,
                                                          tcp_port=device.tcp_port))
                with server.session() as s:
                    self.assertTrue(wait_until(lambda: "DEV0" in s.get("/vq/devices/connected").records[-1][1]
                                               .decode().upper().split(","), timeout=60, interval=0.05), logs())
            else:
                os.kill(server.proc.pid, signal.SIGCONT)
            listed = time.time()
            # Until every view drew again, or the session ended.
            wait_until(lambda: every_view_drew(listed) or looks[-1]["lost"] != "", timeout=RETURN_BOUND + 10,
                       interval=0.3)
            delays = drawn_after(listed)
            # A few seconds more of the returned device in the recording,
            # then it is switched off: its last file is written and closed.
            end = time.time() + 4
            while time.time() < end:
                look()
                time.sleep(0.3)
            after = looks[-1]
            recording = None
            if after["lost"] == "":
                page.driver.ask("local /local/streaming,bool,0")
                found = []
                wait_until(lambda: found.append(recorded_rows(home)) or found[-1] is not None, timeout=30,
                           interval=0.5)
                recording = found[-1]
            mat_chunks_found = mat.chunks(octave)
            mat.close()
            mat_rows = [row for chunk in mat_chunks_found or [] for row in zip(chunk.stamps, chunk.holes)]
            if other:
                other.stop()
            # What the device sent since the data server continued: past the
            # newest stamp before the stall by as many periods.
            resumed = before_stamps[-1] + period * DEMOD_RATE * (listed - faulted)

            def returned(stamps):
                """The samples of `stamps` the device sent after its return
                (its clock counts from its start again) or after SIGCONT."""
                if kind == "drop":
                    drop = next((i for i in range(1, len(stamps)) if stamps[i] < stamps[i - 1]), len(stamps))
                else:
                    drop = next((i for i, stamp in enumerate(stamps) if stamp > resumed), len(stamps))
                return stamps[drop:]
            new = returned(recorded_stamps(home))
            new_mat = returned([stamp for stamp, hole in mat_rows if not hole])
            lost, marked, astray = losses(recording[0], period) if recording else (0, 0, 0)
            mat_lost, mat_marked, mat_astray = losses(mat_rows, period) if mat_rows else (0, 0, 0)
            # A chunk says it lost samples exactly when it holds a NaN row.
            mat_wrong = [(i, chunk.told, sum(chunk.holes)) for i, chunk in enumerate(mat_chunks_found or [])
                         if chunk.told != int(any(chunk.holes))]
            drops = socket_drops(server.proc.pid) if kind == "stall" else None
            # Where both the other client and a recording ran, the samples
            # one has that the other lacks.
            apart = {}
            for form, real in (("CSV", [stamp for stamp, hole in recording[0] if not hole] if recording else []),
                               ("MAT", [stamp for stamp, hole in mat_rows if not hole])):
                if other and real and other.stamps:
                    low, high = max(real[0], other.stamps[0]), min(real[-1], other.stamps[-1])
                    apart[form] = sorted(set(t for t in real if low <= t <= high) ^
                                         set(t for t in other.stamps if low <= t <= high))

            alive = all(entry["lost"] == "" for entry in looks)
            raw = sorted(set(entry["message"] for entry in looks if any(word in (entry["message"] or "")
                                                                         for word in RAW)))
            badges = [entry["badge"] for entry in looks[looks.index(before):]]
            event = ("device away %.0f s, connected again by the %s" % (absence, connects) if kind == "drop"
                     else "data server stalled %.0f s" % absence)
            rows.append("%s: session %s, drawn again %s after the %s (%.1f s after the %s), %d / %d samples "
                        "recorded after the return (CSV / MAT); CSV recording: %s; MAT recording: %s%s"
                        % (event, "alive" if alive else "ended (%s)" % after["lost"],
                           ", ".join("%s %.2f s" % (view, delays[view]) if view in delays else view + " never"
                                     for view in VIEWS),
                           "listing" if kind == "drop" else "SIGCONT", listed - restarted,
                           "start" if kind == "drop" else "SIGCONT", len(new), len(new_mat),
                           "%d lines, %d lost by the stamps, %d NaN lines (%d outside a gap), %d counted in "
                           "structure.xml" % (len(recording[0]), lost, marked, astray, recording[1])
                           if recording else "not closed",
                           "%d rows, %d lost by the stamps, %d NaN rows (%d outside a gap), %d of %d chunks flagged, "
                           "%d wrongly" % (len(mat_rows), mat_lost, mat_marked, mat_astray,
                                           sum(c.told for c in mat_chunks_found), len(mat_chunks_found),
                                           len(mat_wrong)) if mat_chunks_found else "not closed",
                           "; the data server's socket dropped %d datagrams; samples the other client and the "
                           "recordings do not share: %s" % (drops, {form: len(v) for form, v in apart.items()})
                           if other else ""))

            self.assertTrue(alive, ([entry["lost"] for entry in looks if entry["lost"]][:1], logs()))
            self.assertEqual(raw, [], logs())
            self.assertEqual(after["token"], before["token"], "the page was reloaded")
            if kind == "drop":
                # Meanwhile the header said that the device sent nothing, and
                # it never said the connection was lost.
                self.assertEqual(absent["badge"], "No device data", absent)
                self.assertNotIn("Connection lost", badges, badges)
            self.assertEqual(after["badge"], "Connected", (after, logs()))
            self.assertEqual(sorted(delays), sorted(VIEWS), (delays, logs()))
            for view, delay in delays.items():
                self.assertLess(delay, RETURN_BOUND, (view, delays, logs()))
            # The recording went on with the returned device's samples, in
            # the same session's folder.
            self.assertTrue(after["recording"]["ticked"], after)
            self.assertEqual(after["recording"]["problem"], "", after)
            self.assertGreater(len(new), 2 * DEMOD_RATE, logs())
            folders = set(os.path.dirname(path) for path in glob.glob(os.path.join(home, "**", "stream_*", "**",
                                                                                   "*.csv"), recursive=True))
            self.assertEqual(len(set(path[:path.index(os.sep + "stream_")] for path in folders)), 1, folders)
            # Every sample the stamps show missing is marked where it was
            # lost, and nothing else: a device started anew lost nothing
            # that its stamps could tell.
            self.assertIsNotNone(recording, "the recording's structure.xml never described it")
            self.assertEqual((marked, astray, recording[1]), (lost, 0, lost), rows[-1])
            # The same of the MAT recording beside it, which lived through
            # the event in its own session.
            self.assertEqual(mat.failures, [])
            self.assertIsNotNone(mat_chunks_found, "the MAT recording's files never stood still")
            self.assertGreater(len(new_mat), 2 * DEMOD_RATE, rows[-1])
            self.assertEqual((mat_marked, mat_astray, mat_wrong), (mat_lost, 0, []), rows[-1])
            if other:
                # Nothing was lost past the data server's socket: the other
                # client lacks just what the recordings lack, and a loss is
                # one the socket's drops account for.
                self.assertEqual({form: v[:10] for form, v in apart.items()}, {"CSV": [], "MAT": []},
                                 (rows[-1], logs()))
                self.assertTrue(drops > 0 or lost == mat_lost == 0, (rows[-1], logs()))

if __name__ == "__main__":
    main()
