"""The sweeper and zoom FFT tabs in Chromium against the shipped program: the
real vqWebServer serving the shipped resources, a data server on a loopback
device address and the simulated instrument. The sweeper tab sweeps
oscillator 0 logarithmically across the resonance of the device under test:
the amplitude plot's highest point lies at the resonance within one grid
step and its axis labels span start to stop; in the dual view the phase
crosses 0 at the resonance; progress reaches 100 and run and single clear;
"save" writes the result under the data folder, which Octave loads; a save
folder of /tmp typed into the page is refused. A continuous run repeats
whole sweeps, the oscillator rising through every point of each as the data
server streams it, one history row per sweep, while the page's polls keep
their pace. The zoom FFT tab, with a tone at an offset from the reference,
shows the brightest column of its spectrum image at that offset."""

import contextlib
import glob
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from browser_common import FREQ_PATH, BrowserServers, LineDriver, ajax_only, device_frequency
from web_common import HERE, main, wait_until

import vqsession  # noqa: E402

F0 = 100000.0
START, STOP, POINTS = 10000.0, 1000000.0, 41
TONE = 300.0
LAYOUT = ('<settings format="4"><uiSettings><columns><column><rows><row><row_height>700</row_height>'
          '<tabs><tab html-name="%s"><pages><page/></pages></tab></tabs></row></rows></column>'
          '</columns></uiSettings></settings>')
PREFIXES = {"": 1.0, "m": 1e-3, "k": 1e3, "M": 1e6, "G": 1e9}
NUMBER = re.compile(r"^([\u2212-]?\d+(?:\.\d+)?)\s*([mkMG]?)$")


EXPONENT = re.compile(r'^10<tspan[^>]*explabel[^>]*>([\u2212-]?\d+)</tspan>$')


def number(text, html=""):
    """A tick label's value: a decade of a logarithmic axis (10 with a raised
    exponent) or a number with an SI prefix."""
    decade = EXPONENT.match(html.strip())
    if decade:
        return 10.0 ** int(decade.group(1).replace("\u2212", "-"))
    hit = NUMBER.match(text.replace("\u2009", "").strip())
    if not hit:
        return None
    return float(hit.group(1).replace("\u2212", "-")) * PREFIXES[hit.group(2)]


# How near an end of its axis a label stands inside the frame, off its tick.
END = 16


def axis_labels(shown, horizontal, inner=False):
    """The numeric tick labels of one axis of a plot, (value, screen
    position) ordered by position: below the plot area for the horizontal
    axis, left of it for the vertical one; `inner`: those clear of the axis's
    ends, which sit on their ticks, or where fewer than two are, all with
    those against an end read at that end (the window of a sweep ends on its
    start and stop)."""
    a = shown["area"]
    found = []
    for t in shown["texts"]:
        value = number(t["text"], t.get("html", ""))
        if value is None:
            continue
        if horizontal and t["y"] > a["top"] + a["height"] and t["y"] < a["top"] + a["height"] + 40 and \
                a["left"] - 20 <= t["x"] <= a["left"] + a["width"] + 20:
            found.append((value, t["x"], t.get("w", 0)))
        if not horizontal and t["x"] < a["left"] and t["x"] > a["left"] - 90 and \
                a["top"] - 2 <= t["y"] <= a["top"] + a["height"] + 2:
            found.append((value, t["y"], t.get("h", 0)))
    found.sort(key=lambda label: label[1])
    if not inner:
        return [(v, p) for v, p, _ in found]
    begin, end = (a["left"], a["left"] + a["width"]) if horizontal else (a["top"], a["top"] + a["height"])
    clear = [(v, p) for v, p, size in found if begin + END < p - size / 2 and p + size / 2 < end - END]
    if len(clear) >= 2:
        return clear
    return [(v, begin if p - size / 2 <= begin + END else end if p + size / 2 >= end - END else p)
            for v, p, size in found]


