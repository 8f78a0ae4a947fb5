"""Shared set-up of the web server's end-to-end tests."""

import atexit
import contextlib
import csv
import os
import shutil
import socket
import sys
import tempfile
import time
import unittest
import urllib.parse
import uuid
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "..", "vqTestSupport", "python"))

import vqterminal  # noqa: E402,F401
import vqwebserver  # noqa: E402,F401
from vqwebserver import WebServerProcess  # noqa: E402,F401


def program(fixtures=False):
    path = vqwebserver.binary(fixtures)
    if path is None:
        raise unittest.SkipTest("VQ_WEBSERVER%s does not name the program" % ("_FIXTURES" if fixtures else ""))
    return path


def own_log_env(extra=None):
    """An environment whose log directory belongs to this test alone, and that
    directory (removed by the caller)."""
    user = "e2eweb" + uuid.uuid4().hex[:12]
    env = dict(os.environ, USER=user)
    env.update(extra or {})
    # A data server started with this environment logs under the same user;
    # its folder goes when the test's process ends.
    atexit.register(shutil.rmtree, "/tmp/vqDataServerLog_" + user, True)
    return env, "/tmp/vqWebServerLog_" + user


def write_session_files(html, rules, index, extra=None):
    """The files a real session reads from its resource folder: the
    configuration with `rules`, empty signal properties and localisation,
    `index` as the page and the `extra` files by name."""
    files = {
        "vqHttpConfig.xml": "<config><themes/>" + rules + "</config>",
        "vqSignalProps.xml": "<signalProps/>",
        "localization.xml": "<resources><blocks/></resources>",
        "index.html": index,
    }
    files.update(extra or {})
    for name, text in files.items():
        with open(os.path.join(html, name), "w") as out:
            out.write(text)


def read_to_close(sock):
    """Every byte the peer sends until it closes the connection."""
    received = b""
    while True:
        chunk = sock.recv(65536)
        if not chunk:
            return received
        received += chunk


def rss_kib(pid):
    """The resident size of process `pid` in KiB."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def finish(sock):
    """The server's answer, once this side has said it sends no more."""
    try:
        sock.shutdown(socket.SHUT_WR)
    except OSError:
        pass
    try:
        return read_to_close(sock)
    except ConnectionResetError:
        return b""


def closed(ws, timeout):
    """Whether the server closes the socket within `timeout` (a close frame
    or the end of the stream; other frames are read past)."""
    ws.sock.settimeout(timeout)
    try:
        while True:
            opcode, _ = ws.receive()
            if opcode == 8:
                return True
    except (EOFError, ConnectionResetError):
        return True
    except socket.timeout:
        return False


def all_closed(sockets, within):
    """Whether the server closes every one of `sockets` within `within` s."""
    deadline = time.monotonic() + within
    return all(closed(ws, max(0.05, deadline - time.monotonic())) for ws in sockets)


def wait_until(predicate, timeout=10.0, interval=0.05):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(interval)
    return predicate()


def write_live_resources(html, index, config, pages=None):
    """The resource folder of a page served by real sessions: the three
    configuration files, the page and further `pages` (name: text)."""
    os.makedirs(html)
    files = {
        "vqHttpConfig.xml": config,
        "vqSignalProps.xml": "<signalProps/>",
        "localization.xml": "<resources><blocks/></resources>",
        "index.html": index,
    }
    files.update(pages or {})
    for name, text in files.items():
        with open(os.path.join(html, name), "w") as out:
            out.write(text)


class LivePage:
    """New pages and polls of a test case whose web server is `self.web`."""

    def new_page(self):
        """The page's text and the session's access token."""
        reply = self.web.get("/")
        self.assertEqual(reply.status, 200, reply.body[:500])
        text = reply.body.decode()
        start = text.index('data-token="') + len('data-token="')
        return text, text[start:text.index('"', start)]

    def poll(self, token, commands="", timeout=10.0):
        reply = self.web.request("POST", "/pollAJAX", headers=[("vqSessionId", token)], body=commands.encode(),
                                 timeout=timeout)
        self.assertEqual(reply.status, 200, reply.body[:500])
        return reply.body.decode()

    def keep_polling(self, token, seconds):
        """Polls as a page does for `seconds`."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            self.poll(token)
            time.sleep(0.05)


class LiveStackTestCase(unittest.TestCase):
    """Servers of a test class that needs the data server program: `start`
    (a class method taking the exit stack and a fresh folder) starts them,
    each closed with the stack after the class's tests."""

    @classmethod
    def setUpClass(cls):
        cls.data_server = os.environ.get("VQ_DATASERVER")
        if not cls.data_server:
            raise unittest.SkipTest("VQ_DATASERVER is needed")
        cls.stack = contextlib.ExitStack()
        try:
            folder = tempfile.mkdtemp(prefix="vqweb-live-")
            cls.stack.callback(shutil.rmtree, folder, True)
            cls.start(cls.stack, folder)
        except BaseException:
            cls.stack.close()
            raise

    @classmethod
    def start(cls, stack, folder):
        raise NotImplementedError

    @classmethod
    def tearDownClass(cls):
        cls.stack.close()


