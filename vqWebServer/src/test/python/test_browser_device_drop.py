"""A page with a plotter, a running scope, a continuous sweep and a CSV
recording of demodulator 0, whose simulated device is killed and started
again on its address after a while (the drops of the table below): the
session lives through it. The page never shows the session ended, the
message area never shows the client core's raw text, the header never says
"Connection lost" (it says that the device sends nothing while it is away,
and "Connected" once it is back), the sweep goes on by itself, every view
draws again within moments of the device's return without a reload, the
scope too, although the device had run far longer before the kill than the
bound (the returned device's clock counts from its start again, far behind
the old one), and the recording goes on in the same session's folder.
Prints one row per drop: whether the session lived, and how long after the
device was listed again each view drew."""

import contextlib
import glob
import os
import time
import unittest

from browser_common import LineDriver, live_requirements, recorded_stamps, resource_folder, returning_device, \
    save_layout, start_returning
from web_common import main, wait_until

import vqsimdevice  # noqa: E402


DEMOD = "/dev0/demods/0/sample"
DEMOD_RATE = 200.0
LAYOUT = ('<settings format="4"><uiSettings><columns><column><rows>'
          '<row><row_height>400</row_height><tabs><tab html-name="plotter.html"><pages><page/></pages></tab></tabs>'
          '</row><row><row_height>400</row_height><tabs><tab html-name="scope.html"><pages><page/></pages></tab>'
          '</tabs></row><row><row_height>500</row_height><tabs><tab html-name="sweep.html"><pages><page/></pages>'
          '</tab></tabs></row></rows></column></columns></uiSettings></settings>')
VIEWS = ("plotter", "scope", "sweep")
# The views draw again within this of the device being listed again; the
# goal is a few seconds, the bound leaves room for a loaded machine.
RETURN_BOUND = 20.0
# How long the device runs before it is killed: longer than the bound, so
# that a view that waits for the new clock to pass where the old one stopped
# does not draw again within it.
RUN_BEFORE = RETURN_BOUND + 15
# How long the device is away, and who connects it again once it is back:
# the data server by itself (started with the device's serial), or the
# session, which asks the data server for it.
DROPS = (
    (5.0, "data server"),
    (5.0, "session"),
    (30.0, "session"),
)
# What the page must never show: the client core's text of a refusal.
RAW = ("VQAPIException", "status code", "Error (general)")


