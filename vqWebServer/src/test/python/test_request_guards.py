"""What the web server refuses of pages of other sites and of bad targets,
the headers every reply carries, the bound of sessions per client, and the
login with its full and view-only tokens (test build, fixture sessions)."""

import os
import re
import shutil
import tempfile
import unittest

from web_common import WebServerProcess, WebServerTestCase, main, own_log_env, program, vqwebserver, wait_until

FOREIGN = "http://127.0.0.7:8080"


def navigation(site):
    """The Fetch metadata of a link the user clicked on a page of `site`."""
    return [("Sec-Fetch-Site", site), ("Sec-Fetch-Mode", "navigate"), ("Sec-Fetch-Dest", "document"),
            ("Sec-Fetch-User", "?1")]


class Guards(WebServerTestCase):

    @classmethod
    def prepare_folder(cls, folder):
        with open(os.path.join(folder, "f.txt"), "w") as f:
            f.write("plain text")
        with open(os.path.join(folder, "page.html"), "w") as f:
            f.write("<p>page</p>")

    def own(self):
        return "http://" + self.server.host()

    def test_a_nul_in_the_path_is_refused(self):
        for target in ("/f.txt%00.png", "/f.txt%00", "/?action=set&path=/local/x&data=a%00b"):
            with self.subTest(target=target):
                self.assertEqual(self.server.get(target).status, 400)
        reply = self.server.get("/f.txt")
        self.assertEqual((reply.status, reply.body, reply.header("Content-Type")), (200, b"plain text", "text/plain"))

    def test_every_reply_forbids_sniffing_and_pages_forbid_framing(self):
        token = self.server.new_session()
        replies = {"page": self.server.get("/"), "file": self.server.get("/f.txt"),
                   "html file": self.server.get("/page.html"), "missing": self.server.get("/none.txt"),
                   "bad": self.server.get("/%"), "command": self.server.get("/?vqSessionId=" + token + "&x"),
                   "poll": self.server.request("POST", "/pollAJAX", headers=[("vqSessionId", token)])}
        for name, reply in replies.items():
            with self.subTest(name):
                self.assertEqual(reply.header("X-Content-Type-Options"), "nosniff", reply.headers)
        for name in ("page", "html file"):
            with self.subTest(name):
                self.assertEqual(replies[name].header("X-Frame-Options"), "DENY")
                self.assertEqual(replies[name].header("Content-Security-Policy"), "frame-ancestors 'self'")
        self.assertIsNone(replies["file"].header("X-Frame-Options"))

    def test_pages_of_other_sites_make_no_sessions_and_run_no_commands(self):
        token = self.server.new_session()
        command = "/?action=set&path=/local/x&format=string&data=1&vqSessionId=" + token
        cases = [
            # (target, headers, expected status)
            ("/", [("Sec-Fetch-Site", "cross-site"), ("Sec-Fetch-Mode", "no-cors")], 403),
            ("/", [("Sec-Fetch-Site", "same-site")], 403),
            ("/", [("Referer", FOREIGN + "/attack.html")], 403),
            ("/", [("Referer", self.own() + "0/")], 403),
            ("/", [("Origin", FOREIGN)], 403),
            ("/", navigation("cross-site")[:3], 403),
            ("/", navigation("cross-site"), 200),
            ("/", navigation("none"), 200),
            ("/", [("Sec-Fetch-Site", "same-origin"), ("Referer", self.own() + "/x.html")], 200),
            ("/", [], 200),
            (command, [("Sec-Fetch-Site", "cross-site"), ("Sec-Fetch-Mode", "no-cors")], 403),
            (command, [("Referer", FOREIGN + "/")], 403),
            (command, [("Sec-Fetch-Site", "same-origin"), ("Sec-Fetch-Mode", "no-cors")], 403),
            (command, navigation("cross-site"), 403),
            (command, [], 200),
            ("/?action=set&path=/local/x&format=string&data=2",
             [("Sec-Fetch-Site", "same-origin"), ("Sec-Fetch-Mode", "cors"), ("vqSessionId", token)], 200),
        ]
        for target, headers, status in cases:
            with self.subTest(target=target[:20], headers=headers):
                self.assertEqual(self.server.get(target, headers=headers).status, status)
        self.assertIn("Refused a new session for a page of another site.", self.server.log_text())
        self.assertIn("Refused a command from a page of another site.", self.server.log_text())
        self.assertServing()


