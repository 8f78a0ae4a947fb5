"""The scope's trigger and its controls in Chromium against the shipped
program, the device read back through the data server. The panel's trigger
and channel controls, found by their accessible names, reach their device
nodes, and so does a value typed while the answer to the entry before
comes; the trigger marker shows the device's trigger: nothing while the
trigger is off, the page hides it or the view shows the spectrum, else the
level line with its hysteresis band below the level for a rising edge,
above it for a falling one and on both sides for both, drawn in the
trigger's own colour apart from the trace's; the panel counts the shots taken;
dragging the line sets the device's
level by the pixels it moved; and a channel's range rescales the vertical
axis."""

import contextlib
import math
import re
import unittest

from browser_common import scope_view
from test_browser_scope import node_value, shown_briefly
from test_browser_scope_level import axis_range
from web_common import main, wait_until

SCOPE = "/dev0/scopes/0/"
FREQUENCY = 100000.0
AMPLITUDE = 0.1
LEVEL = 0.02
HYSTERESIS = 0.03


def value_at(seen, y):
    """The value the vertical axis labels give the page y."""
    (v0, y0), (v1, y1) = seen["verticalLabels"][0], seen["verticalLabels"][-1]
    return v0 + (y - y0) * (v1 - v0) / (y1 - y0)


def colour(text):
    return [int(c) for c in re.findall(r"\d+", text)[:3]]


