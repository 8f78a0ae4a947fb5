"""The session dialog of the shipped page in a real browser: the shipped
vqWebServer serves the shipped index.html, a data server with the simulated
device on a loopback device address. The dialog lists dev0 as connected;
clicking its toggle disconnects the device on the data server (the list
shows it so only once the server reports it), clicking again reconnects it,
as another client of the data server sees. A session whose device stops
ends with the data server's word for it."""

import contextlib
import os
import signal
import time
import unittest
from xml.etree import ElementTree

from browser_common import BrowserServers, device_frequency, device_interface, live_requirements, \
    one_tab_layout, resource_folder, run_driver, save_layout, start_returning
from web_common import main, wait_until

import vqsimdevice  # noqa: E402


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

    def test_a_refused_start_says_which_device_and_what_to_do(self):
        # The pick a row leaves when the device goes from the list a moment
        # later, and one of an interface the data server does not have.
        rows = [
            ("dev9/1GbE", "The device DEV9 is not visible to the data server: check that it is switched on and "
                          "connected, and pick it again once the list shows it."),
            ("dev0/USB", "The device DEV0 cannot be connected over USB: the data server does not have that "
                         "interface for it; pick a row of the device with an interface it lists."),
        ]
        shown = self.kit.drive(self, "check_dialog.js", self.kit.base(), self.kit.evidence, "refusals",
                               *[row for row, _ in rows])["shown"]
        self.assertEqual([s["row"] for s in shown], [row for row, _ in rows], shown)
        for (row, sentence), seen in zip(rows, shown):
            with self.subTest(row=row):
                self.assertEqual(seen["message"], sentence, seen)
                self.assertTrue(seen["dialogOpen"] and seen["startOffered"], seen)
        self.assertTrue(self.connected(), "a refused start leaves the data server's device connected")


class LostDeviceCheck(unittest.TestCase):
    """A kit of its own: the case stops the device, for longer than the web
    server waits for it."""

    def test_session_ends_when_its_device_stops(self):
        with ShippedPage([], fixtures=False, web_args=["--device-wait", "3"]) as kit:
            device_frequency(kit.server)
            shown = kit.drive_around(self, kit.device.stop, "check_dialog.js", kit.base(), kit.evidence, "lost")
            self.assertIn("Lost device connection on the data server.", shown["lost"], shown)
            self.assertIn("Lost device connection on the data server.", shown["banner"])


class DialogAfterAReturn(unittest.TestCase):
    """A page showing the start dialog while its device is killed and
    started again 5 s later, or while its data server is killed and
    started again on its port, the page opened before or during the
    absence: "Start with default settings" can be clicked within moments
    of the data server listing the device again, without a reload."""

    def test_start_button_comes_back_with_the_device(self):
        for case in ("device", "data server"):
            for opened in ("before", "during"):
                with self.subTest(case=case, opened=opened):
                    self.run_case(case, opened == "during")

    def run_case(self, case, late):
        node_modules, resources, sim, data_server = live_requirements()
        evidence = os.environ.get("VQ_BROWSER_EVIDENCE", "/tmp")
        with contextlib.ExitStack() as stack:
            _, html, env = resource_folder(stack, resources, "vqweb-dialogreturn-")
            device = stack.enter_context(vqsimdevice.SimDevice(sim))
            servers, server, web, _ = start_returning(stack, data_server, device, env, html)
            listed = []

            def listed_again(session):
                return "DEV0" in session.get("/vq/devices/visible").records[-1][1].decode().upper().split(",")

            marker = os.path.join(os.path.dirname(html), "away")
            back = os.path.join(os.path.dirname(html), "back")

            def away_and_back():
                if case == "device":
                    killed = time.time()
                    device.proc.kill()
                    device.proc.wait(timeout=30)
                    with server.session() as s:
                        self.assertTrue(wait_until(lambda: not listed_again(s), timeout=60, interval=0.1))
                    if late:
                        open(marker, "w").close()
                    time.sleep(max(0.0, killed + 5 - time.time()))
                    stack.enter_context(vqsimdevice.SimDevice(sim, address=device.address,
                                                              tcp_port=device.tcp_port))
                    again = server
                else:
                    port = server.port
                    server.proc.send_signal(signal.SIGKILL)
                    server.proc.wait(timeout=30)
                    if late:
                        open(marker, "w").close()
                    time.sleep(3)
                    again = servers.start(port)
                with again.session() as s:
                    self.assertTrue(wait_until(lambda: listed_again(s), timeout=60, interval=0.05),
                                    again.log_text()[-3000:])
                listed.append(time.time())
                open(back, "w").close()

            shown = run_driver(self, lambda line: self.assertEqual(line, "ready") or away_and_back(),
                               "check_dialog.js", ["http://127.0.0.1:%d" % web.port, evidence, "return", back] +
                               ([marker] if late else []),
                               env, node_modules, web)
            delay = (shown["enabledAt"] - shown["backAt"]) / 1000.0
            print("%s back (page opened %s its absence): \"Start with default settings\" enabled %.2f s after the "
                  "data server listed dev0" % (case, "during" if late else "before", delay))
            self.assertTrue(shown["enabled"], shown)
            self.assertFalse(shown["reloaded"], shown)
            self.assertEqual(shown["lost"], "", shown)
            # The dialog asks for the device list every 2 s.
            self.assertLess(delay, 10, (shown, web.log_text()[-3000:]))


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


class SettingsListCheck(unittest.TestCase):
    """The settings list of the dialog, by keyboard: a file's star and
    comment go into the file's head, and the "Name" header sorts the list
    both ways."""

    def test_star_comment_and_sort_reach_the_files(self):
        with ShippedPage([], fixtures=False) as kit:
            home = os.path.dirname(kit.html)
            interface = device_interface(kit.server)
            for name in ("beta", "alpha", "gamma"):
                save_layout(self, kit.web, home, interface, one_tab_layout("plotter.html"), name)
            folder = [top for top, _, names in os.walk(home) if "alpha.xml" in names][0]
            shown = kit.drive(self, "check_dialog.js", kit.base(), kit.evidence, "settings", "alpha")
            row = {r["name"]: r for r in shown["after"]}["alpha"]
            self.assertEqual((row["favourite"], row["comment"]), ("true", "taken on the bench, 2 V"), shown)
            head = ElementTree.parse(os.path.join(folder, "alpha.xml")).getroot().find("head")
            self.assertIsNotNone(head, shown)
            self.assertEqual(head.findtext("favorite"), "true")
            self.assertEqual(head.findtext("comment"), "taken on the bench, 2 V")
            self.assertIsNone(ElementTree.parse(os.path.join(folder, "beta.xml")).getroot().find("head"))
            # "ascending" puts the greatest first, as the dates' newest.
            ours = [[n for n in order if n in ("alpha", "beta", "gamma")] for order in shown["sorted"]]
            self.assertEqual(ours, [["gamma", "beta", "alpha"], ["alpha", "beta", "gamma"]], shown)


if __name__ == "__main__":
    main()
