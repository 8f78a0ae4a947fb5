"""The numerical tab and the plotter's plot-math panel in Chromium against
the shipped program: the real vqWebServer serving the shipped resources, a
data server on a loopback device address and the simulated device with a
steady detuned resonance on demodulator 0 (no noise). The saved layout
holds both tabs. The numerical tab's first tile shows demodulator 0's X as
a client of the C API reads it (vqAPIGetDemodSample), to the digits the
tile shows, and the bar under it marks where the value lies; a click
selects a tile, a drag reorders the tiles and a close button closes one. A "Wave" "Avg" row of the plotter's shown X shows the
mean of the wave, the panel's net link, fetched as a browser does, returns
that row, and rows are added to and removed from the table body."""

import contextlib
import os
import shutil
import subprocess
import tempfile
import unittest

from browser_common import LineDriver, live_requirements, requirement, save_layout, start_live
from web_common import main, own_log_env, program

DEMOD = "/dev0/demods/0/sample"
LAYOUT = ('<settings format="4"><uiSettings><columns><column><rows>'
          '<row><row_height>400</row_height><tabs><tab html-name="numerical.html"><pages><page/></pages></tab>'
          '</tabs></row>'
          '<row><row_height>600</row_height><tabs><tab html-name="plotter.html"><pages><page/></pages></tab>'
          '</tabs></row>'
          '</rows></column></columns></uiSettings></settings>')


def api_x(probe, port, reads=5):
    """The X of demodulator 0's newest samples as the C API client reads
    them."""
    run = subprocess.run([probe, str(port), DEMOD, str(reads)], capture_output=True, text=True, timeout=60,
                         env=dict(os.environ, VQ_NO_REALTIME="1"))
    if run.returncode != 0:
        raise AssertionError("the C API client failed: " + run.stderr)
    # The client library logs to the same stream.
    return [float(line.split()[1]) for line in run.stdout.splitlines() if line.startswith("X ")]


def overlap(a, b):
    """Whether two boxes of getBoundingClientRect share any area."""
    return a["left"] < b["right"] and b["left"] < a["right"] and a["top"] < b["bottom"] and b["top"] < a["bottom"]


def inside(a, b):
    """Whether box a lies within box b (to half a pixel)."""
    return (a["left"] >= b["left"] - 0.5 and a["right"] <= b["right"] + 0.5 and a["top"] >= b["top"] - 0.5 and
            a["bottom"] <= b["bottom"] + 0.5)


