"""The shipped page on real sessions: the system's Chromium loads index.html
of the built resource folder from vqWebServer itself, which reaches a real
data server with the simulated device. The device is started from the
session dialog of the page, which lists it and picks it; then the default
layout's Lock-in view shows the oscillator frequency (its plot fetches no button icon after the click: the page
read them while the dialog showed), a typed frequency reaches the device, a frequency set
by another client shows in the field and a typed /local text reaches the
session, over the WebSocket and over AJAX (--websocket 0). A CSV delimiter
the save engine refuses shows as the page's message and stops the recording,
and the session goes on. The footer and the side bar come once each with the
start and stay single when a settings load rewrites the page. Two tabs have two
sessions; a reload gives a new one and the old one is swept (the real
sessions' test build with a shortened time-out)."""

import json
import os
import unittest
import xml.etree.ElementTree as ET

from browser_common import (FREQ_PATH, BrowserServers, assert_swept, created_numbers, device_frequency,
                            requirement)
from web_common import WebServerProcess, main, program, wait_until

TIMEOUT_S = 3
START = {}


def shown_values(web, token):
    """What the session's fields show, by id, from a poll of its own that asks
    the page root to write everything again; None once the session is gone."""
    reply = web.request("POST", "/pollAJAX", headers=[("vqSessionId", token)],
                        body=b"?action=command&id=mainframe&format=rerender")
    if reply.status != 200:
        return None
    return {e.get("childid"): e.text or "" for e in ET.fromstring(reply.body.decode("utf-8")).iter("data")
            if e.get("type") not in ("replace", "attribute", "readonly")}


class ShippedServers(BrowserServers):
    """The kit with the shipped program and page, started as tools/run starts
    it: no device named on the command line."""

    def web_server_args(self):
        return ["--server-port", str(self.server.port)]


