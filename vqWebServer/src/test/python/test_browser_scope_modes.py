"""The scope tab switched between its modes in Chromium against the shipped
program: the real vqWebServer serving the shipped resources, a data server on
a loopback device address and the simulated device whose signal input
carries oscillator 0's sine. Run, the spectrum for a while, Run off, back
to the time trace, Run again: the page draws the time trace again (the
session is not caught drawing what the spectrum left behind), and the web
server then stops in order soon after SIGTERM."""

import contextlib
import os
import signal
import tempfile
import time
import unittest

from browser_common import LineDriver, ajax_only, live_requirements, one_tab_layout, resource_folder, save_layout, \
    start_live
from web_common import main, program, wait_until

SCOPE = "/dev0/scopes/0/"
LAYOUT = one_tab_layout("scope.html")
# The page draws again within 1 s of Run; the bound leaves room for a loaded
# machine, and the delay is printed for the record.
DRAW_BOUND = 10.0
STOP_BOUND = 5.0


def node_value(server, path):
    with server.session() as s:
        body = s.get(path)
        return None if body is None else body.records[-1][1]


class ScopeModes(unittest.TestCase):

    def test_the_time_trace_is_drawn_again_after_the_spectrum_and_the_server_stops(self):
        for transport in ("AJAX", "WebSocket"):
            with self.subTest(transport=transport):
                self.check_modes(transport == "AJAX")

    def check_modes(self, ajax):
        node_modules, resources, sim, data_server = live_requirements()
        evidence = os.environ.get("VQ_BROWSER_EVIDENCE", tempfile.gettempdir())
        with contextlib.ExitStack() as stack:
            folder, html, env = resource_folder(stack, resources, "vqweb-scopemodes-")
            if ajax:
                ajax_only(html)
            _, server, web, interface = start_live(stack, sim, data_server, program(), html, env,
                                                   ["--scope-interval-ms", "50"], model=True, osc_freq=(20000.0,),
                                                   input_wave=(0.5,))
            with server.session() as s:
                # The fastest time base: a spectrum's bins drawn on its short
                # time axis lie some 10^13 columns apart.
                s.set_int(SCOPE + "time", 0, sync=True)
                s.set_int(SCOPE + "length", 4096, sync=True)
            save_layout(self, web, folder, interface, LAYOUT, "scopelayout")
            driver = LineDriver(env, node_modules, "check_scope_modes.js",
                                ["http://127.0.0.1:%d" % web.port, evidence, "scopelayout", interface])
            stack.callback(driver.close)

            def logs():
                return "web server:\n%s\ndata server:\n%s" % (web.log_text()[-3000:], server.log_text()[-2000:])

            def drawn_after(moment_ms, count=1, timeout=DRAW_BOUND + 30):
                """The times (ms) of the first `count` image changes after
                `moment_ms`, waited for."""
                found = []

                def enough():
                    found[:] = [t for t in driver.ask("changes")["seen"] if t > moment_ms][:count]
                    return len(found) == count
                self.assertTrue(wait_until(enough, timeout=timeout, interval=0.1),
                                "drawn after %d: %r\n%s" % (moment_ms, found, logs()))
                return found

            def enabled(value):
                self.assertTrue(wait_until(lambda: node_value(server, SCOPE + "enable") == value, timeout=30),
                                logs())

            # Run: time traces.
            run = driver.ask("run")["at"]
            enabled(1)
            drawn_after(run, 2)
            # The spectrum for about 2 s of shots.
            spectrum = driver.ask("mode Spectrum%20(FFT)")["at"]
            drawn_after(spectrum, 3)
            shown = drawn_after(spectrum + 2000, 1)[0]
            # Run off, back to the time trace, Run on.
            driver.ask("run")
            enabled(0)
            driver.ask("mode Time")
            again = driver.ask("run")["at"]
            enabled(1)
            first = drawn_after(again, 1)[0]
            print("%s: drawn again %.2f s after Run" % ("AJAX" if ajax else "WebSocket", (first - again) / 1000.0))
            self.assertLess(first - again, DRAW_BOUND * 1000, logs())
            # And it goes on drawing: the session answers, the header says
            # the session is connected.
            drawn_after(first, 5)
            changes = driver.ask("changes")
            self.assertEqual(changes["badge"], "Connected", (changes, logs()))
            self.assertGreater(first, shown)

            # The web server stops in order, soon.
            signalled = time.monotonic()
            web.proc.send_signal(signal.SIGTERM)
            web.proc.wait(timeout=60)
            took = time.monotonic() - signalled
            print("stopped %.2f s after SIGTERM" % took)
            self.assertLess(took, STOP_BOUND, logs())
            self.assertEqual(web.proc.returncode, 0, logs())
            self.assertNotIn("did not end within", web.log_text())


if __name__ == "__main__":
    main()