class NumericalInBrowser(unittest.TestCase):

    def test_a_tile_shows_the_api_value_and_a_math_row_the_wave_mean(self):
        node_modules, resources, sim, data_server = live_requirements()
        probe = requirement("VQ_DEMOD_PROBE")
        web_server = program()
        evidence = os.environ.get("VQ_BROWSER_EVIDENCE", tempfile.gettempdir())
        with contextlib.ExitStack() as stack:
            folder = tempfile.mkdtemp(prefix="vqweb-numerical-")
            stack.callback(shutil.rmtree, folder, True)
            html = os.path.join(folder, "html")
            shutil.copytree(resources, html)
            env, log_dir = own_log_env({"HOME": folder})
            stack.callback(shutil.rmtree, log_dir, True)
            # Off the resonance's peak X is neither R nor 0, and steady.
            _, server, web, interface = start_live(
                stack, sim, data_server, web_server, html, env, ["--demod-rate", "200"], enable=1,
                resonance=(103000, 10, 0.5), osc_freq=(100000,), tc=0.001)
            save_layout(self, web, folder, interface, LAYOUT, "numlayout")
            driver = LineDriver(env, node_modules, "check_numerical.js",
                                ["http://127.0.0.1:%d" % web.port, evidence, "numlayout", interface])
            stack.callback(driver.close)

            # The steady X, read through the C API before and after the page.
            before = api_x(probe, server.port)
            tile = driver.ask("tile")
            after = api_x(probe, server.port)
            spread = max(before + after) - min(before + after)
            self.assertLess(spread, tile["step"] / 2, "X is not steady: %r %r" % (before, after))
            x = after[-1]
            self.assertGreater(abs(x), 0.01, "the resonance gives X")
            self.assertEqual(tile["signal"].strip(), "X", tile)
            # Equal to the digits shown: the last one rounded.
            self.assertLessEqual(abs(tile["value"] - x), tile["step"] / 2 + 1e-12 * abs(x),
                                 "tile %r, C API %r" % (tile, x))

            # The tile's bar under the value shows where its values lay:
            # across the whole strip's height, with the current value's mark
            # among them.
            shown = driver.ask("bar")
            self.assertTrue(shown["marks"], "the bar shows no current value: %r" % shown)
            self.assertLessEqual(len(shown["marks"]), 3, shown)
            self.assertTrue(set(shown["marks"]) <= set(shown["inked"]), shown)
            self.assertGreater(shown["width"], 10 * shown["height"], "a bar along the tile: %r" % shown)

            # The value, the labels and the bar each keep their own place
            # in the tile, at the usual window sizes and in both themes; the
            # last case is the size the steps below are written for.
            sizes = {}
            for size, dark in (("600x800", 1), ("900x700", 0), ("900x700", 1), ("600x800", 0), ("1280x800", 1),
                               ("1280x800", 0)):
                with self.subTest(size=size, dark=dark):
                    boxes = driver.ask("layout %s %d" % (size, dark))
                    self.assertNotIn("error", boxes, boxes)
                    parts = ("value", "title", "signal", "bar")
                    for i, a in enumerate(parts):
                        self.assertTrue(inside(boxes[a], boxes["tile"]), "%s outside the tile: %r" % (a, boxes))
                        for b in parts[i + 1:]:
                            self.assertFalse(overlap(boxes[a], boxes[b]), "%s over %s: %r" % (a, b, boxes))
                    # The value is drawn in the size its group gives it, which
                    # grows with the tile: 0.042 + 0.007476 em per pixel of the
                    # bar's width, within 0.93 to 2.6 em of the labels' size.
                    scale = round(min(max(0.042 + 0.007476 * boxes["barWidth"], 0.93), 2.6), 2)
                    self.assertAlmostEqual(boxes["valueFont"], boxes["groupFont"], delta=0.01, msg=boxes)
                    self.assertAlmostEqual(boxes["valueFont"], scale * boxes["titleFont"], delta=0.1, msg=boxes)
                    sizes[boxes["barWidth"]] = boxes["valueFont"]
                    # The row fits the window with its panel under the tiles
                    # too (the panel scrolls): it does not unfold the whole
                    # signal tree below them.
                    self.assertLessEqual(boxes["row"], boxes["windowHeight"] + 1, boxes)
            # Wider tiles, larger values.
            self.assertEqual(sorted(sizes.values()), [sizes[w] for w in sorted(sizes)], sizes)

            # A click selects the second tile: the controls show its time
            # scaling (a new tile follows its data) and its name; a drag
            # reorders the tiles and a close button takes one away.
            chosen = driver.ask("select")
            self.assertEqual(chosen["scaling"], "2", chosen)
            self.assertIn("sel", chosen["selected"].split(), chosen)
            # Dragged onto the first, the second tile comes first.
            self.assertEqual(driver.ask("sort")["order"], ["Y", "X"])
            self.assertEqual(driver.ask("close")["left"], ["X"])

            # The wave's mean, in its cell and in the text behind the link.
            found = driver.ask("math")
            self.assertIn("Wave", found["row"], found)
            self.assertIn("Avg", found["row"], found)
            mean = float(found["cell"])
            digits = found["cell"].split(".")[-1] if "." in found["cell"] else ""
            shown_step = 10 ** -len(digits) if digits.isdigit() else abs(mean) * 1e-5
            self.assertLessEqual(abs(mean - x), shown_step / 2 + 1e-9 * abs(x), "mean %r, X %r" % (found, x))
            self.assertEqual(found["status"], 200, found)
            self.assertIn(":%d/netlink?" % web.port, found["url"], found)
            # The columns are split by the session's delimiter, which the
            # column line shows after "Source".
            text = found["text"].splitlines()
            head = [line for line in text if line.startswith("Source")]
            self.assertEqual(len(head), 1, found["text"])
            delimiter = head[0][len("Source")]
            rows = [[f.strip() for f in line.split(delimiter)] for line in text[text.index(head[0]) + 1:] if line]
            self.assertEqual([r[:2] for r in rows], [["Wave", "Avg"]], found["text"])
            exported = float(rows[0][2])
            # A second row joins the first in the table body, the first goes.
            self.assertEqual(found["picked"], "true", found)
            self.assertEqual(found["rows"], ["tr#%s" % found["rowId"][:-1] + "1"], found)
            # The export, downloaded while both rows stood: two "Wave" "Avg"
            # rows under the same column line.
            lines = found["exported"].splitlines()
            self.assertEqual(len([line for line in lines if line.startswith("Source")]), 1, found["exported"])
            start = [i for i, line in enumerate(lines) if line.startswith("Source")][0] + 1
            self.assertEqual([[f.strip() for f in line.split(delimiter)][:2] for line in lines[start:] if line],
                             [["Wave", "Avg"]] * 2, found["exported"])
            self.assertTrue(found["exportName"].endswith(".txt"), found)
            self.assertLessEqual(abs(exported - x), shown_step / 2 + 1e-9 * abs(x), (found["text"], x))
            # The second row's own operation list chose "Max": its cells
            # followed, and the maximum is no less than the mean.
            changed = found["changed"]
            self.assertEqual(changed["description"], "Maximum of displayed wave", changed)
            self.assertGreaterEqual(float(changed["value"]), mean - shown_step, (changed, mean))
            # The cells show the unit as text (its thin space a character, not
            # a reference) and the wave's number of points.
            self.assertEqual(changed["unit"], "\u2009V", changed)
            self.assertRegex(changed["points"], r"^[1-9][0-9]*$", changed)


if __name__ == "__main__":
    main()
