"""The login against pages of other sites and programs on other ports, in
Chromium: the real vqWebServer (--require-token 1 --token-file --view-token
1), a data server on a loopback device address and the simulated device. A
full-access page started on the device stays open while another tab follows
a link of another site that carries the view-only token: the browser keeps
its full login, a page of ours asks to continue and then to lower the login,
and only the user's yes lowers it, ending the full login's secret. Logged in
with full access again, the browser logs in at a second web server on
another port and takes cookies of this server's name that a program on
another port plants for the WebSocket's and the poll's paths: the full page
still steers. Each step is read back from the data server."""

import http.server
import os
import re
import threading
import unittest

from browser_common import FREQ_PATH, BrowserServers, LineDriver, device_frequency, device_interface, \
    one_tab_layout, save_layout
from web_common import WebServerProcess, main, program, vqwebserver, wait_until

FULL = "f" * 8 + "0123456789abcdef"
VIEW = "v" * 8 + "0123456789abcdef"
OTHER_SITE = "127.0.0.7"


def serve(host, answer):
    """A small HTTP server on a free port of `host` whose GET answers
    `answer(path)`: (headers, body). Its port; shut with the test."""
    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            headers, body = answer(self.path)
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            for name, value in headers:
                self.send_header(name, value)
            self.end_headers()
            self.wfile.write(body.encode())

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer((host, 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


class LoginAgainstOtherSites(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.kit = BrowserServers([], fixtures=False, start_web=False)
        cls.kit.__enter__()
        cls.addClassCleanup(cls.kit.__exit__, None, None, None)
        home = os.path.dirname(cls.kit.html)
        cls.tokens = os.path.join(home, "tokens")
        with open(os.open(cls.tokens, os.O_WRONLY | os.O_CREAT, 0o600), "w") as out:
            out.write(FULL + "\n" + VIEW + "\n")
        cls.kit.web_args = ["--require-token", "1", "--token-file", cls.tokens, "--view-token", "1"]
        cls.kit.start_web()
        cls.home = home

    def frequency_reaches_the_device(self, page, value):
        """The full page sets the frequency: the data server reads it back."""
        answer = page.ask("set %r" % value)
        self.assertTrue(wait_until(lambda: abs(device_frequency(self.kit.server) - value) < 1e-3, timeout=30,
                                   interval=0.3),
                        "the full page's set did not reach the device: %r\n%s" % (answer,
                                                                                  self.kit.web.log_text()[-3000:]))

    def test_a_browser_swamped_with_cookies_by_another_port_is_told_why(self):
        """A program on another port of the host sets 20 cookies of 3.9 KB
        (78 KB, more than a request's head may carry): every page of the
        instrument, the login's too, answers 431 with a page that says why
        and how to clear them; the device is as it was."""
        web = self.kit.web
        start = device_frequency(self.kit.server)
        planter = serve("127.0.0.1", lambda path: (
            [("Set-Cookie", "c%d=%s; Path=/" % (i, "x" * 3900)) for i in range(20)], "cookies"))
        self.addCleanup(planter.server_close)
        self.addCleanup(planter.shutdown)
        evidence = os.path.join(self.kit.evidence, "login-cookies")
        with LineDriver(self.kit.env, self.kit.node_modules, "check_login_sites.js",
                        [self.kit.base(), evidence]) as page:
            self.assertEqual(page.ask("login " + FULL)["status"], 200)
            page.ask("visit http://127.0.0.1:%d/plant" % planter.server_port)
            for target in ("/", "/login"):
                with self.subTest(target=target):
                    shown = page.ask("look %s%s" % (self.kit.base(), target))
                    self.assertEqual((shown["status"], shown["heading"]), (431, "Too many cookies"), shown)
                    self.assertIn("more than the instrument's web server reads", shown["alert"])
                    self.assertIn("Clear the cookies of 127.0.0.1", shown["text"])
        self.assertEqual(device_frequency(self.kit.server), start)
        self.assertTrue(web.alive())

    def test_no_other_site_or_port_lowers_or_shadows_the_full_login(self):
        web = self.kit.web
        name = "vqAccess-%d" % web.port
        interface = device_interface(self.kit.server)
        save_layout(self, web, self.home, interface, one_tab_layout("lockin.html"), "siteslayout",
                    headers=[("Authorization", "Bearer " + FULL)])

        def secret(answer):
            values = [c["value"] for c in answer["cookies"] if c["name"] == name and c["path"] == "/"]
            self.assertEqual(len(values), 1, answer["cookies"])
            return values[0]

        def role(value):
            """The status of a request showing the login secret `value`:
            401 once its login ended."""
            return vqwebserver.http_request(web.port, "GET", "/favicon.ico", [("Cookie", "%s=%s" % (name, value))],
                                            host=web.host()).status

        link_site = serve(OTHER_SITE, lambda path: ((), '<!DOCTYPE html><title>another site</title>'
                                                        '<a href="%s/?token=%s">the instrument</a>'
                                                        % (self.kit.base(), VIEW)))
        self.addCleanup(link_site.server_close)
        self.addCleanup(link_site.shutdown)
        evidence = os.path.join(self.kit.evidence, "login-sites")
        with LineDriver(self.kit.env, self.kit.node_modules, "check_login_sites.js",
                        [self.kit.base(), evidence]) as page:
            full = secret(page.ask("login " + FULL))
            page.ask("start siteslayout," + interface)
            start = device_frequency(self.kit.server)
            self.frequency_reaches_the_device(page, start + 101.0)

            # A link of another site with the view token: the browser sent no
            # cookie, so none is set; a page of ours asks to continue.
            linked = page.ask("link http://%s:%d/link.html" % (OTHER_SITE, link_site.server_port))
            self.assertEqual(linked["heading"], "Continue the login", linked)
            self.assertEqual(secret(linked), full, "the link replaced the login")
            self.frequency_reaches_the_device(page, start + 202.0)
            # Its post from our page carries the full login: asked again.
            asked = page.ask("continue")
            self.assertEqual(asked["heading"], "Change the login", asked)
            self.assertEqual(secret(asked), full)
            self.frequency_reaches_the_device(page, start + 303.0)
            # The user's yes lowers the login, and the full one ends.
            lowered = secret(page.ask("confirm"))
            self.assertNotEqual(lowered, full)
            self.assertEqual(role(full), 401, "the replaced full login lasts")
            self.assertEqual(role(lowered), 200)

            # Full access again; another web server on another port of this
            # host logs the browser in as well, with a cookie of its own name.
            full = secret(page.ask("login " + FULL))
            self.assertEqual(role(lowered), 401, "the replaced view-only login lasts")
            with WebServerProcess(program(True), ["--require-token", "1", "--token-file", self.tokens],
                                  env=self.kit.env) as second:
                other_login = page.ask("visit http://127.0.0.1:%d/?token=%s" % (second.port, FULL))
            self.assertEqual(other_login["status"], 200, other_login)
            self.assertEqual(secret(other_login), full, "the other server's login replaced this one's")
            # A program on another port plants cookies of this server's name
            # for the WebSocket's and the poll's paths, which the browser sends
            # before the login's own: a view-only login of its own and junk.
            reply = vqwebserver.http_request(web.port, "POST", "/login", body=("token=" + VIEW).encode(),
                                             headers=[("Content-Type", "application/x-www-form-urlencoded")],
                                             host=web.host())
            planted = re.match(r"[^=]+=([0-9a-f]+);", reply.header("Set-Cookie")).group(1)
            planter = serve("127.0.0.1", lambda path: ([
                ("Set-Cookie", "%s=%s; Path=/ws" % (name, planted)),
                ("Set-Cookie", "%s=junk; Path=/pollAJAX" % name),
                ("Set-Cookie", "vqAccess=junk; Path=/ws")], "planted"))
            self.addCleanup(planter.server_close)
            self.addCleanup(planter.shutdown)
            shown = page.ask("visit http://127.0.0.1:%d/plant" % planter.server_port)
            self.assertIn({"name": name, "value": planted, "path": "/ws"}, shown["cookies"])
            # The full page, loaded anew (a new WebSocket), steers on.
            page.ask("start siteslayout," + interface)
            self.frequency_reaches_the_device(page, start + 404.0)
        self.assertNotIn(FULL, web.log_text())
        self.assertNotIn(VIEW, web.log_text())
        self.assertTrue(web.alive())

    def test_two_tabs_of_one_browser_continue_their_own_logins(self):
        """Two tabs follow a link of another site with the view-only token
        while the browser holds a full login: each shows "Continue the
        login", and each one's button goes on to "Change the login" (the
        second page's code cookie overwrote the first's before); the full
        login lasts, and the device is as it was."""
        web = self.kit.web
        start = device_frequency(self.kit.server)
        link_site = serve(OTHER_SITE, lambda path: ((), '<!DOCTYPE html><title>another site</title>'
                                                        '<a href="%s/?token=%s">the instrument</a>'
                                                        % (self.kit.base(), VIEW)))
        self.addCleanup(link_site.server_close)
        self.addCleanup(link_site.shutdown)
        evidence = os.path.join(self.kit.evidence, "login-two-tabs")
        with LineDriver(self.kit.env, self.kit.node_modules, "check_login_sites.js",
                        [self.kit.base(), evidence]) as page:
            self.assertEqual(page.ask("login " + FULL)["status"], 200)
            for tab in range(2):
                linked = page.ask("link http://%s:%d/link.html" % (OTHER_SITE, link_site.server_port))
                self.assertEqual(linked["heading"], "Continue the login", (tab, linked))
            codes = [c for c in linked["cookies"] if c["name"].startswith("vqCode-%d-" % web.port)]
            self.assertEqual(len(codes), 2, "the tabs' codes share a cookie: %r" % linked["cookies"])
            for tab in ("0", "1"):
                with self.subTest(tab=tab):
                    shown = page.ask("continue " + tab)
                    self.assertEqual(shown["heading"], "Change the login", shown)
                    self.assertNotIn("not given to this browser", shown["alert"])
            full = [c["value"] for c in shown["cookies"] if c["name"] == "vqAccess-%d" % web.port]
            self.assertEqual(len(full), 1, shown["cookies"])
            status = vqwebserver.http_request(web.port, "GET", "/favicon.ico",
                                              [("Cookie", "vqAccess-%d=%s" % (web.port, full[0]))],
                                              host=web.host()).status
            self.assertEqual(status, 200, "the full login ended")
        self.assertEqual(device_frequency(self.kit.server), start)
        self.assertTrue(web.alive())


if __name__ == "__main__":
    main()
