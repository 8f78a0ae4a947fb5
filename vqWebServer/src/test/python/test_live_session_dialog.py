"""The session dialog on real sessions: vqWebServer serving the shipped
dialog page, a data server on a loopback device address and the simulated
device. The opened dialog lists dev0 as connected; its toggle disconnects
and reconnects the device, as another client of the data server sees it.
A device session whose data server is killed and started again names the
missing data server on its page and goes on updating once it is back."""

import contextlib
import os
import re
import shutil
import signal
import tempfile
import unittest

from web_common import LivePage, WebServerProcess, own_log_env, program, wait_until, write_live_resources

import vqserver  # noqa: E402
import vqsimdevice  # noqa: E402
from vqtestrun import main  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
RESOURCES = os.path.join(HERE, "..", "..", "..", "..", "vqInterface", "vqHttpCore", "resources")

# The web server's wait for a device that went (--device-wait), short here.
DEVICE_WAIT = 3
WAITS = b"The session waits for it and goes on once it is back"
LOST_AFTER_WAIT = b"Lost device connection on the data server. The device dev0 did not come back within 3 s."

ROW = re.compile(r'id="(seshdialogdr_\d+)" data-action="devicerowsel">\s*<td[^>]*><a [^>]*'
                 r'data-vqchecked="(true|false)"[^>]*></a></td>\s*<td>(dev0)</td>', re.IGNORECASE)


def shipped(name):
    with open(os.path.join(RESOURCES, name)) as source:
        text = source.read()
    return re.sub(r"^<\?xml[^>]*\?>\s*", "", text)


def shipped_dialog():
    """The session dialog's element of the shipped page, with the modal box around it."""
    page = shipped("index.html")
    start = page.index('<dialog id="vqsessionbox"')
    end = page.index('</dialog>', start) + len('</dialog>')
    return page[start:end]



def live_page_folder(stack, prefix, index):
    """A resource folder removed with `stack`: the page `index` with the shipped
    configuration, side bar and footer. Returns the folder of the pages and an
    environment whose logs go to a folder of their own, also removed."""
    folder = tempfile.mkdtemp(prefix=prefix)
    stack.callback(shutil.rmtree, folder, True)
    html = os.path.join(folder, "html")
    write_live_resources(html, index, shipped("vqHttpConfig.xml"),
                         {name: shipped(name) for name in ("sidebar.html", "footer.html")})
    env, log_dir = own_log_env({"HOME": folder})
    stack.callback(shutil.rmtree, log_dir, True)
    return html, env

