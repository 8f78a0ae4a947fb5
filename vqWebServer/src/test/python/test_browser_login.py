"""The login in Chromium against the web server asking for its token
(--require-token 1 with a token file): the login page, a wrong token typed
and refused, the right one typed, and the address that carries it. The
browser keeps the token where no script reads it, and the token reaches
no log line: not even as the address of the page the browser came from."""

import os
import shutil
import tempfile
import unittest

from browser_common import BrowserServers, created_numbers
from web_common import main

TOKEN = "login" * 4 + "0123456789abcdef"
WRONG = "wrong" * 4 + "0123456789abcdef"


class Login(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        folder = tempfile.mkdtemp(prefix="vqweb-login-")
        cls.addClassCleanup(shutil.rmtree, folder, True)
        tokens = os.path.join(folder, "tokens")
        with open(tokens, "w") as out:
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


if __name__ == "__main__":
    main()
