"""The view-only login changes nothing by any road: the real vqWebServer
(--require-token 1 --token-file --view-token 1) serving the shipped
resources, a data server on a loopback device address and the simulated
device. Every try of a view-only page, and of a view-only request naming a
full page's session, is followed by reading the device back from the data
server and the setting and data folders back from disk: neither changed,
while the full page's own change reaches the device."""

import contextlib
import glob
import html
import os
import re
import resource
import select
import shutil
import socket
import sys
import tempfile
import threading
import time
import unittest

from browser_common import SESSION_START, device_frequency, device_interface, one_tab_layout, rows_layout
from web_common import (WebServerProcess, all_closed, finish, main, own_log_env, program, rss_kib,
                        wait_until)
from vqwebserver import mask_frame

import vqserver  # noqa: E402
import vqsimdevice  # noqa: E402

FULL = "f" * 8 + "0123456789abcdef"
VIEW = "v" * 8 + "0123456789abcdef"
# Nodes a view-only page could reach (its tabs, the scope's markers) and the
# tries below aim at.
WATCHED = ["/dev0/sigouts/0/on", "/dev0/oscs/0/freq", "/dev0/demods/0/order", "/dev0/scopes/0/triglevel",
           "/dev0/scopes/0/enable", "/dev0/scopes/0/time", "/dev0/scopes/0/length", "/dev0/scopes/0/trigdelay"]
# The views of the view-only page's layout, each in a row of its own.
MARKED_VIEWS = ["scope.html", "box.html", "sweep.html", "zoomfft.html", "pid.html", "trigger.html"]
LIST_SETTINGS = 0x01 | 0x02 | 0x08  # recursive, absolute, settings only
# Set by the test itself, synchronously, after each try: a set the try sent
# before has reached the device by then.
SENTINEL = "/dev0/scopes/0/trighysteresis/relative"
START = ("?action=set&path=/local/seshdialog/selecteddevice&format=string&data=dev0;"
         "?action=set&path=/local/seshdialog/selectedinterface&format=string&data=%s;"
         "?action=set&path=/local/seshdialog/selectedsetting&format=string&data=%s;"
         "?action=set&path=/local/sessiondialog/start&format=int&data=1")
LAST_SESSION = "last_session_view"


def bearer(token):
    return [("Authorization", "Bearer " + token)]


MIB = 1 << 20


def figure(text):
    """A figure the closing note quotes, in the test's output."""
    print("FIGURE: " + text, file=sys.stderr, flush=True)


def folder_bytes(folder):
    return sum(os.path.getsize(os.path.join(top, name)) for top, _, names in os.walk(folder) for name in names)


def shown(login):
    """The headers that show `login`: a token, or the headers themselves."""
    return login if isinstance(login, list) else bearer(login)


def navigation(site):
    """The Fetch metadata of a link or button the user clicked on a page of
    `site` ("cross-site", "same-origin")."""
    return [("Sec-Fetch-Site", site), ("Sec-Fetch-Mode", "navigate"), ("Sec-Fetch-Dest", "document"),
            ("Sec-Fetch-User", "?1")]


