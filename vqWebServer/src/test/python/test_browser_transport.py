"""The browser transport on our own initial page: the system's Chromium loads
a page of the browser folder with the shipped scripts and edit fields
(transportpage.html) from the web server's test build, whose
fixture sessions make the initial page of it (macros filled, fields bound
without the page walk) and reach a real data server with the simulated
device. Over the WebSocket, and over AJAX with --websocket 0: the page polls,
shows the oscillator frequency, a typed frequency reaches the device and a
typed /local text reaches the session exactly, hostile characters and all,
and so does a plot's menu choice.
A frequency set by another client shows in the field. Two tabs have two
sessions; a reload gives a new one, reports the previous
one, whose reported error reaches the new session, and the old session is
swept after the shortened time-out."""

import json
import signal
import unittest
import xml.etree.ElementTree as ET

from browser_common import FREQ_PATH, BrowserServers, assert_swept, created_numbers, device_frequency, run_driver
from web_common import WebServerProcess, main, program, wait_until

# The characters the command syntax and the WebSocket message use, blanks at
# both ends, a code that must not be decoded, and text beyond ASCII.
NODES = " /dev0/demods/0/sample,a&b=c;d:e?f#g 100% %20+h\\i \"<x>\" @[]^`{|}$ \u00b5V "
ERROR = "boom & co = 100% done? see /x..y"
TIMEOUT_S = 3
# How long each poll of the slow window is held back on its way: longer
# than the page's busy interval (33 ms), as a slow server's replies are.
SLOW_POLL_MS = 45


def session_reply(web, token):
    """A poll of the session's own: the reply's root element, None for an
    error reply."""
    reply = web.request("POST", "/pollAJAX", headers=[("vqSessionId", token)], body=b"")
    return ET.fromstring(reply.body.decode("utf-8")) if reply.status == 200 else None


def session_locals(web, token, element="local"):
    """The /local values the session holds (or with "setformat" the formats
    of their last sets), read by a poll of its own."""
    root = session_reply(web, token)
    return None if root is None else {e.get("path"): e.text or "" for e in root.iter(element)}


def reply_values(text, element="local"):
    """The same from the text of a poll reply."""
    return {e.get("path"): e.text or "" for e in ET.fromstring(text).iter(element)}


