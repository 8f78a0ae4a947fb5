"""The texts of the module views where they are shown, in Chromium against
the shipped program (the real vqWebServer, a data server on a loopback
device address, the simulated device), as a user reads them.

Every view with a save table shows a folder's path whole, as long as the
user or the module made it, and so does every box that shows a name or a
path whose length the user does not choose (the sweeper's reference); no
such box reaches into the row above or below it, at 1280x800, 1600x900 and
800x600. The sweeper's cursor read-outs (X1, X2, Y1, Y2) stay clear of every
cursor's handle and of each other, with the cursors on both edges, close
together and crossed, at each size."""

import contextlib
import os
import shutil
import tempfile
import unittest
import urllib.parse

from browser_common import LineDriver, live_requirements, rows_layout, save_layout, start_live
from web_common import main, own_log_env, program

# The views with a save table, as the tabs of one row.
VIEWS = ["sweep.html", "trigger.html"]
SIZES = ["1280x800", "1600x900", "800x600"]
# Deeper than the panel is wide, with names longer than a line.
LONG_FOLDER = "results/2026-12-31-resonance-of-the-second-cantilever/temperature-sweep-at-four-kelvin"
# A sweep's name as long as a user types it.
LONG_NAME = "Resonance of the second cantilever after the anneal, four kelvin, second run"
# Where the cursors of each axis stand, as fractions of it (the first and
# the second of each pair, X then Y): both edges, close together, crossed,
# a vertical one's read-out beside a horizontal one's handle.
CURSOR_PLACES = ["0,1", "0.5,0.52", "1,0", "0.98,1", "0,0.02", "0.33,0.67", "0.04,0.5,0.3,0.88",
                 "0.05,0.5,0.3,0.86"]


class FittedTextsInBrowser(unittest.TestCase):

    def servers(self, stack):
        node_modules, resources, sim, data_server = live_requirements()
        evidence = os.environ.get("VQ_BROWSER_EVIDENCE", tempfile.gettempdir())
        folder = tempfile.mkdtemp(prefix="vqweb-fitted-")
        stack.callback(shutil.rmtree, folder, True)
        html = os.path.join(folder, "html")
        shutil.copytree(resources, html)
        env, log_dir = own_log_env({"HOME": folder})
        stack.callback(shutil.rmtree, log_dir, True)
        # A demodulator quick enough for a short sweep to record.
        _, _, web, interface = start_live(stack, sim, data_server, program(), html, env, ["--demod-rate", "2000"],
                                          enable=1, tc=0.0005)
        save_layout(self, web, folder, interface, rows_layout([VIEWS], 600), "fittedlayout")
        driver = LineDriver(env, node_modules, "check_fitted.js",
                            ["http://127.0.0.1:%d" % web.port, evidence, "fittedlayout", interface])
        stack.callback(driver.close)
        return driver

    def check_boxes(self, where, shown):
        boxes = shown["boxes"]
        self.assertTrue(any(box["id"].endswith("savepath") and box["text"].endswith(LONG_FOLDER) for box in boxes),
                        where + ": no folder %r" % boxes)
        for box in boxes:
            with self.subTest(where=where, box=box["label"]):
                # The whole text in sight: nothing scrolls inside the box.
                self.assertLessEqual(box["across"][0], box["across"][1], where + ": cut across %r" % box)
                self.assertLessEqual(box["down"][0], box["down"][1], where + ": cut below %r" % box)
                self.assertEqual(box["into"], [], where + ": reaches into other rows %r" % box)
                self.assertLessEqual(box["box"]["right"], box["row"]["right"] + 0.5, where + " %r" % box)

    def check_cursors(self, where, drawn):
        def touch(a, b):
            # A pixel of air between them at least.
            return min(a["right"], b["right"]) - max(a["left"], b["left"]) > -1 and \
                min(a["bottom"], b["bottom"]) - max(a["top"], b["top"]) > -1
        cursors = drawn["drawn"]
        self.assertEqual(sorted(c["name"] for c in cursors), ["X1", "X2", "Y1", "Y2"], where)
        for c in cursors:
            for other in cursors:
                self.assertFalse(touch(c["readout"], other["handle"]),
                                 "%s: the %s read-out %r touches the %s handle %r"
                                 % (where, c["name"], c["readout"], other["name"], other["handle"]))
                if other is not c:
                    self.assertFalse(touch(c["readout"], other["readout"]),
                                     "%s: the %s and %s read-outs %r %r" % (where, c["name"], other["name"],
                                                                            c["readout"], other["readout"]))

    def test_folders_names_and_read_outs_show_whole(self):
        with contextlib.ExitStack() as stack:
            driver = self.servers(stack)
            driver.ask("size " + SIZES[0])
            # A folder as deep as a user's results lie.
            for index, page in enumerate(VIEWS):
                default = driver.ask("view %d" % index)["boxes"]
                folder = [box["text"] for box in default if box["id"].endswith("savepath")][0]
                deep = folder + "/" + LONG_FOLDER
                # Enter ends the entry, as in a field of one line; a pasted
                # line break is no part of a folder.
                pasted = driver.ask("paste " + urllib.parse.quote("savepath=" + deep + "\n"))
                self.assertEqual(pasted["shown"], deep)
                # Two lines pasted are the words they were, a space between.
                lines = driver.ask("paste " + urllib.parse.quote("savepath=" + folder + "/pasted\nsecond line"))
                self.assertEqual(lines["shown"], folder + "/pasted second line")
                typed = driver.ask("type " + urllib.parse.quote("savepath=" + deep))
                self.assertEqual(typed["shown"], deep)
                if page == "sweep.html":
                    # A recorded sweep as the reference, named as a user may.
                    driver.ask("type samplecount=3")
                    driver.ask("single")
                    driver.ask("pick 0")
                    driver.ask("press " + urllib.parse.quote("Use the picked sweep"))
                    driver.ask("rename " + urllib.parse.quote("0=" + LONG_NAME))
                    driver.ask("until " + urllib.parse.quote("refname=" + LONG_NAME))
            for size in SIZES:
                driver.ask("size " + size)
                for index, page in enumerate(VIEWS):
                    name = page.split(".")[0]
                    where = "%s at %s" % (name, size)
                    shown = driver.ask("view %d" % index)
                    self.check_boxes(where, shown)
                    if page == "sweep.html":
                        self.assertIn(LONG_NAME, [box["text"] for box in shown["boxes"] if box["id"].endswith("refname")])
                    driver.ask("shot %s-%s" % (name, size))
                    if page != "sweep.html":
                        continue
                    for spread in CURSOR_PLACES:
                        drawn = driver.ask("cursors 0:" + spread)
                        driver.ask("plotshot %s-cursors-%s-%s" % (name, size, spread))
                        with self.subTest(where=where, cursors=spread):
                            self.check_cursors("%s, cursors at %s" % (where, spread), drawn)


if __name__ == "__main__":
    main()