class ViewOnlyChangesNothing(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        resources = os.environ.get("VQ_HTTP_RESOURCES")
        sim = vqsimdevice.binary()
        data_server = os.environ.get("VQ_DATASERVER")
        if not resources or not sim or not data_server:
            raise unittest.SkipTest("VQ_HTTP_RESOURCES, VQ_SIMDEVICE and VQ_DATASERVER are needed")
        cls.stack = contextlib.ExitStack()
        try:
            cls.folder = tempfile.mkdtemp(prefix="vqweb-viewonly-")
            cls.stack.callback(shutil.rmtree, cls.folder, True)
            cls.html = os.path.join(cls.folder, "html")
            shutil.copytree(resources, cls.html)
            tokens = os.path.join(cls.folder, "tokens")
            with open(os.open(tokens, os.O_WRONLY | os.O_CREAT, 0o600), "w") as out:
                out.write(FULL + "\n" + VIEW + "\n")
            cls.env, log_dir = own_log_env({"HOME": cls.folder})
            cls.stack.callback(shutil.rmtree, log_dir, True)
            device = cls.stack.enter_context(vqsimdevice.SimDevice(sim, ["--scope-interval-ms", "50"], model=True))
            cls.data = cls.stack.enter_context(vqserver.ServerProcess(
                data_server, ["--device-serial", "dev0"], device_ip=device.address,
                env=dict(cls.env, VQ_NO_REALTIME="1")))
            device_frequency(cls.data)  # connects the device
            # The scope's trigger on: its level marker, with the handle a
            # drag would take to the device, shows only then.
            with cls.data.session() as s:
                s.set_int("/dev0/scopes/0/trigenable", 1, sync=True)
            cls.interface = device_interface(cls.data)
            cls.login_args = ["--server-port", str(cls.data.port), "--require-token", "1", "--token-file", tokens,
                              "--view-token", "1"]
            cls.web = cls.stack.enter_context(WebServerProcess(program(), cls.login_args, folder=cls.html,
                                                               env=cls.env))
            cls.prepare_layouts()
        except BaseException:
            cls.stack.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.stack.close()

    # ---- Pages and what they show

    @staticmethod
    def new_page(web, token, login=None):
        """A new page's session key; `login`: the headers that show the
        login instead of the token's."""
        reply = web.get("/", headers=login or shown(token))
        if reply.status != 200:
            raise AssertionError("no page: %d %r" % (reply.status, reply.body[:300]))
        text = reply.body.decode()
        start = text.index('data-vqsession="') + len('data-vqsession="')
        return text[start:text.index('"', start)]

    @staticmethod
    def poll(web, login, key, commands=""):
        reply = web.request("POST", "/pollAJAX", headers=shown(login) + [("vqSessionId", key)],
                            body=commands.encode())
        return reply.body.decode(errors="replace")

    @classmethod
    def prepare_layouts(cls):
        """A full page's save finds the setting folder; a layout of the scope
        tab goes there under a last session's name."""
        key = cls.new_page(cls.web, FULL)
        cls.poll(cls.web, FULL, key)
        cls.poll(cls.web, FULL, key, SESSION_START % cls.interface)

        def saved():
            cls.poll(cls.web, FULL, key, "?action=set&path=/module/mainframe/devicesettings/device&format=string"
                                         "&data=dev0;?action=set&path=/local/settingsdevice&format=bool&data=0;"
                                         "?action=set&path=/local/settingsfile&format=string&data=probe;"
                                         "?action=set&path=/local/settingssave&format=bool&data=1")
            return [top for top, _, names in os.walk(cls.folder) if "probe.xml" in names]
        if not wait_until(saved, timeout=30, interval=0.5):
            raise AssertionError("no settings save:\n" + cls.web.log_text()[-3000:])
        cls.setting = saved()[0]
        number = cls.last_number(cls.web)
        cls.poll(cls.web, FULL, key, "?action=unload")
        # Its last session is written before the tries look at the folder.
        cls.wait_deleted(cls.web, number, lambda: cls.web.get("/favicon.ico", headers=bearer(FULL)))
        cls.write_layouts()

    @classmethod
    def write_layouts(cls):
        """The layouts the pages start with (again, after a full session's
        end pruned the older last sessions)."""
        for name in ("scopelayout", "last_session_older"):
            with open(os.path.join(cls.setting, name + ".xml"), "w") as out:
                out.write(one_tab_layout("scope.html"))
        # The view-only page's: a row for each view whose markers or cursors
        # a full page's drag would take to the device or to a module.
        with open(os.path.join(cls.setting, LAST_SESSION + ".xml"), "w") as out:
            out.write(rows_layout([[view] for view in MARKED_VIEWS]))

    @staticmethod
    def last_number(web):
        """The number of the session opened last."""
        return re.findall(r"Creating new session with id '(\d+)'", web.log_text())[-1]

    @staticmethod
    def wait_deleted(web, number, request):
        """Waits until the server deleted the session `number` (after its
        auto-save), making `request` meanwhile: the server finds a session's
        end at its requests."""
        ended = re.compile(r"Deleting HTTP session with id %s\b" % number)
        if not wait_until(lambda: request() is not None and ended.search(web.log_text()), timeout=60, interval=0.3):
            raise AssertionError("session %s was not deleted:\n%s" % (number, web.log_text()[-3000:]))

    @classmethod
    def started_page(cls, web, login, layout):
        """A page started on the device with `layout`, its scope tab built:
        its key and the text of its replies so far."""
        key = cls.new_page(web, login)
        replies = [cls.poll(web, login, key), cls.poll(web, login, key, START % (cls.interface, layout))]
        if not wait_until(lambda: replies.append(cls.poll(web, login, key)) or "p0mly" in "".join(replies),
                          timeout=60, interval=0.2):
            raise AssertionError("no scope tab:\n" + web.log_text()[-3000:])
        # The other tabs of the layout build in the polls that follow.
        for _ in range(20):
            replies.append(cls.poll(web, login, key))
        return key, "".join(replies)

    @staticmethod
    def markers(text):
        """(owner, element) of every handle a drag pans: the element's id and
        the page object handling its events (the longest such id in front of
        it)."""
        text = html.unescape(text)
        owners = set(re.findall(r'data-eventhandler="([^"]+)"', text))
        found = set()
        for tag in re.findall(r"<[^>]*\blivepan\b[^>]*>", text):
            element = re.search(r'\bid="([^"]+)"', tag)
            if not element:
                continue
            element = element.group(1)
            in_front = [owner for owner in owners if element.startswith(owner)]
            if in_front:
                found.add((max(in_front, key=len), element))
        return sorted(found)

    # ---- What must stay

    def device(self):
        with self.data.session() as s:
            s.set_double(SENTINEL, 0.125 if getattr(self, "_flip", False) else 0.25, sync=True)
            self._flip = not getattr(self, "_flip", False)
            values = {}
            # Every setting of the device, the named ones (which the tries
            # aim at) among them.
            settable = {path.lower() for path in s.list_nodes("/dev0", LIST_SETTINGS)} - {SENTINEL}
            for path in sorted(settable | set(WATCHED)):
                body = s.get(path)
                values[path] = None if body is None or not body.records else body.records[-1][1]
            # Which devices the data server has connected, and by what.
            for path in ("/vq/devices/connected", "/vq/devices/dev0/interface"):
                values[path] = s.get(path).records[-1][1]
            return values

    def files(self):
        """Every file of the setting folder and of the data folder (where
        recordings go) but the logs: its size and time of change."""
        found = {}
        for top, dirs, names in os.walk(self.html):
            dirs[:] = [d for d in dirs if d != "Log"]
            for name in names:
                path = os.path.join(top, name)
                if path.startswith(self.html + os.sep) and os.path.dirname(path) == self.html:
                    continue  # the shipped resources
                info = os.stat(path)
                found[os.path.relpath(path, self.html)] = (info.st_size, info.st_mtime_ns)
        return found

    def assert_unchanged(self, try_name, before, reply=None):
        self.assertEqual(self.device(), before[0], "%s changed the device:\n%s" % (try_name, reply))
        now = self.files()
        changed = sorted(name for name in set(now) | set(before[1]) if now.get(name) != before[1].get(name))
        self.assertEqual(changed, [], "%s changed the folders" % try_name)

    def snapshot(self):
        return self.device(), self.files()

    # ---- The tries

    def test_no_view_only_road_changes_the_device_or_the_folders(self):
        # A full page to name in view-only requests, with the scope tab.
        full_key, full_text = self.started_page(self.web, FULL, "scopelayout")
        full_number = self.last_number(self.web)
        before = self.snapshot()
        self.assertIn(LAST_SESSION + ".xml", os.listdir(self.setting))
        # A view-only page started from a last session's file: the file stays.
        view_key, view_text = self.started_page(self.web, VIEW, LAST_SESSION)
        view_number = self.last_number(self.web)
        with self.subTest(try_="the view-only start from a last-session file"):
            self.assert_unchanged("the view-only start from a last-session file", before)
        before = self.snapshot()
        markers = self.markers(view_text)
        self.assertIn("p0mly", " ".join(element for _, element in markers), markers)
        full_markers = self.markers(full_text)
        # The header's logout, shown as the server asks for a login.
        page = self.web.get("/", headers=bearer(VIEW)).body.decode()
        self.assertRegex(page, r'<form [^>]*action="/logout"[^>]*data-vqlogin="true"')

        def by_poll(key):
            return lambda commands: self.poll(self.web, VIEW, key, commands)

        def by_uri(key):
            def send(commands):
                reply = self.web.get("/" + commands, headers=bearer(VIEW) + [("vqSessionId", key)])
                self.assertEqual(reply.status, 403, reply.body[:300])
                return reply.body.decode(errors="replace")
            return send

        def by_websocket(key):
            def send(commands):
                ws = self.web.websocket(headers=bearer(VIEW))
                try:
                    ws.receive()
                    return ws.poll(key, commands)[0]
                finally:
                    ws.close()
            return send

        def by_guest(transport):
            """A view-only request naming the full page's session: refused
            whole (403), whatever it carries, over `transport`."""
            def send(commands):
                if transport == "poll":
                    reply = self.web.request("POST", "/pollAJAX", headers=bearer(VIEW) + [("vqSessionId", full_key)],
                                             body=commands.encode())
                    status, text = reply.status, reply.body.decode(errors="replace")
                elif transport in ("uri", "message"):
                    target = ("/" if transport == "uri" else "/message") + commands
                    reply = self.web.get(target, headers=bearer(VIEW) + [("vqSessionId", full_key)])
                    status, text = reply.status, reply.body.decode(errors="replace")
                else:
                    ws = self.web.websocket(headers=bearer(VIEW))
                    try:
                        ws.receive()
                        text, blocks = ws.poll(full_key, commands, blocks=1)
                    finally:
                        ws.close()
                    status = blocks[0][1] | blocks[0][2] << 8 if blocks[0][:1] == b"\x02" else None
                    text += blocks[0][3:].decode(errors="replace")
                self.assertEqual(status, 403, text[:300])
                self.assertIn("belongs to a full login", text)
                return text
            return send

        def pans(owner, element):
            # A drag as the page sends it: live steps, then its end.
            return ";".join("?action=pan&path=%s&id=%s&x=%d&y=%d&live=%d&velocity=0" % (owner, element, dx, dy, live)
                            for dx, dy, live in ((0, -20, 1), (-15, -40, 1), (-15, -40, 0)))

        second = "?action=set&path=/dev0/%s&format=%s&data=%s?&action=register"
        twice = "?action=set&path=/dev0/%s&format=%s&data=%s&action=register"
        tries = [
            # The second "?" and a key given twice, over every transport.
            ("a second '?' in a poll", by_poll(view_key), second % ("sigouts/0/on", "int", "1")),
            ("a second '?' over the WebSocket", by_websocket(view_key), second % ("oscs/0/freq", "double", "1234")),
            ("a second '?' in a command URI", by_uri(view_key), second % ("demods/0/order", "int", "6")),
            ("a key twice in a poll", by_poll(view_key), twice % ("oscs/0/freq", "double", "4321")),
            ("a key twice in a command URI", by_uri(view_key), twice % ("demods/0/order", "int", "5")),
            # The /local writes that save, record, load or change the layout.
            ("a settings save", by_poll(view_key),
             "?action=set&path=/local/settingsfile&format=string&data=viewer;"
             "?action=set&path=/local/settingssave&format=bool&data=1"),
            ("a recording", by_poll(view_key),
             "?action=set&path=/local/streamingnodes&format=string&data=/dev0/demods/0/sample;"
             "?action=set&path=/local/streaming&format=bool&data=1"),
            ("the theme", by_poll(view_key), "?action=set&path=/local/theme&format=int&data=1"),
            ("the preferences", by_poll(view_key), "?action=set&path=/local/autostart&format=int&data=1"),
            ("a settings load", by_poll(view_key),
             "?action=set&path=/local/settingsfile&format=string&data=scopelayout;"
             "?action=set&path=/local/settingsload&format=bool&data=1"),
            ("a start with the device's settings", by_poll(view_key),
             "?action=set&path=/local/sessiondialog/start&format=int&data=0"),
        ]
        # The session dialog's rows: the device's connect switch and a
        # settings file's comment and star (kept in the file).
        device_row = re.search(r'id="(seshdialogdr_\d+)"', view_text).group(1)
        setting_row = re.search(r'id="(seshdialogsr_\d+)"', view_text).group(1)
        row_command = "?action=command&id=seshdialog&format=%s&data=%s,%s"
        tries += [
            ("the device's connect switch", by_poll(view_key), row_command % ("deviceconnect", device_row, "false")),
            ("the device's connect switch by URI", by_uri(view_key),
             row_command % ("deviceconnect", device_row, "false")),
            ("a settings file's comment", by_poll(view_key), row_command % ("seshcomment", setting_row, "viewer")),
            ("a settings file's star", by_poll(view_key), row_command % ("seshfavorite", setting_row, "true")),
        ]
        # A drag of each marker and cursor of the view-only page.
        tries += [("a drag of %s" % element, by_poll(view_key), pans(owner, element)) for owner, element in markers]
        # View-only requests naming the full page's session are refused
        # whole: they neither change the device nor end, restart or steer
        # the full page's session (checked after the tries).
        # The scope plot of the full page, which a hide would suppress.
        full_plot = next(owner for owner, element in full_markers if element.endswith("p0mly"))
        tries += [
            ("a view-only poll in the full session", by_guest("poll"),
             "?action=set&path=/dev0/demods/0/order&format=int&data=6"),
            ("a view-only command URI in the full session", by_guest("uri"),
             "?action=set&path=/dev0/demods/0/order&format=int&data=6"),
            ("a view-only WebSocket poll in the full session", by_guest("ws"),
             "?action=set&path=/dev0/oscs/0/freq&format=double&data=2222"),
            ("a view-only settings save in the full session", by_guest("poll"),
             "?action=set&path=/local/settingsfile&format=string&data=viewer;"
             "?action=set&path=/local/settingssave&format=bool&data=1"),
            ("a view-only unload of the full session by poll", by_guest("poll"), "?action=unload"),
            ("a view-only unload of the full session by URI", by_guest("uri"), "?action=unload"),
            ("a view-only unload of the full session by WebSocket", by_guest("ws"), "?action=unload"),
            ("a view-only session start in the full session", by_guest("poll"),
             START % (self.interface, "scopelayout")),
            ("a view-only hide of the full page's scope", by_guest("poll"),
             "?action=hide&path=%s&data=1" % full_plot),
            ("an empty view-only poll of the full session", by_guest("poll"), ""),
            # Text for the full page's message area, as a page's own reports.
            ("a view-only message into the full session", by_guest("message"),
             "?action=error&data=Open%20another%20site"),
        ]
        tries += [("a view-only drag of %s in the full session" % element, by_guest("poll"), pans(owner, element))
                  for owner, element in full_markers if element.endswith("p0mly")]
        for name, send, commands in tries:
            with self.subTest(try_=name):
                before = self.snapshot()
                reply = send(commands)
                # The polls that follow run what the try left behind.
                self.poll(self.web, VIEW, view_key)
                self.poll(self.web, FULL, full_key)
                self.assert_unchanged(name, before, reply)

        # The full page's session lives on, as it was started.
        self.assertNotRegex(self.web.log_text(), r"Deleting HTTP session with id %s\b" % full_number)
        reply = self.web.request("POST", "/pollAJAX", headers=bearer(FULL) + [("vqSessionId", full_key)], body=b"")
        self.assertEqual(reply.status, 200, reply.body[:300])

        # The view-only page's end writes no last session and prunes none.
        self.poll(self.web, VIEW, view_key, "?action=unload")
        self.wait_deleted(self.web, view_number, lambda: self.poll(self.web, FULL, full_key))
        self.assert_unchanged("the view-only page's end", before)

        # The full page's own comment on a settings file is stored: the row
        # commands above were live ones.
        before_files = self.files()
        full_row = re.search(r'id="(seshdialogsr_\d+)"', full_text).group(1)
        self.poll(self.web, FULL, full_key, row_command % ("seshcomment", full_row, "full"))
        self.assertTrue(wait_until(lambda: self.poll(self.web, FULL, full_key) is not None and
                                   self.files() != before_files, timeout=30, interval=0.3),
                        "the full page's comment was not stored")

        # The full page's own set reaches the device: the reads above see one.
        self.poll(self.web, FULL, full_key, "?action=set&path=/dev0/demods/0/order&format=int&data=6")
        self.poll(self.web, FULL, full_key)
        self.assertEqual(self.device()["/dev0/demods/0/order"], 6, self.web.log_text()[-3000:])

    def test_every_road_answers_each_login_as_its_own(self):
        """Each route of the server tried by each kind of login: none, a
        forged cookie, a wrong token, a view-only page in its own session, a
        view-only request naming a full page's session (a guest there), a
        full page in its own and in another full page's session, and a
        session key of no session or of an ended one. A guest reads neither
        the full page's command log nor its errors, and no login reads a
        session's log or a settings file as a resource."""
        with WebServerProcess(program(), self.login_args, folder=self.html, env=self.env) as web:
            full_key = self.new_page(web, FULL)
            full_number = self.last_number(web)
            other_key = self.new_page(web, FULL)
            view_key = self.new_page(web, VIEW)
            ended_key = self.new_page(web, FULL)
            ended_number = self.last_number(web)
            self.poll(web, FULL, ended_key, "?action=unload")
            self.wait_deleted(web, ended_number, lambda: web.get("/favicon.ico", headers=bearer(FULL)))
            log_dir = os.path.join(self.html, "Log")
            # Opened as the page starts; named by the number and the run of
            # this server's process.
            self.poll(web, FULL, full_key)
            run = "_log_%s_*-%d.txt" % (full_number, web.proc.pid)
            self.assertTrue(wait_until(lambda: glob.glob(os.path.join(log_dir, "APIcommands" + run)), timeout=30),
                            os.listdir(log_dir))
            full_log = os.path.basename(glob.glob(os.path.join(log_dir, "APIcommands" + run))[0])
            setting_file = os.path.relpath(os.path.join(self.setting, "scopelayout.xml"), self.html)

            def http(method, target, body=b"", extra=()):
                def send(login, key):
                    headers = login + ([("vqSessionId", key)] if key else []) + list(extra)
                    reply = web.request(method, target, headers=headers, body=body)
                    return reply.status, reply.body.decode(errors="replace")
                return send

            def websocket(login, key):
                ws = web.websocket(headers=login)
                try:
                    if ws.handshake.status != 101:
                        return ws.handshake.status, ""
                    ws.receive()
                    text, blocks = ws.poll(key)
                    if text or not blocks:
                        return 200, text
                    block = blocks[0]
                    return block[1] | block[2] << 8, block[3:].decode(errors="replace")
                finally:
                    ws.close()

            upload = http("POST", "/upload", b"------X\r\n\r\n",
                          [("Content-Type", "multipart/form-data; boundary=----X")])
            roads = {
                "a poll": http("POST", "/pollAJAX"),
                "a command that changes the page": http("GET", "/?action=set&path=/local/msgdialog/text&format=string"
                                                         "&data=hello"),
                "a message": http("GET", "/message?action=message&data=hello"),
                "an upload": upload,
                "a download": http("GET", "/download?action=savedata&id=nosuchobject"),
                "a net link": http("GET", "/netlink?id=nosuchobject"),
                "the command log": http("GET", "/log"),
                "a WebSocket poll": websocket,
                "the help": http("GET", "/help"),
                "a resource": http("GET", "/index.html"),
                "a session's log as a resource": http("GET", "/Log/" + full_log),
                "a settings file as a resource": http("GET", "/" + setting_file),
            }
            forged = [("Cookie", "vqAccess-%d=%s" % (web.port, "0" * 64))]
            # Who asks: (login, session key named).
            who = {
                "none": ([], full_key),
                "forged cookie": (forged, full_key),
                "view own": (bearer(VIEW), view_key),
                "guest": (bearer(VIEW), full_key),
                "full own": (bearer(FULL), full_key),
                "full other": (bearer(FULL), other_key),
                "no session": (bearer(FULL), "0" * 32),
                "ended": (bearer(FULL), ended_key),
            }
            columns = ["none", "forged cookie", "view own", "guest", "full own", "full other", "no session", "ended"]
            answers = [
                ("a poll", 401, 401, 200, 403, 200, 200, 400, 400),
                ("a command that changes the page", 401, 401, 403, 403, 200, 200, 400, 400),
                ("a message", 401, 401, 200, 403, 200, 200, 400, 400),
                ("an upload", 401, 401, 403, 403, 202, 202, 400, 400),
                ("a download", 401, 401, 404, 404, 404, 404, 400, 400),
                ("a net link", 401, 401, 404, 404, 404, 404, 400, 400),
                ("the command log", 401, 401, 200, 403, 200, 200, 400, 400),
                ("a WebSocket poll", 401, 401, 200, 403, 200, 200, 400, 400),
                ("the help", 401, 401, 200, 200, 200, 200, 200, 200),
                ("a resource", 401, 401, 200, 200, 200, 200, 200, 200),
                ("a session's log as a resource", 401, 401, 404, 404, 404, 404, 404, 404),
                ("a settings file as a resource", 401, 401, 404, 404, 404, 404, 404, 404),
            ]
            device = self.device()
            for road, *statuses in answers:
                for column, expected in zip(columns, statuses):
                    with self.subTest(road=road, who=column):
                        login, key = who[column]
                        # A full page's own poll may store its preferences.
                        files = None if column.startswith("full") else self.files()
                        status, text = roads[road](login, key)
                        self.assertEqual(status, expected, text[:300])
                        if files is not None:
                            self.assertEqual(self.files(), files)
                        if road == "the command log" and expected != 200:
                            self.assertNotIn("NORVEX API Log", text)
            # Two wrong tokens (a few are free of the slowdown): the login page.
            for road in ("a poll", "the command log"):
                with self.subTest(road=road, who="wrong token"):
                    status, text = roads[road](bearer("w" * 24), full_key)
                    self.assertEqual(status, 401)
                    self.assertIn("The token is not valid.", text)
            self.assertEqual(self.device(), device, "the roads changed the device")
            # A guest's download is served, and is no line of the full page's
            # command record; the page's own download, after it, is.
            ui_log = glob.glob(os.path.join(log_dir, "UIcommands" + run))[0]

            def record():
                with open(ui_log, errors="replace") as text:
                    return text.read()
            for login, marker in ((bearer(VIEW), "guestmarker"), (bearer(FULL), "fullmarker")):
                status, text = http("GET", "/netlink?action=savedata&id=" + marker)(login, full_key)
                self.assertEqual(status, 404, text)
            self.assertTrue(wait_until(lambda: "fullmarker" in record(), timeout=30), record()[-2000:])
            self.assertNotIn("guestmarker", record())
            # The command log a page reads is its own.
            status, text = roads["the command log"](bearer(VIEW), view_key)
            self.assertIn("NORVEX API Log", text)
            self.assertNotIn("vqSessionId=" + full_key, text)

            # The errors of a previous session reach the next page of the same
            # login only: a viewer naming a full page's session as its previous
            # one learns nothing of that page. The viewer's own previous page,
            # named after it, shows that the first answer has come.
            def name_previous(key):
                web.get("/message?action=previousSessionId&data=" + key,
                        headers=bearer(VIEW) + [("vqSessionId", later_view_key)])
                return self.poll(web, VIEW, later_view_key)
            web.get("/message?action=error&data=fullpagesecret", headers=bearer(FULL) + [("vqSessionId", full_key)])
            web.get("/message?action=error&data=viewerownerror", headers=bearer(VIEW) + [("vqSessionId", view_key)])
            later_view_key = self.new_page(web, VIEW)
            replies = [self.poll(web, VIEW, later_view_key), name_previous(full_key)]
            self.assertTrue(wait_until(lambda: replies.append(name_previous(view_key)) or
                                       "viewerownerror" in replies[-1], timeout=30, interval=0.3),
                            "a viewer's next page shows its previous page's errors")
            self.assertNotIn("fullpagesecret", "".join(replies))
            for key in (full_key, other_key, view_key, later_view_key):
                self.poll(web, FULL if key in (full_key, other_key) else VIEW, key, "?action=unload")
        # The pages' ends wrote their last sessions.
        self.write_layouts()

    def test_a_websocket_steers_nothing_once_its_login_ended(self):
        """A socket opened with a login's cookie acts with that login only
        as long as it lasts: after the logout it closes, and a poll before
        that gets the 401 block."""
        with WebServerProcess(program(), self.login_args, folder=self.html, env=self.env) as web:
            reply = web.request("POST", "/login", body=("token=" + FULL).encode(),
                                headers=[("Content-Type", "application/x-www-form-urlencoded")])
            cookie = [("Cookie", reply.header("Set-Cookie").split(";")[0])]
            key = self.new_page(web, None, cookie)
            ws = web.websocket(headers=cookie)
            try:
                ws.receive()
                text, _ = ws.poll(key)
                self.assertIn("<vq", text)
                self.assertEqual(web.request("POST", "/logout", headers=cookie).status, 200)
                # Its next message gets the 401 block, or the socket, which
                # closes when its login ends, has closed before.
                try:
                    text, blocks = ws.poll(key, "?action=set&path=/local/x&format=string&data=2", blocks=1)
                    self.assertEqual((text, blocks[0][:3]), ("", bytes([2, 401 & 0xFF, 401 >> 8])))
                    self.assertIn(b"The login has ended", blocks[0])
                except (EOFError, ConnectionResetError, BrokenPipeError, AssertionError) as e:
                    self.assertTrue(web.wait_log("its login or its session ended", 1), e)
                self.assertTrue(all_closed([ws], 15), "the socket of an ended login stays open")
            finally:
                ws.close()
            self.poll(web, FULL, key, "?action=unload")
        # The pages' ends wrote their last sessions.
        self.write_layouts()

    def test_the_login_holds_against_other_sites_planted_cookies_and_odd_frames(self):
        """Each row a try against a full login whose page has started on the
        device: a link of another site with the view token, cookies planted
        beside the login, a logout clicked on another site, a logout of no
        login, a compressed WebSocket frame, the cookie's lifetime, the
        token's address on a server that asks none. After each, the device
        read back from the data server holds what the row expects: what the
        try left as it was, and the full page's own set."""
        with WebServerProcess(program(), self.login_args, folder=self.html, env=self.env) as web:
            name = "vqAccess-%d" % web.port

            def login(token, extra=()):
                return web.request("POST", "/login", body=("token=" + token).encode(),
                                   headers=[("Content-Type", "application/x-www-form-urlencoded")] + list(extra))

            def secret(reply):
                value = reply.header("Set-Cookie") or ""
                self.assertTrue(value.startswith(name + "="), "not this server's own cookie: %r" % value)
                return value.split(";")[0].split("=", 1)[1]

            def cookie(*secrets):
                return [("Cookie", "; ".join("%s=%s" % (name, s) for s in secrets))]

            def login_cookies(reply):
                return [value for key, value in reply.headers if key == "Set-Cookie" and value.startswith(name + "=")]

            def code_of(reply):
                """The cookie that binds the code of a page to this browser."""
                return [("Cookie", value.split(";")[0]) for key, value in reply.headers
                        if key == "Set-Cookie" and value.startswith("vqCode-%d-" % web.port)]

            full = secret(login(FULL))
            view = secret(login(VIEW))
            key, _ = self.started_page(web, cookie(full), "scopelayout")
            order = "/dev0/demods/0/order"

            def steer(headers):
                """The full page's set of the filter order over a WebSocket
                opened with `headers`: whether the data server reads it back."""
                wanted = 3 if self.device()[order] != 3 else 4
                ws = web.websocket(headers=headers)
                try:
                    ws.receive()
                    ws.poll(key, "?action=set&path=%s&format=int&data=%d" % (order, wanted))
                    ws.poll(key)
                finally:
                    ws.close()
                return wait_until(lambda: self.device()[order] == wanted, timeout=15, interval=0.3)

            def page_of(reply):
                return reply.status, reply.body.decode(errors="replace")

            def link_of_another_site():
                # The browser sends no Strict cookie with the link: no cookie
                # is set, a page of ours asks to continue.
                status, text = page_of(web.get("/?token=" + VIEW, headers=navigation("cross-site")))
                self.assertEqual(status, 200, text[:300])
                self.assertIn("Continue the login", text)
                linked = web.get("/?token=" + VIEW, headers=navigation("cross-site"))
                self.assertEqual(login_cookies(linked), [], "a link of another site set the cookie")
                pending = re.search(r'name="pending" value="([0-9a-f]+)"', linked.body.decode()).group(1)
                # Posted by that page of ours, with the browser's full
                # login and the code's own cookie: asked again, the full
                # login stays.
                ours = navigation("same-origin") + [("Origin", "null"),
                                                    ("Content-Type", "application/x-www-form-urlencoded")]
                asked = web.request("POST", "/login", headers=ours + cookie(full) + code_of(linked),
                                    body=b"pending=" + pending.encode())
                self.assertEqual(login_cookies(asked), [])
                self.assertIn(b"Log in with view-only access", asked.body)
                # Said yes to in another browser: its full login ends.
                other = secret(login(FULL))
                linked = web.get("/?token=" + VIEW, headers=navigation("cross-site"))
                pending = re.search(r'name="pending" value="([0-9a-f]+)"', linked.body.decode()).group(1)
                asked = web.request("POST", "/login", headers=ours + cookie(other) + code_of(linked),
                                    body=b"pending=" + pending.encode())
                nonce = re.search(rb'name="confirm" value="([0-9a-f]+)"', asked.body).group(1)
                lowered = secret(web.request("POST", "/login", headers=ours + cookie(other) + code_of(asked),
                                             body=b"confirm=" + nonce))
                self.assertEqual(web.get("/favicon.ico", headers=cookie(lowered)).status, 200)
                self.assertEqual(web.get("/favicon.ico", headers=cookie(other)).status, 401, "the replaced login lasts")

            def logout_of_another_site():
                for headers in ([], cookie(full)):
                    reply = web.request("POST", "/logout", headers=navigation("cross-site") + headers +
                                        [("Origin", "http://127.0.0.7:8080")])
                    self.assertEqual(reply.status, 403, reply.body[:300])
                    self.assertNotIn(b"You are logged out.", reply.body)
                    self.assertIsNone(reply.header("Set-Cookie"))
                self.assertEqual(web.get("/favicon.ico", headers=cookie(full)).status, 200)

            def logout_of_no_login():
                for headers in ([], cookie("0" * 64)):
                    status, text = page_of(web.request("POST", "/logout", headers=navigation("same-origin") + headers))
                    self.assertIn("No login was ended", text)
                    self.assertNotIn("You are logged out.", text)

            def compressed_frame():
                ws = web.websocket(headers=cookie(full))
                try:
                    ws.receive()
                    frame = bytearray(mask_frame(1, ("vqSessionId:%s\ndata:?action=set&path=%s&format=int&data=7"
                                                     % (key, order)).encode()))
                    frame[0] |= 0x40  # RSV1: compressed, which was never agreed
                    ws.sock.sendall(bytes(frame))
                    self.assertEqual(ws.receive(), (8, b"\x03\xea"), "not closed with 1002")
                    self.assertRaises((EOFError, ConnectionError), ws.receive)
                finally:
                    ws.close()

            def lifetime():
                with WebServerProcess(program(), self.login_args + ["--login-hours", "0.001"], folder=self.html,
                                      env=self.env) as brief:
                    value = brief.get("/?token=" + FULL).header("Set-Cookie") or ""
                    # 3.6 s: kept by the browser as long as the login lasts.
                    self.assertIn("; Max-Age=4;", value)

            def token_address_of_an_open_server():
                with WebServerProcess(program(), ["--server-port", str(self.data.port)], folder=self.html,
                                      env=self.env) as open_web:
                    reply = open_web.get("/?token=" + FULL, headers=navigation("none"))
                    self.assertEqual(reply.status, 200, reply.body[:300])
                    page = reply.body.decode()
                    opened = page[page.index('data-vqsession="') + len('data-vqsession="'):]
                    opened = opened[:opened.index('"')]
                    self.assertIn("<vq", self.poll(open_web, [], opened))
                    self.poll(open_web, [], opened, "?action=unload")
                    self.assertNotIn("Missing session key", open_web.log_text())

            # (row, the try, whether the try itself is the full page's set)
            rows = [
                ("a link of another site with the view token", link_of_another_site, False),
                ("the view login and junk planted before the full one",
                 lambda: self.assertTrue(steer(cookie(view, "junk", full)), "the planted cookie shadowed the login"),
                 True),
                ("the view login planted after the full one",
                 lambda: self.assertTrue(steer(cookie(full, view)), "the planted cookie shadowed the login"), True),
                ("a logout clicked on another site", logout_of_another_site, False),
                ("a logout of no login", logout_of_no_login, False),
                ("a compressed WebSocket frame", compressed_frame, False),
                ("the cookie's lifetime", lifetime, False),
                ("the token's address on a server that asks none", token_address_of_an_open_server, False),
            ]
            for row, attempt, sets in rows:
                with self.subTest(row=row):
                    before = self.device()
                    attempt()
                    if not sets:
                        self.assertEqual(self.device(), before, "%s changed the device" % row)
                        # The full login steers on.
                        self.assertTrue(steer(cookie(full)), "%s ended the full page's steering" % row)
            self.poll(web, cookie(full), key, "?action=unload")
        # The pages' ends wrote their last sessions.
        self.write_layouts()

    def test_a_view_only_start_leaves_the_device_connections_as_they_are(self):
        """A viewer looks at a device as the data server has it connected:
        its start connects no device and moves none to another interface,
        and the dialog says why a start is refused."""
        def connected():
            with self.data.session() as s:
                return {name: s.get("/vq/devices/%s/interface" % name.lower()).records[-1][1].decode()
                        for name in s.get("/vq/devices/connected").records[-1][1].decode().split(",") if name}

        def start_and_poll(key, interface, until):
            replies = [self.poll(self.web, VIEW, key), self.poll(self.web, VIEW, key, START % (interface, LAST_SESSION))]
            wait_until(lambda: replies.append(self.poll(self.web, VIEW, key)) or until("".join(replies)),
                       timeout=60, interval=0.2)
            return "".join(replies)

        refusal = "View-only access: the device dev0 is not connected to the data server"
        try:
            if "DEV0" in connected():
                with self.data.session() as s:
                    s.disconnect_device("dev0")
            self.assertTrue(wait_until(lambda: "DEV0" not in connected(), timeout=30), connected())
            cases = [
                # (what the data server has, the interface chosen, what the page gets)
                ("dev0 not connected", self.interface, refusal),
                ("dev0 not connected, another interface", "USB", refusal),
            ]
            for name, interface, expected in cases:
                with self.subTest(case=name):
                    before = connected()
                    key = self.new_page(self.web, VIEW)
                    text = start_and_poll(key, interface, lambda text: expected in text or "p0mly" in text)
                    self.poll(self.web, VIEW, key, "?action=unload")
                    self.assertTrue(expected in text, "no refusal in the dialog:\n" + text[-2000:])
                    self.assertNotIn("p0mly", text, "a view-only page started on a device nobody connected")
                    self.assertEqual(connected(), before, "the view-only start changed the connections")
            # Connected by the full login's interface: a viewer naming another
            # one starts on the device as it is connected and moves nothing.
            device_frequency(self.data)
            before = connected()
            self.assertIn("DEV0", before)
            key = self.new_page(self.web, VIEW)
            text = start_and_poll(key, "USB" if self.interface != "USB" else "1GbE",
                                  lambda text: "p0mly" in text or "could not be started" in text)
            self.poll(self.web, VIEW, key, "?action=unload")
            self.assertTrue("p0mly" in text, "the view-only page did not start on the connected device:\n" + text[-2000:])
            self.assertEqual(connected(), before, "the view-only start moved the device's connection")
        finally:
            device_frequency(self.data)

    def test_a_view_only_session_that_times_out_writes_no_last_session_nor_keeps_a_full_one(self):
        with WebServerProcess(program(), self.login_args + ["--session-timeout", "2"], folder=self.html,
                              env=self.env) as web:
            before = self.snapshot()
            self.started_page(web, VIEW, LAST_SESSION)
            # Requests of no page let the server find the session's time-out.
            self.wait_deleted(web, self.last_number(web), lambda: web.get("/favicon.ico", headers=bearer(VIEW)))
            self.assert_unchanged("a view-only session's time-out", before)
            # A full page's session times out however often a view-only
            # request names it.
            full_key, _ = self.started_page(web, FULL, "scopelayout")

            def guest_poll():
                return web.request("POST", "/pollAJAX", headers=bearer(VIEW) + [("vqSessionId", full_key)],
                                   body=b"").status == 403
            self.wait_deleted(web, self.last_number(web), guest_poll)
            self.write_layouts()

    # ---- What a guest may hold of the server

    def guarded_server(self, extra_env=None):
        """A server of its own with the login, as many descriptors as a
        thousand sockets need, and TMPDIR a folder of its own."""
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        wanted = 8192 if hard == resource.RLIM_INFINITY else min(hard, 8192)
        if soft < wanted:
            resource.setrlimit(resource.RLIMIT_NOFILE, (wanted, hard))
        tmp = tempfile.mkdtemp(prefix="vqweb-spool-")
        self.addCleanup(shutil.rmtree, tmp, True)
        env = dict(self.env, TMPDIR=tmp, **(extra_env or {}))
        web = WebServerProcess(program(), self.login_args, folder=self.html, env=env)
        self.addCleanup(web.close)
        return web.start(), tmp

    def end_page(self, web, login, key):
        number = self.last_number(web)
        self.poll(web, login, key, "?action=unload")
        self.wait_deleted(web, number, lambda: web.get("/favicon.ico", headers=bearer(FULL)))

    def test_a_view_login_takes_no_connection_of_the_full_login(self):
        """A thousand WebSockets of a view login from one loopback address
        leave the full login served at once; a WebSocket serves only a
        running session of its own login, a few per session, and closes
        when its session goes or its first message names none."""
        web, _ = self.guarded_server()
        before = self.device()
        full_key = self.new_page(web, FULL)
        view_key = self.new_page(web, VIEW)
        held, statuses = [], {}
        try:
            for _ in range(1024):
                try:
                    ws = web.websocket(headers=bearer(VIEW), source="127.0.0.9")
                except OSError:
                    statuses["reset"] = statuses.get("reset", 0) + 1
                    continue
                held.append(ws)
                statuses[ws.handshake.status] = statuses.get(ws.handshake.status, 0) + 1
            figure("1024 view-only WebSockets from 127.0.0.9: handshakes %s" % statuses)
            # The full user, from another loopback address (the same client),
            # while they are held: a poll and a WebSocket poll.
            started = time.monotonic()
            reply = web.request("POST", "/pollAJAX", headers=bearer(FULL) + [("vqSessionId", full_key)],
                                source="127.0.0.1", timeout=30)
            polled = time.monotonic() - started
            self.assertEqual(reply.status, 200, web.log_text()[-2000:])
            started = time.monotonic()
            ws = web.websocket(headers=bearer(FULL), timeout=30)
            self.addCleanup(ws.close)
            self.assertEqual(ws.handshake.status, 101, web.log_text()[-2000:])
            ws.receive()
            text, _ = ws.poll(full_key)
            socket_polled = time.monotonic() - started
            self.assertIn("<vq", text)
            figure("the full user's poll answered in %.3f s, its WebSocket poll in %.3f s" % (polled, socket_polled))
            self.assertLessEqual(statuses.get(101, 0), 64, "one client's view login holds at most 64 connections")
            # The view login's sockets that named nothing close (after 5 s;
            # well before the 30 s a socket may idle).
            self.assertTrue(all_closed(held[:statuses.get(101, 0)], 15), "a WebSocket that names no session stays open")
        finally:
            for other in held:
                other.close()

        def view_socket(key):
            other = web.websocket(headers=bearer(VIEW))
            self.addCleanup(other.close)
            self.assertEqual(other.handshake.status, 101)
            other.receive()
            return other, other.poll(key, blocks=0 if key == view_key else 1)

        # A few sockets per session: of six on the view page's session the
        # oldest two close.
        sockets = [view_socket(view_key)[0] for _ in range(6)]
        self.assertEqual([all_closed([other], 0.5 if i >= 2 else 15) for i, other in enumerate(sockets)],
                         [True, True, False, False, False, False])
        # A session of another login (the full page's): the 403 block, then
        # the close; so for a session of nobody.
        for key, status in ((full_key, 403), ("0" * 32, 400)):
            with self.subTest(named=key):
                other, (_, blocks) = view_socket(key)
                self.assertEqual(blocks[0][:3], bytes([2, status & 0xFF, status >> 8]))
                self.assertTrue(all_closed([other], 15))
        # A session that goes takes its sockets with it.
        self.end_page(web, VIEW, view_key)
        self.assertTrue(all_closed(sockets[2:], 15))
        self.poll(web, FULL, full_key, "?action=unload")
        # The full page's own poll may store its preferences: the device only.
        self.assertEqual(self.device(), before, "a thousand view-only WebSockets changed the device")
        self.write_layouts()

    def test_wrong_tokens_never_keep_the_right_token_out(self):
        """Wrong tokens from 127.0.0.9 (the same client as 127.0.0.1, as
        every loopback address) have their answers held; the right token
        from 127.0.0.1 is let in at once meanwhile, by the login form and
        by a program's Bearer header."""
        web, _ = self.guarded_server()
        before = self.snapshot()
        form = [("Content-Type", "application/x-www-form-urlencoded")]

        def wrong(number):
            if number % 2:
                return web.request("POST", "/login", headers=form, body=b"token=" + b"w" * 24, source="127.0.0.9",
                                   timeout=60)
            return web.request("GET", "/index.html", headers=bearer("w" * 24), source="127.0.0.9", timeout=60)
        # A few are answered at once; the next ones are held a second, then
        # two: before, the client's next try, the right token's too, was
        # refused in that wait.
        waits = []
        for number, wait in enumerate((0, 0, 0, 0, 0, 1.0, 2.0)):
            sent = time.monotonic()
            reply = wrong(number)
            waits.append((reply.status, b"The token is not valid." in reply.body,
                          time.monotonic() - sent >= wait * 0.95))
        # Two more side by side while the right token comes from 127.0.0.1:
        # one held four seconds, the other answered at once with 429 and
        # when to try again (one try of a client waits at a time).
        answers = {}

        def held(number):
            sent = time.monotonic()
            reply = wrong(number)
            answers[number] = (reply.status, time.monotonic() - sent)
        threads = [threading.Thread(target=held, args=(number,)) for number in (7, 8)]
        for thread in threads:
            thread.start()
        rights = []
        for _ in range(5):
            reply = web.request("POST", "/login", headers=form, body=("token=" + FULL).encode(), source="127.0.0.1")
            rights.append((reply.status, reply.header("Set-Cookie") is not None))
            reply = web.request("GET", "/index.html", headers=bearer(FULL), source="127.0.0.1")
            rights.append((reply.status, True))
        pending = len(answers) < 2
        for thread in threads:
            thread.join(60)
        self.assertEqual(rights, [(200, True)] * 10, "a right token was kept out")
        self.assertEqual(waits, [(401, True, True)] * 7, "the wrong tries' answers and their holds")
        self.assertTrue(pending, "the right tries waited for the wrong ones")
        self.assertEqual(sorted(status for status, _ in answers.values()), [401, 429])
        took = {status: seconds for status, seconds in answers.values()}
        self.assertGreaterEqual(took[401], 3.8)
        self.assertLess(took[429], took[401], "the try beside the held one waited as well")
        self.assert_unchanged("wrong tokens beside the right one", before)

    def test_a_view_page_fills_neither_the_disk_nor_the_memory(self):
        """A view-only page's large items: polls of 4 MiB are refused on
        their head, items that pass reach the command log cut, and the
        server's memory is back once the session has ended."""
        # The sanitizer's quarantine of freed memory is not the server's.
        web, _ = self.guarded_server({"ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":quarantine_size_mb=0"})
        before = self.snapshot()
        log_dir = os.path.join(self.html, "Log")
        pid = web.proc.pid
        large = "?action=register&id=" + "x" * (4 * MIB)
        passing = "?action=register&id=" + "y" * (60 * 1024)

        def view_page():
            """A view page's large items: 25 polls of 4 MiB, 25 polls and 25
            WebSocket messages of 60 KiB (which a view page may send), one
            WebSocket message of 240 KiB, and the page's end. The answers to
            the large ones."""
            key = self.new_page(web, VIEW)
            self.poll(web, VIEW, key)
            statuses = set()
            for _ in range(25):
                reply = web.request("POST", "/pollAJAX", headers=bearer(VIEW) + [("vqSessionId", key)],
                                    body=large.encode(), timeout=60)
                statuses.add(reply.status)
            ws = web.websocket(headers=bearer(VIEW))
            try:
                ws.receive()
                for _ in range(25):
                    self.poll(web, VIEW, key, passing)
                    ws.poll(key, passing)
                # A message larger than a view page sends: the 413 block (a
                # poll's answer has none) before the answer's text, and the
                # socket closes.
                try:
                    ws.sock.settimeout(10)
                    _, blocks = ws.poll(key, passing * 4)
                    for block in blocks or [b"\x00"]:
                        statuses.add(block[1] | block[2] << 8 if block[:1] == b"\x02" else 200)
                except socket.timeout:
                    statuses.add(200)
                statuses.add("closed" if all_closed([ws], 15) else "open")
            finally:
                ws.close()
            self.end_page(web, VIEW, key)
            return statuses
        # A first page: what a session leaves behind for good (caches, the
        # threads' heaps) is there before the figures are taken.
        view_page()
        log_before, rss_before = folder_bytes(log_dir), rss_kib(pid)
        statuses = view_page()
        grown = folder_bytes(log_dir) - log_before
        # The session's memory goes once its deletion, logged as it begins,
        # has ended.
        wait_until(lambda: rss_kib(pid) < rss_before * 1.1, timeout=20, interval=0.2)
        rss_after = rss_kib(pid)
        figure("a view-only page's 25 polls of a 4 MiB item and a WebSocket message of 240 KiB (answers %s), "
               "50 items of 60 KiB: the log folder grew by %d KiB; RSS %d KiB before, %d KiB after the session ended"
               % (sorted(map(str, statuses)), grown // 1024, rss_before, rss_after))
        self.assertEqual(statuses, {413, "closed"})
        self.assertLess(grown, MIB)
        self.assertLess(rss_after, rss_before * 1.1)
        self.assert_unchanged("a view-only page's large items", before)
        self.write_layouts()

    def test_a_view_upload_is_refused_on_its_head(self):
        """An upload without a login, of a view login in its own session and
        as a guest in a full page's: refused before its body is read, and
        nothing of it is stored."""
        web, tmp = self.guarded_server()
        before = self.snapshot()
        full_key = self.new_page(web, FULL)
        view_key = self.new_page(web, VIEW)
        block = b"x" * MIB
        for who, login, key, status in (("none", [], view_key, 401), ("view own", bearer(VIEW), view_key, 403),
                                        ("guest", bearer(VIEW), full_key, 403)):
            with self.subTest(who=who):
                head = ["POST /upload HTTP/1.0", "Host: " + web.host(), "Content-Length: %d" % (200 * MIB),
                        "Content-Type: multipart/form-data; boundary=----X", "vqSessionId: " + key]
                head += ["%s: %s" % pair for pair in login]
                sent, spooled = 0, False
                with socket.create_connection(("127.0.0.1", web.port), timeout=30) as s:
                    s.sendall(("\r\n".join(head) + "\r\n\r\n").encode())
                    try:
                        while sent < 200 * MIB and not select.select([s], [], [], 0)[0]:
                            s.sendall(block)
                            sent += len(block)
                            spooled = spooled or bool(glob.glob(os.path.join(tmp, "vqWebServer-body-*")))
                    except (BrokenPipeError, ConnectionResetError):
                        pass
                    answer = finish(s)
                self.assertTrue(answer.startswith(b"HTTP/1.0 %d" % status), answer[:300])
                self.assertLess(sent, 200 * MIB, "the whole body was taken")
                self.assertFalse(spooled, "the body was stored")
                self.assertEqual(os.listdir(tmp), [])
        for login, key in ((FULL, full_key), (VIEW, view_key)):
            self.poll(web, login, key, "?action=unload")
        self.assert_unchanged("uploads refused on their head", before)
        self.write_layouts()


if __name__ == "__main__":
    main()