def screen_map(labels, logarithmic):
    """Value at a screen position, fitted through the first and last label."""
    (v1, p1), (v2, p2) = labels[0], labels[-1]
    if logarithmic:
        l1, l2 = math.log10(v1), math.log10(v2)
        return lambda p: 10 ** (l1 + (p - p1) * (l2 - l1) / (p2 - p1))
    return lambda p: v1 + (p - p1) * (v2 - v1) / (p2 - p1)


def saved_sweep(test, path):
    """The grid of the sweep saved as `path` as Octave reads it: the number
    of points, the first, the last and the one of the highest amplitude."""
    test.assertTrue(shutil.which("octave-cli"), "Octave reads the saved file")
    script = ("m = load('%s'); s = m.dev0.demods(1).sample; if iscell(s), s = s{end}; end; "
              "[~, k] = max(s.r); printf('%%d %%.6g %%.6g %%.6g\\n', numel(s.grid), s.grid(1), "
              "s.grid(end), s.grid(k));" % path)
    run = subprocess.run(["octave-cli", "--no-gui", "--quiet", "--eval", script], capture_output=True,
                         text=True, timeout=120)
    test.assertEqual(run.returncode, 0, run.stderr)
    return run.stdout.split()[-4:]


class TabServers:
    """The servers of one tab check: the layout with `page` in the setting
    folder (and `preferences` as the saved preferences, when given), the data
    folder of the web server, AJAX polls (images travel as PNG) and the
    driver of the page."""

    def __init__(self, test, page, device, preferences=None):
        self.test = test
        self.page = page
        self.preferences = preferences
        self.kit = BrowserServers([], fixtures=False, device=device, start_web=False)

    def __enter__(self):
        self.stack = contextlib.ExitStack()
        kit = self.stack.enter_context(self.kit)
        # The web server's setting folder lies in its html folder, which is
        # also its data folder.
        self.settings = os.path.join(kit.html, "setting")
        self.data = kit.html
        os.makedirs(self.settings, exist_ok=True)
        with open(os.path.join(self.settings, "tablayout.xml"), "w") as out:
            out.write(LAYOUT % self.page)
        if self.preferences:
            with open(os.path.join(self.settings, "preferences.xml"), "w") as out:
                out.write(self.preferences)
        ajax_only(kit.html)
        device_frequency(kit.server)
        with kit.server.session() as s:
            interface = s.get("/vq/devices/dev0/interfaces").records[-1][1].decode().split(",")[0]
        kit.start_web()
        self.driver = self.stack.enter_context(LineDriver(kit.env, kit.node_modules, "check_sweep.js", [
            kit.base(), kit.evidence, "tablayout", interface, "vq-" + self.page.split(".")[0]]))
        return self

    def __exit__(self, *exc):
        if exc[0] is not None:
            # Evidence of the failure: the page as it was.
            with contextlib.suppress(Exception):
                self.driver.ask("shot " + self.page.split(".")[0] + "-failed")
        self.stack.close()

    def ask(self, request):
        return self.driver.ask(request)

    def until(self, request, done, timeout=60):
        seen = {}

        def check():
            seen["last"] = self.ask(request)
            return done(seen["last"])
        ok = wait_until(check, timeout=timeout, interval=0.5)
        self.test.assertTrue(ok, "%s: %r\nweb server log:\n%s" % (request, seen.get("last"),
                                                                   self.kit.web.log_text()[-3000:]))
        return seen["last"]