class LiveSessionDialog(LivePage, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        sim = vqsimdevice.binary()
        data_server = os.environ.get("VQ_DATASERVER")
        if not sim or not data_server:
            raise unittest.SkipTest("VQ_SIMDEVICE and VQ_DATASERVER are needed")
        cls.stack = contextlib.ExitStack()
        try:
            cls.html, cls.env = live_page_folder(
                cls.stack, "vqweb-dialog-",
                '<html xmlns="http://www.w3.org/1999/xhtml"><head><title>dialog</title></head><body>'
                '<div id="session" data-token="$sessionId$"></div>' + shipped_dialog() + '</body></html>')
            cls.device = cls.stack.enter_context(vqsimdevice.SimDevice(sim))
            cls.data = cls.stack.enter_context(vqserver.ServerProcess(
                data_server, ["--device-serial", "dev0"], device_ip=cls.device.address,
                env=dict(cls.env, VQ_NO_REALTIME="1")))
            cls.web = cls.stack.enter_context(WebServerProcess(
                program(), ["--server-port", str(cls.data.port), "--device-wait", str(DEVICE_WAIT)],
                folder=cls.html, env=cls.env))
        except BaseException:
            cls.stack.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.stack.close()

    def connected(self, session):
        return "DEV0" in session.get("/vq/devices/connected").records[-1][1].decode().upper().split(",")

    def dev0_row(self, token, seen):
        """The newest dev0 row the polls sent: (row id, connected)."""
        seen.append(self.poll(token))
        text = "".join(seen)
        body = text.rfind('childid="dialogDevicesBody"')
        rows = ROW.findall(text[body:] if body >= 0 else text)
        if not rows:
            return None
        connected = [row for row, on, _ in rows if on == "true"]
        return (connected[0], True) if connected else (rows[0][0], False)

    def test_dialog_connects_and_disconnects_dev0(self):
        with self.data.session() as other:
            self.assertTrue(wait_until(lambda: self.connected(other), timeout=60), "dev0 never connected")
            _, token = self.new_page()
            # A new page's session opens the dialog itself; it is asked
            # again, as a page would.
            seen = [self.poll(token), self.poll(token, "?action=set&path=/local/seshdialog/show&format=int&data=1")]
            self.assertTrue(wait_until(lambda: self.dev0_row(token, seen) is not None, timeout=20),
                            "".join(seen)[-3000:])
            row, on = self.dev0_row(token, seen)
            self.assertTrue(on, "dev0 is listed as connected")

            self.poll(token, "?action=command&id=seshdialog&format=deviceconnect&data=%s,false" % row)
            self.assertTrue(wait_until(lambda: not self.connected(other), timeout=30), "dev0 stayed connected")
            seen.clear()
            self.assertTrue(wait_until(lambda: (self.dev0_row(token, seen) or ("", True))[1] is False,
                                       timeout=30, interval=0.3), "the dialog still shows dev0 connected")

            # The data server may hold the device's stream ports for a while:
            # the toggle is sent again until it takes.
            def reconnect():
                row, _ = self.dev0_row(token, seen)
                if not self.connected(other):
                    self.poll(token, "?action=command&id=seshdialog&format=deviceconnect&data=%s,true" % row)
                return self.connected(other)
            self.assertTrue(wait_until(reconnect, timeout=90, interval=1.0), self.web.log_text()[-3000:])
            seen.clear()
            self.assertTrue(wait_until(lambda: (self.dev0_row(token, seen) or ("", False))[1],
                                       timeout=30, interval=0.3), "the dialog does not show dev0 again")

    # Runs last: it stops the device.
    def test_session_ends_when_its_device_vanishes(self):
        with self.data.session() as other:
            self.assertTrue(wait_until(lambda: self.connected(other), timeout=90), "dev0 never connected")
        _, token = self.new_page()
        seen = [self.poll(token)]
        self.assertTrue(wait_until(lambda: self.dev0_row(token, seen) is not None, timeout=20))
        # A session on dev0 with the default settings.
        self.poll(token, "?action=set&path=/local/sessiondialog/start&format=int&data=2")
        self.assertTrue(wait_until(lambda: "Device: dev0, device type:" in (self.poll(token) and self.web.log_text()),
                                   timeout=30), self.web.log_text()[-3000:])
        self.device.stop()
        replies = []

        def ended():
            reply = self.web.request("POST", "/pollAJAX", headers=[("vqSessionId", token)], body=b"")
            replies.append(reply)
            return reply.status != 200
        self.assertTrue(wait_until(ended, timeout=60, interval=0.5), "the session goes on without its device")
        self.assertEqual(replies[-1].status, 500, replies[-1].body[:500])
        self.assertIn(LOST_AFTER_WAIT, replies[-1].body)
        # It waited for the device first, and said so.
        self.assertIn(WAITS.decode(), self.web.log_text())


class MissingDataServer(LivePage, unittest.TestCase):
    """The dialog's page with no data server behind the web server: the log
    says so once, with the address, and once more when one answers."""

    def setUp(self):
        data_server = os.environ.get("VQ_DATASERVER")
        if not data_server:
            raise unittest.SkipTest("VQ_DATASERVER is needed")
        self.stack = contextlib.ExitStack()
        self.addCleanup(self.stack.close)
        html, env = live_page_folder(
            self.stack, "vqweb-noserver-",
            '<html xmlns="http://www.w3.org/1999/xhtml"><head><title>dialog</title></head><body>'
            '<div id="session" data-token="$sessionId$"></div>' + shipped_dialog() + '</body></html>')
        self.data = vqserver.ServerProcess(data_server, env=dict(env, VQ_NO_REALTIME="1"),
                                           port=vqserver.vqsession.free_port("127.0.0.1"))
        self.web = self.stack.enter_context(WebServerProcess(
            program(), ["--server-port", str(self.data.port)], folder=html, env=env))

    def test_a_missing_data_server_is_logged_once_and_its_return(self):
        _, token = self.new_page()
        address = "127.0.0.1:%d" % self.data.port
        missing = "The data server at %s does not answer" % address
        for _ in range(20):
            self.poll(token, "?action=set&path=/local/seshdialog/show&format=int&data=1")
        self.assertTrue(wait_until(lambda: self.poll(token) and missing in self.web.log_text(), timeout=20),
                        self.web.log_text()[-3000:])
        for _ in range(30):
            self.poll(token)
        log = self.web.log_text()
        self.assertEqual(log.count(missing), 1, log[-3000:])
        # Only that line tells of the invalid connection.
        self.assertEqual(log.count("Connection invalid"), 1, log[-3000:])
        self.stack.enter_context(self.data)
        self.poll(token, "?action=set&path=/local/dataserver/connect&format=bool&data=1")
        back = "The data server at %s answers again." % address
        self.assertTrue(wait_until(lambda: self.poll(token) and back in self.web.log_text(), timeout=30),
                        self.web.log_text()[-3000:])
        self.assertEqual(self.web.log_text().count(back), 1)


class ReturningDataServer(LivePage, unittest.TestCase):
    """A device session whose data server is killed: the page says which data
    server at which address is missing and that it is tried again; a data
    server started again on the same port takes the session back, which then
    shows the device's time again; one whose device hangs keeps the page
    answered while it waits for the device, and a page closed meanwhile ends
    its session (and lets the web server stop) without that wait."""

    def setUp(self):
        sim = vqsimdevice.binary()
        self.data_server = os.environ.get("VQ_DATASERVER")
        if not sim or not self.data_server:
            raise unittest.SkipTest("VQ_SIMDEVICE and VQ_DATASERVER are needed")
        self.stack = contextlib.ExitStack()
        self.addCleanup(self.stack.close)
        html, self.env = live_page_folder(
            self.stack, "vqweb-return-",
            '<html xmlns="http://www.w3.org/1999/xhtml"><head><title>return</title></head><body>'
            '<div id="session" data-token="$sessionId$"></div>'
            '<input id="msgdialogtext" type="text" data-vqpath="/local/msgdialog/text" '
            'data-vqconfig="localstringreadonly"/>' + shipped_dialog() +
            '<div id="mainframe" class="mainframe" data-vqconfig="placeholder">'
            '<div id="footer" data-vqconfig="placeholder"></div></div></body></html>')
        self.device = self.stack.enter_context(vqsimdevice.SimDevice(sim))
        self.data = self.start_data_server(None)
        self.web = self.stack.enter_context(WebServerProcess(
            program(), ["--server-port", str(self.data.port), "--device-wait", str(DEVICE_WAIT)], folder=html,
            env=self.env))

    def start_data_server(self, port):
        return self.stack.enter_context(vqserver.ServerProcess(
            self.data_server, ["--device-serial", "dev0"], device_ip=self.device.address, port=port,
            env=dict(self.env, VQ_NO_REALTIME="1")))

    def dev0_connected(self):
        with self.data.session() as other:
            def connected():
                return "DEV0" in other.get("/vq/devices/connected").records[-1][1].decode().upper().split(",")
            return wait_until(connected, timeout=90)

    def device_time_shown(self, token):
        """True once a poll shows the footer's device time changing."""
        replies = []

        def shown():
            replies.append(self.poll(token))
            return len(re.findall(r'childid="ftdevicetime"', "".join(replies[-20:]))) >= 2
        return wait_until(shown, timeout=60, interval=0.2)

    def running_session(self):
        """A new page's session on dev0 with the default settings, showing the
        device's time; its token."""
        self.assertTrue(self.dev0_connected(), "dev0 never connected")
        _, token = self.new_page()
        self.poll(token)
        self.poll(token, "?action=set&path=/local/sessiondialog/start&format=int&data=2")
        self.assertTrue(wait_until(lambda: "Device: dev0, device type:" in (self.poll(token) and self.web.log_text()),
                                   timeout=30), self.web.log_text()[-3000:])
        self.assertTrue(self.device_time_shown(token), self.web.log_text()[-3000:])
        return token

    def test_the_page_names_the_missing_data_server_and_goes_on_once_it_is_back(self):
        token = self.running_session()
        port = self.data.port
        address = "127.0.0.1:%d" % port

        self.data.proc.send_signal(signal.SIGKILL)
        self.data.proc.wait(timeout=30)
        replies = []
        missing = "The data server at %s is not reachable" % address
        self.assertTrue(wait_until(lambda: replies.append(self.poll(token)) or missing in replies[-1], timeout=60,
                                   interval=0.2), self.web.log_text()[-3000:])
        self.assertIn("The session tries to connect again every 1 s", replies[-1])
        # The session stays while its data server is away.
        for _ in range(5):
            self.assertNotIn("childid=\"ftdevicetime\"", self.poll(token))

        self.data = self.start_data_server(port)
        back = "The data server at %s answers again." % address
        self.assertTrue(wait_until(lambda: replies.append(self.poll(token)) or back in replies[-1], timeout=60,
                                   interval=0.2), self.web.log_text()[-3000:])
        self.assertTrue(self.device_time_shown(token), self.web.log_text()[-3000:])
        self.assertNotIn("Illegal session ID", self.web.log_text())


    def return_with_hanging_device(self, token):
        """Kills the data server of the session `token` once the device hangs,
        and starts it again once the page says it is missing: the data server
        lists the device, and its connect waits many seconds for an answer
        that never comes."""
        port = self.data.port
        self.device.proc.send_signal(signal.SIGSTOP)
        self.addCleanup(self.device.proc.send_signal, signal.SIGCONT)
        self.data.proc.send_signal(signal.SIGKILL)
        self.data.proc.wait(timeout=30)
        missing = "The data server at 127.0.0.1:%d is not reachable" % port
        self.assertTrue(wait_until(lambda: missing in self.poll(token), timeout=60, interval=0.2),
                        self.web.log_text()[-3000:])
        self.data = self.start_data_server(port)

    def test_a_device_that_does_not_answer_after_the_return_leaves_the_page_answered(self):
        token = self.running_session()
        self.return_with_hanging_device(token)
        with self.data.session() as other:
            self.assertTrue(wait_until(lambda: "DEV0" in other.get("/vq/devices/visible").records[-1][1].decode()
                                       .upper().split(","), timeout=60), "the stopped device is not listed")
        # Every poll is answered meanwhile (a poll held longer than the
        # request's timeout fails the test), and the session, whose device
        # does not come, ends and says why.
        replies = []

        def ended():
            replies.append(self.web.request("POST", "/pollAJAX", headers=[("vqSessionId", token)], body=b""))
            return replies[-1].status != 200
        self.assertTrue(wait_until(ended, timeout=90, interval=0.3), self.web.log_text()[-3000:])
        self.assertEqual(replies[-1].status, 500, replies[-1].body[:500])
        self.assertIn(LOST_AFTER_WAIT, replies[-1].body)

    def test_a_page_closed_while_its_device_connect_waits_ends_without_waiting_for_it(self):
        token = self.running_session()
        self.return_with_hanging_device(token)
        asked = "Asking the data server to connect the device dev0."
        self.assertTrue(wait_until(lambda: self.poll(token) and asked in self.web.log_text(), timeout=60,
                                   interval=0.2), self.web.log_text()[-3000:])

        # The data server holds that connect for many seconds; the closed
        # page's session ends before it gives up, and so does the web server.
        gave_up = "Device connect of 'dev0' failed"
        self.assertEqual(self.web.request("POST", "/?action=unload", headers=[("vqSessionId", token)]).status, 200)
        self.assertTrue(wait_until(lambda: self.web.get("/help").status and "Deleting HTTP session with id" in
                                   self.web.log_text(), timeout=60, interval=0.2), self.web.log_text()[-3000:])
        self.assertNotIn(gave_up, self.data.log_text())
        self.assertEqual(self.web.stop(), 0)
        self.assertNotIn(gave_up, self.data.log_text())
        self.assertNotIn("did not end within", self.web.log_text())


if __name__ == "__main__":
    main()
