"""The boxcar and the configuration tab in Chromium against the shipped
program: the real vqWebServer serving the shipped resources, a data server
on a loopback device address and the simulated device sending its input
analyser's waves. The boxcar tab draws the analyser's wave and copies its
plot's cursors into the gate nodes of the device (read back with a session
of the test's own); the gate, the baseline and the analysed window entered
in the forms the user chooses reach the device, and so do the baseline
copied from the left cursor, the window's reset and the oscillator
picked for the gate; the rate shown in place of its limit hides the limit;
the device's input interlock locks the analyser's input and oscillator
lists; the configuration tab lists
a file once the page saved it, and one the test drops into the settings
folder."""

import contextlib
import json
import os
import shutil
import subprocess
import tempfile
import time
import unittest

from browser_common import BROWSER_DIR, device_frequency, live_requirements
from web_common import WebServerProcess, main, own_log_env, program, wait_until

import vqserver  # noqa: E402
import vqsimdevice  # noqa: E402

START = ("?action=set&path=/local/seshdialog/selecteddevice&format=string&data=dev0;"
         "?action=set&path=/local/seshdialog/selectedinterface&format=string&data=%s;"
         "?action=set&path=/local/sessiondialog/start&format=int&data=2")
SAVE = ("?action=set&path=/local/settingsfile&format=string&data=probe;"
        "?action=set&path=/local/settingssave&format=bool&data=1")
LAYOUT = ('<settings format="4"><uiSettings><columns><column><rows><row><row_height>600</row_height>'
          '<tabs><tab html-name="%s"><pages><page/></pages></tab></tabs></row></rows></column>'
          '</columns></uiSettings></settings>')
FREQUENCY = 1e6


class Driver:
    """A Node.js driver: one request line in, one JSON line out."""

    def __init__(self, script, env, node_modules, args):
        self.proc = subprocess.Popen(["node", os.path.join(BROWSER_DIR, script)] + args,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     text=True, bufsize=1, env=dict(env, NODE_PATH=node_modules))

    def ask(self, request):
        self.proc.stdin.write(request + "\n")
        self.proc.stdin.flush()
        return self.answer()

    def answer(self):
        line = self.proc.stdout.readline()
        if not line:
            raise AssertionError("the driver ended: " + self.proc.stderr.read())
        answer = json.loads(line)
        if "error" in answer:
            raise AssertionError("the page failed: %r" % (answer,))
        return answer

    def close(self):
        try:
            if self.proc.poll() is None:
                self.proc.stdin.write("quit\n")
                self.proc.stdin.flush()
            self.proc.wait(timeout=30)
        except Exception:
            self.proc.kill()
            self.proc.wait()


class TabSession:
    """The servers, and a settings folder holding a layout with one tab of
    the shipped page `page`, named "tablayout"."""

    def __init__(self, stack, page):
        self.node_modules, resources, sim, data_server = live_requirements()
        self.evidence = os.environ.get("VQ_BROWSER_EVIDENCE", tempfile.gettempdir())
        folder = tempfile.mkdtemp(prefix="vqweb-tabs-")
        stack.callback(shutil.rmtree, folder, True)
        html = os.path.join(folder, "html")
        shutil.copytree(resources, html)
        self.env, log_dir = own_log_env({"HOME": folder})
        stack.callback(shutil.rmtree, log_dir, True)
        self.device = stack.enter_context(vqsimdevice.SimDevice(
            sim, ["--demod-rate", "200", "--pwa-interval-ms", "200"], enable=1, osc_freq=(FREQUENCY,)))
        self.server = stack.enter_context(vqserver.ServerProcess(
            data_server, ["--device-serial", "dev0"], device_ip=self.device.address,
            env=dict(self.env, VQ_NO_REALTIME="1")))
        device_frequency(self.server)  # connects the device
        with self.server.session() as s:
            self.interface = s.get("/vq/devices/dev0/interfaces").records[-1][1].decode().split(",")[0]
        self.web = stack.enter_context(WebServerProcess(
            program(), ["--server-port", str(self.server.port)], folder=html, env=self.env))

        # The session's settings folder, found through a save of its own.
        text = self.web.get("/").body.decode()
        start = text.index('data-vqsession="') + len('data-vqsession="')
        token = text[start:text.index('"', start)]

        def poll(commands=""):
            return self.web.request("POST", "/pollAJAX", headers=[("vqSessionId", token)],
                                    body=commands.encode()).body.decode()
        poll()
        poll(START % self.interface)

        def saved():
            return [os.path.join(top, "probe.xml") for top, _, names in os.walk(folder) if "probe.xml" in names]
        if not wait_until(lambda: poll(SAVE) is not None and saved(), timeout=30, interval=0.5):
            raise AssertionError(self.web.log_text()[-5000:])
        self.settings = os.path.dirname(saved()[0])
        with open(os.path.join(self.settings, "tablayout.xml"), "w") as out:
            out.write(LAYOUT % page)

    def driver(self, stack, script, *args):
        driver = Driver(script, self.env, self.node_modules,
                        ["http://127.0.0.1:%d" % self.web.port, self.evidence, "tablayout", self.interface]
                        + [str(a) for a in args])
        stack.callback(driver.close)
        return driver

    def device_double(self, path):
        with self.server.session() as s:
            return s.get(path).records[-1][1]


