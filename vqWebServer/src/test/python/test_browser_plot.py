"""The plot in Chromium against the real session: the web server's test
build with its own sessions and the test page classes, a data server on a
loopback device address and the simulated device. The page holds a host
figure with one plot of the test kind and a level marker on the oscillator
frequency. A person sees tick labels of the set range in the device's unit;
wheel, drag, rectangle, a click on the axis's overview strip and double click
change and restore the range; a dragged cursor shows its position, and still
takes a drag at its handle with the second cursor dragged close beside it, as
a horizontal one does; the dragged marker sets the frequency (read back here
from the data server); "save figure" downloads a document Chromium renders.
Placed apart, two at one level, at and beyond the window's edges, every
cursor handle a person sees takes a press at its centre and near its edges,
and the drag moves the cursor drawn on top there, alone; a drag that
starts on a cursor's read-out pans the plot."""

import contextlib
import json
import os
import shutil
import subprocess
import tempfile
import unittest

from browser_common import (BROWSER_DIR, FREQ_PATH, HOSTPLOT_PAGE, device_frequency, drive_holding, live_requirements,
                            requirement)
from web_common import WebServerProcess, main, own_log_env, write_session_files

import vqserver  # noqa: E402
import vqsimdevice  # noqa: E402



def write_page(html, low, high):
    # The oscillator's setting has no entry of its own in the property
    # table; the demodulator's frequency signal carries the device's unit.
    rule = ('<rule data-vqconfig="hostfigure" backingClass="TestHostFigure" node="%s" '
            'unitPath="/dev0/demods/0/sample.Freq" min="%r" max="%r"/>' % (FREQ_PATH, low, high))
    write_session_files(html, rule, HOSTPLOT_PAGE)
    shutil.copy(os.path.join(BROWSER_DIR, "hostplot.js"), html)


# The oscillator's frequency the page's marker stands at.
START = 1.0e6


