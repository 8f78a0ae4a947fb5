"""The wave in Chromium against the real session: the web server's test
build with its own sessions and the test page classes, a data server on a
loopback device address and the simulated device streaming demodulator 0 at
100 k samples/s. The page's host figure draws X of /dev0/demods/0/sample
over the last 10 s; a separate subscriber of the data server records the
same samples. A person sees the trace at the values the subscriber got for
the same time stamps, the step of the amplitude at the time stamp the
device printed, a full window of 10^6 samples drawn with at most two points
per pixel column, and after zooming in the raw samples themselves."""

import bisect
import json
import os
import struct
import subprocess
import threading
import time
import unittest

from browser_common import BROWSER_DIR, HOSTPLOT_PAGE, BrowserServers, device_frequency
from web_common import main, write_session_files

import vqsession  # noqa: E402

SAMPLE = "/dev0/demods/0/sample"
RATE = 100000
CLOCK = 1.8e9
TICKS = int(CLOCK / RATE)
WINDOW = 10.0
LEVEL, STEPPED = 0.5, 1.0
RECORD = 64
DEVICE = dict(args=["--demod-rate", str(RATE), "--clock", repr(CLOCK)], resonance=(1e5, 10, LEVEL),
              osc_freq=(1e5,), enable=1, noise=1e-3)
RULE = ('<rule data-vqconfig="hostfigure" backingClass="TestHostFigure" node="" unitPath="%s.X" wave="%s.X"/>'
        % (SAMPLE, SAMPLE))


class Recorder(threading.Thread):
    """The separate subscriber: every (time stamp, X) of the demodulator."""

    def __init__(self, server):
        super().__init__(daemon=True)
        self.session = server.session()
        self.session.subscribe(SAMPLE)
        self.stamps, self.values = [], []
        self.last_arrival = time.monotonic()
        self.done = threading.Event()
        self.error = None

    def run(self):
        try:
            while not self.done.is_set():
                try:
                    message = self.session.receive(0.2)
                except vqsession.ReplyTimeout:
                    continue
                if message.type != vqsession.DATA or message.reference != 0:
                    continue
                body = vqsession.decode_data(message.body)
                if body.path.lower() != SAMPLE:
                    continue
                for stamp, x in struct.iter_unpack("<Qd" + "x" * (RECORD - 16), body.records):
                    self.stamps.append(stamp)
                    self.values.append(x)
                self.last_arrival = time.monotonic()
        except Exception as e:  # noqa: BLE001 - handed to the test
            self.error = e

    def stop(self):
        self.done.set()
        self.join(5)
        self.session.close()

    def between(self, t0, t1):
        """The values of the time stamps in [t0, t1)."""
        return self.values[bisect.bisect_left(self.stamps, t0):bisect.bisect_left(self.stamps, t1)]


class Mapping:
    """Page pixels to seconds since the window's start and to volts, from the
    axes' numbers: a line through the vertical labels' values at the rows of
    their tick marks (a label's text box stands a part of a pixel off its
    tick, as the font places it)."""

    def __init__(self, seen):
        self.left = seen["x"]["left"]
        self.per_pixel = seen["x"]["perPixel"]
        self.area = seen["area"]
        labels = seen["yLabels"]
        missing = [p for p in labels if p["tick"] is None]
        if missing:
            raise AssertionError("vertical labels without a tick mark beside them: %s" % missing)
        n = len(labels)
        mean_at = sum(p["tick"] for p in labels) / n
        mean_v = sum(p["v"] for p in labels) / n
        self.volts_per_pixel = (sum((p["tick"] - mean_at) * (p["v"] - mean_v) for p in labels) /
                                sum((p["tick"] - mean_at) ** 2 for p in labels))
        self.v0 = mean_v - self.volts_per_pixel * mean_at

    def seconds(self, column):
        return self.left + (column - self.area["left"]) * self.per_pixel

    def volts(self, row):
        return self.v0 + self.volts_per_pixel * row


