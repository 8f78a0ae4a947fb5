"""Looking writes nothing, and both logins come back with their data server:
the real vqWebServer (--require-token 1 --token-file --view-token 1)
serving the shipped resources, a data server on a loopback device address
and the simulated device; a full-access page and a view-only page in
Chromium, by clicks. Every settable node of the device, read straight from
the data server, stays as it was while the full page opens every view of
the "+" menu (each kept open), clicks through the tabs and is resized, while
the view-only page starts with a saved layout of the views that run
modules, while the data server is killed and started again on its port and
both pages come back ("answers again"), after both pages are loaded anew
and started again, and while the full page closes its views. After the
return the view-only page still changes nothing, while the full page's own
set still reaches the device."""

import contextlib
import os
import signal
import unittest

from browser_common import DataServers, LineDriver, device_frequency, device_interface, live_requirements, \
    resource_folder, rows_layout, save_layout, settings_tree
from view_menu import menu_views
from web_common import main, program, wait_until, WebServerProcess

import vqsimdevice  # noqa: E402

FULL = "f" * 8 + "0123456789abcdef"
VIEW = "v" * 8 + "0123456789abcdef"
# The "+" menu's views, opened one after the other by the full page.
MENU = [page for page, _ in menu_views()]
# The view-only page's layout: the views whose page objects run a module or
# move markers, in two rows.
VIEW_ROWS = [["scope.html", "sweep.html", "zoomfft.html", "trigger.html"],
             ["pid.html", "pll.html", "box.html", "plotter.html"]]


def connected_devices(server):
    """The devices the data server has connected."""
    with server.session() as s:
        return [name for name in s.get("/vq/devices/connected").records[-1][1].decode().split(",") if name]


class RolesComeBackWritingNothing(unittest.TestCase):

    def test_looking_writes_nothing_and_both_logins_come_back(self):
        node_modules, resources, sim, data_server = live_requirements()
        evidence = os.path.join(os.environ.get("VQ_BROWSER_EVIDENCE", "/tmp"), "roles")
        with contextlib.ExitStack() as stack:
            folder, html, env = resource_folder(stack, resources, "vqweb-roles-")
            tokens = os.path.join(folder, "tokens")
            with open(os.open(tokens, os.O_WRONLY | os.O_CREAT, 0o600), "w") as out:
                out.write(FULL + "\n" + VIEW + "\n")
            device = stack.enter_context(vqsimdevice.SimDevice(
                sim, ["--scope-interval-ms", "50"], resonance=(100e3, 10, 0.1), noise=1e-5, osc_freq=(100e3,)))
            servers = DataServers(stack, data_server, device, env)
            server = servers.start()
            device_frequency(server)  # connects the device
            interface = device_interface(server)
            with server.session() as s:
                # A scope showing a channel and demodulator 1 streaming, as a
                # user's device has them.
                s.set_int("/dev0/scopes/0/channel", 1, sync=True)
                s.set_int("/dev0/demods/0/enable", 1, sync=True)
            web = stack.enter_context(WebServerProcess(program(), [
                "--server-port", str(server.port), "--require-token", "1", "--token-file", tokens,
                "--view-token", "1"], folder=html, env=env))
            save_layout(self, web, folder, interface, rows_layout(VIEW_ROWS), "viewlayout",
                        headers=[("Authorization", "Bearer " + FULL)])

            def logs():
                return "web server:\n%s\ndata server:\n%s" % (web.log_text()[-4000:], servers.logs()[-2000:])

            def driver():
                started = LineDriver(env, node_modules, "check_shell.js",
                                     ["http://127.0.0.1:%d" % web.port, evidence])
                stack.callback(started.close)
                return started

            full, view = driver(), driver()
            self.assertEqual(full.ask("login " + FULL)["status"], 200)
            self.assertEqual(view.ask("login " + VIEW)["status"], 200)
            # A view-only start on a device the data server has not
            # connected is refused in the dialog and connects nothing.
            if connected_devices(server):
                with server.session() as s:
                    s.disconnect_device("dev0")
            self.assertTrue(wait_until(lambda: not connected_devices(server), timeout=30))
            refused = view.ask("startrefused viewlayout," + interface)
            self.assertIn("View-only access: the device dev0 is not connected", refused.get("text", ""),
                          "%s\n%s" % (refused, logs()))
            self.assertTrue(refused["dialog"], refused)
            self.assertEqual(refused["tabs"], [], refused)
            self.assertEqual(connected_devices(server), [], "a view-only start connected the device\n" + logs())
            device_frequency(server)
            full.ask("start default")
            # What the device holds once the full page has started: every
            # step below leaves it so.
            before = settings_tree(server)
            self.assertTrue(before)

            def assert_unchanged(step):
                after = settings_tree(servers.all[-1])
                changed = {path: (before.get(path), after.get(path)) for path in set(before) | set(after)
                           if before.get(path) != after.get(path)}
                self.assertEqual(changed, {}, "%s changed the device\n%s" % (step, logs()))

            def clean(answer):
                self.assertEqual(answer["errors"], [], answer)
                return answer

            for file in MENU:
                with self.subTest(step="open " + file):
                    clean(full.ask("open " + file))
                    assert_unchanged("opening " + file)
            clean(full.ask("tabs"))
            assert_unchanged("switching the tabs")
            for size in ("800x600", "1600x1000"):
                clean(full.ask("resize " + size))
                assert_unchanged("resizing to " + size)
            opened = view.ask("startlayout viewlayout," + interface)
            self.assertGreaterEqual(len(opened["tabs"]), sum(len(row) for row in VIEW_ROWS), opened)
            view.ask("tabs")
            view.ask("resize 900x700")
            assert_unchanged("the view-only page's start, tabs and resize")

            # Killed and started again on its port.
            port = server.port
            server.proc.send_signal(signal.SIGKILL)
            server.proc.wait(timeout=30)
            for page in (full, view):
                self.assertTrue(wait_until(lambda: "not reachable" in page.ask("message")["text"], timeout=60,
                                           interval=0.5), logs())
            server = servers.start(port)
            for name, page in (("full", full), ("view-only", view)):
                self.assertTrue(wait_until(lambda: "answers again" in page.ask("message")["text"], timeout=90,
                                           interval=0.5), "the %s page did not come back\n%s" % (name, logs()))
            assert_unchanged("the return of the data server")

            # The view-only page is view-only still.
            refused = view.ask("setnode /dev0/oscs/0/freq,double,123456")
            self.assertIn("View-only access", refused["text"], refused)
            view.ask("setnode /dev0/demods/0/order,int,6")
            assert_unchanged("the view-only page's sets after the return")

            # Both pages loaded anew and started again, the full one with the
            # UI settings its last session left.
            clean(full.ask("start ui"))
            view.ask("startlayout viewlayout," + interface)
            assert_unchanged("the pages loaded anew after the return")

            # The full page closes the views of its first row, one by one.
            while clean(full.ask("closeview"))["firstRow"] > 0:
                pass
            assert_unchanged("closing the views")

            # The full page's own set reaches the device: the reads above see
            # one.
            set_by_full = clean(full.ask("setnode /dev0/oscs/0/freq,double,123456"))

            def frequency():
                with servers.all[-1].session() as s:
                    return s.get("/dev0/oscs/0/freq").records[-1][1]
            self.assertTrue(wait_until(lambda: abs(frequency() - 123456.0) < 1e-3, timeout=30),
                            (frequency(), set_by_full, logs()))


if __name__ == "__main__":
    main()
