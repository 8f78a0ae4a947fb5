"""The scope's drawn trace, its time axis labels and its cursors agree with
the simulated signal in Chromium: for several window widths, time bases and
zooms, the period of a 100 kHz sine measured on the trace (its crossings
against the shot's own duration), through the axis labels and by the
cursors (their read-outs against where their lines are drawn) each is 10 us,
also after the window was resized while zoomed, which keeps the zoom. The
first shot fits the vertical range to a 0.1 V sine, and no other trace is
drawn under the live one."""

import contextlib
import math
import re
import os
import shutil
import tempfile
import unittest

from browser_common import LineDriver, ajax_only, device_frequency, live_requirements, one_tab_layout, save_layout
from test_browser_scope import node_value, rising_crossings, set_node, shown_briefly
from web_common import WebServerProcess, main, own_log_env, program, wait_until

import vqserver  # noqa: E402
import vqsimdevice  # noqa: E402

SCOPE = "/dev0/scopes/0/"
FREQUENCY = 100000.0
PERIOD = 1 / FREQUENCY
AMPLITUDE = 0.1
LENGTH = 4096
TOLERANCE = 0.005
LAYOUT = one_tab_layout("scope.html")


def crossing_slope(positions):
    """The mean spacing of the crossings, by a least-squares line through
    them: single crossings carry a pixel's error, the line much less."""
    n = len(positions)
    mean_i = (n - 1) / 2
    mean_p = sum(positions) / n
    num = sum((i - mean_i) * (p - mean_p) for i, p in enumerate(positions))
    den = sum((i - mean_i) ** 2 for i in range(n))
    return num / den


def readout_seconds(text):
    """A cursor's read-out ("X1: 0.0971 ms") in seconds."""
    match = re.search(r"([-\u2212]?[\d.]+)\s*([munp\u00b5\u03bc]?)s\b", text.replace("\u2009", " "))
    if not match:
        raise AssertionError("no time in the read-out %r" % text)
    factor = {"": 1, "m": 1e-3, "u": 1e-6, "\u00b5": 1e-6, "\u03bc": 1e-6, "n": 1e-9, "p": 1e-12}[match.group(2)]
    return float(match.group(1).replace("\u2212", "-")) * factor


def label_per_pixel(labels):
    """Seconds per page pixel through the horizontal axis labels."""
    (v0, x0), (v1, x1) = labels[0], labels[-1]
    return (v1 - v0) / (x1 - x0)


