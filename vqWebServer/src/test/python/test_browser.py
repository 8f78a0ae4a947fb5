"""The browser check: the system's Chromium, driven by playwright-core, loads
a static XHTML page and the help from the test build of the web server,
whose fixture sessions reach a real data server with the simulated device.
The page's script opens the WebSocket, shows the oscillator frequency,
sets a new one by a command URI (read back here from the data server) and
shows the error block of a poll with an unknown session."""

import os
import unittest

from browser_common import FREQ_PATH, BrowserServers, device_frequency
from web_common import HERE, main

# The help shows one section for each of the resource folder's section files.
SECTIONS = os.path.join(HERE, "..", "..", "..", "..", "vqInterface", "vqHttpCore", "resources", "onlinehelp",
                        "sections")


class BrowserCheck(unittest.TestCase):

    def test_page_polls_sets_and_shows_errors(self):
        with BrowserServers(["browsercheck.xml", "browsercheck.js"]) as kit:
            before = device_frequency(kit.server)
            target = before + 1234.5
            shown = kit.drive(self, "check_browser.js", kit.base(), repr(target), kit.evidence)
            self.assertEqual(shown["opening"], "<vq></vq>")
            self.assertEqual(shown["freqPath"], FREQ_PATH)
            self.assertAlmostEqual(shown["freqBefore"], before, delta=1e-6 * abs(before) + 1e-3)
            self.assertAlmostEqual(shown["freqAfter"], target, delta=1e-6 * target)
            self.assertAlmostEqual(device_frequency(kit.server), target, delta=1e-6 * target)
            self.assertEqual((shown["errorKind"], shown["errorStatus"]), (2, 400))
            self.assertEqual(shown["helpStatus"], 200)
            self.assertEqual(shown["helpTitle"], "Corvix Web Server Help")
            sections = sorted(name[:-len(".html")] for name in os.listdir(SECTIONS) if name.endswith(".html"))
            self.assertIn("connection", sections)
            self.assertIn("overview", sections)
            self.assertEqual(shown["helpSections"], sections)
            self.assertFalse([line for line in shown["console"] if "error" in line.lower()], shown["console"])


if __name__ == "__main__":
    main()
