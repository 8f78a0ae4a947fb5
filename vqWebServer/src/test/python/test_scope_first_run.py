"""A scope's first Run, sent once as its view appears, is taken: the real
vqWebServer serving the shipped resources, a data server on a loopback
device address and the simulated device. Pages start their sessions with a
layout of one scope view, one after the other (they share the device's
scope), and each sets the scope's Run once, in the poll right after the
layout's row came, as a user who clicks Run at once does; over AJAX polls
and over the page's WebSocket. Every page must then get the scope's shots. Such a Run was at times undone by the
device's answer to the view's first question about the scope, which the
view took in after the Run (a fifth of the tries under load)."""

import contextlib
import re
import time
import unittest

from browser_common import SCOPE_START, scope_layout_live, token_of
from web_common import main

PAGES = 20
# A scope that does not run draws its plot once or twice as the view is
# built; a running one a shot every 20 ms.
SHOTS = 6
# Generous: a page build under a loaded machine takes seconds; a Run that
# was lost waits for it in vain.
WITHIN = 30.0
SCOPE = re.compile(r'id="([^"]+)"[^>]*class="[^"]*\bvq-scope\b')
RUN = "?action=set&path=/local/%s/run&format=bool&data=1"


class ScopePage:
    """One page's session, polled over AJAX or over a WebSocket; a poll's
    answer says whether it brought a drawing of the scope's plot."""

    def __init__(self, web, websocket):
        self.web = web
        reply = web.get("/")
        if reply.status != 200:
            raise AssertionError("no page: %d %r" % (reply.status, reply.body[:300]))
        self.token = token_of(reply.body.decode())
        self.ws = None
        self.plot = None
        if websocket:
            self.ws = web.websocket()
            self.ws.receive()  # the opening frame

    def poll(self, commands=""):
        """The answer's text, and whether it drew the scope's plot (a
        reply naming the plot or one of its parts)."""
        if self.ws is None:
            reply = self.web.request("POST", "/pollAJAX", headers=[("vqSessionId", self.token)],
                                     body=commands.encode(), timeout=60)
            if reply.status != 200:
                raise AssertionError("poll refused: %d %r" % (reply.status, reply.body[:300]))
            text = reply.body.decode()
            return text, self.plot is not None and ('childid="%s' % self.plot) in text
        # The plot's pictures come as binary frames after the answer's
        # text, which names them.
        text, pictures = self.ws.poll(self.token, commands)
        return text, self.plot is not None and len(pictures) > 0

    def run_once(self, interface):
        """Starts the session with the scope layout, sets Run once at the
        layout's arrival; the shots counted until SHOTS or the bound."""
        self.poll()
        replies = self.poll(SCOPE_START % interface)[0]
        began = time.monotonic()
        while not SCOPE.search(replies):
            if time.monotonic() - began > WITHIN:
                return "the layout did not come"
            time.sleep(0.03)
            replies += self.poll()[0]
        scope = SCOPE.search(replies).group(1)
        self.plot = scope + "p0"
        self.poll(RUN % scope)
        shots, since = 0, time.monotonic()
        while shots < SHOTS and time.monotonic() - since < WITHIN:
            shots += self.poll()[1]
            time.sleep(0.03)
        return shots

    def close(self):
        if self.ws is not None:
            self.ws.close()
        self.web.request("POST", "/?action=unload", headers=[("vqSessionId", self.token)], timeout=60)


class ScopeFirstRun(unittest.TestCase):

    def test_a_run_set_as_the_view_appears_brings_shots_every_time(self):
        with contextlib.ExitStack() as stack:
            web, interface = scope_layout_live(self, stack, "vqweb-firstrun-")
            for transport in ("AJAX", "WebSocket"):
                with self.subTest(transport=transport):
                    outcomes = []
                    for _ in range(PAGES):
                        page = ScopePage(web, transport == "WebSocket")
                        try:
                            outcomes.append(page.run_once(interface))
                        finally:
                            page.close()
                    short = [(n, shots) for n, shots in enumerate(outcomes) if shots != SHOTS]
                    self.assertEqual(short, [], "%s: pages whose Run brought fewer than %d shots within %.0f s: "
                                     "%r\n%s" % (transport, SHOTS, WITHIN, outcomes, web.log_text()[-3000:]))

if __name__ == "__main__":
    main()
