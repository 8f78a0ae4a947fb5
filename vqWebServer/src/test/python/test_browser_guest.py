"""The session dialog for a guest and for a web server that names its data
servers, in Chromium by clicks: the shipped vqWebServer with a full and a
view-only token (--require-token 1 --token-file --view-token 1) and a list
of data servers (--allow-server), a data server with the simulated device
on a loopback device address, and no settings file saved yet. A view-only
login is told what it may do, starts with the default settings and watches,
and an entry it types is refused beside its field, while every setting of the device, read straight from the data server, and
every file under the server's home stay as they were. A data server the list
does not name is refused in the dialog with the reason the web server gives,
and the previous data server's device rows go, so that nothing offers a
start."""

import os
import shutil
import socket
import tempfile
import unittest

from browser_common import LineDriver, ShippedServers, device_frequency, settings_tree, write_tokens
from web_common import main

FULL = "g" * 8 + "0123456789abcdef"
VIEW = "w" * 8 + "0123456789abcdef"
def files_under(folder, leave_out):
    """Every file below `folder` with its size and time, but those below
    `leave_out`."""
    found = {}
    for top, dirs, names in os.walk(folder):
        dirs[:] = [d for d in dirs if os.path.join(top, d) != leave_out]
        for name in names:
            path = os.path.join(top, name)
            info = os.stat(path)
            found[path] = (info.st_size, info.st_mtime_ns)
    return found


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class GuestAndServerList(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        folder = tempfile.mkdtemp(prefix="vqweb-guest-")
        cls.addClassCleanup(shutil.rmtree, folder, True)
        tokens = os.path.join(folder, "tokens")
        write_tokens(tokens, FULL, VIEW)
        cls.kit = ShippedServers(web_args=["--require-token", "1", "--token-file", tokens, "--view-token", "1",
                                           "--server-ip", "127.0.0.1", "--allow-server", "localhost"])
        cls.kit.__enter__()
        cls.addClassCleanup(cls.kit.__exit__, None, None, None)
        device_frequency(cls.kit.server)

    def driver(self):
        driver = LineDriver(self.kit.env, self.kit.node_modules, "check_shell.js",
                            [self.kit.base(), os.path.join(self.kit.evidence, "guest")])
        self.addCleanup(driver.close)
        return driver

    def logs(self):
        return "web server:\n%s\ndata server:\n%s" % (self.kit.web.log_text()[-4000:],
                                                      self.kit.server.log_text()[-2000:])

    def test_a_guest_starts_with_the_default_settings_and_changes_nothing(self):
        home = self.kit.env["HOME"]
        before = settings_tree(self.kit.server)
        guest = self.driver()
        self.assertEqual(guest.ask("login " + VIEW)["status"], 200)
        files = files_under(home, self.kit.html)
        started = guest.ask("start default")
        # The dialog said what a guest may do before the start.
        self.assertIn("View-only access: you may start with the default settings", started["instructions"])
        self.assertFalse(started["dialogOpen"], started)
        self.assertEqual(started["tabs"][:2], ["Lock-in", "Plotter"], started)
        self.assertEqual(started["errors"], [], started)
        self.assertNotIn("View-only access: changes are refused.", self.kit.web.log_text())
        guest.ask("resize 1280x800")
        # An entry is refused beside its field, which shows the device's value
        # again.
        shown = guest.ask("field lockin.html|Oscillator_1_frequency")
        refused = guest.ask("entry lockin.html|Oscillator_1_frequency|90k")
        self.assertEqual(refused["message"], "Oscillator 1 frequency not set. View-only access: changes are refused.",
                         refused)
        self.assertTrue(refused["refused"], refused)
        self.assertEqual(refused["value"], shown["value"], refused)
        after = settings_tree(self.kit.server)
        changed = {path: (before.get(path), after.get(path)) for path in set(before) | set(after)
                   if before.get(path) != after.get(path)}
        self.assertEqual(changed, {}, "the guest's start changed the device\n" + self.logs())
        self.assertEqual(files_under(home, self.kit.html), files, "the guest's start wrote a file")

    def test_a_data_server_off_the_list_is_refused_in_the_dialog(self):
        page = self.driver()
        self.assertEqual(page.ask("login " + FULL)["status"], 200)
        listed = page.ask("dialog")
        self.assertTrue(any("dev0" in row.lower() for row in listed["rows"]), listed)
        port = free_port()
        shown = page.ask("connect 127.0.0.1:%d" % port)
        refusal = ("The data server at '127.0.0.1:%d' is refused: a page may connect only to the configured data "
                   "server (--server-ip) or a listed one (--allow-server) unless the web server runs with "
                   "--allow-any-server 1." % port)
        self.assertIn(refusal, shown["message"], shown)
        self.assertEqual(shown["rows"], [], "the previous data server's rows stay")
        self.assertEqual([b["name"] for b in shown["starts"] if b["enabled"]], [], shown)
        # The configured data server is reached again, and its device listed.
        back = page.ask("connect 127.0.0.1:%d" % self.kit.server.port)
        self.assertNotIn("refused", back["message"], back)
        self.assertEqual(back["errors"], [], back)


if __name__ == "__main__":
    main()
