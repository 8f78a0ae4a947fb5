"""The layout, settings and uploads in a real browser: the shipped
vqWebServer (its own sessions) serves our own initial page and tab pages
from a copy of the resource folder, with the tab pages' rules added to
vqHttpConfig.xml; a data server with the simulated device on a loopback
device address. A session loads a start layout, and the user's clicks and
drags add, move, reorder and close tabs, resize a row and add and close a
row; the settings it saves (read back here) hold that layout, and a new
session loading them gets the same tabs, one per reply. The download link
gives the session's file, and a settings file uploaded twice is stored as
is and as <name>_1.xml, with the dialog's text."""

import json
import os
import re
import unittest
import xml.etree.ElementTree as ET

from browser_common import BrowserServers
from web_common import main, wait_until

PAGES = ("one", "two", "three", "four")
RULES = "".join('<rule data-vqconfig="layout%s" displayName="%s" minHeight="60"/>' % (name, name.title())
                for name in PAGES) + "</config>"
START = ('<settings format="4"><uiSettings><columns><column><rows>'
         '<row><row_height>100</row_height><tabs>'
         '<tab html-name="layoutone.html"><pages><page/></pages></tab>'
         '<tab html-name="layouttwo.html"><pages><page/></pages></tab></tabs></row>'
         '<row><row_height>100</row_height><tabs>'
         '<tab html-name="layoutthree.html"><pages><page/></pages></tab></tabs></row>'
         '</rows></column></columns></uiSettings></settings>')
END_PAGES = [["four", "two"], ["two", "one"]]


def short_pages(row):
    return [tab["page"] for tab in row["tabs"]]


class LayoutCheck(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.kit = BrowserServers([], fixtures=False)
        cls.kit.__enter__()
        cls.addClassCleanup(cls.kit.__exit__, None, None, None)
        html = cls.kit.html
        # The web server's setting folder.
        cls.settings = os.path.join(html, "setting")
        os.makedirs(cls.settings, exist_ok=True)
        cls.kit.serve_page("layout.xhtml", RULES)
        for name in PAGES:
            with open(os.path.join(html, "layout%s.html" % name), "w") as out:
                out.write('<div class="layoutpage">page %s</div>' % name)
        with open(os.path.join(cls.settings, "layoutstart.xml"), "w") as out:
            out.write(START)

    def drive(self, phase):
        argument = json.dumps({"phase": phase, "start": "layoutstart", "saved": "layoutsaved",
                               "upload": os.path.join(self.settings, "layoutsaved.xml")})
        result = self.kit.drive(self, "check_layout.js", self.kit.base(), self.kit.evidence, argument)
        self.assertEqual((result["lost"], result["applyFailures"]), ("", 0))
        self.assertFalse([line for line in result["console"] if "error" in line.lower()], result["console"])
        return result["shown"]

    def log_lines(self, word):
        return "\n".join(line for line in self.kit.web.log_text().splitlines() if word in line)

    def saved_rows(self):
        path = os.path.join(self.settings, "layoutsaved.xml")
        rows = ET.parse(path).getroot().findall("./uiSettings/columns/column/rows/row")
        return [(int(row.findtext("row_height")),
                 [re.sub(r"^layout|\.html$", "", tab.get("html-name")) for tab in row.findall("./tabs/tab")])
                for row in rows]

    def test_edit_save_and_load_again(self):
        steps = self.drive("edit")
        loaded = steps["loaded"]
        # The last saved tab of each row is the one shown.
        self.assertEqual([[tab["selected"] for tab in row["tabs"]] for row in loaded], [[False, True], [True]])
        # A click shows the tab at once, its page and no other of the row.
        first = steps["selected"][0]["tabs"]
        self.assertEqual([(tab["selected"], tab["visible"]) for tab in first], [(True, True), (False, False)])
        # Added tabs: at the end of the row last used, or where dropped;
        # each is shown in its row.
        self.assertTrue(steps["offered"][1]["tabs"][-1]["selected"], steps["offered"])
        self.assertTrue(steps["dropped"][0]["tabs"][0]["selected"], steps["dropped"])
        # The moved tab keeps its id and is shown in its new row; the tabs
        # the other steps did not touch keep theirs.
        moved = steps["moved"][1]["tabs"][0]
        self.assertEqual((moved["id"], moved["selected"]), (steps["movedId"], True))
        self.assertEqual([tab["id"] for tab in steps["moved"][0]["tabs"]],
                         [steps["dropped"][0]["tabs"][0]["id"], steps["dropped"][0]["tabs"][2]["id"]])
        self.assertEqual([row["id"] for row in steps["rowClosed"]], [row["id"] for row in loaded])
        self.assertEqual(steps["rowAdded"][2]["tabs"], [])
        # The row shows the height the session keeps: bounded by what its
        # tabs need, then 80 pixels more.
        self.assertEqual((steps["shrunk"][0]["height"], steps["resized"][0]["height"]), ("60px", "140px"))

        # The session writes the file after the reply that took the command.
        self.assertTrue(wait_until(lambda: os.path.exists(os.path.join(self.settings, "layoutsaved.xml")), timeout=30),
                        "%s\n%s" % (os.listdir(self.settings), self.log_lines("ettings")))
        self.assertEqual(self.saved_rows(), [(140, END_PAGES[0]), (100, END_PAGES[1])])

        shown = self.drive("load")
        self.assertEqual([short_pages(row) for row in shown["loaded"]], END_PAGES)
        self.assertEqual(shown["loaded"][0]["height"], "140px")
        # One tab per reply: every count from none to all four, none skipped.
        counts = shown["counts"]
        self.assertEqual(counts[-1], 4, counts)
        rises = [b - a for a, b in zip(counts, counts[1:]) if b != a]
        self.assertEqual(rises, [1, 1, 1, 1], counts)

        self.assertEqual(shown["download"], "measurement.txt")
        self.assertIn("Corvix Settings File Upload", shown["firstTitle"])
        self.assertIn("Upload received\nUploaded file: uploaded.xml\n", shown["first"])
        self.assertIn("User settings file 'uploaded.xml' already exists, saving as 'uploaded_1.xml'",
                      shown["second"])
        with open(os.path.join(self.settings, "layoutsaved.xml"), "rb") as f:
            saved = f.read()
        for name in ("uploaded.xml", "uploaded_1.xml"):
            with open(os.path.join(self.settings, name), "rb") as f:
                self.assertEqual(f.read(), saved, name)
        self.assertFalse(os.path.exists(os.path.join(self.settings, "uploaded_2.xml")))


if __name__ == "__main__":
    main()