class SweepInBrowser(unittest.TestCase):

    def test_a_logarithmic_sweep_across_the_resonance(self):
        device = dict(args=["--demod-rate", "2000"], enable=1, resonance=(F0, 10, 0.5), osc_freq=(START,),
                      tc=0.0005)
        with TabServers(self, "sweep.html", device) as tab:
            for field, value in (("start", START), ("stop", STOP), ("samplecount", POINTS), ("averaging", 4),
                                 ("xmapping", 1)):
                tab.ask("set %s %s" % (field, value))
            self.assertTrue(tab.ask("field xmapping")["checked"], "the sweep is logarithmic")
            # A filter order the sweep's own (3) replaces: named with the rest.
            with tab.kit.server.session() as s:
                s.set_int("/dev0/demods/0/order", 5, sync=True)
            tab.ask("set single 1")
            tab.until("field progress", lambda f: f["value"] == "100")
            tab.until("field single", lambda f: not f["checked"], timeout=10)
            self.assertFalse(tab.ask("field run")["checked"])
            # The sweep says what it left changed, as the device has it: the
            # oscillator at its last point, from where it stood before.
            said = tab.until("field status", lambda f: "left these settings changed" in f["text"], timeout=20)
            with tab.kit.server.session() as s:
                left = s.get("/dev0/oscs/0/freq").records[-1][1]
            self.assertAlmostEqual(left, STOP, delta=STOP * 1e-6)
            self.assertIn("oscillator 1 frequency is 1 MHz (was 10 kHz)", said["text"])
            # Every device setting the sweep changed is named, as the device
            # holds it.
            with tab.kit.server.session() as s:
                order = s.get("/dev0/demods/0/order").records[-1][1]
            self.assertNotEqual(order, 5)
            self.assertIn("demodulator 1 filter order is %d (was 5)" % order, said["text"])

            # The single plot: the labels of its frequency axis run from the
            # start to the stop, and its highest point lies at the resonance.
            step = (STOP / START) ** (1.0 / (POINTS - 1))
            shown = tab.until("plot 0", lambda p: p and len(p["points"]) >= POINTS)
            labels = axis_labels(shown, horizontal=True)
            self.assertGreaterEqual(len(labels), 2, shown["texts"])
            self.assertAlmostEqual(labels[0][0], START, delta=START * 1e-9, msg=labels)
            self.assertAlmostEqual(labels[-1][0], STOP, delta=STOP * 1e-9, msg=labels)
            frequency = screen_map(axis_labels(shown, horizontal=True, inner=True), logarithmic=True)
            top = min(shown["points"], key=lambda p: p[1])
            self.assertLessEqual(abs(math.log(frequency(top[0]) / F0)), math.log(step),
                                 "highest point at %r Hz" % frequency(top[0]))

            # The dual view: the phase of the lower plot crosses 0 at the
            # resonance.
            tab.ask("set dualplot 1")
            phase = tab.until("plot 2", lambda p: p and len(p["points"]) >= POINTS and
                              len(axis_labels(p, horizontal=False, inner=True)) >= 2)
            value = screen_map(axis_labels(phase, horizontal=False, inner=True), logarithmic=False)
            frequency = screen_map(axis_labels(phase, horizontal=True, inner=True), logarithmic=True)
            points = sorted((x, value(y)) for x, y in phase["points"])
            crossings = [x1 + (x2 - x1) * v1 / (v1 - v2) for (x1, v1), (x2, v2) in zip(points, points[1:])
                         if v1 != v2 and (v1 <= 0 < v2 or v2 <= 0 < v1)]
            self.assertEqual(len(crossings), 1, points)
            self.assertLessEqual(abs(math.log(frequency(crossings[0]) / F0)), math.log(step),
                                 "phase 0 at %r Hz" % frequency(crossings[0]))

            # Save: the result lands under the data folder; Octave reads it.
            tab.ask("set filename browsersweep")
            tab.ask("set save 1")
            files = []
            self.assertTrue(wait_until(lambda: files.extend(glob.glob(
                os.path.join(tab.data, "**", "browsersweep*.mat"), recursive=True)) or files, timeout=30),
                "nothing saved under %s: %r" % (tab.data, tab.ask("field status")))
            self.assertEqual(tab.ask("field status")["text"].strip(), "")
            count, first, last, peak = saved_sweep(self, files[0])
            self.assertEqual(int(count), POINTS)
            self.assertAlmostEqual(float(first), START, delta=1)
            self.assertAlmostEqual(float(last), STOP, delta=10)
            self.assertLessEqual(abs(math.log(float(peak) / F0)), math.log(step))

            # A save folder outside the data folder, typed into the page, is
            # refused with the tab's status and nothing is written there.
            marker = "refused%d" % os.getpid()
            tab.ask("set savepath /tmp")
            tab.ask("set filename " + marker)
            tab.ask("set save 1")
            status = tab.until("field status", lambda f: "outside the data folder" in f["text"], timeout=20)
            self.assertIn("/tmp", status["text"])
            time.sleep(1)
            self.assertEqual(glob.glob("/tmp/**/%s*" % marker, recursive=True), [])
            self.assertFalse(tab.ask("field save")["checked"], "the tab is ready for the next save")


