"""The scope tab in Chromium against the shipped program: the real
vqWebServer serving the shipped resources, a data server on a loopback
device address and the simulated device whose signal input carries
oscillator 0's sine. Run switches the device's scope on; the wave image,
decoded in Chromium and read back through the axis labels, shows a sine of
the oscillator's period and amplitude; in spectrum mode its highest column
lies at the oscillator's frequency; dragging the trigger marker, slowly or
in quick one-move drags one after another, writes the device's trigger
level every time, and its line is drawn
apart from the cursors and the trace, with a grip; stop switches the scope
off again."""

import contextlib
import glob
import math
import os
import re
import shutil
import tempfile
import time
import unittest

from browser_common import LineDriver, ajax_only, device_frequency, live_requirements, one_tab_layout, save_layout
from web_common import WebServerProcess, main, own_log_env, program, wait_until

import vqserver  # noqa: E402
import vqsimdevice  # noqa: E402

SCOPE = "/dev0/scopes/0/"
FREQUENCY = 20000.0
AMPLITUDE = 0.5
LAYOUT = one_tab_layout("scope.html")
# Quick one-move drags of the trigger level in a row.
QUICK_DRAGS = 16


def node_value(server, path):
    with server.session() as s:
        body = s.get(path)
        return None if body is None else body.records[-1][1]


def set_node(server, path, value):
    with server.session() as s:
        if isinstance(value, float):
            s.set_double(path, value, sync=True)
        else:
            s.set_int(path, value, sync=True)


def rising_crossings(at, values):
    """Where the trace rises through its mean, by linear interpolation."""
    mean = sum(values) / len(values)
    found = []
    for i in range(1, len(values)):
        a, b = values[i - 1] - mean, values[i] - mean
        if a < 0 <= b and b != a:
            found.append(at[i - 1] + (at[i] - at[i - 1]) * (-a) / (b - a))
    return found


def shown_briefly(seen):
    """What the image check saw, its columns summed up: for a failure's
    message."""
    brief = {key: value for key, value in seen.items() if not isinstance(value, list)}
    for key in ("at", "values", "tops"):
        column = seen.get(key) or []
        brief[key] = (len(column), column[:1], column[-1:])
    brief["images"] = seen.get("images")
    brief["horizontalLabels"] = seen.get("horizontalLabels")
    return brief


