"""A real browser session end to end: vqWebServer with its own sessions, a
data server on a loopback device address and the simulated device. A new
page gets the session's access token (never its number), polls get the exact
empty reply, a /local value reaches its handler, a device value typed on the
page reaches the device, and fields bound to device nodes that never change
show their values once the page is built."""

import contextlib
import html
import os
import re
import shutil
import tempfile
import unittest
import urllib.parse

from browser_common import FREQ_PATH, device_frequency
from web_common import LivePage, WebServerProcess, own_log_env, program, wait_until, write_live_resources

import vqserver  # noqa: E402
import vqsimdevice  # noqa: E402
from vqtestrun import main  # noqa: E402

PROLOG = ('<?xml version="1.0" encoding="utf-8" standalone="no"?>'
          '<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.1 plus MathML 2.0 plus SVG 1.1//EN" '
          '"http://www.w3.org/2002/04/xhtml-math-svg/xhtml-math-svg.dtd">\n')

INDEX = ('<html xmlns="http://www.w3.org/1999/xhtml"><head><title>live</title></head><body>'
         '<div id="session" data-token="$sessionId$" data-websocket="$webSocketEnabled$">$websrvrev$</div>'
         '<input id="tcbw" type="text" data-vqpath="/local/tcbw"/>'
         '<input id="msgdialogtext" type="text" data-vqpath="/local/msgdialog/text" data-vqconfig="text"/>'
         '<input id="dsdevice" type="text" data-vqconfig="text" data-vqpath="/module/mainframe/devicesettings/device"/>'
         '</body></html>')


CONFIG = ('<config><themes/><rule data-vqconfig="default.input.text" format="int"/>'
          '<rule data-vqconfig="text" format="string"/><rule data-vqconfig="number" format="double"/></config>')

# Fields bound to device nodes whose values never change: the data server
# sends each once, stamped 0.
CONSTANT_FIELDS = {"clockbase": ("/dev0/clockbase", "number"), "devtype": ("/dev0/features/devtype", "text")}
CONSTANT_INDEX = ('<html xmlns="http://www.w3.org/1999/xhtml"><head><title>constant</title></head><body>'
                  '<div id="session" data-token="$sessionId$">$websrvrev$</div>' +
                  "".join('<input id="%s" type="text" data-vqpath="%s" data-vqconfig="%s"/>' % (name, path, rule)
                          for name, (path, rule) in CONSTANT_FIELDS.items()) +
                  '</body></html>')


class LiveServers:
    """The simulated device, the data server and the web server serving
    `index` (with the rules `config` and the further `pages`), for the
    tests of one class."""

    index = INDEX
    pages = None

    @classmethod
    def setUpClass(cls):
        sim = vqsimdevice.binary()
        data_server = os.environ.get("VQ_DATASERVER")
        if not sim or not data_server:
            raise unittest.SkipTest("VQ_SIMDEVICE and VQ_DATASERVER are needed")
        cls.stack = contextlib.ExitStack()
        try:
            folder = tempfile.mkdtemp(prefix="vqweb-live-")
            cls.stack.callback(shutil.rmtree, folder, True)
            cls.home = folder
            cls.html = os.path.join(folder, "html")
            write_live_resources(cls.html, cls.index, CONFIG, cls.pages)
            cls.env, log_dir = own_log_env({"HOME": folder})
            cls.stack.callback(shutil.rmtree, log_dir, True)
            device = cls.stack.enter_context(vqsimdevice.SimDevice(sim))
            cls.data = cls.stack.enter_context(vqserver.ServerProcess(
                data_server, ["--device-serial", "dev0"], device_ip=device.address,
                env=dict(cls.env, VQ_NO_REALTIME="1")))
            cls.web = cls.stack.enter_context(WebServerProcess(
                program(), ["--server-port", str(cls.data.port)], folder=cls.html, env=cls.env))
        except BaseException:
            cls.stack.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.stack.close()