# A continuous run: a linear sweep short enough to finish many times in the
# run's ten seconds.
RUN_START, RUN_STOP, RUN_POINTS, RUN_SECONDS = 50000.0, 150000.0, 50, 10.0


def sweeps_of(trace, start, stop, points):
    """The oscillator's frequencies streamed during a run, cut into sweeps: a
    sweep starts where the frequency falls back. Each sweep as the list of
    the grid indices it went through."""
    step = (stop - start) / (points - 1)
    sweeps, last = [], None
    for frequency in trace:
        index = (frequency - start) / step
        if abs(index - round(index)) > 1e-3 or not 0 <= round(index) < points:
            continue  # not a grid point: a set before the first point
        index = int(round(index))
        if last is None or index < last:
            sweeps.append([])
        if not sweeps[-1] or sweeps[-1][-1] != index:
            sweeps[-1].append(index)
        last = index
    return sweeps


class ContinuousSweepInBrowser(unittest.TestCase):

    def test_run_repeats_whole_sweeps_while_the_page_keeps_its_pace(self):
        device = dict(args=["--demod-rate", "2000"], enable=1, resonance=(F0, 10, 0.5), osc_freq=(RUN_START,),
                      tc=0.0005)
        with TabServers(self, "sweep.html", device) as tab:
            for field, value in (("xmapping", 0), ("start", RUN_START), ("stop", RUN_STOP),
                                 ("samplecount", RUN_POINTS), ("averaging", 20)):
                tab.ask("set %s %s" % (field, value))
            tab.ask("set run 1")
            # From here on: the start itself (the module's preparation of
            # the sweep, synchronous device reads and writes) is done.
            tab.ask("replies")
            # Every value the oscillator takes, as the data server streams it
            # to a subscriber, and the progress the page shows meanwhile.
            trace, progress = [], []
            with tab.kit.server.session() as s:
                s.subscribe(FREQ_PATH)
                end = next_progress = time.monotonic()
                end += RUN_SECONDS
                while time.monotonic() < end:
                    with contextlib.suppress(vqsession.ReplyTimeout):
                        trace.extend(r[1] for r in s.poll_data(lambda b: b.path.lower() == FREQ_PATH,
                                                               timeout=0.1).records)
                    if time.monotonic() >= next_progress:
                        progress.append(int(tab.ask("field progress")["value"]))
                        next_progress += 0.2
            replies = tab.ask("replies")
            tab.ask("set run 0")
            tab.until("field run", lambda f: not f["checked"], timeout=10)
            rows = tab.until("rows", lambda r: r == tab.ask("rows"), timeout=10)

            # Every sweep but the first and the one cut by the stop runs from
            # its start to its stop, each point once, in order; one that
            # started over on the way would end early.
            sweeps = sweeps_of(trace, RUN_START, RUN_STOP, RUN_POINTS)
            whole = sweeps[1:-1]
            self.assertGreaterEqual(len(whole), 3, sweeps)
            for sweep in whole:
                self.assertEqual(sweep, list(range(RUN_POINTS)), sweeps)
            # Progress rises within a sweep: it falls back only where one starts.
            falls = sum(1 for a, b in zip(progress, progress[1:]) if b < a)
            self.assertLessEqual(falls, len(sweeps), (progress, sweeps))
            self.assertGreaterEqual(max(progress), 50, progress)
            # One history row per sweep: the whole ones, and those begun
            # before the first value read and at the stop.
            self.assertGreaterEqual(len(rows), len(whole), rows)
            self.assertLessEqual(len(rows), len(sweeps) + 2, rows)
            self.assertEqual(len(set(rows)), len(rows), "each row its own name: %r" % rows)
            # Nothing the sweeper does holds the page's polls: a poll that
            # waits for the module's step waits a tenth of a second or more
            # each time, and seconds now and then. The page polls at least
            # every tenth of a second; the longest gap is a figure of the
            # machine's load as much as of the session (0.2 to 0.4 s on a
            # machine shared by eight test runs).
            print("replies during the Run: %r" % (replies,), file=sys.stderr)
            self.assertLess(replies["median"], 150, replies)
            self.assertLess(replies["longest"], 1000, replies)
            self.assertGreater(replies["count"], RUN_SECONDS * 5, replies)


