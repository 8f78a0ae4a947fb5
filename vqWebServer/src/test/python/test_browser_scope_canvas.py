"""A running scope over the WebSocket in Chromium: the pictures the web
server sends for the scope's canvas as run-length blocks are what the
canvas shows, pixel for pixel, beside the same blocks decoded in the
driver down their columns, at two window widths (two canvas sizes), with a
noisy sine that lights most of the picture. The panel's shot count, far
below what the panel shows, brought into view by the wheel, by Page Down
and by a jump: it shows a count the session sent after it went out of
sight, and goes on with the counts the session sends."""

import contextlib
import unittest

from browser_common import scope_view
from test_browser_scope import node_value
from web_common import main, wait_until

SCOPE = "/dev0/scopes/0/"
FREQUENCY = 20000.0
BLOCKS = 12
# A row low enough that the panel's shot count lies farther below the
# panel's shown part than the panel is high.
ROW_HEIGHT = 400


class ScopeCanvasInBrowser(unittest.TestCase):

    def test_the_canvas_shows_the_servers_pictures(self):
        with contextlib.ExitStack() as stack:
            server, driver = scope_view(self, stack, "vqweb-scopecanvas-", FREQUENCY, 0.5, noise=1e-4, ajax=False,
                                        height=ROW_HEIGHT)
            driver.ask("set run bool 1")
            self.assertTrue(wait_until(lambda: node_value(server, SCOPE + "enable") == 1, timeout=20))
            for way in ("wheel", "keys", "jump"):
                seen = driver.ask("count " + way)
                self.assertTrue(seen["inView"], (way, seen))
                self.assertGreaterEqual(seen["shown"], seen["before"], (way, seen))
                self.assertTrue(seen["changed"], (way, seen))
                self.assertGreater(seen["next"], seen["shown"], (way, seen))
                self.assertTrue(seen["nextSent"], (way, seen))
            sizes = set()
            for width in (1280, 800):
                driver.ask("width %d" % width)
                # The blocks on the way when the page resized are of the old
                # size: the pictures once two rounds show one size.
                rounds = []

                def settled():
                    rounds.append(driver.ask("canvas 3")["sizes"])
                    return len(rounds) > 1 and len(set(rounds[-2] + rounds[-1])) == 1
                self.assertTrue(wait_until(settled, timeout=60, interval=0), rounds)
                seen = driver.ask("canvas %d" % BLOCKS)
                self.assertEqual(seen["blocks"], BLOCKS, seen)
                self.assertEqual(seen["same"], BLOCKS, seen)
                self.assertEqual(len(set(seen["sizes"])), 1, seen)
                width_px, height_px = (int(v) for v in seen["sizes"][0].split("x"))
                self.assertGreater(height_px, 100, seen)
                # A trace is drawn, not an empty picture.
                self.assertGreater(seen["lit"], width_px * 3, seen)
                sizes.add(seen["sizes"][0])
            self.assertEqual(len(sizes), 2, sizes)


if __name__ == "__main__":
    main()
