"""The scope's spectrum in Chromium at the device's own time base (a span
of some 28 MHz): a switch from time to the spectrum puts cursor X1, which
the user had dragged in time, inside the frequency span (a time read as a
frequency showed "0.00 MHz"); dragged onto the 100 kHz peak, its read-out
gives 100 kHz within a pixel in steps no coarser than a pixel; and the
vertical axis names the spectrum's quantity and unit."""

import contextlib
import re
import unittest

from browser_common import scope_view
from test_browser_scope import node_value, shown_briefly
from web_common import main, wait_until

SCOPE = "/dev0/scopes/0/"
FREQUENCY = 100000.0
PREFIXES = {"": 1.0, "k": 1e3, "M": 1e6, "G": 1e9}


def read_out(text):
    """A cursor read-out's value in Hz and the step its decimals give."""
    found = re.search(r"X1:\s*(-?\d+(?:\.(\d+))?)\s*([kMG]?)Hz", text)
    if not found:
        raise AssertionError("no frequency in the read-out %r" % text)
    scale = PREFIXES[found.group(3)]
    decimals = len(found.group(2) or "")
    return float(found.group(1)) * scale, 10.0 ** -decimals * scale


class ScopeSpectrumInBrowser(unittest.TestCase):

    def test_spectrum_cursors_read_the_peak_and_the_axis_names_the_quantity(self):
        with contextlib.ExitStack() as stack:
            # Noise gives the spectrum a floor to draw beside the peak.
            server, driver = scope_view(self, stack, "vqweb-scopespectrum-", FREQUENCY, 0.2, noise=1e-7)
            driver.ask("width 1600")
            driver.ask("set run bool 1")
            self.assertTrue(wait_until(lambda: node_value(server, SCOPE + "enable") == 1, timeout=20))
            seen = {}

            def shown(spectrum):
                def drawn():
                    seen.update(driver.ask("image"))
                    return seen.get("lit", 0) > 100 and seen["spectrum"] == spectrum
                return drawn
            self.assertTrue(wait_until(shown(False), timeout=40, interval=0.5), shown_briefly(seen))
            # The user places X1 in time.
            placed = driver.ask("drag1 60")
            self.assertIn("s", placed["text"], placed)

            driver.ask("pick Mode=Spectrum (FFT)")
            self.assertTrue(wait_until(shown(True), timeout=40, interval=0.5), shown_briefly(seen))
            # The span the device's time base gives: its sample rate halved.
            span = max(seen["at"])
            self.assertGreater(span, 1e7, seen["horizontalLabels"])
            at, _ = read_out(driver.ask("x1")["text"])
            self.assertTrue(0.05 * span < at < 0.95 * span, (driver.ask("x1"), span))

            texts = driver.ask("texts")["texts"]
            self.assertTrue(any(t.startswith("Amplitude (") and "V" in t for t in texts), texts)
            self.assertFalse(any(t.startswith("Wave (") for t in texts), texts)

            # X1 dragged onto the peak reads its frequency within a pixel.
            per_pixel = (seen["at"][-1] - seen["at"][0]) / (seen["xs"][-1] - seen["xs"][0])
            highest = min(range(len(seen["tops"])), key=lambda i: seen["tops"][i])
            peak_x = seen["xs"][highest]
            self.assertAlmostEqual(seen["at"][highest], FREQUENCY, delta=2 * per_pixel, msg=seen["horizontalLabels"])
            cursor = driver.ask("x1")
            moved = driver.ask("drag1 %d" % round(peak_x - cursor["x"]))
            value, step = read_out(moved["text"])
            driver.ask("fullshot scope-spectrum-peak")
            self.assertAlmostEqual(value, FREQUENCY, delta=1.5 * per_pixel, msg=(moved, per_pixel, peak_x))
            self.assertLessEqual(step, per_pixel, (moved, per_pixel))
            driver.ask("set run bool 0")


if __name__ == "__main__":
    main()