# A linear sweep with the resonance on a grid point, and the preferences of a
# user whose command log is in Python syntax.
LOG_START, LOG_STOP, LOG_POINTS = 80000.0, 120000.0, 9
PYTHON_LOG = ('<preferences><themeindex themename="">0</themeindex><printthemeindex themename="">0</printthemeindex>'
              '<gridstyle>0</gridstyle><dynamictabs>1</dynamictabs><glockinmode>0</glockinmode>'
              '<logformat>2</logformat><csvdelimiter>1</csvdelimiter><showplotshortcuts>0</showplotshortcuts>'
              '<autostart device="" interface="">0</autostart></preferences>')
REPLAY = os.path.join(HERE, "..", "..", "..", "..", "vqInterface", "vqPython", "src", "test", "python", "replay_log.py")
# What the log offers after a module's execute, commented: the loop that
# waits until the module has finished, printing its progress (its
# intermediate read stays a comment).
WAIT_LINES = ("#import time", "#result = 0", "#while not h.finished():", "#time.sleep(1);",
              '#print("Progress %.2f%%\\r" % (h.progress() * 100))')


def python_client():
    """The Python client's package folder, its interpreter and the sanitizer
    runtime the extension needs in it (or None), or a skip."""
    folder, python = os.environ.get("VQ_PYTHON_DIR"), os.environ.get("VQ_PYTHON3")
    if not folder or not python or not glob.glob(os.path.join(folder, "norvex", "_vqPython*")):
        raise unittest.SkipTest("VQ_PYTHON_DIR and VQ_PYTHON3 do not name the built Python client")
    return folder, python, os.environ.get("VQ_PYTHON_PRELOAD") or None


def waiting_for_the_module(log):
    """The log as a user runs it: with the waiting loop it offers taken in."""
    lines, taken = [], set()
    for line in log.splitlines():
        if line.strip() in WAIT_LINES:
            taken.add(line.strip())
            line = line.replace("#", "", 1)
        lines.append(line)
    missing = set(WAIT_LINES) - taken
    if missing:
        raise AssertionError("the log does not offer %s:\n%s" % (sorted(missing), log))
    return "\n".join(lines) + "\n"


def saved_sweeps(*folders):
    return set(path for folder in folders
               for path in glob.glob(os.path.join(folder, "**", "browsersweep*.mat"), recursive=True))


