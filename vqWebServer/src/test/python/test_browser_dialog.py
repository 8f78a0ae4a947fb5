"""The session dialog of the shipped page in a real browser: the shipped
vqWebServer serves the shipped index.html, a data server with the simulated
device on a loopback device address. The dialog lists dev0 as connected;
clicking its toggle disconnects the device on the data server (the list
shows it so only once the server reports it), clicking again reconnects it,
as another client of the data server sees. A session whose device stops
ends with the data server's word for it."""

import os
import unittest

from browser_common import BrowserServers, device_frequency, device_interface, one_tab_layout, save_layout
from web_common import main


class ShippedPage(BrowserServers):
    """The kit with the shipped program and page, no device named on the
    command line: the dialog chooses it."""

    def web_server_args(self):
        return ["--server-port", str(self.server.port)]


class DialogCheck(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.kit = ShippedPage([], fixtures=False)
        cls.kit.__enter__()
        cls.addClassCleanup(cls.kit.__exit__, None, None, None)
        device_frequency(cls.kit.server)

    def connected(self):
        with self.kit.server.session() as s:
            return "DEV0" in s.get("/vq/devices/connected").records[-1][1].decode().upper().split(",")

    def test_toggle_disconnects_and_reconnects(self):
        shown = self.kit.drive(self, "check_dialog.js", self.kit.base(), self.kit.evidence, "toggle")
        self.assertTrue(shown["listed"]["connected"], shown)
        self.assertFalse(shown["off"]["connected"], shown)
        self.assertTrue(shown["on"]["connected"], shown)
        self.assertGreaterEqual(shown["clicks"], 1)
        self.assertTrue(self.connected(), "the data server has dev0 again")
        self.assertEqual(shown["lost"], "")
        self.assertFalse([line for line in shown["console"] if "error" in line.lower()], shown["console"])


class LostDeviceCheck(unittest.TestCase):
    """A kit of its own: the case stops the device."""

    def test_session_ends_when_its_device_stops(self):
        with ShippedPage([], fixtures=False) as kit:
            device_frequency(kit.server)
            shown = kit.drive_around(self, kit.device.stop, "check_dialog.js", kit.base(), kit.evidence, "lost")
            self.assertIn("Lost device connection on the data server.", shown["lost"], shown)
            self.assertIn("Lost device connection on the data server.", shown["banner"])


class ReloadStartCheck(unittest.TestCase):
    """Two stored layouts, one picked by a click and started with its UI
    settings; after a reload of the page the dialog's start brings the
    layout of the row it shows picked."""

    def test_start_after_reload_uses_the_row_shown_picked(self):
        with ShippedPage([], fixtures=False) as kit:
            home = os.path.dirname(kit.html)
            interface = device_interface(kit.server)
            save_layout(self, kit.web, home, interface, one_tab_layout("plotter.html"), "alpha")
            save_layout(self, kit.web, home, interface, one_tab_layout("numerical.html"), "beta")
            shown = kit.drive(self, "check_dialog.js", kit.base(), kit.evidence, "reload", "alpha")
            # A layout, and the copy a session's end keeps of it, by its views.
            def views(name):
                return ["Plotter"] if name.endswith("alpha") else ["Numerical"] if name.endswith("beta") else None

            self.assertEqual(shown["first"]["picked"], ["alpha"], shown)
            self.assertEqual(shown["first"]["views"], views("alpha"), shown)
            again = shown["again"]
            self.assertEqual(len(again["picked"]), 1, shown)
            self.assertIsNotNone(views(again["picked"][0]), shown)
            self.assertEqual(again["views"], views(again["picked"][0]), shown)


if __name__ == "__main__":
    main()
