"""Every text the shipped pages show reads as text, in Chromium against the
shipped program (the real vqWebServer, a data server on a loopback device
address, the simulated device): one page with a layout of every view as the
tabs of one row, each view shown in turn with what a user opens there (its
signals added, so that every kind of signal group shows its name; the plot
math's rows and its link), and what the page shows over or beside the views
(the session dialog, the node tree, the "+" menu, the command log). No
visible text, tool tip, field value, list option, title, label or
accessible name holds a character reference or an entity written out, nor
a tag. The scope's plot, zoomed in, draws its overview strip's base line.
Screenshots of every view stay in the evidence folder (texts/)."""

import contextlib
import json
import os
import subprocess
import tempfile
import unittest

from browser_common import BROWSER_DIR, live_requirements, resource_folder, rows_layout, save_layout, start_live
from test_browser_views import VIEWS
from web_common import main, program


class TextsInBrowser(unittest.TestCase):

    def test_no_view_shows_markup_or_text_escaped_twice(self):
        node_modules, resources, sim, data_server = live_requirements()
        evidence = os.environ.get("VQ_BROWSER_EVIDENCE", tempfile.gettempdir())
        with contextlib.ExitStack() as stack:
            folder, html, env = resource_folder(stack, resources, "vqweb-texts-")
            _, _, web, interface = start_live(stack, sim, data_server, program(), html, env,
                                              ["--scope-interval-ms", "50", "--demod-rate", "200"], enable=1,
                                              osc_freq=(100000.0,), input_wave=(0.5,), tc=0.001)
            save_layout(self, web, folder, interface, rows_layout([[page for _, page, _ in VIEWS]], 700),
                        "textslayout")
            shown = self.drive(env, node_modules, web, evidence, interface)
        self.assertEqual(len(shown["views"]), len(VIEWS), shown["views"])
        with self.subTest("texts"):
            found = ["%(place)s: %(where)s (%(kind)s) %(text)r" % f for f in shown["findings"]]
            self.assertFalse(found, "text shown raw or escaped twice:\n" + "\n".join(found))
        with self.subTest("overview strip"):
            strip = shown["strip"]
            self.assertTrue(strip, "the zoomed scope drew no overview strip: %r" % (strip,))
            for line in strip:
                self.assertNotIn(line["stroke"], ("none", "", "rgba(0, 0, 0, 0)"), "the strip's base line %r" % line)

    def drive(self, env, node_modules, web, evidence, interface):
        """Runs check_texts.js on the layout; its answer."""
        run = subprocess.run(["node", os.path.join(BROWSER_DIR, "check_texts.js"),
                              "http://127.0.0.1:%d" % web.port, evidence, "textslayout", interface],
                             capture_output=True, text=True, timeout=600, env=dict(env, NODE_PATH=node_modules))
        self.assertEqual(run.returncode, 0, run.stderr + "\nweb server log:\n" + web.log_text()[-3000:])
        return json.loads(run.stdout.strip().splitlines()[-1])


if __name__ == "__main__":
    main()