class ScopePeriodInBrowser(unittest.TestCase):

    def test_trace_labels_and_cursors_show_the_same_period(self):
        node_modules, resources, sim, data_server = live_requirements()
        web_server = program()
        evidence = os.environ.get("VQ_BROWSER_EVIDENCE", tempfile.gettempdir())
        with contextlib.ExitStack() as stack:
            folder = tempfile.mkdtemp(prefix="vqweb-scopeperiod-")
            stack.callback(shutil.rmtree, folder, True)
            html = os.path.join(folder, "html")
            shutil.copytree(resources, html)
            ajax_only(html)
            env, log_dir = own_log_env({"HOME": folder})
            stack.callback(shutil.rmtree, log_dir, True)
            device = stack.enter_context(vqsimdevice.SimDevice(
                sim, ["--scope-interval-ms", "50"], model=True, osc_freq=(FREQUENCY,), input_wave=(AMPLITUDE,)))
            server = stack.enter_context(vqserver.ServerProcess(
                data_server, ["--device-serial", "dev0"], device_ip=device.address,
                env=dict(env, VQ_NO_REALTIME="1")))
            device_frequency(server)
            with server.session() as s:
                interface = s.get("/vq/devices/dev0/interfaces").records[-1][1].decode().split(",")[0]
            clock = node_value(server, "/dev0/clockbase")
            self.assertTrue(clock and clock > 0, clock)
            # The time base of some thirty periods in a shot, and its neighbours.
            base = max(0, round(math.log2(30 * PERIOD * clock / LENGTH)))
            set_node(server, SCOPE + "time", base)
            set_node(server, SCOPE + "length", LENGTH)
            # Off the trace's crossings: the marker is a line of its own.
            set_node(server, SCOPE + "triglevel", 0.09)
            web = stack.enter_context(WebServerProcess(
                web_server, ["--server-port", str(server.port)], folder=html, env=env))
            save_layout(self, web, folder, interface, LAYOUT, "scopelayout")
            driver = LineDriver(env, node_modules, "check_scope.js",
                                ["http://127.0.0.1:%d" % web.port, evidence, "scopelayout", interface])
            stack.callback(driver.close)
            driver.ask("width 1200")
            driver.ask("set run bool 1")
            self.assertTrue(wait_until(lambda: node_value(server, SCOPE + "enable") == 1, timeout=20),
                            web.log_text()[-3000:])

            def shown_span(seen):
                return label_per_pixel(seen["horizontalLabels"]) * seen["area"]["width"]

            # The window width the plot was last seen laid out for, and the
            # width of its plot area then.
            laid_out = {"window": 1200, "area": None}

            def settled(expect_width, whole, span_at_most=None, fitted=False):
                """An image drawn for the current settings: it covers the
                plot area, and two images in a row show the same period;
                after a zoom (`span_at_most` seconds or less shown) only
                once the axis shows it, as images drawn before the zoom
                agree with each other just as well; after a resize only
                once the plot is laid out anew, as the plot of the old
                width agrees with itself just as well until the resize
                has reached the server; `fitted`, once the vertical range
                fits the sine, as the shots on the old range agree too."""
                last = [None]
                seen = {}
                window = round(expect_width / 0.8) if expect_width else laid_out["window"]

                def ready():
                    seen.clear()
                    seen.update(driver.ask("image"))
                    if seen.get("error") or seen.get("lit", 0) < 100 or seen["spectrum"]:
                        return False
                    area, box = seen["area"], seen["imageBox"]
                    if abs(area["width"] - expect_width) > 0.35 * expect_width and expect_width:
                        return False
                    if abs(box["width"] - area["width"]) > 2 or abs(box["left"] - area["left"]) > 2:
                        return False
                    # Drawn by the server for the window as it is now: the
                    # browser stretches the image of the last width until
                    # the resize has reached the server, and the cursors
                    # come at the new one.
                    if abs(seen["width"] - area["width"]) > 2:
                        return False
                    if window != laid_out["window"] and laid_out["area"] is not None \
                            and abs(area["width"] - laid_out["area"]) <= 2:
                        return False
                    if fitted and (max(seen["values"]) - min(seen["values"])) / seen["perPixel"] \
                            <= 0.6 * area["height"]:
                        return False
                    if whole and seen["lit"] < 0.9 * seen["width"]:
                        return False
                    if span_at_most is not None and shown_span(seen) > span_at_most:
                        return False
                    crossings = rising_crossings(seen["xs"], seen["values"])
                    if len(crossings) < 4:
                        return False
                    pixels = crossing_slope(crossings)
                    previous, last[0] = last[0], pixels
                    return previous is not None and abs(pixels - previous) <= 0.001 * pixels
                self.assertTrue(wait_until(ready, timeout=40, interval=0.3),
                                (shown_briefly(seen), web.log_text()[-2000:]))
                laid_out.update(window=window, area=seen["area"]["width"])
                return dict(seen), last[0]

            # The first shot: the vertical range fits the 0.1 V sine, and
            # no second trace (a flat line at 0 V) lies under it.
            seen, _ = settled(0, True, fitted=True)
            driver.ask("screenshot scope-period-first")
            height = max(seen["values"]) - min(seen["values"])
            self.assertAlmostEqual(height / 2, AMPLITUDE, delta=0.1 * AMPLITUDE + 3 * seen["perPixel"])
            self.assertGreater(height / seen["perPixel"], 0.6 * seen["area"]["height"],
                               ("the sine fills less than 60 % of the plot's height", seen["perPixel"]))
            self.assertLess(seen["doubled"], 0.05 * seen["lit"], "another trace lies under the live one")

            cases = [
                # width, time base, zoom-in clicks
                (1200, 0, 0),
                (700, 0, 0),
                (1600, 1, 0),
                (1600, 1, 1),
                (1000, -1, 2),
            ]
            wrong = []

            def check(period, what):
                if abs(period / PERIOD - 1) > TOLERANCE:
                    wrong.append((what, period))

            def check_labels_and_cursors(seen, pixels, what):
                """The trace's period in pixels through the axis labels, and
                by the cursors: their read-outs against where their lines
                are drawn."""
                check(pixels * label_per_pixel(seen["horizontalLabels"]), (what, "labels"))
                drawn = driver.ask("cursors")
                self.assertNotIn("error", drawn, (what, drawn))
                x1, x2 = drawn["lines"]
                t1, t2 = sorted(readout_seconds(text) for text in drawn["texts"])
                check(pixels * (t2 - t1) / (x2 - x1), (what, "cursors", drawn["texts"]))

            for width, time_base, zoom in cases:
                what = "width %d, time base %d, %d zoom-in" % (width, time_base, zoom)
                driver.ask("plotset homex int 1")
                driver.ask("width %d" % width)
                time_base += base
                set_node(server, SCOPE + "time", time_base)
                if zoom:
                    # Zoomed into the new shot, as a user does on seeing it:
                    # each click halves the span shown, and the next click
                    # comes once it has (two sets of one path in one poll
                    # are one set).
                    seen, pixels = settled(width * 0.8, True)
                    for _ in range(zoom):
                        span = shown_span(seen)
                        driver.ask("plotset zoominx int 1")
                        seen, pixels = settled(width * 0.8, False, span * 0.55)
                else:
                    seen, pixels = settled(width * 0.8, True)
                driver.ask("screenshot scope-period-%d-%d-%d" % (width, time_base, zoom))
                check_labels_and_cursors(seen, pixels, what)
                if zoom == 0:
                    # On the trace: the whole shot spans its drawn columns.
                    duration = (LENGTH - 1) * (2 ** time_base) / clock
                    drawn_span = seen["xs"][-1] - seen["xs"][0]
                    on_trace = pixels * duration / drawn_span
                    check(on_trace, (what, "trace", drawn_span, seen["area"]["width"]))
                driver.ask("plotset cursormodex int 0")

            # The window resized while zoomed, the time base as it was: the
            # zoom stays (the same span of time is shown) and trace, labels
            # and cursors go on one mapping at each new width.
            driver.ask("plotset homex int 1")
            driver.ask("width 1400")
            set_node(server, SCOPE + "time", base)
            whole_shot, _ = settled(1400 * 0.8, True)
            driver.ask("plotset zoominx int 1")
            seen, _ = settled(1400 * 0.8, False, shown_span(whole_shot) * 0.55)
            span = shown_span(seen)
            for width in (900, 1500):
                what = "zoomed, resized to %d" % width
                driver.ask("width %d" % width)
                seen, pixels = settled(width * 0.8, False)
                driver.ask("screenshot scope-period-zoomed-%d" % width)
                shown = shown_span(seen)
                if abs(shown / span - 1) > 0.02:
                    wrong.append((what, "span shown", shown, span))
                check_labels_and_cursors(seen, pixels, what)
                driver.ask("plotset cursormodex int 0")

            driver.ask("set run bool 0")
            self.assertEqual(wrong, [], "periods off the simulated 10 us")


if __name__ == "__main__":
    main()
