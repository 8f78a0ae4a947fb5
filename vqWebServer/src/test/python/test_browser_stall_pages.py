"""Three pages of one web server while its data server stalls for 20 s
(SIGSTOP, then SIGCONT), in Chromium: page A draws a live plotter of the
simulated device's demodulator 0, page B beside it has opened the start
page and picked no device, and 5 s into the stall page C is asked for, as a
user opens another tab. Once the data server answers again page A draws new
plot data by itself, page B is still answered and page C has come and
polls, and the start its user clicked during the stall (which said that the
data server does not answer) has gone on by itself and its plotter draws: over AJAX polls with the three pages as tabs of one browser context
(one user's browser: its cookies, storage and few connections to the web
server shared by a stalled poll, a stalled page load and the other polls),
and over the page's WebSocket with a context each (three users)."""

import contextlib
import os
import signal
import tempfile
import time
import unittest

from browser_common import IndependentClient, LineDriver, ajax_only, live_requirements, one_tab_layout, \
    resource_folder, returning_device, save_layout, start_returning
from web_common import main, wait_until


STALL = 20.0
# When page C is asked for, after the stall began.
NEW_PAGE_AT = 5.0
# When page C's user clicks its start, after the stall began.
START_AT = 12.0
# The simulated device's demodulator rate (Hz); the data server's stream is
# back once a client of its own has the stall's samples and a second more.
RATE = 200
BACKLOG = int((STALL + 1) * RATE)
# Page A draws again within a second or two of the data server's return;
# the bound only ends a check whose page never does, and the delay is
# printed for the record.
RETURN_BOUND = 30.0
# The data server streams again within a second or two of SIGCONT; the
# bound only ends a check whose stream never comes back.
STREAM_BOUND = 60.0


def drawn_since(changes, moment):
    """The moments (epoch s) page A's plotter changed after `moment`."""
    return [t / 1000.0 for t in changes["seen"] if t / 1000.0 > moment]


class ThreePagesThroughAStall(unittest.TestCase):

    def test_a_live_plot_draws_again_after_a_20_s_stall_beside_a_page_without_a_device_and_a_new_one(self):
        for transport, pages in (("AJAX", "together"), ("WebSocket", "apart")):
            with self.subTest(transport=transport, pages=pages):
                self.check_stall(transport, pages)

    def check_stall(self, transport, pages):
        node_modules, resources, sim, data_server = live_requirements()
        with contextlib.ExitStack() as stack:
            folder, html, env = resource_folder(stack, resources, "vqweb-stallpages-")
            if transport == "AJAX":
                ajax_only(html)
            device = returning_device(stack, sim, RATE)
            servers, server, web, interface = start_returning(stack, data_server, device, env, html)
            save_layout(self, web, folder, interface, one_tab_layout("plotter.html"), "stalllayout")
            evidence = os.environ.get("VQ_BROWSER_EVIDENCE", tempfile.gettempdir())
            driver = LineDriver(env, node_modules, "check_stall.js",
                                ["http://127.0.0.1:%d" % web.port, evidence, "stalllayout", interface, pages])
            stack.callback(driver.close)

            def logs():
                return "web server:\n%s\ndata server:\n%s" % (web.log_text()[-4000:], servers.logs()[-3000:])

            self.assertTrue(wait_until(lambda: len(drawn_since(driver.ask("changes"), 0)) >= 2, timeout=60,
                                       interval=0.2), logs())
            beside_polls = driver.ask("beside")["polls"]
            client = IndependentClient(server, "/dev0/demods/0/sample")
            client.start()
            stack.callback(client.stop)
            self.assertTrue(wait_until(lambda: client.stamps, timeout=30), logs())

            before = len(client.stamps)
            os.kill(server.proc.pid, signal.SIGSTOP)
            stalled = time.time()
            try:
                time.sleep(NEW_PAGE_AT)
                driver.ask("open")
                # Page C's user starts while the data server is silent: the
                # dialog says so, and the start waits for it.
                time.sleep(max(0.0, START_AT - (time.time() - stalled)))
                started = driver.ask("startfresh")
                time.sleep(max(0.0, STALL - (time.time() - stalled)))
            finally:
                os.kill(server.proc.pid, signal.SIGCONT)
            continued = time.time()
            # Page A is asked to draw again once the data server streams again.
            streaming = wait_until(lambda: client.since(before) >= BACKLOG, timeout=STREAM_BOUND, interval=0.2)
            self.assertTrue(streaming, (transport, "the data server's stream did not come back within %.0f s: %d of "
                                        "%d samples" % (STREAM_BOUND, client.since(before), BACKLOG), logs()))
            back = time.time()

            seen = {}

            def drawn_again():
                seen.update(driver.ask("changes"))
                return len(drawn_since(seen, continued)) >= 2
            wait_until(drawn_again, timeout=RETURN_BOUND, interval=0.2)
            fresh = seen["fresh"]
            again = drawn_since(seen, continued)
            print("%s, pages %s: the data server streamed again %.2f s after SIGCONT, page A drew again %s after "
                  "SIGCONT; page C asked for %.1f s into the stall, answered %s; at most %d requests of page A's "
                  "context open at once" % (
                      transport, pages, back - continued,
                      "%.2f s" % (again[0] - continued) if again else "never (%.0f s watched)" % RETURN_BOUND,
                      fresh["asked"] / 1000.0 - stalled,
                      "after %.2f s (%s)" % ((fresh["answered"] - fresh["asked"]) / 1000.0, fresh["status"])
                      if fresh["answered"] else "never", seen["mostOpen"]))
            self.assertGreaterEqual(len(again), 2, (transport, seen["badge"], seen["message"], seen["lost"], logs()))
            # Page C came and polls; page B was answered all along and still is.
            self.assertTrue(wait_until(lambda: driver.ask("changes")["fresh"]["polls"] >= 3, timeout=30,
                                       interval=0.2), (driver.ask("changes")["fresh"], logs()))
            self.assertEqual(driver.ask("changes")["fresh"]["status"], 200)
            before = driver.ask("changes")["beside"]
            self.assertGreater(before, beside_polls)
            self.assertTrue(wait_until(lambda: driver.ask("changes")["beside"] > before, timeout=30, interval=0.2),
                            logs())
            self.assertTrue(wait_until(lambda: driver.ask("changes")["badge"] == "Connected", timeout=30,
                                       interval=0.2), logs())
            # Page C: what it said during the stall, then its start went on
            # by itself and its plotter draws.
            print("%s, pages %s: page C's start during the stall said %r" % (transport, pages, started["problem"]))
            self.assertEqual(started["problem"],
                             "The data server does not answer: the start goes on once it lists the devices.", started)
            self.assertTrue(started["dialogOpen"], started)
            traces = set()

            def fresh_started():
                state = driver.ask("freshstate")
                if state["trace"]:
                    traces.add(state["trace"])
                return not state["dialogOpen"] and len(traces) >= 2
            self.assertTrue(wait_until(fresh_started, timeout=60, interval=0.3), (driver.ask("freshstate"), logs()))
            after = driver.ask("freshshot")
            self.assertEqual(after["problem"], "", after)


if __name__ == "__main__":
    main()