class PlotInBrowser(unittest.TestCase):

    @contextlib.contextmanager
    def servers(self):
        """The data server with the simulated device at 1 MHz, and the web
        server with the page; yields (data server, web server, evidence
        folder, environment, browser kit, the page's range)."""
        node_modules, resources, sim, data_server = live_requirements()
        program = requirement("VQ_WEBSERVER_TESTCLASSES")
        evidence = os.environ.get("VQ_BROWSER_EVIDENCE", tempfile.gettempdir())
        with contextlib.ExitStack() as stack:
            folder = tempfile.mkdtemp(prefix="vqweb-plot-")
            stack.callback(shutil.rmtree, folder, True)
            html = os.path.join(folder, "html")
            shutil.copytree(resources, html)
            env, log_dir = own_log_env({"HOME": folder})
            stack.callback(shutil.rmtree, log_dir, True)
            device = stack.enter_context(vqsimdevice.SimDevice(sim))
            server = stack.enter_context(vqserver.ServerProcess(
                data_server, ["--device-serial", "dev0"], device_ip=device.address,
                env=dict(env, VQ_NO_REALTIME="1")))
            device_frequency(server)  # connects the device
            with server.session() as s:
                s.set_double(FREQ_PATH, START, sync=True)
            self.assertAlmostEqual(device_frequency(server), START, delta=1e-3)
            low, high = 0.0, 2.0 * START
            write_page(html, low, high)
            web = stack.enter_context(WebServerProcess(
                program, ["--server-port", str(server.port), "--device-serial", "dev0"], folder=html, env=env))
            yield server, web, evidence, env, node_modules, (low, high)

    def test_a_person_zooms_pans_drags_and_saves(self):
        with self.servers() as (server, web, evidence, env, node_modules, (low, high)):
            before = START

            # Read while the page lives: its end ends the session.
            def check(shown):
                # The vertical labels span the set range, in the device's unit.
                self.assertIn("Hz", shown["yTitle"])
                values = shown["yValues"]
                self.assertGreaterEqual(len(values), 3, shown)
                self.assertTrue(all(low - 1e-9 * high <= v <= high * (1 + 1e-9) for v in values), shown)
                self.assertGreater(max(values) - min(values), 0.5 * (high - low), shown)
                self.assertIn("s", shown["xTitle"])

                # Wheel narrows, drag pans, rectangle zooms, double click restores.
                home = shown["home"]
                self.assertAlmostEqual(home["perPixel"] * home["width"], 10.0, delta=0.1)
                self.assertLess(shown["wheel"]["perPixel"], 0.8 * home["perPixel"])
                pan = shown["pan"]
                self.assertAlmostEqual(pan["left"] - shown["wheel"]["left"], -pan["dx"] * shown["wheel"]["perPixel"],
                                       delta=3 * shown["wheel"]["perPixel"])
                rect = shown["rect"]
                self.assertAlmostEqual(rect["perPixel"], pan["perPixel"] * rect["dx"] / home["width"],
                                       delta=0.05 * rect["perPixel"])
                # A click on the overview strip moves the window, not its
                # width, until the strip's mark stands under the pointer.
                strip = shown["strip"]
                self.assertIsNotNone(strip["mark"], strip)
                self.assertAlmostEqual(strip["mark"], strip["pressed"], delta=2, msg=strip)
                self.assertAlmostEqual(strip["perPixel"], rect["perPixel"], delta=0.01 * rect["perPixel"])
                self.assertGreater(abs(strip["left"] - rect["left"]), 10 * rect["perPixel"], strip)
                # Its drag box, dragged along the strip, moves the window by
                # the full range's share of the strip dragged.
                box = shown["box"]
                full_per_pixel = home["perPixel"] * home["width"] / box["stripWidth"]
                self.assertAlmostEqual(box["left"] - strip["left"], box["dx"] * full_per_pixel, delta=2 * full_per_pixel,
                                       msg=box)
                self.assertAlmostEqual(shown["restored"]["left"], home["left"], delta=home["perPixel"])
                self.assertAlmostEqual(shown["restored"]["perPixel"], home["perPixel"], delta=0.01 * home["perPixel"])

                # The cursor shows the value at the pixel it was dragged to.
                cursor = shown["cursor"]
                self.assertAlmostEqual(cursor["shown"], cursor["expected"], delta=2 * home["perPixel"])
                # Two cursors close together: the one beneath is still taken
                # by a drag at its handle.
                close = shown["close"]
                self.assertLess(abs(close["apart"]), 12, close)
                self.assertAlmostEqual(close["x1"], close["x1Expected"], delta=2 * home["perPixel"], msg=close)
                self.assertEqual(close["x2"], close["x2Before"], close)

                # The marker set the device's frequency.
                marker = shown["marker"]
                per_pixel = (high - low) / marker["height"]
                # A horizontal cursor shows the value at the row it was
                # dragged to.
                y_cursor = shown["yCursor"]
                self.assertAlmostEqual(y_cursor["shown"], y_cursor["before"] - y_cursor["dy"] * per_pixel,
                                       delta=2 * per_pixel, msg=y_cursor)
                expected = before - marker["dy"] * per_pixel
                self.assertAlmostEqual(device_frequency(server), expected, delta=2 * per_pixel)

                # The saved figure is an SVG document Chromium draws.
                saved = shown["saved"]
                self.assertTrue(saved["name"].endswith(".svg"), saved)
                self.assertEqual(saved["root"], "svg")
                self.assertGreater(saved["width"], 0)
                self.assertGreater(saved["height"], 0)
                self.assertFalse([line for line in shown["console"] if "error" in line.lower()], shown["console"])

                # The same session's data download; an unknown object or no query
                # is refused.
                def download(query):
                    return web.get("/download" + query + "&vqSessionId=" + shown["token"])
                data = download("?action=savedata&id=hfp0")
                self.assertEqual(data.status, 200, data.body[:300])
                for query in ("?action=savefigure&id=nothing", "?id=hf%3C"):
                    self.assertEqual(download(query).status, 404, query)
                self.assertEqual(web.get("/download?vqSessionId=" + shown["token"]).status, 404)

            drive_holding(self, check, "check_hostplot.js", ["http://127.0.0.1:%d" % web.port, evidence], env,
                          node_modules, web)

    def test_every_handle_a_person_sees_takes_a_press_and_moves_its_cursor(self):
        # Two cursors at one level, apart, at and beyond the window's edges:
        # a press anywhere on a handle's visible square, its centre and near
        # each edge, takes the cursor whose handle is drawn on top there, and
        # a drag moves that one alone, by the pixels dragged.
        with self.servers() as (server, web, evidence, env, node_modules, _):
            run = subprocess.run(["node", os.path.join(BROWSER_DIR, "check_cursors.js"),
                                  "http://127.0.0.1:%d" % web.port, evidence],
                                 capture_output=True, text=True, timeout=900, env=dict(env, NODE_PATH=node_modules))
            self.assertEqual(run.returncode, 0, run.stderr + "\nweb server log:\n" + web.log_text()[-3000:])
        shown = json.loads(run.stdout.strip().splitlines()[-1])
        presses = shown["presses"]
        # Every placing shows all four handles.
        placings = {press["placing"] for press in presses}
        self.assertEqual(len(placings), 7, placings)
        for placing in placings:
            handles = {press["handle"] for press in presses if press["placing"] == placing}
            self.assertEqual(handles, {"X1", "X2", "Y1", "Y2"}, placing)
        # A cursor placed between two pixels may move a pixel less or more.
        def right(press):
            moved = press["moved"]
            return list(moved) == [press["expected"]] and abs(moved[press["expected"]] - press["move"]) <= 1
        wrong = [press for press in presses if not right(press)]
        self.assertEqual(wrong, [], "%d of %d presses:\n%s" % (len(wrong), len(presses), "\n".join(
            "%(placing)s | %(handle)s %(where)s | expected %(expected)s by %(move)s | moved %(moved)s"
            " | the pointer met %(taken)s" % press for press in wrong)))
        # A read-out has no action of its own: a drag that starts on it pans
        # the plot beneath by the pixels dragged.
        readouts = shown["readouts"]
        self.assertEqual(len(readouts), 8, readouts)
        wrong = [r for r in readouts if abs(r["panned"] - r["move"]) > 1]
        self.assertEqual(wrong, [], "%d of %d read-out presses did not pan the plot: %s"
                         % (len(wrong), len(readouts), wrong))
        self.assertFalse([line for line in shown["console"] if "error" in line.lower()], shown["console"])


if __name__ == "__main__":
    main()
