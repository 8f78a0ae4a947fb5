"""The login in Chromium against the web server asking for its token
(--require-token 1 with a token file): the login page, a wrong token typed
and refused, the right one typed, and the address that carries it. The
browser keeps the token where no script reads it, and the token reaches
no log line: not even as the address of the page the browser came from."""

import http.server
import os
import shutil
import tempfile
import threading
import unittest

from browser_common import BrowserServers, created_numbers
from web_common import main, vqwebserver

TOKEN = "login" * 4 + "0123456789abcdef"
WRONG = "wrong" * 4 + "0123456789abcdef"


class Login(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        folder = tempfile.mkdtemp(prefix="vqweb-login-")
        cls.addClassCleanup(shutil.rmtree, folder, True)
        tokens = os.path.join(folder, "tokens")
        # The server takes a token file only its owner may read.
        with open(os.open(tokens, os.O_WRONLY | os.O_CREAT, 0o600), "w") as out:
            out.write(TOKEN + "\n")
        cls.kit = BrowserServers([], web_args=["--require-token", "1", "--token-file", tokens],
                                 web_env={"VQ_TEST_PAGE": "index.html"})
        cls.kit.__enter__()
        cls.addClassCleanup(cls.kit.__exit__, None, None, None)

    def test_the_token_opens_the_page_and_stays_out_of_logs(self):
        web = self.kit.web
        made = len(created_numbers(web))
        shown = self.kit.drive(self, "check_login.js", self.kit.base(), WRONG, TOKEN, self.kit.evidence)
        form, address = shown["form"], shown["address"]
        self.assertEqual(form["firstStatus"], 401)
        self.assertTrue(form["asked"], "the page asks for the token")
        self.assertEqual(form["refused"], "The token is not valid.")
        # The token left the address bar, and no script of the page sees it.
        self.assertEqual(address["path"], "/")
        self.assertEqual((form["cookie"], address["cookie"]), ("", ""))
        # One session for each browser, none for the login pages.
        self.assertEqual(len(created_numbers(web)), made + 2, web.log_text()[-3000:])
        log = web.log_text()
        self.assertIn("with a wrong token was refused.", log)
        self.assertNotIn(TOKEN, log)
        self.assertNotIn(WRONG, log)
        self.assertTrue(web.alive())


    def test_the_cookie_is_a_login_another_port_learns_no_token_from_and_logout_ends(self):
        seen = []

        class Other(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                seen.append(self.headers.get("Cookie", ""))
                self.send_response(200)
                self.send_header("Content-Type", "text/plain")
                self.end_headers()
                self.wfile.write(b"another program")

            def log_message(self, *args):
                pass

        other = http.server.HTTPServer(("127.0.0.1", 0), Other)
        self.addCleanup(other.server_close)
        thread = threading.Thread(target=other.serve_forever, daemon=True)
        thread.start()
        self.addCleanup(other.shutdown)
        web = self.kit.web
        shown = self.kit.drive(self, "check_login_cookie.js", self.kit.base(), TOKEN,
                               "http://127.0.0.1:%d" % other.server_address[1], self.kit.evidence)
        self.assertEqual(len(shown["cookies"]), 1, shown)
        secret = shown["cookies"][0]["value"]
        name = "vqAccess-%d" % web.port
        self.assertEqual(shown["cookies"][0]["name"], name, "a name of the server's own")
        self.assertTrue(shown["cookies"][0]["httpOnly"])
        # The other port saw the cookie: a login secret, not the token.
        self.assertEqual(seen, ["%s=%s" % (name, secret)])
        self.assertNotIn(TOKEN, secret)
        reply = vqwebserver.http_request(web.port, "GET", "/f.txt", [("Authorization", "Bearer " + secret)],
                                         host=web.host())
        self.assertEqual(reply.status, 401, "the secret is not a token the server takes")
        # The logout ended it: the page asks for the token again, and the
        # secret the other port saw opens nothing.
        self.assertEqual(shown["told"], "You are logged out.")
        self.assertEqual((shown["reopenedStatus"], shown["asked"]), (401, True))
        reply = vqwebserver.http_request(web.port, "GET", "/", [("Cookie", "%s=%s" % (name, secret))], host=web.host())
        self.assertEqual(reply.status, 401)


if __name__ == "__main__":
    main()
