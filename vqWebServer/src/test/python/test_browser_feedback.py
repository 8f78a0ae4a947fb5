"""The PID and PLL tabs in Chromium against the shipped program: the real
vqWebServer serving the shipped resources, a data server on a loopback
device address with the simulated device, and the real advisor modules.
P and Ti typed in the PID tab's time-constant form reach the device as
gains; "to advisor" redraws the advisor's Bode response from the device's
settings and "to device" writes the advised gains; in the PLL tab the
advisor's 100 Hz at order 2 reach the device as a time constant for order
2; a wheel turn on the amplitude plot moves the frequency window of both
plots. Device values are read by a client of its own."""

import contextlib
import os
import shutil
import tempfile
import unittest

from browser_common import LineDriver, device_frequency, live_requirements, save_layout
from web_common import WebServerProcess, main, own_log_env, program, wait_until

import vqserver  # noqa: E402
import vqsimdevice  # noqa: E402

ROW = '<row><row_height>600</row_height><tabs><tab html-name="%s"><pages><page/></pages></tab></tabs></row>'
LAYOUT = ('<settings format="4"><uiSettings><columns><column><rows>' + ROW % "pid.html" + ROW % "pll.html" +
          '</rows></column></columns></uiSettings></settings>')
TWO_PI = 6.283185307179586


class FeedbackTabsInBrowser(unittest.TestCase):

    def test_pid_and_pll_settings_reach_the_device_and_the_plots(self):
        node_modules, resources, sim, data_server = live_requirements()
        web_server = program()
        evidence = os.environ.get("VQ_BROWSER_EVIDENCE", tempfile.gettempdir())
        with contextlib.ExitStack() as stack:
            folder = tempfile.mkdtemp(prefix="vqweb-feedback-")
            stack.callback(shutil.rmtree, folder, True)
            html = os.path.join(folder, "html")
            shutil.copytree(resources, html)
            env, log_dir = own_log_env({"HOME": folder})
            stack.callback(shutil.rmtree, log_dir, True)
            device = stack.enter_context(vqsimdevice.SimDevice(sim, []))
            server = stack.enter_context(vqserver.ServerProcess(
                data_server, ["--device-serial", "dev0"], device_ip=device.address,
                env=dict(env, VQ_NO_REALTIME="1")))
            device_frequency(server)  # connects the device
            session = stack.enter_context(server.session())
            interface = session.get("/vq/devices/dev0/interfaces").records[-1][1].decode().split(",")[0]

            def value(path):
                return session.get(path).records[-1][1]

            def reaches(path, expected, tolerance):
                seen = []
                ok = wait_until(lambda: seen.append(value(path)) or abs(seen[-1] - expected) <= tolerance,
                                timeout=20, interval=0.25)
                self.assertTrue(ok, "%s: %r, expected %r" % (path, seen[-1:], expected))

            # Non-zero gains, so that the time-constant form can be entered.
            session.set_double("/dev0/pids/0/p", 1.0, sync=True)
            session.set_double("/dev0/pids/0/i", 1.0, sync=True)
            session.set_int("/dev0/plls/0/order", 4, sync=True)
            web = stack.enter_context(WebServerProcess(
                web_server, ["--server-port", str(server.port)], folder=html, env=env))

            # The session's setting folder, found through a save of its own,
            # receives the layout with the two tabs.
            save_layout(self, web, folder, interface, LAYOUT, "feedbacklayout")
            driver = LineDriver(env, node_modules, "check_feedback.js",
                                ["http://127.0.0.1:%d" % web.port, evidence, "feedbacklayout", interface])
            stack.callback(driver.close)

            # P 2 and Ti 0.5 s are the gains P 2 and I 4.
            self.assertTrue(driver.ask("pidtc 2 0.5")["tc"])
            reaches("/dev0/pids/0/p", 2.0, 1e-6)
            reaches("/dev0/pids/0/i", 4.0, 1e-6)

            # The advisor takes the device's settings and draws their response.
            moved = driver.ask("pidtoadvisor")
            self.assertNotEqual(moved["before"], moved["after"])
            self.assertAlmostEqual(float(moved["advisorP"]), 2.0, places=6)
            self.assertAlmostEqual(float(moved["advisorI"]), 0.5, places=6, msg="Ti in the time-constant form")

            # The advised gains go to the device.
            driver.ask("pidtodevice 3 30 0.001")
            reaches("/dev0/pids/0/p", 3.0, 1e-6)
            reaches("/dev0/pids/0/i", 30.0, 1e-5)
            reaches("/dev0/pids/0/d", 0.001, 1e-9)

            # 100 Hz at order 2 is 0.643594 / (2 pi 100) s, whatever order
            # the device had before.
            self.assertFalse(driver.ask("plltodevice 100 2")["button"], "the button is back")
            reaches("/dev0/plls/0/timeconstant", 0.643594 / (TWO_PI * 100), 1e-8)
            self.assertAlmostEqual(value("/dev0/plls/0/timeconstant"), 1.0243e-3, delta=1e-7)
            reaches("/dev0/plls/0/order", 2, 0)

            # A wheel turn on the amplitude plot moves both plots' window.
            turned = driver.ask("wheel")
            self.assertNotEqual(turned["before"]["phase"]["labels"], turned["after"]["phase"]["labels"], turned)
            self.assertNotEqual(turned["before"]["amplitude"]["grid"], turned["after"]["amplitude"]["grid"], turned)


if __name__ == "__main__":
    main()
