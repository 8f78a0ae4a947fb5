"""The output waveform analyser tab in Chromium against the shipped program:
the real vqWebServer serving the shipped resources, a data server on a
loopback device address and the simulated device, whose signal output holds
harmonics 1 (1 V) and 3 (0.3 V) of oscillator 0. Run draws the analyser's
wave against phase, its read-outs show the harmonic, the wave's count of points, its
commensurability and the indicator of it, and no read-out reads "inf"; the
harmonic display peaks at harmonics 1 and 3, the higher at 1."""

import os
import unittest

from browser_common import BrowserServers, device_frequency, device_interface, one_tab_layout, save_layout
from web_common import main


class OutputAnalyserInBrowser(unittest.TestCase):

    def test_run_shows_the_wave_and_the_harmonic_display_peaks_at_its_harmonics(self):
        device = dict(osc_freq=(1e6,), output_wave=(1.0, 0.0, 0.3), noise=1e-8, args=["--pwa-interval-ms", "100"])
        with BrowserServers([], fixtures=False, start_web=False, device=device) as kit:
            device_frequency(kit.server)  # connects the device
            interface = device_interface(kit.server)
            kit.start_web()
            save_layout(self, kit.web, os.path.dirname(kit.html), interface, one_tab_layout("outpwa.html"),
                        "outpwalayout")
            shown = kit.drive(self, "check_outpwa.js", kit.base(), kit.evidence, "outpwalayout", interface)
            self.assertGreater(shown["phasePoints"], 8, shown)
            self.assertAlmostEqual(float(shown["frequency"]), 1e6, delta=1e3)
            readouts = shown["readouts"]
            self.assertRegex(readouts["Harmonic"]["text"], r"^\d+$", readouts)
            self.assertRegex(readouts["Points"]["text"], r"^[1-9]\d*$", readouts)
            self.assertRegex(readouts["Commensurability"]["text"], r"^\d+$", readouts)
            self.assertLessEqual(int(readouts["Commensurability"]["text"]), 255, readouts)
            self.assertIsNotNone(readouts["Commensurable"]["led"], readouts)
            # The simulated device tells no acquisition time (0): a number
            # or nothing is read beside its label, never "inf" (1 / 0).
            for label in ("Acq Time (s)", "Resolution (Hz)"):
                self.assertIsNotNone(readouts[label], readouts)
                self.assertNotRegex(readouts[label]["text"], r"(?i)\b(inf|nan)\b", readouts)
            self.assertIn("\u25cf", readouts["Commensurable"]["led"]["content"], readouts)
            with kit.server.session() as s:
                self.assertEqual(s.get("/dev0/outputpwas/0/enable").records[-1][1], 1, "run enables the unit")
            # The two strongest harmonics, the fundamental first; the
            # third vertex is noise, far below.
            self.assertEqual(shown["peaks"][:2], [1, 3], shown)


if __name__ == "__main__":
    main()
