"""The plotter tab in Chromium against the shipped program: the real
vqWebServer serving the shipped resources, a data server on a loopback
device address and the simulated device streaming demodulator 0. The tab
comes with a saved layout and shows demodulator 0's X by its default
preset (the start sends the whole plot once, already with that wave, and
its signal tree once) and
again once its path is typed in and added; the trace read back
through the axis labels (and the axis offset of a narrow range) matches
the X a separate subscriber receives, is repainted in a layer of its own
while the page's layer with the plot's frame is not, follows a step of the
device's amplitude, stands still while the tab is stopped although the
device's X moves, is named in the legend, and the side histogram's PNG
decodes with its brightest row at the trace's level. The legend's box holds
the longest labels of the signals the tab offers, in both themes; a click on
a signal's name in the legend selects it, and the shortcut help closes by
its own button."""

import contextlib
import os
import shutil
import struct
import tempfile
import time
import unittest

from browser_common import LineDriver, ajax_only, live_requirements, one_tab_layout, save_layout, start_live
from web_common import main, own_log_env, program, wait_until

DEMOD = "/dev0/demods/0/sample"
DEMOD_RECORD = 64
# The signals of the tab's add-signal row, of the last unit each: the
# longest labels the legend shows.
LEGEND_SIGNALS = ["/dev0/demods/7/sample." + s for s in ("X", "Y", "R", "Theta", "Freq", "AuxIn1", "AuxIn2")] + \
    ["/dev0/%s/1/sample" % unit for unit in ("boxcars", "aucarts", "aupolars")]
LAYOUT = one_tab_layout("plotter.html")


def newest_x(server, count=40):
    """The mean X of the newest demodulator samples a subscriber of its own
    receives."""
    with server.session() as s:
        s.subscribe(DEMOD)
        values = []
        deadline = time.monotonic() + 20
        while len(values) < count and time.monotonic() < deadline:
            body = s.poll_data(lambda b: b.path.lower() == DEMOD, timeout=10)
            data = body.records
            values += [struct.unpack_from("<d", data, i + 8)[0] for i in range(0, len(data), DEMOD_RECORD)]
        s.unsubscribe(DEMOD)
    newest = values[-10:]
    return sum(newest) / len(newest)