class ConstantNodeFields(LiveServers, LivePage, unittest.TestCase):
    index = CONSTANT_INDEX

    def test_fields_of_nodes_that_never_change_show_their_values(self):
        device_frequency(self.data)  # the device is connected
        expected = {}
        with self.data.session() as s:
            for name, (path, _) in CONSTANT_FIELDS.items():
                stamp, value = s.get(path).records[-1]
                self.assertEqual(stamp, 0, "%s is a value that never changes" % path)
                expected[name] = value.decode() if isinstance(value, bytes) else value
        _, token = self.new_page()
        shown = {}

        def read():
            for name, value in re.findall(r'<data childid="(\w+)" type="(?:double|string)" >([^<]*)</data>',
                                          self.poll(token)):
                shown[name] = value
            return len(shown) == len(CONSTANT_FIELDS)

        # The first polls after the page is built bring the values, once the
        # session has them from the data server.
        self.assertTrue(wait_until(read, timeout=20, interval=0.1), shown)
        self.assertEqual(float(shown["clockbase"]), expected["clockbase"])
        self.assertEqual(shown["devtype"], expected["devtype"])
        self.assertEqual(self.poll(token), PROLOG + "<vq>\n</vq>\n", "a value that stays is sent once")


class LiveSession(LiveServers, LivePage, unittest.TestCase):
    pages = {"tabone.html": '<div class="one">first page</div>', "tabtwo.html": '<div class="two">second page</div>'}

    def test_page_token_and_empty_reply(self):
        page, token = self.new_page()
        self.assertNotIn("<?xml", page)
        self.assertIn('data-websocket="true"', page)
        self.assertIn(">28929<", page)
        self.assertGreaterEqual(len(token), 16, "the access token, not the session number")
        first = self.poll(token)
        self.assertTrue(first.startswith(PROLOG + "<vq>\n"), first[:400])
        self.assertIn('<data childid="mainframe" type="replace">', first)
        self.assertEqual(len(PROLOG), 196)
        self.assertEqual(self.poll(token), PROLOG + "<vq>\n</vq>\n")

    def test_local_value_and_command_log(self):
        _, token = self.new_page()
        self.poll(token)
        self.assertEqual(self.poll(token), PROLOG + "<vq>\n</vq>\n")
        # The edit field bound to the path shows what the page set.
        reply = self.poll(token, "?action=set&path=/local/tcbw&format=int&data=7")
        self.assertIn('childid="tcbw"', reply)
        self.assertIn(">7<", reply)
        self.poll(token, "?action=set&path=/local/logentrytransfer&format=string&data=hello from the page")
        self.poll(token)
        self.assertTrue(self.web.wait_log("Log entry from JS: hello from the page", 10))
        # A page's set of the session number is ignored; the logs keep the
        # number the server gave.
        self.poll(token, "?action=set&path=/local/sessionid&format=string&data=..%2Fforged")
        self.assertTrue(self.web.wait_log("Ignored a page's set of '/local/sessionid'", 10))
        logs = os.listdir(os.path.join(self.html, "Log"))
        self.assertFalse([name for name in logs if "forged" in name or token in name], logs)
        ui_logs = [name for name in logs if name.startswith("UIcommands_log_")]
        self.assertTrue(ui_logs, logs)
        # The logs tell what the user did and are the user's alone; the
        # access token is in none of them.
        folder = os.path.join(self.html, "Log")
        self.assertEqual(os.stat(folder).st_mode & 0o777, 0o700)
        self.web.get("/?action=set&path=/local/tcbw&format=int&data=8&vqSessionId=" + token)
        self.poll(token)
        for name in os.listdir(folder):
            with self.subTest(log=name):
                self.assertEqual(os.stat(os.path.join(folder, name)).st_mode & 0o777, 0o600)
                with open(os.path.join(folder, name), errors="replace") as f:
                    self.assertNotIn(token, f.read())
        texts = []
        for name in os.listdir(folder):
            if name.startswith("UIcommands_log_"):
                with open(os.path.join(folder, name), errors="replace") as f:
                    texts.append(f.read())
        self.assertTrue(any("vqSessionId=<redacted>" in text for text in texts), texts)

    def test_no_input_of_the_page_ends_its_session(self):
        _, token = self.new_page()
        self.poll(token)
        # (command, as a command URI (else in a poll), the text the page shows)
        cases = [("?action=set&path=/local/x&format=string&data=1", True, "does not exist."),
                 ("?action=set&path=/local/x&format=string&data=1", False, "does not exist."),
                 ("?action=mousewheelh&id=tcbw&data=many", False, "bad lexical cast"),
                 ("?action=set&path=/local/logentrytransfer&format=string", False, "vector")]
        for command, uri, shown in cases:
            with self.subTest(command=command, uri=uri):
                if uri:
                    reply = self.web.get("/" + command, headers=[("vqSessionId", token)])
                    self.assertEqual(reply.status, 404, reply.body)
                    self.assertIn(shown, reply.body.decode())
                    reply = self.poll(token)
                else:
                    reply = self.poll(token, command + ";?action=set&path=/local/tcbw&format=int&data=5")
                    self.assertIn('childid="tcbw"', reply, "the command after the failing one ran")
                self.assertIn('childid="msgdialogtext"', reply, "the message dialog shows the failure")
                self.assertIn(shown, reply)
                self.poll(token, "?action=set&path=/local/msgdialog/text&format=string&data=")
        self.assertIn("<vq>", self.poll(token), "the session still polls")

    def test_websocket_poll(self):
        _, token = self.new_page()
        ws = self.web.websocket()
        try:
            self.assertEqual(ws.receive(), (1, b"<vq></vq>"), "the opening frame")
            text, blocks = ws.poll(token, "")
            self.assertIn('<data childid="mainframe" type="replace">', text)
            text, blocks = ws.poll(token, "?action=set&path=/local/tcbw&format=int&data=9")
            self.assertIn(">9<", text)
            text, blocks = ws.poll(token, "")
            self.assertEqual(text, PROLOG + "<vq>\n</vq>\n")
            self.assertEqual(blocks, [])
        finally:
            ws.close()

    def recordings(self):
        found = []
        for root, _, files in os.walk(self.html):
            if "session_" in root:
                found.extend(os.path.join(root, name) for name in files if name.endswith(".mat"))
        return found

    def test_recording_goes_on_while_the_page_is_away(self):
        device_frequency(self.data)
        with self.data.session() as s:
            s.set_int("/dev0/demods/0/enable", 1)
            s.set_double("/dev0/demods/0/rate", 200.0)
        _, token = self.new_page()
        self.poll(token, "?action=set&path=/local/buffersize&format=int&data=1;"
                         "?action=set&path=/local/streamingnodes&format=string&data=/dev0/demods/0/sample")
        self.poll(token, "?action=set&path=/local/streaming&format=bool&data=1")
        self.poll(token)
        # From here on the page is away (a throttled background tab): the
        # session hands the recording to the save engine all the same.
        self.assertTrue(wait_until(lambda: len(self.recordings()) >= 2, timeout=30),
                        "no recording without polls:\n" + self.web.log_text()[-3000:])
        self.poll(token, "?action=set&path=/local/streaming&format=bool&data=0")
        self.poll(token)

    def test_device_value_reaches_the_device(self):
        device_frequency(self.data)
        _, token = self.new_page()
        self.poll(token, "?action=set&path=%s&format=double&data=123456.5" % FREQ_PATH)
        with self.data.session() as s:
            self.assertTrue(wait_until(lambda: abs(s.get(FREQ_PATH).records[-1][1] - 123456.5) < 1e-3, timeout=10),
                            self.web.log_text()[-3000:])

    def last_sessions(self, name):
        return [os.path.join(top, entry) for top, _, names in os.walk(self.home) for entry in names
                if entry == name]

    def test_last_session_is_saved_when_the_page_leaves(self):
        _, token = self.new_page()
        self.poll(token)
        self.poll(token, "?action=set&path=/local/loadedsettingsfname&format=string&data=..%2Fescaped")
        self.poll(token, "?action=set&path=/local/tcbw&format=int&data=4;"
                         "?action=set&path=/local/loadedsettingsfname&format=string&data=live")
        def request():
            return self.web.request("POST", "/pollAJAX", headers=[("vqSessionId", token)], body=b"?action=unload")

        # The web server deletes a stopped session at one of its next requests.
        self.assertTrue(wait_until(lambda: request() and self.last_sessions("last_session_live.xml"),
                                   timeout=30, interval=0.2), self.web.log_text()[-3000:])
        with open(self.last_sessions("last_session_live.xml")[0]) as saved:
            text = saved.read()
        self.assertIn("<tcbw>4</tcbw>", text)
        self.assertNotIn("deviceSettings", text, "the session had no device")
        self.assertFalse(self.last_sessions("last_session_..%2Fescaped.xml") + self.last_sessions("escaped.xml"))

    def test_settings_saved_by_one_page_load_in_the_next(self):
        choose = self.CHOOSE + "live_ui"
        _, token = self.new_page()
        self.poll(token)
        self.poll(token, choose + ";?action=set&path=/local/tcbw&format=int&data=6")
        self.poll(token, "?action=set&path=/local/settingssave&format=bool&data=1")
        self.assertTrue(wait_until(lambda: self.poll(token) and self.last_sessions("live_ui.xml"), timeout=30,
                                   interval=0.2), self.web.log_text()[-3000:])
        with open(self.last_sessions("live_ui.xml")[0]) as saved:
            self.assertIn("<tcbw>6</tcbw>", saved.read())

        _, other = self.new_page()
        self.poll(other)
        self.poll(other, choose)
        replies = []
        self.poll(other, "?action=set&path=/local/settingsload&format=bool&data=1")
        self.assertTrue(wait_until(lambda: replies.append(self.poll(other)) or 'childid="tcbw"' in replies[-1],
                                   timeout=30, interval=0.2), self.web.log_text()[-3000:])
        self.assertIn(">6<", replies[-1])

    def test_a_save_under_a_name_in_use_says_so_and_the_servers_own_names_are_refused(self):
        folder = self.setting_folder()
        _, token = self.new_page()
        self.poll(token)
        name = "R\u00e9sonance \u00b5V run 1"
        replaced = ", replacing the file saved earlier under that name."
        # (name, tcbw saved, the page's message, what the file of that name
        # holds afterwards: None for no file)
        cases = (
            (name, 3, "The settings are saved as '%s'." % name, "<tcbw>3</tcbw>"),
            (name, 5, "The settings are saved as '%s'%s" % (name, replaced), "<tcbw>5</tcbw>"),
            ("preferences", 7, "The settings name 'preferences' is refused: the server keeps its preferences "
             "in that file.", "<preferences>"),
            ("last_session_run", 7, "The settings name 'last_session_run' is refused: names beginning with "
             "'last_session_' are the sessions' own files, removed once loaded.", None),
        )
        for saved, tcbw, message, content in cases:
            with self.subTest(name=saved, tcbw=tcbw):
                self.poll(token, "?action=set&path=/local/msgdialog/text&format=string&data=")
                # As the page's transport sends it: ASCII signs escaped, the rest as it is.
                sent = "".join(urllib.parse.quote(c, safe="") if ord(c) < 128 else c for c in saved)
                self.poll(token, self.CHOOSE + sent +
                          ";?action=set&path=/local/tcbw&format=int&data=%d" % tcbw)
                self.poll(token, "?action=set&path=/local/settingssave&format=bool&data=1")
                replies = []
                self.assertTrue(wait_until(lambda: replies.append(self.poll(token)) or
                                           'childid="msgdialogtext"' in replies[-1], timeout=30, interval=0.2),
                                self.web.log_text()[-3000:])
                shown = re.search(r'childid="msgdialogtext"[^>]*>([^<]*)<', replies[-1]).group(1)
                self.assertEqual(html.unescape(shown), message)
                path = os.path.join(folder, saved + ".xml")
                if content is None:
                    self.assertFalse(os.path.exists(path))
                else:
                    with open(path, encoding="utf-8") as written:
                        text = written.read()
                    self.assertIn(content, text)
                    self.assertNotIn("<tcbw>7</tcbw>", text)

    CHOOSE = ("?action=set&path=/module/mainframe/devicesettings/device&format=string&data=dev0;"
              "?action=set&path=/local/settingsdevice&format=bool&data=0;"
              "?action=set&path=/local/settingsfile&format=string&data=")

    def setting_folder(self):
        """The session's setting folder, made by a save of its own."""
        _, token = self.new_page()
        self.poll(token)
        self.poll(token, self.CHOOSE + "probe;?action=set&path=/local/settingssave&format=bool&data=1")
        self.assertTrue(wait_until(lambda: self.poll(token) and self.last_sessions("probe.xml"), timeout=30,
                                   interval=0.2), self.web.log_text()[-3000:])
        return os.path.dirname(self.last_sessions("probe.xml")[0])

    def test_a_saved_layout_comes_back_one_tab_per_poll_and_takes_commands(self):
        with open(os.path.join(self.setting_folder(), "layout.xml"), "w") as out:
            out.write('<settings format="4"><uiSettings><columns><column><rows><row><row_height>500</row_height>'
                      '<tabs><tab html-name="tabone.html"><pages><page/></pages></tab>'
                      '<tab html-name="tabtwo.html"><pages><page/></pages></tab></tabs></row></rows></column>'
                      '</columns></uiSettings></settings>')
        _, token = self.new_page()
        self.poll(token)
        self.poll(token, self.CHOOSE + "layout;?action=set&path=/local/settingsload&format=bool&data=1")
        replies = []
        self.assertTrue(wait_until(lambda: replies.append(self.poll(token)) or 'class="column"' in replies[-1],
                                   timeout=30, interval=0.2), self.web.log_text()[-3000:])
        row = re.search(r'id="(c\d+p\d+)" class="container"', replies[-1]).group(1)
        self.assertIn('style="height:500px;"', replies[-1])
        # One saved tab per empty poll, each shown when it comes.
        first = self.poll(token)
        self.assertIn("first page", first)
        self.assertNotIn("second page", first)
        second = self.poll(token)
        self.assertIn("second page", second)
        buttons = re.findall(r'<li data-eventhandler="%s" id="(%st\d+)" class="([^"]*)"' % (row, row), second)
        self.assertEqual([selected for _, selected in buttons], ["tabbtn tabselect", "tabbtn tabselect selected"])

        # A tab added at the front, one whose page leads out of the folder
        # refused, then the first closed.
        added = self.poll(token, "?action=command&id=%s&format=tabadd&data=tabtwo.html,0" % row)
        ids = re.findall(r'<li data-eventhandler="%s" id="(%st\d+)"' % (row, row), added)
        self.assertEqual(len(ids), 3, added[-2000:])
        self.assertEqual(ids[1:], [tab for tab, _ in buttons])
        self.poll(token, "?action=command&id=%s&format=tabadd&data=..%%2Findex.html,0" % row)
        self.assertTrue(self.web.wait_log("The page file '../index.html' is refused", 10))
        closed = self.poll(token, "?action=command&id=%s&format=tabclose&data=%s" % (row, ids[0]))
        self.assertEqual(re.findall(r'<li data-eventhandler="%s" id="(%st\d+)"' % (row, row), closed), ids[1:])

        # A second row; a move to it whose position does not convert keeps
        # the tab where it was, and a move to the front takes it there.
        column = re.search(r'id="(c\d+)" class="column"', replies[-1]).group(1)
        added = self.poll(token, "?action=command&id=%s&format=rowadd&data=,0" % column)
        rows = re.findall(r'id="(%sp\d+)" class="container"' % column, added)
        self.assertEqual(rows[0], row, added[-2000:])
        self.assertEqual(len(rows), 2, added[-2000:])
        move = "?action=command&id=%s&format=tabmoveandsort&data=%s,%s,%s,%s"
        self.poll(token, move % (column, row, rows[1], ids[1], "front"))
        kept = self.poll(token, "?action=command&id=mainframe&format=rerender")
        self.assertEqual(re.findall(r'<li data-eventhandler="%s" id="(%st\d+)"' % (row, row), kept), ids[1:])
        self.assertIn('id="%stw"' % rows[1], kept)
        self.assertNotIn('<li data-eventhandler="%s" id="%s' % (rows[1], row), kept)
        moved = self.poll(token, move % (column, row, rows[1], ids[1], 0))
        self.assertEqual(re.findall(r'<li data-eventhandler="%s" id="(%st\d+)"' % (rows[1], row), moved), [ids[1]])
        self.assertEqual(re.findall(r'<li data-eventhandler="%s" id="(%st\d+)"' % (row, row), moved), ids[2:])


if __name__ == "__main__":
    main()
