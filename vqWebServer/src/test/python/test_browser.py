"""The browser check: the system's Chromium, driven by playwright-core, loads
a static XHTML page and the help from the test build of the web server,
whose fixture sessions reach a real data server with the simulated device.
The page's script opens the WebSocket, shows the oscillator frequency,
sets a new one by a command URI (read back here from the data server) and
shows the error block of a poll with an unknown session."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from web_common import HERE, WebServerProcess, main, own_log_env, program, wait_until

sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "..", "vqTestSupport", "python"))
import vqserver  # noqa: E402
import vqsimdevice  # noqa: E402

BROWSER_DIR = os.path.join(HERE, "..", "browser")
FREQ_PATH = "/dev0/oscs/0/freq"


def requirement(name):
    value = os.environ.get(name)
    if not value or not os.path.exists(value):
        raise unittest.SkipTest("%s does not name what the browser check needs" % name)
    return value


def device_frequency(server):
    """The oscillator frequency as the data server has it, once the device
    (listed as dev0 at its static address) is connected."""
    with server.session() as s:
        def listed(node):
            return "DEV0" in s.get("/vq/devices/" + node).records[-1][1].decode().split(",")
        if not listed("connected"):
            if not wait_until(lambda: listed("visible"), timeout=30):
                raise AssertionError("the simulated device is not visible:\n" + server.log_text()[-3000:])
            s.set_double("/vq/devices/dev0/connect", 1.0)
            if not wait_until(lambda: listed("connected"), timeout=30):
                raise AssertionError("the simulated device does not connect:\n" + server.log_text()[-3000:])
        return s.get(FREQ_PATH).records[-1][1]


class BrowserCheck(unittest.TestCase):

    def test_page_polls_sets_and_shows_errors(self):
        node_modules = requirement("VQ_BROWSER_KIT")
        resources = requirement("VQ_HTTP_RESOURCES")
        if not os.access("/usr/bin/chromium", os.X_OK):
            raise unittest.SkipTest("/usr/bin/chromium is missing (tools/deps.sh installs it)")
        sim = vqsimdevice.binary()
        data_server = os.environ.get("VQ_DATASERVER")
        if not sim or not data_server:
            raise unittest.SkipTest("VQ_SIMDEVICE and VQ_DATASERVER are needed")
        evidence = os.environ.get("VQ_BROWSER_EVIDENCE", tempfile.gettempdir())

        folder = tempfile.mkdtemp(prefix="vqweb-browser-")
        self.addCleanup(shutil.rmtree, folder, True)
        html = os.path.join(folder, "html")
        shutil.copytree(resources, html)
        for name in ("browsercheck.xml", "browsercheck.js"):
            shutil.copy(os.path.join(BROWSER_DIR, name), html)
        env, log_dir = own_log_env({"HOME": folder})
        self.addCleanup(shutil.rmtree, log_dir, True)

        with vqsimdevice.SimDevice(sim) as device, \
                vqserver.ServerProcess(data_server, ["--device-serial", "dev0"], device_ip=device.address,
                                       env=dict(env, VQ_NO_REALTIME="1")) as server, \
                WebServerProcess(program(fixtures=True), ["--server-port", str(server.port), "--device-serial",
                                                          "dev0"], folder=html, env=env) as web:
            before = device_frequency(server)
            target = before + 1234.5
            node_env = dict(env, NODE_PATH=node_modules)
            run = subprocess.run(["node", os.path.join(BROWSER_DIR, "check_browser.js"),
                                  "http://127.0.0.1:%d" % web.port, repr(target), evidence],
                                 capture_output=True, text=True, timeout=180, env=node_env)
            self.assertEqual(run.returncode, 0, run.stderr + "\nweb server log:\n" + web.log_text()[-3000:])
            shown = json.loads(run.stdout.strip().splitlines()[-1])
            self.assertEqual(shown["opening"], "<vq></vq>")
            self.assertEqual(shown["freqPath"], FREQ_PATH)
            self.assertAlmostEqual(shown["freqBefore"], before, delta=1e-6 * abs(before) + 1e-3)
            self.assertAlmostEqual(shown["freqAfter"], target, delta=1e-6 * target)
            self.assertAlmostEqual(device_frequency(server), target, delta=1e-6 * target)
            self.assertEqual((shown["errorKind"], shown["errorStatus"]), (2, 400))
            self.assertEqual(shown["helpStatus"], 200)
            self.assertEqual(shown["helpTitle"], "Corvix Web Server Help")
            self.assertEqual(shown["helpSections"], ["connection", "overview"])
            self.assertFalse([line for line in shown["console"] if "error" in line.lower()], shown["console"])


if __name__ == "__main__":
    main()