class WebServerTestCase(unittest.TestCase):
    """One server for all tests of the class."""

    fixtures = True
    extra_env = None
    extra_args = ()

    @classmethod
    def setUpClass(cls):
        env, cls.log_dir = own_log_env(cls.extra_env)
        cls.server = WebServerProcess(program(cls.fixtures), cls.extra_args, env=env)
        cls.prepare_folder(cls.server.folder)
        cls.server.start()

    @classmethod
    def prepare_folder(cls, folder):
        pass

    @classmethod
    def tearDownClass(cls):
        cls.server.close()
        shutil.rmtree(cls.log_dir, ignore_errors=True)

    def assertServing(self):
        self.assertTrue(self.server.alive(), self.server.log_text()[-3000:])
        self.assertEqual(self.server.get("/ping.txt").status, 404)



# Prints the timestamps of demodulator 0 of every MAT file of the folder
# named by VQ_FOLDER, in file order, one line per file: the recordings read
# back by Octave.
OCTAVE_MAT_STAMPS = r"""
files = sort(glob([getenv('VQ_FOLDER') '/*.mat']));
for i = 1:numel(files)
  s = load(files{i});
  x = s.dev0.demods(1).sample;
  if ~iscell(x); x = {x}; end
  t = [];
  for k = 1:numel(x); t = [t x{k}.timestamp]; end
  printf('%s%s\n', files{i}, sprintf(' %d', t));
end
"""


def described_nodes(folder):
    """The node entries the session's structure.xml gives the CSV recording
    `folder` (a session's stream_NNN); None while it does not describe the
    folder (the recording has not ended, or the file is caught while the
    engine replaces it)."""
    try:
        root = ET.parse(os.path.join(os.path.dirname(folder), "structure.xml")).getroot()
    except (OSError, ET.ParseError):
        return None
    subs = list(root.iter(os.path.basename(folder)))
    if not subs:
        return None
    return [node for sub in subs for node in sub.iter("node")]


def csv_recording_stamps(folder, key, delimiter=";"):
    """Python's csv reading of the CSV recording `folder` (a session's
    stream_NNN): the timestamps of node `key` over its files in the order
    the session's structure.xml lists them, and the number of files; None
    while structure.xml does not describe the folder (the recording has not
    ended, or the file is caught while the engine replaces it)."""
    entries = described_nodes(folder)
    if entries is None:
        return None
    files = [name for node in entries if node.get("key") == key for name in node.findtext("files").split()]
    stamps = []
    for name in files:
        with open(os.path.join(folder, name), newline="") as f:
            rows = list(csv.reader(f, delimiter=delimiter))
        if rows[0][:2] != ["chunk", "timestamp"]:
            raise AssertionError("%s: no header line" % name)
        stamps.extend(int(row[1]) for row in rows[1:])
    return stamps, len(files)


def set_command(path, value, kind="string"):
    """A poll's set command of `value` (quoted) at `path`."""
    return "?action=set&path=%s&format=%s&data=%s" % (path, kind, urllib.parse.quote(str(value), safe=""))


def main():
    """Runs the script's tests. A check that skipped shows as skipped, not
    passed (CTest's skip code); on CI, where everything a check needs is
    installed, a skip is a failure: a check that never runs tests nothing."""
    result = unittest.main(verbosity=2, exit=False).result
    if not result.wasSuccessful():
        sys.exit(1)
    if result.skipped:
        if os.environ.get("CI"):
            for test, reason in result.skipped:
                print("skipped on CI: %s: %s" % (test, reason), file=sys.stderr)
            sys.exit(1)
        if len(result.skipped) == result.testsRun:
            sys.exit(77)
    sys.exit(0)