class ScopeInBrowser(unittest.TestCase):

    def test_run_shows_the_sine_and_its_spectrum_and_the_marker_sets_the_level(self):
        node_modules, resources, sim, data_server = live_requirements()
        web_server = program()
        evidence = os.environ.get("VQ_BROWSER_EVIDENCE", tempfile.gettempdir())
        with contextlib.ExitStack() as stack:
            folder = tempfile.mkdtemp(prefix="vqweb-scope-")
            stack.callback(shutil.rmtree, folder, True)
            html = os.path.join(folder, "html")
            shutil.copytree(resources, html)
            # Over AJAX polls the wave image travels as a PNG.
            ajax_only(html)
            env, log_dir = own_log_env({"HOME": folder})
            stack.callback(shutil.rmtree, log_dir, True)
            device = stack.enter_context(vqsimdevice.SimDevice(
                sim, ["--scope-interval-ms", "50"], model=True, osc_freq=(FREQUENCY,), input_wave=(AMPLITUDE,)))
            server = stack.enter_context(vqserver.ServerProcess(
                data_server, ["--device-serial", "dev0"], device_ip=device.address,
                env=dict(env, VQ_NO_REALTIME="1")))
            device_frequency(server)  # connects the device
            with server.session() as s:
                interface = s.get("/vq/devices/dev0/interfaces").records[-1][1].decode().split(",")[0]
            # Some twenty periods in a shot of 4096 samples.
            set_node(server, SCOPE + "time", 9)
            set_node(server, SCOPE + "length", 4096)
            # Away from the cursors, which start at level 0.
            set_node(server, SCOPE + "triglevel", 0.2)
            # The trigger on: the marker shows only then.
            set_node(server, SCOPE + "trigenable", 1)
            web = stack.enter_context(WebServerProcess(
                web_server, ["--server-port", str(server.port)], folder=html, env=env))

            save_layout(self, web, folder, interface, LAYOUT, "scopelayout")

            driver = LineDriver(env, node_modules, "check_scope.js",
                                ["http://127.0.0.1:%d" % web.port, evidence, "scopelayout", interface])
            stack.callback(driver.close)

            # Run: the device's scope is switched on.
            driver.ask("set run bool 1")
            self.assertTrue(wait_until(lambda: node_value(server, SCOPE + "enable") == 1, timeout=20),
                            web.log_text()[-3000:])

            # The time trace: a sine of the oscillator's period and amplitude.
            def sine_shown():
                seen.update(driver.ask("image"))
                return seen.get("lit", 0) > 100 and not seen["spectrum"]
            seen = {}
            self.assertTrue(wait_until(sine_shown, timeout=30, interval=0.5), (shown_briefly(seen),
                            web.log_text()[-3000:], server.log_text()[-3000:]))
            # One element under the figure's id: its markup took the place of
            # the page's element.
            self.assertEqual(seen["figures"], 1, seen["images"])
            crossings = rising_crossings(seen["at"], seen["values"])
            self.assertGreater(len(crossings), 5, seen)
            period = (crossings[-1] - crossings[0]) / (len(crossings) - 1)
            self.assertAlmostEqual(period * FREQUENCY, 1.0, delta=0.05, msg=(period, crossings[:4]))
            height = (max(seen["values"]) - min(seen["values"])) / 2
            self.assertAlmostEqual(height, AMPLITUDE, delta=0.1 * AMPLITUDE + 3 * seen["perPixel"], msg=seen["values"][:40])

            # The vertical range fits the drawn shots once a second one has
            # come after the run began, which under load may be well after
            # the read above: the drag is measured once the view has settled,
            # its scale the same on two reads in a row and the level line
            # drawn where that axis puts the device's level.
            level = node_value(server, SCOPE + "triglevel")
            marks = {}
            # Then the vertical range is held (manual scaling): fitted to a
            # later shot, it would change what a dragged pixel is worth
            # between the measure and the drag.
            driver.ask("plotset scalingy int 1")

            def settled():
                scale = seen["perPixel"]
                seen.update(driver.ask("image"))
                marks.update(driver.ask("trigger"))
                (v0, y0), (v1, y1) = seen["verticalLabels"][0], seen["verticalLabels"][-1]
                marks["axis y"] = y0 + (level - v0) * (y1 - y0) / (v1 - v0)
                return (not seen["spectrum"] and seen["perPixel"] == scale and marks.get("y") is not None and
                        abs(marks["y"] - marks["axis y"]) <= 2)
            self.assertTrue(wait_until(settled, timeout=30, interval=0.5), (shown_briefly(seen), marks))

            # Dragging the trigger marker up by 40 pixels raises the level by
            # as much as 40 pixels of the vertical axis.
            # The level the device holds and where the page draws it, before
            # the drag: a failure then tells a drag measured from a stale
            # level from one whose last step was lost.
            before = node_value(server, SCOPE + "triglevel")
            drawn = driver.ask("trigger")
            # Opening and running the view wrote no level.
            self.assertAlmostEqual(before, 0.2, delta=1e-6, msg=drawn)
            dragged = driver.ask("drag -40")
            expected = before + 40 * seen["perPixel"]
            levels = []

            def level_reached():
                levels.append(node_value(server, SCOPE + "triglevel"))
                return abs(levels[-1] - expected) <= 3 * seen["perPixel"]
            def pans():
                found = []
                for log in glob.glob(os.path.join(html, "**", "UIcommands_log_*.txt"), recursive=True):
                    with open(log, errors="replace") as f:
                        found += [line.strip()[-160:] for line in f if "pan" in line or "triglevel" in line]
                return found[-16:]
            self.assertTrue(wait_until(level_reached, timeout=20),
                            {"level before": before, "expected": expected, "levels after": levels[:3] + levels[-3:],
                             "per pixel": seen["perPixel"], "drawn before": drawn, "drag": dragged,
                             "labels": seen.get("verticalLabels"), "commands": pans()})

            # A quick hand drags it in one move, down by 30 pixels and up
            # again, each time as soon as the device holds the level the
            # drag before gave it (the page may not have drawn it there yet).
            for turn in range(QUICK_DRAGS):
                dy = 30 if turn % 2 == 0 else -30
                level = node_value(server, SCOPE + "triglevel")
                dragged = driver.ask("quickdrag %d" % dy)
                expected = level - dy * seen["perPixel"]
                self.assertTrue(wait_until(lambda: abs(node_value(server, SCOPE + "triglevel") - expected)
                                           <= 3 * seen["perPixel"], timeout=20),
                                {"turn": turn, "level": node_value(server, SCOPE + "triglevel"),
                                 "expected": expected, "drag": dragged, "commands": pans()})

            # The level line reads as a marker, neither as a cursor nor as a
            # trace: solid, in a colour of its own far from the cursors' ink
            # and from the trace's colour, with a grip on the plot's right
            # edge in its colour.
            driver.ask("cursors")
            bar = driver.ask("trigger")
            self.assertTrue(bar["shown"], bar)
            line, cursor, grip = bar["line"], bar["cursor"], bar["grip"]
            self.assertIsNotNone(line, bar)
            self.assertIn(line["dash"], ("", "none"), bar)
            self.assertIsNotNone(seen["colour"], shown_briefly(seen))

            def rgb(text):
                return [int(c) for c in re.findall(r"\d+", text)[:3]]
            self.assertGreater(math.dist(rgb(line["stroke"]), rgb(cursor["stroke"])), 120, bar)
            self.assertGreater(math.dist(rgb(line["stroke"]), seen["colour"]), 120, (line, seen["colour"]))
            self.assertIsNotNone(grip, bar)
            self.assertEqual(rgb(grip["fill"]), rgb(line["stroke"]), bar)
            self.assertAlmostEqual(grip["middle"], bar["y"], delta=1.5, msg=bar)
            self.assertAlmostEqual(grip["right"], grip["areaRight"], delta=2, msg=bar)
            self.assertGreaterEqual(grip["height"], 10, bar)

            # The spectrum: its highest column lies at the oscillator's
            # frequency (a time base of some 110 kHz Nyquist frequency).
            set_node(server, SCOPE + "time", 13)
            driver.ask("set scopemode int 1")

            def spectrum_shown():
                seen.update(driver.ask("image"))
                return seen.get("lit", 0) > 100 and seen["spectrum"]
            self.assertTrue(wait_until(spectrum_shown, timeout=30, interval=0.5), (shown_briefly(seen),
                            web.log_text()[-3000:], server.log_text()[-3000:]))
            highest = min(range(len(seen["tops"])), key=lambda i: seen["tops"][i])
            per_column = (seen["at"][-1] - seen["at"][0]) / max(1, len(seen["at"]) - 1)
            self.assertAlmostEqual(seen["at"][highest], FREQUENCY, delta=3 * per_column + 0.02 * FREQUENCY,
                                   msg=seen["horizontalLabels"])

            # Stop switches the device's scope off.
            driver.ask("set run bool 0")
            self.assertTrue(wait_until(lambda: node_value(server, SCOPE + "enable") == 0, timeout=20))


if __name__ == "__main__":
    main()
