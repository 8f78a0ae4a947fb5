"""A reload after a lost session brings back the lost session's layout: the
real vqWebServer serving the shipped resources over AJAX, a data server on a
loopback device address and the simulated device. In Chromium the page
starts with a saved layout of one plotter and the user adds a Numerical
view; then the device hangs (SIGSTOP) until the data server has let it go,
and the page loses the network until its session has ended (by its device
or by its time-out). With the device and the network back, the page says
its session is lost; "Reload the page" and "Start with UI settings" of the
last session's file show the plotter and the Numerical view again, not the
layout of an earlier session."""

import contextlib
import os
import signal
import unittest

from browser_common import (LineDriver, ajax_only, device_frequency, device_interface, live_requirements,
                            one_tab_layout, resource_folder, save_layout)
from web_common import WebServerProcess, main, program, wait_until

import vqserver  # noqa: E402
import vqsimdevice  # noqa: E402
import vqsession  # noqa: E402

# Seconds without a poll after which the web server ends a session.
SESSION_TIMEOUT = 10
LAYOUT = "plotterlayout"


def device_answers(server):
    """Whether the data server still answers for dev0's type."""
    try:
        with server.session() as s:
            return s.get("/dev0/features/devtype") is not None
    except (vqsession.ErrorReply, vqsession.ReplyTimeout):
        return False


class LostLayout(unittest.TestCase):

    def test_a_reload_after_a_lost_session_restores_the_lost_layout(self):
        node_modules, resources, sim, data_server = live_requirements()
        evidence = os.environ.get("VQ_BROWSER_EVIDENCE", "/tmp")
        with contextlib.ExitStack() as stack:
            folder, html, env = resource_folder(stack, resources, "vqweb-lostlayout-")
            # Without the network the page's every poll fails.
            ajax_only(html)
            device = stack.enter_context(vqsimdevice.SimDevice(
                sim, ["--demod-rate", "200"], enable=1, osc_freq=(20000.0,), input_wave=(0.5,), tc=0.001))
            server = stack.enter_context(vqserver.ServerProcess(
                data_server, ["--device-serial", "dev0"], device_ip=device.address,
                env=dict(env, VQ_NO_REALTIME="1")))
            device_frequency(server)  # connects the device
            interface = device_interface(server)
            web = stack.enter_context(WebServerProcess(
                program(), ["--server-port", str(server.port), "--session-timeout", str(SESSION_TIMEOUT)],
                folder=html, env=env))
            save_layout(self, web, folder, interface, one_tab_layout("plotter.html"), LAYOUT)
            driver = LineDriver(env, node_modules, "check_lost_layout.js",
                                ["http://127.0.0.1:%d" % web.port, evidence, LAYOUT, interface])
            stack.callback(driver.close)

            def logs():
                return "web server:\n%s\ndata server:\n%s" % (web.log_text()[-3000:], server.log_text()[-2000:])

            views = driver.ask("start")["views"]
            self.assertEqual(len(views), 2, views)
            driver.ask("shot lost-layout-0-changed")

            os.kill(device.proc.pid, signal.SIGSTOP)
            stack.callback(os.kill, device.proc.pid, signal.SIGCONT)
            self.assertTrue(wait_until(lambda: not device_answers(server), timeout=60, interval=0.5), logs())
            driver.ask("offline")
            # The session ends while the device is away: its own device check
            # or the time-out (the sweep runs at requests) ends it, and its end
            # writes the last session's file.
            # The page's session is the second: the first saved the layout.
            ended = "Deleting HTTP session with id 1"
            self.assertTrue(wait_until(lambda: web.get("/ping.txt") is not None and ended in web.log_text(),
                                       timeout=SESSION_TIMEOUT + 60, interval=0.5), logs())
            os.kill(device.proc.pid, signal.SIGCONT)
            device_frequency(server)  # the device is connected again

            lost = driver.ask("online")
            driver.ask("shot lost-layout-1-lost")
            self.assertIn("Reload the page", lost["banner"], lost)
            rows = driver.ask("reload")["rows"]
            own = "last_session_" + LAYOUT
            self.assertIn(own, rows, logs())
            again = driver.ask("startui " + own)["views"]
            driver.ask("shot lost-layout-2-restored")
            self.assertEqual(again, views, logs())
            self.assertNotIn("were not saved", web.log_text())
            driver.ask("quit")


if __name__ == "__main__":
    main()
