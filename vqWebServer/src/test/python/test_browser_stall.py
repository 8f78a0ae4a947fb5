"""A plotter, a scope and a continuous sweep in Chromium whose data server
stalls for 20 s (SIGSTOP, then SIGCONT): the real vqWebServer serving the
shipped resources, a data server on a loopback device address and the
simulated device streaming demodulator 0 and scope shots of oscillator 0's
sine. Once the data server answers again every view draws again by itself,
over AJAX polls and over the page's WebSocket alike: a stall longer than
the session's patience with a quiet data server is no reason to stop
drawing for good. Beside the views' page a second page without a device
polls all along, and a new page is asked for 5 s into the stall, as a user
opens another tab: neither keeps the views from drawing again."""

import contextlib
import os
import signal
import threading
import time
import unittest

from browser_common import drawn_since, returning_views, token_of
from test_browser_return import LAYOUT, VIEWS
from web_common import main, wait_until


STALL = 20.0
# When the new page is asked for, after the stall began.
NEW_PAGE_AT = 5.0
# The views come back within 2 s of the data server's return; the bound
# leaves room for a loaded machine, and the delays are printed for the
# record.
RETURN_BOUND = 10.0


class DevicelessPage:
    """A page of the web server that never starts a session on a device:
    its session dialog, polled over AJAX every 50 ms on a thread of its own
    until `stop`; the statuses of its polls."""

    def __init__(self, web):
        self.web = web
        self.token = token_of(web.get("/").body.decode())
        self.statuses = []
        self.stopped = threading.Event()
        self.thread = threading.Thread(target=self.run)
        self.thread.start()

    def run(self):
        while not self.stopped.is_set():
            try:
                reply = self.web.request("POST", "/pollAJAX", headers=[("vqSessionId", self.token)], body=b"",
                                         timeout=60)
                self.statuses.append(reply.status)
            except OSError as e:
                self.statuses.append(str(e))
            time.sleep(0.05)

    def stop(self):
        self.stopped.set()
        self.thread.join()


class LongStall(unittest.TestCase):

    def test_views_draw_again_soon_after_a_20_s_stall_of_the_data_server(self):
        for transport in ("AJAX", "WebSocket"):
            with self.subTest(transport=transport):
                self.check_stall(transport)

    def check_stall(self, transport):
        with contextlib.ExitStack() as stack:
            driver, servers, server, web = returning_views(self, stack, LAYOUT, "vqweb-stall-", 200,
                                                           ajax=transport == "AJAX")

            def logs():
                return "web server:\n%s\ndata server:\n%s" % (web.log_text()[-4000:], servers.logs()[-2000:])

            self.assertEqual(len(drawn_since(driver, VIEWS, time.time(), 60)), len(VIEWS), logs())
            deviceless = DevicelessPage(web)
            stack.callback(deviceless.stop)
            new_page = []
            # Asked while the data server stands stopped, the page comes about
            # 5 s later on a quiet machine; the rest of the bound is a loaded one's.
            asked = threading.Thread(target=lambda: new_page.append(web.get("/", timeout=30.0).status))
            os.kill(server.proc.pid, signal.SIGSTOP)
            stalled = time.time()
            try:
                time.sleep(NEW_PAGE_AT)
                asked.start()
                time.sleep(STALL - (time.time() - stalled))
            finally:
                os.kill(server.proc.pid, signal.SIGCONT)
            continued = time.time()
            delays = drawn_since(driver, VIEWS, continued, RETURN_BOUND + 20)
            print("%s: drawn again after a %.0f s stall: %s" % (
                transport, STALL, ", ".join("%s %.2f s" % (view, delays[view]) for view in VIEWS if view in delays)))
            for view in VIEWS:
                self.assertIn(view, delays, (transport, delays, driver.ask("changes")["message"], logs()))
                self.assertLess(delays[view], RETURN_BOUND, (transport, view, delays, logs()))
            # The header says "Connected" again.
            self.assertTrue(wait_until(lambda: driver.ask("changes")["badge"] == "Connected", timeout=30,
                                       interval=0.2), logs())
            # The new page came, and the page without a device was answered
            # all along.
            asked.join(timeout=60)
            self.assertEqual(new_page, [200], logs())
            deviceless.stop()
            self.assertTrue(deviceless.statuses, logs())
            self.assertEqual(set(deviceless.statuses), {200}, logs())


if __name__ == "__main__":
    main()