class PlotterInBrowser(unittest.TestCase):

    def test_the_trace_follows_the_device_and_freezes_when_stopped(self):
        node_modules, resources, sim, data_server = live_requirements()
        web_server = program()
        evidence = os.environ.get("VQ_BROWSER_EVIDENCE", tempfile.gettempdir())
        with contextlib.ExitStack() as stack:
            folder = tempfile.mkdtemp(prefix="vqweb-plotter-")
            stack.callback(shutil.rmtree, folder, True)
            html = os.path.join(folder, "html")
            shutil.copytree(resources, html)
            # The shipped page over AJAX polls: the side histogram then
            # travels as a PNG.
            ajax_only(html)
            env, log_dir = own_log_env({"HOME": folder})
            stack.callback(shutil.rmtree, log_dir, True)
            device, server, web, interface = start_live(
                stack, sim, data_server, web_server, html, env, ["--demod-rate", "200"], enable=1,
                resonance=(100000, 10, 0.5), osc_freq=(100000,), tc=0.001)

            # The session's setting folder receives the layout with the
            # plotter tab.
            save_layout(self, web, folder, interface, LAYOUT, "plotlayout")

            driver = LineDriver(env, node_modules, "check_plotter.js",
                                ["http://127.0.0.1:%d" % web.port, evidence, "plotlayout", interface])
            stack.callback(driver.close)

            def settled_trace(expected, tolerance_pixels=3, timeout=20):
                seen = {}

                def near():
                    seen.update(driver.ask("trace"))
                    return seen.get("points", 0) > 0 and \
                        abs(seen["newest"] - expected) <= tolerance_pixels * seen["perPixel"] + 0.01
                ok = wait_until(near, timeout=timeout, interval=0.5)
                return ok, seen

            # The start sent the whole plot once, already with its preset's
            # wave, and the tab's signal tree once: no second copy of a large
            # fragment before the first value.
            start = driver.ask("start")
            self.assertEqual(start["plotWrites"], 1, start)
            signal_trees = [n for tree, n in start["tree"].items() if tree.endswith("signaltreetree")]
            self.assertEqual(signal_trees, [1], start)
            # Every tree with the device's nodes once, the toolbar's recorded
            # nodes too, which the start's settings load leaves as they are.
            self.assertIn("tbrecnodestree", start["filled"], start)
            self.assertEqual({tree: 1 for tree in start["filled"]}, start["filled"], start)
            # Nor in the 2 s after it, while the device's values come in: the
            # plot travelled once since the start, and every tree of the page
            # (the toolbar's recorded nodes too) as one tree only, the one
            # its view filter shows, never first under another filter.
            after = start["after"]
            self.assertEqual(after["plotWrites"], 1, start)
            self.assertIn("tbrecnodestree", after["distinctTrees"], start)
            self.assertEqual({tree: 1 for tree in after["distinctTrees"]}, after["distinctTrees"], start)

            # Demodulator 0's X by the default preset, as the subscriber has it.
            level = newest_x(server)
            ok, shown = settled_trace(level)
            self.assertTrue(ok, "trace %r, subscriber %r\n%s" % (shown, level, web.log_text()[-3000:]))
            self.assertTrue(any("X" in t for t in shown["legend"]), shown["legend"])
            self.assertEqual(shown["figures"], 1)

            # A live trace repaints a layer of its own: the page's layer with
            # the plot's frame, grid and labels is not painted again with each
            # update (the footer's device time still repaints it now and then).
            paints = driver.ask("paints 20")
            frame, others = paints["layers"][0], paints["layers"][1:]
            trace_paints = max([layer["paints"] for layer in others] or [0])
            self.assertGreaterEqual(trace_paints, 5, paints)
            self.assertLessEqual(frame["paints"], trace_paints / 3, paints)

            # The same signal by its path, typed into the tab and added to an
            # emptied selection; the steps below follow this trace.
            driver.ask("path %s.X" % DEMOD)
            level = newest_x(server)
            ok, shown = settled_trace(level)
            self.assertTrue(ok, "trace by path %r, subscriber %r\n%s" % (shown, level, web.log_text()[-3000:]))
            self.assertTrue(any("X" in t for t in shown["legend"]), shown["legend"])

            # A step of the device's amplitude reaches the trace.
            device.command("step amplitude 1.0")
            stepped = newest_x(server)
            self.assertGreater(abs(stepped - level), 0.1, "the step changed X")
            ok, shown = settled_trace(stepped)
            self.assertTrue(ok, "trace %r after the step to %r" % (shown, stepped))

            # Stopped, the trace stands still while the device's X moves.
            driver.ask("run 0")
            time.sleep(1.5)
            frozen = driver.ask("trace")["d"]
            device.command("step amplitude 0.75")
            moved = newest_x(server)
            self.assertGreater(abs(moved - stepped), 0.05)
            time.sleep(2)
            self.assertEqual(driver.ask("trace")["d"], frozen)

            # Running again, the trace and its side histogram show the new level.
            driver.ask("run 1")
            ok, shown = settled_trace(moved)
            self.assertTrue(ok, "trace %r after running again, device %r\n%s" % (
                shown, moved, driver.ask("console")))
            # The side histogram's PNG decodes in Chromium; its bars, the
            # fullest one among them, lie at the levels the trace held in
            # its window.
            found = driver.ask("histogram")
            self.assertGreater(found["lit"], 1, found)
            self.assertAlmostEqual(found["height"], found["plotHeight"], delta=2, msg=found)
            tolerance = 4 * shown["perPixel"] + 0.02
            levels = (level, stepped, moved)
            self.assertTrue(any(abs(found["value"] - v) <= tolerance for v in levels), (found, levels))
            self.assertTrue(found["barValues"], found)
            self.assertTrue(all(any(abs(b - v) <= tolerance for v in levels) for b in found["barValues"]),
                            (found, levels))

            # Every label of the longest signals lies inside the legend's
            # box and its row's clickable background, in both themes.
            for dark in (0, 1):
                with self.subTest(legend="dark" if dark else "light"):
                    shown = driver.ask("legend %d,%s" % (dark, ",".join(LEGEND_SIGNALS)))
                    self.assertNotIn("error", shown, shown)
                    self.assertEqual(len(shown["rows"]), len(LEGEND_SIGNALS), shown)
                    for row in shown["rows"]:
                        self.assertGreater(row["right"] - row["left"], 10, row)
                        self.assertGreaterEqual(row["left"], 0, row)
                        self.assertLessEqual(row["right"], row["rowEnd"], (row, shown["width"]))
                        self.assertLessEqual(row["rowEnd"], shown["width"], (row, shown["width"]))

            # A click on a signal's name in the legend selects that signal:
            # its row comes back as the active one.
            picked = driver.ask("pick")
            self.assertNotIn("error", picked, picked)
            self.assertNotIn(picked["label"], picked["before"], picked)
            self.assertTrue(picked["picked"], picked)

            # The shortcut help, shown by its preference, closes by its own
            # button.
            help = driver.ask("shortcuts")
            self.assertEqual(help["title"], "Shortcuts", help)
            self.assertTrue(help["hidden"], help)


if __name__ == "__main__":
    main()
