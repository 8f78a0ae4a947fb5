"""A running scope keeps its trace, its vertical axis and its trigger line in
agreement when the user types a new trigger level in Chromium: for shot
after shot the vertical range still holds the whole 0.1 V sine, the trace
is drawn as that sine (one stroke per period, not a column of strokes) and
the trigger line stays in view at the typed level."""

import contextlib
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
AMPLITUDE = 0.1
LENGTH = 4096
# Shots drawn after each change, each of them checked.
SHOTS = 12
LAYOUT = one_tab_layout("scope.html")


def axis_range(seen):
    """The values at the top and the bottom of the plot area, through the
    vertical axis labels."""
    (v0, y0), (v1, y1) = seen["verticalLabels"][0], seen["verticalLabels"][-1]
    per = (v1 - v0) / (y1 - y0)
    top = seen["area"]["top"]
    bottom = top + seen["area"]["height"]
    low, high = sorted((v0 + (top - y0) * per, v0 + (bottom - y0) * per))
    return low, high


def faults_of(seen, periods):
    """What is wrong with one drawn shot of the sine, or an empty list."""
    faults = []
    low, high = axis_range(seen)
    if not (low < -AMPLITUDE * 0.95 and high > AMPLITUDE * 0.95):
        faults.append(("the axis leaves the sine", low, high))
    if high - low > 4 * AMPLITUDE:
        faults.append(("the axis is far wider than the sine", low, high))
    values = seen["values"]
    height = max(values) - min(values)
    if abs(height / 2 - AMPLITUDE) > 0.15 * AMPLITUDE:
        faults.append(("the trace's height is not the sine's", height))
    if seen["lit"] < 0.9 * seen["width"]:
        faults.append(("the trace covers part of the plot", seen["lit"], seen["width"]))
    # A sine crosses its mean once per period; a trace that is not the
    # sine (strokes, a piece drawn at another scale) crosses it far more
    # often or seldom.
    crossings = len(rising_crossings(seen["at"], values))
    if abs(crossings - periods) > 2:
        faults.append(("not one crossing per period", crossings, periods))
    # Neighbouring columns of a sine of thirty periods over a thousand
    # columns lie close; a stroke jumps across the plot.
    jumps = sorted(abs(b - a) for a, b in zip(values, values[1:]))
    if jumps and jumps[int(0.95 * (len(jumps) - 1))] > 0.5 * AMPLITUDE:
        faults.append(("the trace jumps between columns", jumps[-1]))
    return faults


class ScopeLevelInBrowser(unittest.TestCase):

    def test_typing_a_trigger_level_keeps_the_sine_in_view(self):
        node_modules, resources, sim, data_server = live_requirements()
        web_server = program()
        evidence = os.environ.get("VQ_BROWSER_EVIDENCE", tempfile.gettempdir())
        with contextlib.ExitStack() as stack:
            folder = tempfile.mkdtemp(prefix="vqweb-scopelevel-")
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
            # Some thirty periods in a shot, as in the default view.
            base = 0
            while (LENGTH - 1) * 2 ** (base + 1) / clock * FREQUENCY <= 40:
                base += 1
            periods = (LENGTH - 1) * 2 ** base / clock * FREQUENCY
            set_node(server, SCOPE + "time", base)
            set_node(server, SCOPE + "length", LENGTH)
            set_node(server, SCOPE + "triglevel", 0.0)
            # The trigger on: the marker shows only then.
            set_node(server, SCOPE + "trigenable", 1)
            web = stack.enter_context(WebServerProcess(
                web_server, ["--server-port", str(server.port)], folder=html, env=env))
            save_layout(self, web, folder, interface, LAYOUT, "scopelevellayout")
            driver = LineDriver(env, node_modules, "check_scope.js",
                                ["http://127.0.0.1:%d" % web.port, evidence, "scopelevellayout", interface])
            stack.callback(driver.close)
            driver.ask("width 1200")
            driver.ask("set run bool 1")
            self.assertTrue(wait_until(lambda: node_value(server, SCOPE + "enable") == 1, timeout=20),
                            web.log_text()[-3000:])

            def shots(count, what):
                """The next `count` newly drawn shots, each checked; the
                faults of the failing ones."""
                seen = {}
                last = [None]
                found = []
                drawn = [0]

                def next_shot():
                    seen.clear()
                    seen.update(driver.ask("image"))
                    if seen.get("error") or seen.get("lit", 0) < 100 or seen["spectrum"]:
                        return False
                    if seen["values"] == last[0]:
                        return False
                    last[0] = list(seen["values"])
                    return True
                for _ in range(count):
                    self.assertTrue(wait_until(next_shot, timeout=40, interval=0.1),
                                    (what, drawn[0], shown_briefly(seen), web.log_text()[-2000:]))
                    drawn[0] += 1
                    faults = faults_of(seen, periods)
                    if faults:
                        found.append((drawn[0], faults, axis_range(seen)))
                return found, dict(seen)

            # The first shots fit the sine; the first one drawn may still
            # come at the range the view opened with.
            shots(2, "first shots")
            found, _ = shots(3, "running")
            self.assertEqual(found, [], "the running scope before any change")

            for level, typed in ((0.05, "50 mV"), (-0.03, "-30 mV"), (0.0, "0")):
                answer = driver.ask("type Level %s" % typed)
                self.assertNotIn("error", answer, answer)
                self.assertTrue(wait_until(
                    lambda: abs((node_value(server, SCOPE + "triglevel") or 0) - level) < 1e-6, timeout=20),
                    (typed, node_value(server, SCOPE + "triglevel")))
                found, seen = shots(SHOTS, typed)
                driver.ask("screenshot scope-level-%s" % typed.replace(" ", ""))
                self.assertEqual(found, [], ("shots after typing the level", typed))
                bar = driver.ask("trigger")
                self.assertNotIn("error", bar, bar)
                low, high = axis_range(seen)
                self.assertTrue(bar["shown"], (typed, bar))
                # The line is drawn where the axis shows the level.
                (v0, y0), (v1, y1) = seen["verticalLabels"][0], seen["verticalLabels"][-1]
                at = v0 + (bar["y"] - y0) * (v1 - v0) / (y1 - y0)
                self.assertAlmostEqual(at, level, delta=0.02 * (high - low), msg=(typed, bar, low, high))

            driver.ask("set run bool 0")


if __name__ == "__main__":
    main()