class DeviceDropWithAModuleRunning(unittest.TestCase):

    def test_the_session_its_views_sweep_and_recording_live_through_a_device_drop(self):
        rows = []
        try:
            for absence, connects in DROPS:
                with self.subTest(absence=absence, connects=connects):
                    self.run_drop(absence, connects, rows)
        finally:
            for row in rows:
                print(row)

    def run_drop(self, absence, connects, rows):
        node_modules, resources, sim, data_server = live_requirements()
        evidence = os.environ.get("VQ_BROWSER_EVIDENCE", "/tmp")
        with contextlib.ExitStack() as stack:
            home, html, env = resource_folder(stack, resources, "vqweb-drop-")
            first_start = time.time()
            device = returning_device(stack, sim, DEMOD_RATE)
            server_args = ["--device-serial", "dev0"] if connects == "data server" else []
            servers, server, web, interface = start_returning(stack, data_server, device, env, html,
                                                              server_args=server_args)
            save_layout(self, web, home, interface, LAYOUT, "droplayout")
            driver = LineDriver(env, node_modules, "check_return.js",
                                ["http://127.0.0.1:%d" % web.port, evidence, "droplayout", interface])
            stack.callback(driver.close)

            def logs():
                return "web server:\n%s\ndata server:\n%s" % (web.log_text()[-5000:], servers.logs()[-2000:])

            looks = []

            def look():
                looks.append(driver.ask("changes"))
                return looks[-1]

            def drawn_after(moment):
                """Per view, how long after `moment` the page first drew it,
                of the views that drew twice since."""
                seen = looks[-1]["seen"]
                after = {view: [t / 1000.0 - moment for t in times if t / 1000.0 > moment]
                         for view, times in seen.items() if view in VIEWS}
                return {view: times[0] for view, times in after.items() if len(times) >= 2}

            def every_view_drew(moment):
                look()
                return len(drawn_after(moment)) == len(VIEWS)

            driver.ask("set scope,run,bool,1")
            driver.ask("set sweep,run,bool,1")
            for command in ("/local/fileformat,int,1", "/local/csvdelimiter,string,;", "/local/buffersize,int,1",
                            "/local/streamingnodes,string," + DEMOD, "/local/streaming,bool,1"):
                driver.ask("local " + command)
            started = time.time()
            self.assertTrue(wait_until(lambda: every_view_drew(started), timeout=90, interval=0.3),
                            (drawn_after(started), logs()))
            self.assertTrue(wait_until(lambda: recorded_stamps(home), timeout=60, interval=0.5),
                            (looks[-1]["recording"], logs()))
            while time.time() < first_start + RUN_BEFORE:
                look()
                time.sleep(0.5)
            before = look()

            killed = time.time()
            device.proc.kill()
            device.proc.wait(timeout=30)
            self.assertTrue(wait_until(lambda: look()["badge"] != "Connected", timeout=30, interval=0.2), logs())
            while time.time() < killed + absence:
                look()
                time.sleep(0.3)
            absent = looks[-1]
            restarted = time.time()
            stack.enter_context(vqsimdevice.SimDevice(device.binary, device.args, address=device.address,
                                                      tcp_port=device.tcp_port))
            with server.session() as s:
                self.assertTrue(wait_until(lambda: "DEV0" in s.get("/vq/devices/connected").records[-1][1].decode()
                                           .upper().split(","), timeout=60, interval=0.05), logs())
            listed = time.time()
            # Until every view drew again, or the session ended.
            wait_until(lambda: every_view_drew(listed) or looks[-1]["lost"] != "", timeout=RETURN_BOUND + 10,
                       interval=0.3)
            delays = drawn_after(listed)
            # A few seconds more of the returned device in the recording,
            # then it is switched off: its last file is written and closed.
            end = time.time() + 4
            while time.time() < end:
                look()
                time.sleep(0.3)
            after = looks[-1]
            if after["lost"] == "":
                driver.ask("local /local/streaming,bool,0")
            time.sleep(3)
            stamps = recorded_stamps(home)
            drop = next((i for i in range(1, len(stamps)) if stamps[i] < stamps[i - 1]), len(stamps))
            new = stamps[drop:]

            alive = all(entry["lost"] == "" for entry in looks)
            raw = sorted(set(entry["message"] for entry in looks if any(word in (entry["message"] or "")
                                                                         for word in RAW)))
            badges = [entry["badge"] for entry in looks[looks.index(before):]]
            rows.append("device away %.0f s, connected again by the %s: session %s, drawn again %s after the "
                        "listing (%.1f s after the start), %d samples recorded after the return"
                        % (absence, connects, "alive" if alive else "ended (%s)" % after["lost"],
                           ", ".join("%s %.2f s" % (view, delays[view]) if view in delays else view + " never"
                                     for view in VIEWS), listed - restarted, len(new)))

            self.assertTrue(alive, ([entry["lost"] for entry in looks if entry["lost"]][:1], logs()))
            self.assertEqual(raw, [], logs())
            self.assertEqual(after["token"], before["token"], "the page was reloaded")
            # Meanwhile the header said that the device sent nothing, and it
            # never said the connection was lost.
            self.assertEqual(absent["badge"], "No device data", absent)
            self.assertNotIn("Connection lost", badges, badges)
            self.assertEqual(after["badge"], "Connected", (after, logs()))
            self.assertEqual(sorted(delays), sorted(VIEWS), (delays, logs()))
            for view, delay in delays.items():
                self.assertLess(delay, RETURN_BOUND, (view, delays, logs()))
            # The recording went on with the returned device's samples, in
            # the same session's folder.
            self.assertTrue(after["recording"]["ticked"], after)
            self.assertEqual(after["recording"]["problem"], "", after)
            self.assertGreater(len(new), 2 * DEMOD_RATE, logs())
            folders = set(os.path.dirname(path) for path in glob.glob(os.path.join(home, "**", "stream_*", "**",
                                                                                   "*.csv"), recursive=True))
            self.assertEqual(len(set(path[:path.index(os.sep + "stream_")] for path in folders)), 1, folders)


if __name__ == "__main__":
    main()
