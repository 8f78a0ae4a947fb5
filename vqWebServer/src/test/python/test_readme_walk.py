"""The README walked as a user and an administrator walk it, on loopback
only: the web server started by hand as its options paragraph shows, and
the login a user of the installed server meets, as the install section
tells where the token is and how the pages are opened."""

import os
import re
import shlex
import shutil
import subprocess
import tempfile
import unittest

from web_common import WebServerProcess, main, own_log_env, program
import vqsession

SOURCE = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", ".."))
RELEASE = "build/release/"


def readme():
    with open(os.path.join(SOURCE, "README.md")) as f:
        return f.read()


def hand_start_arguments():
    """The README's command line of the web server started by hand, without
    the program."""
    lines = re.findall(r"^    (%svqWebServer/vqWebServer .*)$" % re.escape(RELEASE), readme(), re.M)
    if len(lines) != 1:
        raise AssertionError("README.md shows %d hand starts of the web server: %r" % (len(lines), lines))
    return shlex.split(lines[0])[1:]


class ReadmeCommand(WebServerProcess):
    """The web server with the README's arguments, the README's build/release
    being this build and the data server's port one that nothing serves."""

    def __init__(self, arguments, env):
        super().__init__(program(), env=env)
        build = os.path.dirname(os.path.dirname(program()))
        self.arguments = [a.replace(RELEASE, build + "/", 1) if a.startswith(RELEASE) else a for a in arguments]
        self.arguments = [str(vqsession.free_port("127.0.0.1")) if a == "8004" else a for a in self.arguments]

    def command(self):
        return [self.binary] + self.arguments + ["--port", str(self.port), "--wait-on-exit", "0"]


class HandStart(unittest.TestCase):

    def setUp(self):
        self.env, log_dir = own_log_env()
        self.addCleanup(shutil.rmtree, log_dir, True)
        # A user whose own web folder holds no pages.
        home = tempfile.mkdtemp(prefix="vqweb-readme-home-")
        self.addCleanup(shutil.rmtree, home, True)
        self.env.update(HOME=home)
        self.env.pop("VQWEBSERVER", None)

    def test_the_readme_hand_start_serves_the_pages(self):
        arguments = hand_start_arguments()
        self.assertEqual(arguments[arguments.index("--server-port") + 1], "8004", arguments)
        s = ReadmeCommand(arguments, self.env)
        self.addCleanup(s.close)
        s.start()
        page = s.get("/")
        self.assertEqual(page.status, 200, page.body[:300])
        self.assertIn(b"data-vqsession=", page.body)
        self.assertEqual(s.get("/help").status, 200)
        self.assertNotIn("[warning] The resource folder", s.log_text())

    def test_without_r_the_start_is_refused_naming_the_folder_and_the_option(self):
        arguments = hand_start_arguments()
        at = arguments.index("-r")
        s = ReadmeCommand(arguments[:at] + arguments[at + 2:], self.env)
        self.addCleanup(s.close)
        s.port = vqsession.free_port("127.0.0.1")
        result = subprocess.run(s.command(), stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60,
                                env=self.env)
        self.assertEqual(result.returncode, 1)
        folder = os.path.join(self.env["HOME"], "Tarnwick", "Corvix", "WebServer", "html")
        self.assertIn("The resource folder '%s' (the default without -r) is not there. Give the folder of the web "
                      "pages with -r (--resource-path)" % folder, result.stderr)


class InstalledLogin(unittest.TestCase):
    """The shipped options name a token file; the README says where it is and
    how a page is opened with it; the login page says whom to ask."""

    TOKEN = "readme-walk-token-0123456789"

    def setUp(self):
        self.env, log_dir = own_log_env()
        self.addCleanup(shutil.rmtree, log_dir, True)
        self.folder = tempfile.mkdtemp(prefix="vqweb-readme-login-")
        self.addCleanup(shutil.rmtree, self.folder, True)

    def shipped_token_file(self):
        with open(os.path.join(SOURCE, "packaging", "default", "vqwebserver")) as f:
            line = [l for l in f if l.startswith("DAEMON_ARGS=")][0]
        arguments = shlex.split(shlex.split(line.split("=", 1)[1])[0])
        return arguments[arguments.index("--token-file") + 1]

    def server(self, args):
        s = WebServerProcess(program(), args, env=self.env)
        self.addCleanup(s.close)
        return s.start()

    def test_the_readme_says_where_the_token_is_and_how_the_pages_open(self):
        shipped = self.shipped_token_file()
        text = " ".join(readme().split())
        self.assertIn("`sudo cat %s`" % shipped, text)
        self.assertIn("`http://<address>:8006/?token=<token>`", text)
        token_file = os.path.join(self.folder, "token")
        with open(token_file, "w") as f:
            f.write(self.TOKEN + "\n")
        os.chmod(token_file, 0o600)
        s = self.server(["--require-token", "1", "--token-file", token_file])
        page = s.get("/")
        self.assertEqual(page.status, 401)
        body = " ".join(page.body.decode().split())
        self.assertIn("asks for its access token: ask its administrator for it.", body)
        self.assertNotIn("printed at its start", body)
        # The address with the token, as the README gives it, logs in.
        login = s.get("/?token=" + self.TOKEN)
        self.assertEqual(login.status, 200, login.raw[:300])
        self.assertTrue((login.header("Set-Cookie") or "").startswith("vqAccess-%d=" % s.port), login.headers)

    def test_a_token_made_at_start_is_in_the_address_it_printed(self):
        s = self.server(["--require-token", "1"])
        body = " ".join(s.get("/").body.decode().split())
        self.assertIn("The address it printed at its start carries it.", body)
        self.assertNotIn("administrator", body)


if __name__ == "__main__":
    main()