class TransportCheck(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.kit = BrowserServers(["transportpage.html"], web_env={"VQ_TEST_PAGE": "transportpage.html",
                                              "VQ_TEST_SESSION_TIMEOUT_S": str(TIMEOUT_S)})
        cls.kit.__enter__()
        cls.addClassCleanup(cls.kit.__exit__, None, None, None)
        cls.ajax_web = WebServerProcess(program(fixtures=True), cls.kit.web_server_args() + ["--websocket", "0"],
                                        folder=cls.kit.html, env=dict(cls.kit.env, VQ_TEST_PAGE="transportpage.html"))
        cls.ajax_web.start()
        cls.addClassCleanup(cls.ajax_web.close)
        device_frequency(cls.kit.server)

    def assertQuietConsole(self, shown):
        self.assertFalse([line for line in shown["console"] if "error" in line.lower()], shown["console"])

    def test_fields_over_both_transports(self):
        for kind, web in (("websocket", self.kit.web), ("ajax", self.ajax_web)):
            with self.subTest(kind):
                before = device_frequency(self.kit.server)
                target = before + 321.25
                base = "http://127.0.0.1:%d" % web.port
                shown = self.kit.drive(self, "check_transport.js", base, self.kit.evidence, "fields",
                                       '{"freq": "%r", "nodes": %s, "menu": 7}' % (target, json_text(NODES)))
                self.assertEqual(shown["kind"], kind)
                # Over the WebSocket the browser's polls and the replies go
                # compressed: the typed values below reach the session and
                # its replies are applied through it.
                self.assertEqual(shown["extensions"], "permessage-deflate; server_no_context_takeover; "
                                 "client_no_context_takeover" if kind == "websocket" else "")
                self.assertEqual(shown["lost"], "")
                self.assertEqual(shown["applyFailures"], 0)
                self.assertEqual(shown["title"], "Lock-in Web Interface")
                self.assertTrue(shown["sidebar"])
                self.assertAlmostEqual(float(shown["shown"]), before, delta=1e-6 * abs(before) + 1e-3)
                self.assertTrue(wait_until(lambda: abs(device_frequency(self.kit.server) - target) < 1e-6 * target,
                                           timeout=30), "the typed frequency did not reach the device")
                held = reply_values(shown["held"])
                self.assertEqual(held["/local/streamingnodes"], NODES)
                self.assertEqual(held["/local/buffersize"], "7")
                self.assertEqual(held["/local/fileformat"], "1")
                # Typing is not overwritten; the typed text is sent; then the
                # field follows the session again.
                self.assertEqual(shown["typing"], ["typed", "typed", "later"])
                self.assertEqual(held["/local/csvdelimiter"], "later")
                # A field's set takes the format of the session's values.
                formats = reply_values(shown["held"], "setformat")
                self.assertEqual((formats["/local/streamingnodes"], formats["/local/fileformat"]), ("string", "int"))
                self.assertQuietConsole(shown)

    def test_lost_session(self):
        for kind, web in (("websocket", self.kit.web), ("ajax", self.ajax_web)):
            with self.subTest(kind):
                base = "http://127.0.0.1:%d" % web.port
                shown = self.kit.drive(self, "check_transport.js", base, self.kit.evidence, "lost",
                                       '{"command": "fail-session", "window_ms": 2000}')
                self.assertEqual(shown["kind"], kind)
                self.assertGreaterEqual(shown["window"]["polls"], 1)
                self.assertIn("Fixture session failed.", shown["lost"])
                self.assertIn("500", shown["lost"])
                # The banner gives the server's reason in a user's words:
                # neither the session's number nor the HTTP status.
                self.assertIn("The connection to the session was lost: Fixture session failed. Reload the page",
                              shown["banner"])
                self.assertNotIn("session id", shown["banner"])
                self.assertNotIn("500", shown["banner"])

    def test_a_session_the_web_server_no_longer_runs_reads_the_same_on_every_road(self):
        # A page whose web server stopped finds no server; one whose session
        # ended on the server (as at a stop, before the server closes its
        # port, or at a restart) finds a server that does not know its
        # session. Over the WebSocket and over AJAX, the user reads one reason.
        gone = ("The connection to the session was lost: the web server stopped or no longer runs this session. "
                "Reload the page")
        for kind, end in (("websocket", "unload"), ("ajax", "unload"), ("websocket", "stop"), ("ajax", "stop")):
            with self.subTest(kind=kind, end=end):
                if end == "stop":
                    web = WebServerProcess(program(fixtures=True), self.kit.web_server_args() +
                                           (["--websocket", "0"] if kind == "ajax" else []),
                                           folder=self.kit.html,
                                           env=dict(self.kit.env, VQ_TEST_PAGE="transportpage.html"))
                    web.start()
                    self.addCleanup(web.close)

                    def stop(web=web):
                        web.proc.send_signal(signal.SIGHUP)
                        web.proc.wait(timeout=60)
                    shown = run_driver(self, lambda line: (self.assertEqual(line, "ready"), stop()),
                                       "check_transport.js",
                                       ["http://127.0.0.1:%d" % web.port, self.kit.evidence, "lost",
                                        '{"end": "stop", "window_ms": 500}'],
                                       self.kit.env, self.kit.node_modules, web)
                else:
                    web = self.kit.web if kind == "websocket" else self.ajax_web
                    shown = self.kit.drive(self, "check_transport.js", "http://127.0.0.1:%d" % web.port,
                                           self.kit.evidence, "lost", '{"end": "unload", "window_ms": 500}')
                # A WebSocket that closes with its server leaves the page
                # polling over AJAX, which finds no server either.
                self.assertEqual(shown["kind"], "ajax" if end == "stop" else kind)
                self.assertNotEqual(shown["lost"], "")
                self.assertIn(gone, shown["banner"], shown["lost"])
                self.assertNotIn("Illegal session ID", shown["banner"])
                self.assertNotIn("Failed to fetch", shown["banner"])

    def test_poll_pace(self):
        # Counted over windows of 3 s by the pace each poll started at: a
        # loaded machine polls less often, never more, and answers the sets
        # that change the session more slowly, so the rates are bounds only
        # from above.
        for kind, web in (("websocket", self.kit.web), ("ajax", self.ajax_web)):
            with self.subTest(kind):
                base = "http://127.0.0.1:%d" % web.port
                shown = self.kit.drive(self, "check_transport.js", base, self.kit.evidence, "pace",
                                       '{"window_ms": 3000, "slow_ms": %d}' % SLOW_POLL_MS)
                self.assertEqual((shown["kind"], shown["lost"], shown["applyFailures"]), (kind, "", 0))
                quiet, changing, hidden, again = shown["quiet"], shown["changing"], shown["hidden"], shown["shown"]
                # Nothing changes: one poll every 0.1 s at most.
                self.assertGreaterEqual(quiet["polls"], 1, quiet)
                self.assertLessEqual(quiet["polls"], quiet["ms"] / 100.0 + 4, quiet)
                self.assertLessEqual(quiet["paces"]["busy"], 3, quiet)
                # New data in most replies: the polls keep the display's
                # pace, never more than 30 a second nor than the frames the
                # display drew.
                for window in (changing, again):
                    self.assertGreater(window["sets"], window["polls"] / 2, window)
                    self.assertGreater(window["paces"]["busy"], window["paces"]["quiet"], window)
                    self.assertEqual(window["paces"]["hidden"], 0, window)
                    self.assertLessEqual(window["polls"], window["ms"] * 30 / 1000.0 + 2, window)
                    self.assertLessEqual(window["polls"], window["frames"] + 2, window)
                # Hidden, with the same changes: one poll a second.
                self.assertEqual(hidden["visibility"], "hidden")
                self.assertGreaterEqual(hidden["polls"], 1, hidden)
                self.assertLessEqual(hidden["polls"], hidden["ms"] / 1000.0 + 2, hidden)
                self.assertLessEqual(hidden["paces"]["busy"] + hidden["paces"]["quiet"], 1, hidden)
                # Changing with no frame watch: about one frame begun per
                # poll, the one that draws the reply's change; a page that
                # waited for display frames had about two.
                traced = shown["traced"]
                self.assertGreater(traced["polls"], 10, traced)
                self.assertLessEqual(traced["framesBegun"], 1.15 * traced["polls"] + 3, traced)
                # Replies later than the busy interval: the next poll goes
                # out as the reply is applied, not a display frame later,
                # and still no more than 30 a second.
                slow = shown["slow"]
                self.assertGreaterEqual(slow["sent"], 5, slow)
                self.assertGreaterEqual(slow["atOnce"], 0.8 * slow["sent"], slow)
                self.assertLessEqual(slow["polls"], slow["ms"] * 30 / 1000.0 + 2, slow)

    def test_a_poll_already_due_leaves_as_its_reply_is_applied(self):
        # Each reply comes 120 ms after its poll left, later than any pace's
        # interval: the next poll leaves while the reply is applied, not at a
        # later frame, and still at most one poll per frame drawn.
        shown = self.kit.drive(self, "check_transport.js", self.kit.base(), self.kit.evidence, "due",
                               '{"window_ms": 2000, "delay_ms": 120}')
        self.assertEqual((shown["kind"], shown["lost"]), ("websocket", ""))
        self.assertGreaterEqual(shown["replies"], 5, shown)
        self.assertGreaterEqual(shown["sentInside"], 0.8 * shown["replies"], shown)
        self.assertLessEqual(shown["polls"], shown["frames"] + 2, shown)

    def test_an_answers_text_waits_for_the_blocks_it_names(self):
        # The answer comes as its text, then its two blocks, each block
        # 150 ms late: the text is applied in the task of the last block,
        # so that one display frame draws the whole answer.
        shown = self.kit.drive(self, "check_transport.js", self.kit.base(), self.kit.evidence, "answer",
                               '{"delay_ms": 150}')
        self.assertEqual((shown["kind"], shown["lost"]), ("websocket", ""))
        self.assertEqual(shown["messages"], [{"kind": "text", "blocksNamed": "2", "applied": 0},
                                             {"kind": "binary", "blocksNamed": None, "applied": 0},
                                             {"kind": "binary", "blocksNamed": None, "applied": 1}])

    def test_a_reply_on_its_way_leaves_the_users_click_on_a_box(self):
        # The reply to a poll that left before the click carries the box's
        # value from before it: the box keeps the user's tick until the
        # reply to the click's own set, which shows what the session took.
        shown = self.kit.drive(self, "check_transport.js", self.kit.base(), self.kit.evidence, "box", "{}")
        self.assertEqual((shown["kind"], shown["lost"]), ("websocket", ""))
        self.assertEqual((shown["before"], shown["clicked"]), (False, True))
        self.assertTrue(shown["asTheHeldReplyLeftIt"], "the box flipped back")
        self.assertTrue(shown["after"])
        self.assertEqual(reply_values(shown["held"])["/local/transportbox"], "1")

    def test_field_follows_a_change_made_elsewhere(self):
        target = device_frequency(self.kit.server) + 777.0
        def set_elsewhere():
            with self.kit.server.session() as other:
                other.set_double(FREQ_PATH, target)

        shown = self.kit.drive_around(self, set_elsewhere, "check_transport.js", self.kit.base(), self.kit.evidence,
                                      "follow", json.dumps({"target": target}))
        self.assertAlmostEqual(float(shown["shown"]), target, delta=1e-6 * target)
        self.assertQuietConsole(shown)

    def test_tabs_reload_and_sweep(self):
        web = self.kit.web

        # While the tabs are open: a closed tab ends its session.
        def check(shown):
            # The case made three sessions, the first tab's first one of them first.
            first_number = created_numbers(web)[-3]
            tokens = [shown["first"], shown["second"], shown["reloaded"]]
            self.assertEqual(len(set(tokens)), 3, tokens)
            self.assertEqual(shown["kinds"], ["websocket"] * 3)
            self.assertEqual(shown["lost"], ["", ""])
            self.assertEqual(shown["reported"], 200)
            # Each tab keeps its own previous session.
            self.assertEqual(shown["stored"], shown["reloaded"])
            self.assertEqual(shown["otherStored"], shown["second"])
            # The reload reported the first session, whose error the new one shows.
            expected = "[Previous Session Error] %s\n" % ERROR.replace("..", "\u2024\u2024")
            self.assertTrue(wait_until(
                lambda: (session_locals(web, shown["reloaded"]) or {}).get(
                    "/local/seshdialog/previoussessionmessage") == expected, timeout=30),
                session_locals(web, shown["reloaded"]))
            assert_swept(self, web, first_number, lambda: session_locals(web, shown["reloaded"]) is not None,
                         lambda: session_locals(web, shown["first"]))

        shown = self.kit.drive_holding(self, check, "check_transport.js", self.kit.base(), self.kit.evidence, "tabs",
                                       '{"error": %s}' % json_text(ERROR))
        self.assertQuietConsole(shown)


def json_text(text):
    return json.dumps(text)


if __name__ == "__main__":
    main()