class LivePageCheck(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.kit = ShippedServers([], fixtures=False)
        cls.kit.__enter__()
        cls.addClassCleanup(cls.kit.__exit__, None, None, None)
        cls.ajax_web = WebServerProcess(program(), cls.kit.web_server_args() + ["--websocket", "0"],
                                        folder=cls.kit.html, env=cls.kit.env)
        cls.ajax_web.start()
        cls.addClassCleanup(cls.ajax_web.close)
        device_frequency(cls.kit.server)

    def drive(self, web, which, argument):
        return self.kit.drive(self, "check_live_page.js", "http://127.0.0.1:%d" % web.port, self.kit.evidence,
                              which, json.dumps(argument))

    def drive_holding(self, web, which, argument, check):
        """As drive(), with `check(shown)` run while the page and its session
        live: a closed page ends its session."""
        return self.kit.drive_holding(self, check, "check_live_page.js", "http://127.0.0.1:%d" % web.port,
                                      self.kit.evidence, which, json.dumps(argument))

    def assertQuietConsole(self, shown):
        self.assertFalse([line for line in shown["console"] if "error" in line.lower()], shown["console"])

    def test_start_form_binds_the_fields_over_both_transports(self):
        for kind, web in (("websocket", self.kit.web), ("ajax", self.ajax_web)):
            with self.subTest(kind):
                before = device_frequency(self.kit.server)
                target = before + 321.25
                nodes = " /dev0/demods/0/sample,a&b=c;d %20 \u00b5V "

                def check(shown):
                    self.assertEqual((shown["kind"], shown["lost"], shown["applyFailures"]), (kind, "", 0))
                    self.assertEqual(shown["title"], "DEV0 \u2013 Lock-in \u2013 Lock-in Web Interface")
                    self.assertEqual(shown["dialogs"], 1)
                    self.assertEqual(shown["listed"].lower(), "dev0")
                    # Before the start no view is open; the default layout's
                    # Lock-in view then shows the device's oscillator.
                    self.assertEqual((shown["before"], shown["bound"]), (0, FREQ_PATH))
                    self.assertAlmostEqual(float(shown["shown"]), before, delta=1e-6 * abs(before) + 1e-3)
                    # The default layout's plot finds its button icons read
                    # while the dialog showed: the start fetches none of them.
                    self.assertGreater(shown["plotIcons"], 0, shown)
                    self.assertEqual(shown["iconsFetchedAfterClick"], [], shown)
                    self.assertTrue(wait_until(
                        lambda: abs(device_frequency(self.kit.server) - target) < 1e-6 * target, timeout=30),
                        "the typed frequency did not reach the device")
                    held = shown_values(web, shown["token"])
                    self.assertEqual(held["localstreamingnodes"], nodes)
                    shown_freq = [v for k, v in held.items() if k and k.endswith("osc0freq")]
                    self.assertEqual(len(shown_freq), 1, held.keys())
                    self.assertAlmostEqual(float(shown_freq[0]), target, delta=1e-6 * target)

                shown = self.drive_holding(web, "start", dict(START, freq=repr(target), nodes=nodes), check)
                self.assertQuietConsole(shown)

    def test_field_follows_a_change_made_elsewhere(self):
        target = device_frequency(self.kit.server) + 777.0
        def set_elsewhere():
            with self.kit.server.session() as other:
                other.set_double(FREQ_PATH, target)

        shown = self.kit.drive_around(self, set_elsewhere, "check_live_page.js", self.kit.base(), self.kit.evidence,
                                      "follow", json.dumps(dict(START, target=target)))
        self.assertAlmostEqual(float(shown["shown"]), target, delta=1e-6 * target)
        self.assertEqual(shown["lost"], "")
        self.assertQuietConsole(shown)

    def test_a_refused_csv_delimiter_is_a_save_error_not_the_end_of_the_session(self):
        with self.kit.server.session() as s:
            s.set_int("/dev0/demods/0/enable", 1)
            s.set_double("/dev0/demods/0/rate", 200.0)

        def check(shown):
            self.assertIn("Invalid CSV field separator", shown["message"])
            self.assertEqual(shown["lost"], "")
            held = shown_values(self.kit.web, shown["token"])
            self.assertEqual((held["localstreaming"], held["localbuffersize"]), ("0", "2"))

        # Empty, and a point, which the numbers hold ("0.1", "2.5e-07"): no
        # reader could split such a file into its fields.
        for delimiter in ("", "."):
            with self.subTest(delimiter=delimiter):
                shown = self.drive_holding(self.kit.web, "saveerror",
                                           dict(START, nodes="/dev0/demods/0/sample", delimiter=delimiter), check)
                self.assertNotIn("will terminate the session", self.kit.web.log_text())
                self.assertQuietConsole(shown)
        written = [name for _, _, names in os.walk(self.kit.env["HOME"]) for name in names if name.endswith(".csv")]
        self.assertEqual(written, [], "a refused delimiter writes no file")

    def test_the_recording_bar_shows_where_the_recording_went(self):
        shown = self.drive(self.kit.web, "record", dict(START, nodes="/dev0/demods/0/sample"))
        folder = shown["folder"]
        self.assertRegex(folder, r"/session_[^/]+/stream_\d{3}$")
        self.assertTrue(folder.startswith(self.kit.env["HOME"]), folder)
        on_disk = sum(os.path.getsize(os.path.join(folder, name)) for name in os.listdir(folder))
        self.assertTrue(0 < int(shown["bytes"]) <= on_disk, (shown["bytes"], on_disk))
        # A path longer than the field shows its end, the recording's own
        # folder, and the whole path as the tooltip.
        self.assertTrue(shown["overflows"], "the path fits the field: the check shows nothing")
        self.assertTrue(shown["showsEnd"], shown)
        self.assertEqual(shown["tooltip"], folder)
        self.assertEqual(shown["indicator"], "")
        self.assertQuietConsole(shown)

    def test_one_footer_and_one_side_bar_after_a_start_and_a_settings_load(self):
        folder = os.path.join(self.kit.html, "setting")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "pagelayout.xml"), "w") as out:
            out.write('<settings format="4"><uiSettings><streamingfileformat>1</streamingfileformat><columns/>'
                      '</uiSettings></settings>')
        shown = self.drive(self.kit.web, "layout", dict(START, settings="pagelayout"))
        port = str(self.kit.server.port)
        for moment in ("started", "loaded"):
            with self.subTest(moment):
                self.assertEqual(shown[moment], {"footers": 1, "footerContents": 1, "sidebars": 1, "inFrame": True,
                                                 "port": port, "duplicateIds": []})
        self.assertEqual(shown["lost"], "")
        self.assertQuietConsole(shown)

    def test_tabs_reload_and_sweep(self):
        web = WebServerProcess(requirement("VQ_WEBSERVER_TESTCLASSES"), self.kit.web_server_args(), folder=self.kit.html,
                               env=dict(self.kit.env, VQ_TEST_SESSION_TIMEOUT_S=str(TIMEOUT_S)))
        web.start()
        self.addCleanup(web.close)

        def check(shown):
            tokens = [shown["first"], shown["second"], shown["reloaded"]]
            self.assertEqual(len(set(tokens)), 3, tokens)
            self.assertEqual(shown["kinds"], ["websocket"] * 3)
            self.assertEqual(shown["lost"], ["", ""])
            first_number = created_numbers(web)[0]
            assert_swept(self, web, first_number, lambda: shown_values(web, shown["reloaded"]) is not None,
                         lambda: shown_values(web, shown["first"]))

        shown = self.drive_holding(web, "tabs", {}, check)
        self.assertQuietConsole(shown)


if __name__ == "__main__":
    main()