class SessionsPerClient(WebServerTestCase):
    extra_env = {"VQ_TEST_SESSION_TIMEOUT_S": "60"}

    def new_page(self, source):
        return vqwebserver.http_request(self.server.port, "GET", "/", host=self.server.host(), source=source)

    def test_one_client_holds_half_the_places(self):
        statuses = [self.new_page("127.0.0.1").status for _ in range(17)]
        self.assertEqual(statuses, [200] * 16 + [503])
        self.assertIn("Refused a new session: the client loopback holds 16 sessions.", self.server.log_text())
        # Every loopback address is the same client: another one takes no
        # more places.
        for source in ("127.0.0.3", "127.1.2.3"):
            with self.subTest(source=source):
                self.assertEqual(self.new_page(source).status, 503)


class SessionsPerClientFollowTheCap(unittest.TestCase):
    """--max-sessions moves the share of one client: half the places, rounded
    up, and never more than the cap itself."""

    def test_one_client_holds_half_of_the_cap_given(self):
        cases = [
            # (--max-sessions, pages one client gets, why its next is refused)
            (1, 1, b"The web server already runs 1 browser sessions"),
            (5, 3, b"Pages of your address already hold 3 browser sessions"),
            (40, 20, b"Pages of your address already hold 20 browser sessions"),
        ]
        for cap, share, why in cases:
            with self.subTest(cap=cap):
                env, log_dir = own_log_env({"VQ_TEST_SESSION_TIMEOUT_S": "60"})
                self.addCleanup(shutil.rmtree, log_dir, True)
                with WebServerProcess(program(True), ["--max-sessions", str(cap)], env=env) as server:
                    def new_page(source):
                        reply = vqwebserver.http_request(server.port, "GET", "/", host=server.host(), source=source)
                        return reply.status, reply.body

                    pages = [new_page("127.0.0.1") for _ in range(share + 1)]
                    self.assertEqual([status for status, _ in pages], [200] * share + [503])
                    self.assertIn(why, pages[-1][1])
                    if share < cap:
                        self.assertIn("Refused a new session: the client loopback holds %d sessions." % share,
                                      server.log_text())
                    # Another loopback address is the same client.
                    self.assertEqual(new_page("127.0.0.3")[0], 503)