class WaveInBrowser(unittest.TestCase):

    def test_the_trace_shows_what_a_subscriber_receives(self):
        with BrowserServers(["hostplot.js"], fixtures=False, program="VQ_WEBSERVER_TESTCLASSES",
                            device=DEVICE, start_web=False) as kit:
            device_frequency(kit.server)  # connects the device
            recorder = Recorder(kit.server)
            recorder.start()
            try:
                write_session_files(kit.html, RULE, HOSTPLOT_PAGE)
                kit.start_web()
                self.check(kit, recorder)
            finally:
                recorder.stop()

    def check(self, kit, recorder):
        driver = subprocess.Popen(
            ["node", os.path.join(BROWSER_DIR, "check_hostwave.js"), kit.base(), kit.evidence],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
            env=dict(kit.env, NODE_PATH=kit.node_modules))
        try:
            shown = driver.stdout.readline()
            self.assertIn("shown", shown, driver.stderr.read() if not shown else shown)
            # The window fills from the first drawing; the step comes 5 s
            # before its end, then the device falls silent.
            started = time.monotonic()
            time.sleep(6.5)
            step = kit.device.step("amplitude", STEPPED)
            time.sleep(max(0.0, started + WINDOW + 1.5 - time.monotonic()))
            kit.device.command("silence on")
            quiet = time.monotonic() + 10
            while time.monotonic() - recorder.last_arrival < 1.0 and time.monotonic() < quiet:
                time.sleep(0.1)
            self.assertLess(time.monotonic() - quiet, 0, "the device still sends")
            self.assertIsNone(recorder.error)
            newest = recorder.stamps[-1]
            origin = newest - int(WINDOW / (1.0 / CLOCK))
            step_seconds = (step - origin) / CLOCK
            driver.stdin.write(json.dumps({"zoomAt": step_seconds}) + "\n")
            driver.stdin.flush()
            out, err = driver.communicate(timeout=120)
        finally:
            if driver.poll() is None:
                driver.kill()
                driver.wait()
        self.assertEqual(driver.returncode, 0, err + "\nweb server log:\n" + kit.web.log_text()[-3000:])
        seen = json.loads(out.strip().splitlines()[-1])
        evidence = "screenshots in %s (hostwave-*.png)" % kit.evidence
        self.assertFalse([line for line in seen["console"] if "error" in line.lower()], seen["console"])

        # The subscriber got the whole window without a gap: 10^6 samples.
        first = bisect.bisect_left(recorder.stamps, origin)
        window = recorder.stamps[first:]
        self.assertIn(len(window), (RATE * int(WINDOW), RATE * int(WINDOW) + 1))
        self.assertEqual(window[-1] - window[0], (len(window) - 1) * TICKS, "samples lost")

        full = Mapping(seen["full"])
        self.assertAlmostEqual(full.per_pixel * full.area["width"], WINDOW, delta=0.05, msg=evidence)
        self.check_envelope(seen["full"], full, recorder, origin, step, evidence)

        # Zoomed in twice round the step: fewer samples than columns, each
        # one a point of the path at its time and value.
        zoomed = Mapping(seen["zoomed"])
        self.check_raw_samples(seen["zoomed"], zoomed, recorder, origin, step,
                               "%s; views %s" % (evidence, seen["zooms"]))
        for name in ("full", "zoom0", "zoom1"):
            os.unlink(os.path.join(kit.evidence, "hostwave-%s.png" % name))

    def stamp(self, mapping, origin, column):
        return origin + mapping.seconds(column) * CLOCK

    def check_envelope(self, seen, mapping, recorder, origin, step, evidence):
        drawn = seen["drawn"]
        self.assertFalse(drawn["line"], "10^6 samples are drawn as an envelope")
        columns = {}
        for x, y in drawn["envelope"]:
            columns.setdefault(round(x), []).append(mapping.volts(y))
        # At most two points per pixel column, over the whole window.
        self.assertLessEqual(max(len(v) for v in columns.values()), 2, evidence)
        xs = sorted(columns)
        self.assertLess(xs[0] - mapping.area["left"], 6, evidence)
        self.assertLess(mapping.area["left"] + mapping.area["width"] - xs[-1], 6, evidence)
        # Envelope columns stand every five pixels, n of them over the
        # window, each one the n-th part of it; the outline lies one pixel
        # outside the values. The samples of a column lie within it, and it
        # shows no value the samples of it and its neighbours do not have.
        n = (xs[-1] - xs[0]) // 5 + 1
        self.assertEqual(len(xs), n, evidence)
        span = WINDOW * CLOCK / n
        pixel = abs(mapping.volts_per_pixel)
        tolerance = 2.5 * pixel
        before = after = 0
        for k, x in enumerate(xs):
            low, high = min(columns[x]), max(columns[x])
            start = origin + k * span
            inside = recorder.between(start + 0.1 * span, start + 0.9 * span)
            around = recorder.between(start - span, start + 2 * span)
            where = "column %d (%.4f s): drawn %.4f..%.4f V, samples %.4f..%.4f V; %s" % (
                x, mapping.seconds(x), low, high, min(inside), max(inside), evidence)
            self.assertLessEqual(low, min(inside) + tolerance, where)
            self.assertGreaterEqual(high, max(inside) - tolerance, where)
            self.assertGreaterEqual(low, min(around) - tolerance, where)
            self.assertLessEqual(high, max(around) + tolerance, where)
            # The step: the old level before its time stamp, the new after.
            if start + 2 * span < step:
                self.assertLess(high, (LEVEL + STEPPED) / 2, where)
                before += 1
            elif start - span > step + 0.02 * CLOCK:
                self.assertGreater(low, (LEVEL + STEPPED) / 2, where)
                after += 1
        self.assertGreater(before, 50)
        self.assertGreater(after, 50)

    def check_raw_samples(self, seen, mapping, recorder, origin, step, evidence):
        drawn = seen["drawn"]
        self.assertFalse(drawn["envelope"], "still an envelope; " + evidence)
        points = drawn["line"]
        t0 = self.stamp(mapping, origin, mapping.area["left"])
        t1 = self.stamp(mapping, origin, mapping.area["left"] + mapping.area["width"])
        self.assertLess(t0, step, evidence)
        self.assertGreater(t1, step, evidence)
        first = bisect.bisect_left(recorder.stamps, t0)
        last = bisect.bisect_right(recorder.stamps, t1)
        visible = last - first
        self.assertLess(visible, mapping.area["width"], "still more samples than columns")
        self.assertGreater(visible, 20, seen["x"])
        # The visible samples and one neighbour on each side, in order (the
        # view's ends read off the labels may miss a sample at either end).
        self.assertIn(len(points), range(visible - 1, visible + 4), evidence)
        pixel = abs(mapping.volts_per_pixel)
        ticks_per_pixel = mapping.per_pixel * CLOCK
        spacing = TICKS / ticks_per_pixel
        self.assertLessEqual(points[0][0], mapping.area["left"] + spacing, evidence)
        self.assertGreaterEqual(points[-1][0], mapping.area["left"] + mapping.area["width"] - spacing, evidence)
        # The window's origin is this check's guess (the newest stamp less
        # 10 s), and the labels the mapping is read from stand within a pixel
        # of their ticks, which may shift the points and stretch them by a
        # pixel over the plot's width. So the points' times are fitted by a
        # line through the samples' stamps: its shift stays within a sample,
        # its scale within 1 % of the labels', and every point lies within
        # half a sample of the fitted line. The first point's sample is the
        # one of the run of samples whose stamps lie nearest the points' times
        # on the whole (samples stand almost two pixels apart here; the first
        # point alone may stand at the view's edge).
        read = [self.stamp(mapping, origin, x) for x, _ in points]
        mean_read = sum(read) / len(read)

        def mean_stamp_from(candidate):
            return sum(recorder.stamps[candidate:candidate + len(points)]) / len(points)

        start = min(range(max(first - 3, 0), first + 3), key=lambda c: abs(mean_read - mean_stamp_from(c)))
        stamps = [recorder.stamps[start + k] for k in range(len(points))]
        mean_stamp = sum(stamps) / len(stamps)
        scale = (sum((r - mean_read) * (t - mean_stamp) for r, t in zip(read, stamps)) /
                 sum((t - mean_stamp) ** 2 for t in stamps))
        shift = mean_read - mean_stamp
        self.assertLessEqual(abs(shift), TICKS, "%s; read %s" % (evidence, read))
        self.assertAlmostEqual(scale, 1.0, delta=0.01, msg=evidence)
        for k, (x, y) in enumerate(points):
            i = start + k
            fitted = mean_read + scale * (stamps[k] - mean_stamp)
            where = "point %d at %.1f,%.1f; sample %d at %d: %.5f V; shift %.0f, scale %.5f; %s" % (
                k, x, y, i, recorder.stamps[i], recorder.values[i], shift, scale, evidence)
            self.assertLessEqual(abs(read[k] - fitted), 0.5 * TICKS, where)
            # Each vertex and each tick is rounded to whole pixels (half a
            # pixel each, the line through the ticks up to 0.75 at its ends): a
            # vertex a pixel off its value exceeds this.
            self.assertLessEqual(abs(mapping.volts(y) - recorder.values[i]), 1.25 * pixel, where)
        # The step lies in the view: the first samples at the old level,
        # the last at the new.
        self.assertLess(mapping.volts(points[0][1]), (LEVEL + STEPPED) / 2)
        self.assertGreater(mapping.volts(points[-1][1]), (LEVEL + STEPPED) / 2)


if __name__ == "__main__":
    main()