class ScopeTriggerInBrowser(unittest.TestCase):

    def test_the_trigger_controls_and_marker_show_the_devices_trigger(self):
        with contextlib.ExitStack() as stack:
            # Some thirty periods in a shot.
            server, driver = scope_view(self, stack, "vqweb-scopetrigger-", FREQUENCY, AMPLITUDE,
                                        nodes=[(SCOPE + "time", 8)])
            driver.ask("width 1600")

            def reaches(path, expected):
                return wait_until(lambda: node_value(server, path) is not None
                                  and abs(node_value(server, path) - expected) <= 1e-6 * max(1.0, abs(expected)),
                                  timeout=20)

            # Each control by its name, as a user sets it, and the device's
            # node it reaches.
            source = driver.ask("options Source")["options"]
            channel_input = driver.ask("options Channel 1 input")["options"]
            self.assertGreater(len(source), 1, source)
            self.assertGreater(len(channel_input), 1, channel_input)
            steps = [
                ("switch", "Trigger", "on", [("trigenable", 1)]),
                ("pick", "Source", source[1]["text"], [("trigchannel", int(source[1]["value"]))]),
                ("pick", "Edge", "Falling", [("trigrising", 0), ("trigfalling", 1)]),
                ("pick", "Edge", "Both", [("trigrising", 1), ("trigfalling", 1)]),
                ("pick", "Edge", "Rising", [("trigrising", 1), ("trigfalling", 0)]),
                ("fill", "Level", "20 mV", [("triglevel", LEVEL)]),
                ("pick", "Hysteresis set by", "Relative", [("trighysteresis/mode", 1)]),
                ("fill", "Relative hysteresis", "0.1", [("trighysteresis/relative", 0.1)]),
                ("pick", "Hysteresis set by", "Absolute", [("trighysteresis/mode", 0)]),
                ("fill", "Hysteresis", "30 mV", [("trighysteresis/absolute", HYSTERESIS)]),
                ("pick", "Hold-off set by", "Count", [("trigholdoffmode", 1)]),
                ("fill", "Hold-off count", "3", [("trigholdoffcount", 3)]),
                ("pick", "Hold-off set by", "Time", [("trigholdoffmode", 0)]),
                ("fill", "Hold-off", "1 ms", [("trigholdoff", 0.001)]),
                ("fill", "Delay", "100", [("trigpredelay", 100)]),
                ("fill", "Delay", "0", [("trigpredelay", 0)]),
                # The answer to an entry comes a few replies after its set:
                # a quick user types the next value by then, which stays and
                # is the value set.
                ("refill", "Delay", "100|0", [("trigpredelay", 0)]),
                ("pick", "Channel 1 input", channel_input[1]["text"],
                 [("channels/0/inputselect", int(channel_input[1]["value"]))]),
                ("pick", "Channel 1 input", channel_input[0]["text"],
                 [("channels/0/inputselect", int(channel_input[0]["value"]))]),
                ("fill", "Channel 2 range", "2", [("channels/1/fullscale", 2.0)]),
                ("fill", "Channel 1 range", "1 V", [("channels/0/fullscale", 1.0)]),
                ("pick", "Source", source[0]["text"], [("trigchannel", int(source[0]["value"]))]),
            ]
            for word, label, entry, nodes in steps:
                shown = driver.ask("%s %s=%s" % (word, label, entry))
                if word == "refill":
                    typed = entry.split("|")[1]
                    self.assertEqual((shown.get("typed"), shown.get("answered")), (typed, typed), (label, entry, shown))
                for node, expected in nodes:
                    self.assertTrue(reaches(SCOPE + node, expected),
                                    (label, entry, node, expected, node_value(server, SCOPE + node)))

            driver.ask("set run bool 1")
            self.assertTrue(wait_until(lambda: node_value(server, SCOPE + "enable") == 1, timeout=20))
            seen = {}

            def fitted_to(lowest, highest):
                """A drawn trace on an axis that spans about [-highest,
                highest]: the view fits its range to the shots drawn after
                the range was set, and the shots before it stand on the old
                range for as long as the next ones take to come."""
                seen.update(driver.ask("image"))
                if seen.get("lit", 0) < 100 or seen["spectrum"] or len(seen["verticalLabels"]) < 2:
                    return False
                low, high = axis_range(seen)
                return lowest <= high <= highest and -highest <= low <= -lowest
            self.assertTrue(wait_until(lambda: fitted_to(0.095, 0.4), timeout=40, interval=0.5),
                            (shown_briefly(seen), seen.get("verticalLabels")))

            # The shots taken, as the panel counts them beside "Shots".
            def shots():
                text = (driver.ask("readout Shots")["readout"] or {}).get("text", "")
                return int(text) if text.isdigit() else 0
            self.assertTrue(wait_until(lambda: shots() > 0, timeout=20), driver.ask("readout Shots"))
            first = shots()
            self.assertTrue(wait_until(lambda: shots() > first, timeout=20), (first, driver.ask("readout Shots")))

            # The band as the edge has it, read through the axis labels.
            bands = [("Rising", LEVEL - HYSTERESIS, LEVEL), ("Falling", LEVEL, LEVEL + HYSTERESIS),
                     ("Both", LEVEL - HYSTERESIS, LEVEL + HYSTERESIS)]
            tolerance = 3 * seen["perPixel"]
            for edge, lower, upper in bands:
                driver.ask("pick Edge=%s" % edge)

                def drawn():
                    # The axis as drawn now: the band has to stand on it.
                    seen.update(driver.ask("image"))
                    bar = driver.ask("band")
                    return bar if bar["shown"] and abs(value_at(seen, bar["bottom"]) - lower) <= tolerance \
                        and abs(value_at(seen, bar["top"]) - upper) <= tolerance else None
                self.assertTrue(wait_until(drawn, timeout=20), (edge, lower, upper, driver.ask("band"), seen["verticalLabels"]))
                bar = drawn()
                self.assertAlmostEqual(value_at(seen, bar["line"]), LEVEL, delta=tolerance)
                driver.ask("fullshot scope-trigger-band-%s" % edge.lower())
            # Band and line in the trigger's colour, far from the trace's (a
            # blue band beside the first wave's blue read as part of it).
            self.assertIsNotNone(seen["colour"], shown_briefly(seen))
            self.assertEqual(colour(bar["fill"]), colour(bar["stroke"]), bar)
            self.assertGreater(math.dist(colour(bar["stroke"]), seen["colour"]), 120, (bar, seen["colour"]))

            # Dragging the line 50 pixels up raises the level by 50 pixels of
            # the axis.
            driver.ask("drag -50")
            expected = LEVEL + 50 * seen["perPixel"]
            self.assertTrue(wait_until(lambda: abs(node_value(server, SCOPE + "triglevel") - expected)
                                       <= 3 * seen["perPixel"], timeout=20),
                            (node_value(server, SCOPE + "triglevel"), expected))
            driver.ask("fill Level=20 mV")

            # Hidden while the trigger is off, the page hides it, or the view
            # shows the spectrum; back when all allow it.
            hidden = [("switch Trigger=off", "switch Trigger=on"),
                      ("switch Level shown=off", "switch Level shown=on"),
                      ("pick Mode=Spectrum (FFT)", "pick Mode=Time")]
            for hide, show in hidden:
                driver.ask(hide)
                self.assertTrue(wait_until(lambda: not driver.ask("band")["shown"], timeout=20), (hide, driver.ask("band")))
                if hide.startswith("switch Trigger"):
                    self.assertTrue(reaches(SCOPE + "trigenable", 0))
                    driver.ask("fullshot scope-trigger-off")
                driver.ask(show)
                self.assertTrue(wait_until(lambda: driver.ask("band")["shown"], timeout=20), (show, driver.ask("band")))

            # A channel's range rescales the vertical axis: at 50 mV the
            # device clips the 0.1 V sine there, and the axis spans just that;
            # at 1 V the whole sine again.
            for typed, lowest, highest in (("50 mV", 0.045, 0.08), ("1 V", 0.095, 0.4)):
                driver.ask("fill Channel 1 range=%s" % typed)
                self.assertTrue(wait_until(lambda: fitted_to(lowest, highest), timeout=40, interval=0.5),
                                (typed, axis_range(seen), min(seen["values"]), max(seen["values"]),
                                 node_value(server, SCOPE + "channels/0/fullscale")))
            driver.ask("fullshot scope-trigger-controls")
            driver.ask("set run bool 0")


if __name__ == "__main__":
    main()