class Login(WebServerTestCase):
    """--require-token 1 on loopback with a token file holding both tokens."""

    full = "f" * 8 + "0123456789abcdef"
    view = "v" * 8 + "0123456789abcdef"

    @classmethod
    def setUpClass(cls):
        cls.token_file = tempfile.NamedTemporaryFile("w", suffix=".tokens", delete=False)
        cls.token_file.write(cls.full + "\n" + cls.view + "\n")
        cls.token_file.close()
        cls.extra_args = ("--require-token", "1", "--token-file", cls.token_file.name)
        super().setUpClass()

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        os.unlink(cls.token_file.name)

    def login(self, token, post=True):
        if post:
            return self.server.request("POST", "/login", body=("token=" + token).encode(),
                                       headers=[("Content-Type", "application/x-www-form-urlencoded")])
        return self.server.get("/?token=" + token)

    def name(self):
        """The start of the login's cookie: its name, of this server's own."""
        return "vqAccess-%d=" % self.server.port

    def cookie(self, reply):
        value = reply.header("Set-Cookie")
        self.assertIsNotNone(value, reply.headers)
        self.assertIn("HttpOnly", value)
        self.assertIn("SameSite=Strict", value)
        return value.split(";")[0]

    def page(self, cookie):
        reply = self.server.get("/", headers=[("Cookie", cookie)])
        self.assertEqual(reply.status, 200, reply.body[:300])
        text = reply.body.decode()
        start = text.index('data-token="') + len('data-token="')
        return text[start:text.index('"', start)]

    def test_wrong_missing_and_right_tokens(self):
        for target in ("/", "/f.txt", "/pollAJAX", "/ws"):
            with self.subTest(target=target):
                reply = self.server.get(target)
                self.assertEqual(reply.status, 401)
                self.assertIn(b'<label for="token">Access token</label>', reply.body)
        for token, post, text in (("", True, b"Give the access token."), ("wrong" * 5, True, b"The token is not valid."),
                                  (self.full[:-1], False, b"The token is not valid."),
                                  (self.full + "x", True, b"The token is not valid.")):
            with self.subTest(token=token, post=post):
                reply = self.login(token, post)
                self.assertEqual(reply.status, 401)
                self.assertIn(text, reply.body)
                self.assertIsNone(reply.header("Set-Cookie"))
        self.assertEqual(self.server.get("/", headers=[("Cookie", self.name() + self.full[:-1] + "x")]).status, 401)
        for post in (True, False):
            with self.subTest(post=post):
                reply = self.login(self.full, post)
                self.assertEqual(reply.status, 200)
                self.assertIn(b'http-equiv="refresh" content="0;url=/"', reply.body)
                cookie = self.cookie(reply)
                # A name of this server's own: a server on another port of
                # this host has its own.
                self.assertTrue(cookie.startswith(self.name()), cookie)
                self.assertNotIn(self.full, cookie, "the cookie is a login of its own, not the token")
                self.page(cookie)
        # A program shows the token in a header.
        reply = self.server.get("/", headers=[("Authorization", "Bearer " + self.full)])
        self.assertEqual(reply.status, 200)
        # A page of another site logs nobody in.
        reply = self.server.request("POST", "/login", body=("token=" + self.full).encode(),
                                    headers=[("Origin", "http://127.0.0.7:8080"), ("Sec-Fetch-Site", "cross-site")])
        self.assertEqual(reply.status, 401)
        log = self.server.log_text()
        self.assertIn("with a wrong token was refused.", log)
        for secret in (self.full, self.view, self.full[:-1]):
            self.assertNotIn(secret, log)

    def test_the_view_only_token_changes_nothing(self):
        cookie = self.cookie(self.login(self.view))
        token = self.page(cookie)
        headers = [("Cookie", cookie), ("vqSessionId", token)]
        refused = "View-only access: changes are refused."
        # A command URI, an upload, the changes among a poll's commands.
        reply = self.server.get("/?action=set&path=/dev0/oscs/0/freq&format=double&data=1", headers=headers)
        self.assertEqual((reply.status, reply.body.decode()), (403, refused))
        reply = self.server.request("POST", "/upload", headers=headers + [
            ("Content-Type", "multipart/form-data; boundary=----X")], body=b"------X\r\n\r\n")
        self.assertEqual(reply.status, 403)
        commands = ["?action=set&path=/dev0/oscs/0/freq&format=double&data=1",
                    "?action=set&path=/local/settingsload&format=bool&data=1",
                    "?action=set&path=/module/tab0/sweep/enable&format=int&data=1",
                    "?action=command&id=col0&format=addrow",
                    "?action=clicked&id=btn&data=1",
                    "?action=set&path=/local/sessiondialog/start&format=int&data=0"]
        views = ["?action=resize&x=10&y=20", "?action=set&path=/local/sessiondialog/start&format=int&data=1",
                 "?action=set&path=/local/sessiondialog/start&format=int&data=2"]
        reply = self.server.request("POST", "/pollAJAX", headers=headers, body=";".join(commands + views).encode())
        self.assertEqual(reply.status, 200)
        echoed = re.search(r">([^<]*)</poll>", reply.body.decode()).group(1)
        self.assertEqual(echoed.replace("&amp;", "&"), ";".join(views))
        self.assertIn(refused, reply.body.decode(), "the page's message dialog says why")
        # The full token's page may change what the view-only one may not.
        full = self.cookie(self.login(self.full))
        token = self.page(full)
        reply = self.server.get("/?action=set&path=/local/x&format=string&data=1",
                                headers=[("Cookie", full), ("vqSessionId", token)])
        self.assertEqual(reply.status, 200)

    def test_a_lower_login_asks_first_and_a_logout_ends_the_login(self):
        full = self.cookie(self.login(self.full))
        # A link carrying the view token leaves the full login as it is.
        reply = self.server.get("/?token=" + self.view, headers=[("Cookie", full)])
        self.assertEqual(reply.status, 200)
        # The page's code is bound to this browser by a cookie of its own;
        # the login's stays.
        (code,) = [value for key, value in reply.headers if key == "Set-Cookie"]
        self.assertTrue(code.startswith("vqCode-%d-" % self.server.port), code)
        self.assertIn(b"Log in with view-only access", reply.body)
        self.page(full)
        nonce = re.search(rb'name="confirm" value="([0-9a-f]+)"', reply.body).group(1).decode()
        # The user's yes, from the browser that holds the full login.
        view = self.cookie(self.server.request("POST", "/login", body=("confirm=" + nonce).encode(), headers=[
            ("Content-Type", "application/x-www-form-urlencoded"), ("Cookie", full + "; " + code.split(";")[0])]))
        self.assertEqual(self.server.get("/", headers=[("Cookie", full)]).status, 401, "the full login was replaced")
        self.page(view)
        # The logout (the header's button) ends the login the cookie names.
        reply = self.server.request("POST", "/logout", headers=[("Cookie", view)])
        self.assertEqual(reply.status, 200)
        self.assertIn(b"You are logged out.", reply.body)
        self.assertTrue(reply.header("Set-Cookie").startswith(self.name() + ";"))
        self.assertEqual(self.server.get("/", headers=[("Cookie", view)]).status, 401)
        # A page of another site logs nobody out.
        other = self.cookie(self.login(self.full))
        reply = self.server.request("POST", "/logout", headers=[("Cookie", other), ("Origin", "http://127.0.0.7:8080"),
                                                                 ("Sec-Fetch-Site", "cross-site")])
        self.page(other)

    def test_a_login_lasts_its_time(self):
        env, log_dir = own_log_env()
        self.addCleanup(shutil.rmtree, log_dir, True)
        with WebServerProcess(program(True), ("--require-token", "1", "--token-file", self.token_file.name,
                                              "--login-hours", "0.001"), env=env) as server:
            reply = server.get("/?token=" + self.full)
            # 3.6 s: the browser keeps the cookie as long as the login lasts.
            self.assertIn("Max-Age=4;", reply.header("Set-Cookie"))
            cookie = self.cookie(reply)
            self.assertEqual(server.get("/", headers=[("Cookie", cookie)]).status, 200)
            # 3.6 s later the login has ended.
            self.assertTrue(wait_until(lambda: server.get("/f.txt", headers=[("Cookie", cookie)]).status == 401,
                                       timeout=60, interval=0.5))

    def test_a_view_only_page_ends_its_session_when_it_closes(self):
        cookie = self.cookie(self.login(self.view))
        token = self.page(cookie)
        headers = [("Cookie", cookie), ("vqSessionId", token)]
        # The command URI a closing page sends: a view's, not a change.
        reply = self.server.request("POST", "/?action=unload", headers=headers)
        self.assertEqual(reply.status, 200, reply.body)
        self.assertTrue(wait_until(lambda: self.server.request("POST", "/pollAJAX", headers=headers).status == 400,
                                   timeout=20))
        self.assertIn("due to page unload", self.server.log_text())


if __name__ == "__main__":
    main()