class SweepLogRunInPython(unittest.TestCase):

    def test_the_python_log_of_a_sweep_from_the_browser_sweeps_again(self):
        package, python, preload = python_client()
        device = dict(args=["--demod-rate", "2000"], enable=1, resonance=(F0, 10, 0.5), osc_freq=(LOG_START,),
                      tc=0.0005)
        with TabServers(self, "sweep.html", device, preferences=PYTHON_LOG) as tab:
            for field, value in (("start", LOG_START), ("stop", LOG_STOP), ("samplecount", LOG_POINTS),
                                 ("xmapping", 0)):
                tab.ask("set %s %s" % (field, value))
            tab.ask("set single 1")
            tab.until("field progress", lambda f: f["value"] == "100")
            tab.until("field single", lambda f: not f["checked"], timeout=10)
            tab.ask("set filename browsersweep")
            tab.ask("set save 1")
            self.assertTrue(wait_until(lambda: saved_sweeps(tab.data), timeout=30), tab.ask("field status"))

            logs = [path for path in glob.glob(os.path.join(tab.data, "Log", "APIcommands_log_*.txt"))
                    if "daq.sweep(" in open(path).read()]
            self.assertEqual(len(logs), 1, os.listdir(os.path.join(tab.data, "Log")))
            with open(logs[0]) as f:
                log = f.read()
            self.assertIn("import norvex.vqPython as vq", log)
            for line in ("h.set('sweep/start', %.7f)" % LOG_START, "h.execute()", "h.save('browsersweep')"):
                self.assertIn(line, log)

            # Saved beside a home of its own and run with python3 against the
            # live data server: the script sweeps again and saves anew.
            home = tempfile.mkdtemp(prefix="vqweb-pylog-")
            self.addCleanup(shutil.rmtree, home, True)
            script = os.path.join(home, "sweep_log.py")
            with open(script, "w") as out:
                out.write(waiting_for_the_module(log))
            before = saved_sweeps(tab.data, home)
            env = dict(os.environ, HOME=home, PYTHONPATH=package, PYTHONDONTWRITEBYTECODE="1")
            if preload:
                env.update(LD_PRELOAD=preload, ASAN_OPTIONS="detect_leaks=0")
            run = subprocess.run([python, "-s", REPLAY, script, str(tab.kit.server.port)], cwd=home, env=env,
                                 capture_output=True, text=True, timeout=180)
            self.assertEqual(run.returncode, 0, run.stdout + run.stderr + "\nthe log:\n" + log)
            # A save of the log's for each one of the page's (the page's save
            # field may take more than one click), each the whole sweep.
            made = saved_sweeps(tab.data, home) - before
            self.assertEqual(len(made), log.count("h.save('browsersweep')"), "saved by the script: %r" % made)
            for path in sorted(made):
                count, first, last, peak = saved_sweep(self, path)
                self.assertEqual(int(count), LOG_POINTS, path)
                self.assertAlmostEqual(float(first), LOG_START, delta=1, msg=path)
                self.assertAlmostEqual(float(last), LOG_STOP, delta=1, msg=path)
                self.assertAlmostEqual(float(peak), F0, delta=1, msg=path)


class ZoomFFTInBrowser(unittest.TestCase):

    def test_the_spectrum_is_brightest_at_the_tone(self):
        device = dict(args=["--demod-rate", "2000"], enable=1, tone=(TONE, 0.1), tc=0.0001)
        with TabServers(self, "zoomfft.html", device) as tab:
            tab.ask("set single 1")
            tab.until("field progress", lambda f: f["value"] == "100")
            tab.until("field single", lambda f: not f["checked"], timeout=10)
            self.assertEqual(tab.ask("field status")["text"].strip(), "")
            spectrum = tab.until("image", lambda i: i is not None and max(i["columns"]) > 1, timeout=30)
            shown = tab.ask("plot 0")
            labels = axis_labels(shown, horizontal=True, inner=True)
            self.assertGreaterEqual(len(labels), 2, shown["texts"])
            frequency = screen_map(labels, logarithmic=False)
            # The spectrum is drawn as a line: the columns that reach highest
            # are the brightest line of the spectrum. Where the plot's range
            # is wide the peak's lobe is a top a pixel or two high over a
            # dozen columns, so its middle (the columns within two pixels of
            # the highest) stands for the peak, not one pixel's rounding.
            tops = [(top, c) for c, top in enumerate(spectrum["tops"]) if top >= 0]
            highest = min(top for top, _ in tops)
            peak = [c for top, c in tops if top <= highest + 2]
            box = spectrum["box"]
            x = box["left"] + (sum(peak) / len(peak) + 0.5) * box["width"] / spectrum["width"]
            per_pixel = abs(frequency(x + 1) - frequency(x))
            self.assertLessEqual(abs(frequency(x) - TONE), max(3 * per_pixel, 0.02 * TONE),
                                 "highest column at %r Hz, labels %r" % (frequency(x), labels))
            # Nothing else comes near: away from the tone the spectrum lies far lower.
            far = [top for top, c in tops if abs(frequency(box["left"] + (c + 0.5) * box["width"] /
                                                               spectrum["width"]) - TONE) > 200]
            self.assertGreater(min(far) - highest, 0.15 * spectrum["height"], "a second peak")


if __name__ == "__main__":
    main()
