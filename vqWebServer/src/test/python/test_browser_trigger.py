"""The software-trigger tab in Chromium against the shipped program: the
real vqWebServer serving the shipped resources, a data server on a loopback
device address and the simulated device, whose auxiliary input 0 holds 0 V
until the test steps it by 1 V. The tab comes with a saved layout; a run
with its own settings, which the device's signals never meet, says in the
tab what it waits for; an edge
trigger on that input, its level typed into the tab, records one window
around the step whose edge lies at the level bar, in the middle of the
window. The bar takes a press and follows the pointer, but dragging it
changes no setting: it comes back at the level the module holds, also one
set meanwhile; a level typed into the tab moves the bar there. The window stands as
a row of "Recorded shots", whose "Shown" switch hides and shows its trace;
another trigger type empties the list."""

import contextlib
import os
import time
import unittest

from browser_common import BrowserServers, LineDriver, device_frequency, device_interface, one_tab_layout, save_layout
from web_common import main

def until(driver, request, done, timeout=20.0):
    """The driver's answer to `request` once `done` holds of it."""
    end = time.monotonic() + timeout
    while True:
        answer = driver.ask(request)
        if done(answer) or time.monotonic() > end:
            return answer
        time.sleep(0.2)


class TriggerInBrowser(unittest.TestCase):

    def test_a_step_of_the_input_records_a_window_with_its_edge_at_the_level(self):
        device = dict(args=["--demod-rate", "1000"], enable=1, aux0="const:0")
        with contextlib.ExitStack() as stack:
            kit = stack.enter_context(BrowserServers([], fixtures=False, device=device))
            device_frequency(kit.server)  # connects the device
            interface = device_interface(kit.server)
            # The session's setting folder, found through a save of its own,
            # receives the layout with the trigger tab.
            save_layout(self, kit.web, os.path.dirname(kit.html), interface, one_tab_layout("trigger.html"),
                        "triggerlayout")
            driver = stack.enter_context(contextlib.closing(LineDriver(
                kit.env, kit.node_modules, "check_trigger.js", [kit.base(), kit.evidence, "triggerlayout", interface])))

            # The tab's own trigger, a rising edge of R through 0.1 V, meets
            # nothing on a device whose R stays at 0: the tab says so.
            waiting = driver.ask("waiting")
            self.assertEqual(waiting["waiting"], {
                "text": "Waiting for an event: R has not risen through the level 0.1 V yet.", "visible": True})
            self.assertEqual(waiting["stopped"]["text"], "", waiting)

            ready = driver.ask("setup")
            self.assertEqual(float(ready["level"]), 0.5, ready)
            driver.ask("single")
            # The recorder holds some of the input at 0 V before the step.
            time.sleep(1.0)
            kit.device.step("aux0", 1.0)
            window = driver.ask("window")
            area = window["area"]
            self.assertGreater(window["points"], 20, window)
            self.assertAlmostEqual(window["barValue"], 0.5, delta=0.05, msg=window)
            # The trace rises through the bar once, at the trigger: the
            # middle of a window from -50 ms to 50 ms.
            self.assertGreater(window["edge"], 0, window)
            self.assertEqual(window["highBefore"], 0, window)
            self.assertEqual(window["lowAfter"], 0, window)
            middle = area["left"] + area["width"] / 2
            self.assertLess(abs(window["edgeX"] - middle), max(3.0, area["width"] / 100 + 1), window)
            # The time axis numbers its ticks in milliseconds and says so: read
            # with the title's prefix they lie across the window.
            shown = window["time"]
            self.assertEqual(shown["title"], "Time (ms)", shown)
            seconds = [v * 1e-3 for v in shown["labels"]]
            self.assertGreaterEqual(len(seconds), 3, shown)
            self.assertTrue(all(-0.05 - 1e-9 <= v <= 0.05 + 1e-9 for v in seconds), shown)
            self.assertGreaterEqual(max(seconds) - min(seconds), 0.06, shown)

            # The bar takes a press (the plot does not pan) and follows the
            # pointer; the drag sets nothing, and the bar is drawn again at
            # the level the module holds: the one it held, or one set by
            # another road while the pointer was held.
            for drag, level in ((40, None), (-30, 0.6)):
                dragged = driver.ask("drag %d" % drag + ("" if level is None else ",%g" % level))
                level = 0.5 if level is None else level
                near = 2 * dragged["perPixel"] + 0.005
                self.assertAlmostEqual(dragged["barBefore"], 0.5, delta=near, msg=dragged)
                self.assertAlmostEqual(dragged["held"], dragged["before"] + drag, delta=1, msg=dragged)
                self.assertAlmostEqual(dragged["axisMoved"], 0, delta=dragged["perPixel"] / 2, msg=dragged)
                self.assertIsNotNone(dragged["after"], "the bar is drawn after the drag: %s" % dragged)
                self.assertAlmostEqual(dragged["barAfter"], level, delta=near, msg=dragged)
                self.assertEqual(float(dragged["level"]), level, dragged)
                # What the field shows is the level in its unit, not the
                # binary digits of the double the module's path brought.
                self.assertEqual(dragged["levelText"], "%.3f mV" % (level * 1e3), dragged)

            # A level typed into the tab reaches the module, and the bar,
            # which draws the module's level, moves there.
            moved = driver.ask("level 0.7")
            self.assertAlmostEqual(moved["barValue"], 0.7, delta=2 * moved["perPixel"] + 0.01, msg=moved)
            self.assertLess(moved["bar"], window["bar"], moved)

            # The recorded window stands as a row of "Recorded shots"; the
            # row's "Shown" switch hides its trace and shows it again, and a
            # click on its name picks it.
            rows = until(driver, "history", lambda r: len(r) == 1)
            self.assertEqual([(r["shown"], r["picked"]) for r in rows], [(True, False)], rows)
            self.assertGreater(driver.ask("traces")["drawn"], 0)
            driver.ask("showhide 0")
            self.assertFalse(until(driver, "history", lambda r: not r[0]["shown"])[0]["shown"])
            hidden = until(driver, "traces", lambda n: n["drawn"] == 0)
            self.assertEqual(hidden["drawn"], 0, "the hidden shot is not drawn")
            driver.ask("showhide 0")
            self.assertTrue(until(driver, "history", lambda r: r[0]["shown"])[0]["shown"])
            self.assertGreater(until(driver, "traces", lambda n: n["drawn"] > 0)["drawn"], 0)
            driver.ask("pick 0")
            self.assertTrue(until(driver, "history", lambda r: r[0]["picked"])[0]["picked"])
            # Another trigger type empties the list, and the polls after
            # bring no shot back.
            driver.ask("type Pulse")
            self.assertEqual(until(driver, "history", lambda r: r == []), [])
            time.sleep(1.0)
            self.assertEqual(driver.ask("history"), [])

if __name__ == "__main__":
    main()
