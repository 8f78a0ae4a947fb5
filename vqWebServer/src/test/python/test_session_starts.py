"""Many session starts at once against the shipped program: the real
vqWebServer serving the shipped resources, a data server on a loopback
device address and the simulated device. Twenty pages start their sessions
for dev0 with the default settings through AJAX polls at the same moment,
ten times over, as the session dialog does, while another session's scope
runs (as where such starts were seen to fail); each start brings its
layout's row, or the dialog says why, within the bound below. A start that
brings neither is the fault this holds (a failure while the page is built,
a data server answering too late under load, once left the dialog at
"starting" for good); how soon the layout comes is a figure of the load
(one start alone takes about a second)."""

import concurrent.futures
import contextlib
import os
import re
import threading
import time
import unittest

from browser_common import SCOPE_START, SESSION_START, one_tab_layout, requirement, resource_folder, save_layout, \
    start_live, token_of
from web_common import main, program, wait_until

import vqsimdevice  # noqa: E402

# The bound is generous: twenty page builds at once on a loaded machine take
# seconds each; a start that never ends waits for it in vain.
PAGES, ROUNDS, WITHIN = 20, 10, 30.0
# The dialog's message field, as a poll reply fills it.
MESSAGE = re.compile(r'<data childid="seshdialogmessage" type="string"\s*>(.*?)</data>', re.S)
# The scope view's element in the layout's row, and its id.
SCOPE = re.compile(r'id="([^"]+)"[^>]*class="[^"]*\bvq-scope\b')


class StartingPage:
    """One page of the shipped program: its session's token and its polls."""

    def __init__(self, web):
        self.web = web
        reply = web.get("/")
        if reply.status != 200:
            raise AssertionError("no page: %d %r" % (reply.status, reply.body[:300]))
        self.token = token_of(reply.body.decode())

    def poll(self, commands=""):
        reply = self.web.request("POST", "/pollAJAX", headers=[("vqSessionId", self.token)],
                                 body=commands.encode(), timeout=60)
        if reply.status != 200:
            raise AssertionError("poll refused: %d %r" % (reply.status, reply.body[:300]))
        return reply.body.decode()

    def start(self, interface):
        """Starts the session as the dialog does and polls as the page does:
        the seconds until the layout's row came, or None and what the
        dialog said."""
        self.poll()
        began = time.monotonic()
        reply = self.poll(SESSION_START % interface)
        said = []
        while True:
            if 'class="container"' in reply:
                return time.monotonic() - began, None
            # The dialog's notes ("[Info] ...") are not a refusal.
            said.extend(text.strip() for text in MESSAGE.findall(reply)
                        if text.strip() and not text.strip().startswith("[Info]"))
            if said or time.monotonic() - began > WITHIN:
                return None, said
            time.sleep(0.03)
            reply = self.poll()

    def close(self):
        self.web.request("POST", "/?action=unload", headers=[("vqSessionId", self.token)], timeout=60)


class RunningScope:
    """A session of its own showing a running scope, polled as its page
    polls it until stopped: the shots it draws are the load beside the
    starts."""

    def __init__(self, test, web, interface):
        self.page = StartingPage(web)
        self.page.poll()
        replies = self.page.poll(SCOPE_START % interface)
        began = time.monotonic()
        while not SCOPE.search(replies):
            test.assertLess(time.monotonic() - began, WITHIN, "the scope's layout did not come")
            time.sleep(0.03)
            replies += self.page.poll()
        self.scope = SCOPE.search(replies).group(1)
        self.run_command = "?action=set&path=/local/%s/run&format=bool&data=1" % self.scope
        self.page.poll(self.run_command)
        self.shots = 0
        self.failure = None
        self.stopped = threading.Event()
        self.thread = threading.Thread(target=self.run)
        self.thread.start()

    def run(self):
        try:
            last = time.monotonic()
            while not self.stopped.is_set():
                # A Run sent with the view's first replies is at times not
                # taken: it is asked again while no shot comes, as a user
                # clicks it again.
                again = time.monotonic() - last > 3
                # A reply naming the scope's plot brings what it drew.
                if 'childid="%sp0' % self.scope in self.page.poll(self.run_command if again else ""):
                    self.shots += 1
                    last = time.monotonic()
                elif again:
                    last = time.monotonic()
                time.sleep(0.03)
        except Exception as e:  # noqa: BLE001 - reported by stop()
            self.failure = e

    def stop(self):
        self.stopped.set()
        self.thread.join()
        if self.failure:
            raise self.failure


class ManySessionStarts(unittest.TestCase):

    def test_twenty_starts_at_once_each_bring_their_layout(self):
        sim = vqsimdevice.binary()
        data_server = os.environ.get("VQ_DATASERVER")
        if not sim or not data_server:
            raise unittest.SkipTest("VQ_SIMDEVICE and VQ_DATASERVER are needed")
        resources = requirement("VQ_HTTP_RESOURCES")
        with contextlib.ExitStack() as stack:
            folder, html, env = resource_folder(stack, resources, "vqweb-starts-")
            # Room for all twenty pages of one address; the scope sends a
            # shot every 20 ms.
            _, _, web, interface = start_live(stack, sim, data_server, program(), html, env,
                                              ["--scope-interval-ms", "20"],
                                              web_args=["--max-sessions", str(3 * PAGES)],
                                              enable=1, osc_freq=(100000.0,), input_wave=(0.5,))
            save_layout(self, web, folder, interface, one_tab_layout("scope.html"), "scopelayout")
            scope = RunningScope(self, web, interface)
            stack.callback(scope.stop)
            with concurrent.futures.ThreadPoolExecutor(PAGES) as pool:
                for round_ in range(ROUNDS):
                    pages = list(pool.map(lambda _: StartingPage(web), range(PAGES)))
                    outcomes = list(pool.map(lambda page: page.start(interface), pages))
                    late = [(n, said) for n, (took, said) in enumerate(outcomes) if took is None and not said]
                    self.assertEqual(late, [], "round %d: starts without their layout within %.0f s, "
                                     "and without a word why: %r\n%s"
                                     % (round_, WITHIN, outcomes, web.log_text()[-3000:]))
                    refused = [said for took, said in outcomes if took is None]
                    self.assertEqual(refused, [], "round %d: starts the dialog refused" % round_)
                    for page in pages:
                        page.close()
                    # Ended sessions go at the sweep of a later request.
                    deleted = PAGES * (round_ + 1)
                    self.assertTrue(wait_until(
                        lambda: web.get("/js/vqtransport.js").status == 200 and
                        web.log_text().count("Deleting HTTP session with id") >= deleted, timeout=60, interval=0.3),
                        web.log_text()[-3000:])
            self.assertGreater(scope.shots, ROUNDS, "the scope beside the starts did not run")


if __name__ == "__main__":
    main()
