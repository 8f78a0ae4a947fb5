"""The scope's spectrum in Chromium at the device's own time base (a span
of some 28 MHz): a switch from time to the spectrum puts cursor X1, which
the user had dragged in time, inside the frequency span (a time read as a
frequency showed "0.00 MHz"); dragged onto the 100 kHz peak, its read-out
gives 100 kHz within a pixel in steps no coarser than a pixel; and the
vertical axis names the spectrum's quantity and unit."""

import contextlib
import os
import re
import shutil
import tempfile
import unittest

from browser_common import LineDriver, ajax_only, device_frequency, live_requirements, one_tab_layout, save_layout
from test_browser_scope import node_value, shown_briefly
from web_common import WebServerProcess, main, own_log_env, program, wait_until

import vqserver  # noqa: E402
import vqsimdevice  # noqa: E402

SCOPE = "/dev0/scopes/0/"
FREQUENCY = 100000.0
LAYOUT = one_tab_layout("scope.html")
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
        node_modules, resources, sim, data_server = live_requirements()
        evidence = os.environ.get("VQ_BROWSER_EVIDENCE", tempfile.gettempdir())
        with contextlib.ExitStack() as stack:
            folder = tempfile.mkdtemp(prefix="vqweb-scopespectrum-")
            stack.callback(shutil.rmtree, folder, True)
            html = os.path.join(folder, "html")
            shutil.copytree(resources, html)
            ajax_only(html)
            env, log_dir = own_log_env({"HOME": folder})
            stack.callback(shutil.rmtree, log_dir, True)
            # Noise gives the spectrum a floor to draw beside the peak.
            device = stack.enter_context(vqsimdevice.SimDevice(
                sim, ["--scope-interval-ms", "50"], model=True, osc_freq=(FREQUENCY,), input_wave=(0.2,),
                noise=1e-7))
            server = stack.enter_context(vqserver.ServerProcess(
                data_server, ["--device-serial", "dev0"], device_ip=device.address,
                env=dict(env, VQ_NO_REALTIME="1")))
            device_frequency(server)
            with server.session() as s:
                interface = s.get("/vq/devices/dev0/interfaces").records[-1][1].decode().split(",")[0]
            web = stack.enter_context(WebServerProcess(
                program(), ["--server-port", str(server.port)], folder=html, env=env))
            save_layout(self, web, folder, interface, LAYOUT, "scopespectrumlayout")
            driver = LineDriver(env, node_modules, "check_scope.js",
                                ["http://127.0.0.1:%d" % web.port, evidence, "scopespectrumlayout", interface])
            stack.callback(driver.close)
            driver.ask("width 1600")
            driver.ask("set run bool 1")
            self.assertTrue(wait_until(lambda: node_value(server, SCOPE + "enable") == 1, timeout=20),
                            web.log_text()[-3000:])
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