class InstrumentTabsInBrowser(unittest.TestCase):

    def test_the_boxcar_tab_shows_the_wave_and_copies_the_cursors_into_the_gate(self):
        with contextlib.ExitStack() as stack:
            tabs = TabSession(stack, "box.html")
            frequency = tabs.device_double("/dev0/oscs/0/freq")
            driver = tabs.driver(stack, "check_boxcar.js", 100, 40)
            shown = driver.answer()
            # The analyser was stopped and the view found it so; Run started it.
            self.assertFalse(shown["runAtOpen"], shown)
            self.assertGreater(shown["points"], 8, shown)
            self.assertAlmostEqual(float(shown["frequency"]), frequency, delta=frequency * 1e-3)

            # Start as phase, width as time: the nearer cursor starts the
            # gate, the distance between them is its width.
            def copied():
                return (abs(tabs.device_double("/dev0/boxcars/0/windowstart") - 40) < 1e-4 and
                        abs(tabs.device_double("/dev0/boxcars/0/windowsize") - 60 / (360 * frequency)) < 1e-12)
            self.assertTrue(wait_until(copied, timeout=20, interval=0.5),
                            (tabs.device_double("/dev0/boxcars/0/windowstart"),
                             tabs.device_double("/dev0/boxcars/0/windowsize"), shown))
            self.assertAlmostEqual(float(shown["phaseWidth"]), 60, delta=1e-3)
            self.assertAlmostEqual(float(shown["sampleWidth"]), 60 / (360 * frequency) * 1.8e9, delta=0.01)

            # Then typed in: the width as 1800 samples, the start as 250 ns
            # (90 degrees at 1 MHz), the baseline 30 degrees after the gate's
            # start, the analysed window 100 degrees wide (harmonic 3, so 120).
            # Of the fields of one name only the chosen form's is offered.
            typed_in = driver.ask("enter")
            self.assertEqual((typed_in["widthFields"], typed_in["startFields"], typed_in["offsetFields"]), (1, 1, 1),
                             typed_in)
            expected = {"/dev0/boxcars/0/windowsize": 1800 / 1.8e9, "/dev0/boxcars/0/windowstart": 90,
                        "/dev0/boxcars/0/baseline/windowstart": 120, "/dev0/inputpwas/0/harmonic": 3}

            def typed():
                return all(abs(tabs.device_double(node) - value) <= 1e-5 * value for node, value in expected.items())
            self.assertTrue(wait_until(typed, timeout=20, interval=0.5),
                            {node: tabs.device_double(node) for node in expected})
            self.assertEqual(typed_in["analyserWidth"], 120, typed_in)

            # The left cursor (40 degrees) is the baseline's start, entered as
            # an offset from the gate's (90); the reset takes the whole period.
            pressed_on = driver.ask("press")
            self.assertEqual(pressed_on["limitFields"], [1, 0], pressed_on)
            expected = {"/dev0/boxcars/0/baseline/windowstart": 40, "/dev0/inputpwas/0/harmonic": 1,
                        "/dev0/boxcars/0/oscselect": 1}

            def pressed():
                return (all(abs(tabs.device_double(node) - value) <= 1e-5 * value for node, value in expected.items())
                        and abs(tabs.device_double("/dev0/inputpwas/0/shift")) < 1e-9)
            self.assertTrue(wait_until(pressed, timeout=20, interval=0.5),
                            {node: tabs.device_double(node) for node in list(expected) + ["/dev0/inputpwas/0/shift"]})

            for locked, word in ((1, "locked"), (0, "free")):
                with tabs.server.session() as s:
                    s.set_int("/dev0/inputpwas/0/inputinterlock", locked)
                self.assertEqual(driver.ask(word)["disabled"], [bool(locked)] * 2, word)

    def test_the_configuration_tab_lists_a_file_once_it_is_saved(self):
        with contextlib.ExitStack() as stack:
            tabs = TabSession(stack, "config.html")
            driver = tabs.driver(stack, "check_configtab.js")
            first = [e["value"] for e in driver.ask("list")["entries"]]
            # The settings files of the folder only (the preferences are
            # none): no "settings" that was never saved.
            self.assertEqual(first, sorted(f[:-len(".xml")] for f in os.listdir(tabs.settings)
                                           if f.endswith(".xml") and f != "preferences.xml"))
            self.assertNotIn("settings", first)
            self.assertIn("probe", first)
            self.assertNotIn("run7", first)

            driver.ask("save run7")
            self.assertTrue(wait_until(lambda: os.path.exists(os.path.join(tabs.settings, "run7.xml")), timeout=20),
                            os.listdir(tabs.settings))
            # A file made outside the page joins the list through the
            # folder's watcher, in sorted order.
            with open(os.path.join(tabs.settings, "made_outside.xml"), "w") as out:
                out.write("<settings/>")
            entries = []

            def listed():
                entries[:] = [e["value"] for e in driver.ask("list")["entries"]]
                return "made_outside" in entries
            self.assertTrue(wait_until(listed, timeout=20, interval=0.5), entries)
            self.assertIn("run7", entries)
            self.assertEqual(entries, sorted(entries))


if __name__ == "__main__":
    main()
