"""The session dialog in a real browser: the shipped vqWebServer serves a
page holding the shipped dialog page, a data server with the simulated
device on a loopback device address. The dialog lists dev0 as connected;
clicking its toggle disconnects the device on the data server (the list
shows it so only once the server reports it), clicking again reconnects it,
as another client of the data server sees."""

import os
import re
import unittest

from browser_common import BrowserServers, device_frequency
from web_common import main


def page_with_dialog(html):
    with open(os.path.join(html, "sessiondialog.html")) as f:
        dialog = re.sub(r"^<\?xml[^>]*\?>\s*", "", f.read())
    return ('<?xml version="1.0" encoding="utf-8"?>\n<html xmlns="http://www.w3.org/1999/xhtml" lang="en"><head>'
            '<meta charset="utf-8"/><title>Dialog check</title>'
            '<script type="text/javascript" src="js/vqreplies.js"></script>'
            '<script type="text/javascript" src="js/vqtransport.js"></script></head>'
            '<body data-vqsession="$sessionId$" data-vqwebsocket="$webSocketEnabled$">' + dialog + '</body></html>')


class DialogCheck(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.kit = BrowserServers([], fixtures=False)
        cls.kit.__enter__()
        cls.addClassCleanup(cls.kit.__exit__, None, None, None)
        with open(os.path.join(cls.kit.html, "index.html"), "w") as f:
            f.write(page_with_dialog(cls.kit.html))
        device_frequency(cls.kit.server)

    def connected(self):
        with self.kit.server.session() as s:
            return "DEV0" in s.get("/vq/devices/connected").records[-1][1].decode().upper().split(",")

    def test_toggle_disconnects_and_reconnects(self):
        shown = self.kit.drive(self, "check_dialog.js", self.kit.base(), self.kit.evidence)
        self.assertTrue(shown["listed"]["connected"], shown)
        self.assertFalse(shown["off"]["connected"], shown)
        self.assertTrue(shown["on"]["connected"], shown)
        self.assertGreaterEqual(shown["clicks"], 1)
        self.assertTrue(self.connected(), "the data server has dev0 again")
        self.assertEqual(shown["lost"], "")
        self.assertFalse([line for line in shown["console"] if "error" in line.lower()], shown["console"])


if __name__ == "__main__":
    main()
