"""Shared set-up of the browser checks: what they need, the real data server
with the simulated device and the web server's test build serving the
resource folder with the check pages, and the Node.js drivers."""

import contextlib
import csv
import glob
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import unittest

from web_common import HERE, WebServerProcess, own_log_env, program, wait_until

sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "..", "vqTestSupport", "python"))
import vqserver  # noqa: E402
import vqsession  # noqa: E402
import vqsimdevice  # noqa: E402

BROWSER_DIR = os.path.join(HERE, "..", "browser")
# The size of one demodulator record of the data server's stream; its
# timestamp comes first.
DEMOD_RECORD = 64
FREQ_PATH = "/dev0/oscs/0/freq"
# The page of the host figure checks: the plot's scripts and hostplot.js,
# which polls the session and stands the figure in the frame.
HOSTPLOT_PAGE = ('<html xmlns="http://www.w3.org/1999/xhtml"><head><title>plot check</title>'
                 '<link rel="stylesheet" href="css/vqplot.css"/>'
                 '<script src="js/vqmodules.js"></script><script src="js/vqunits.js"></script>'
                 '<script src="js/vqvalues.js"></script><script src="js/vqentries.js"></script>'
                 '<script src="js/vqreplyparser.js"></script><script src="js/vqcanvasblocks.js"></script>'
                 '<script src="js/vqreplies.js"></script><script src="js/vqtransport.js"></script>'
                 '<script src="js/vqplot.js"></script></head><body>'
                 '<div id="session" data-token="$sessionId$" data-websocket="$webSocketEnabled$"></div>'
                 '<div id="hf" data-vqconfig="hostfigure"></div>'
                 '<script src="hostplot.js"></script>'
                 '</body></html>')


def requirement(name):
    value = os.environ.get(name)
    if not value or not os.path.exists(value):
        raise unittest.SkipTest("%s does not name what the browser check needs" % name)
    return value


def bare_page_check(test, script, timeout=180):
    """Runs `script` of the browser folder, a check of the shipped resource
    folder's panels and scripts in a bare page (no server), with a folder
    for its failure evidence; the JSON of its last output line."""
    node_modules = requirement("VQ_BROWSER_KIT")
    resources = requirement("VQ_HTTP_RESOURCES")
    with tempfile.TemporaryDirectory(prefix="vqbare-") as evidence:
        run = subprocess.run(["node", os.path.join(BROWSER_DIR, script), resources, evidence],
                             capture_output=True, text=True, timeout=timeout,
                             env=dict(os.environ, NODE_PATH=node_modules))
    test.assertEqual(run.returncode, 0, run.stderr)
    return json.loads(run.stdout.strip().splitlines()[-1])


def live_requirements():
    """What a check against the real servers needs, or a skip: the browser
    kit's modules, the resource folder, the simulated device and the data
    server."""
    node_modules = requirement("VQ_BROWSER_KIT")
    resources = requirement("VQ_HTTP_RESOURCES")
    if not os.access("/usr/bin/chromium", os.X_OK):
        raise unittest.SkipTest("/usr/bin/chromium is missing (tools/deps.sh installs it)")
    sim = vqsimdevice.binary()
    data_server = os.environ.get("VQ_DATASERVER")
    if not sim or not data_server:
        raise unittest.SkipTest("VQ_SIMDEVICE and VQ_DATASERVER are needed")
    return node_modules, resources, sim, data_server


# Node listing flags: recursive, absolute, settings only.
SETTINGS_LIST_FLAGS = 0x01 | 0x02 | 0x08


def settings_tree(server):
    """Every setting of dev0 with its value, as the data server has them."""
    with server.session() as s:
        tree = {}
        for path in s.list_nodes("/dev0", SETTINGS_LIST_FLAGS):
            got = s.get(path)
            tree[path.lower()] = got.records[-1][1] if got is not None and got.records else None
        return tree


def write_tokens(path, *tokens):
    """A token file, one token a line, that only its owner may read (the
    server takes no other)."""
    with open(os.open(path, os.O_WRONLY | os.O_CREAT, 0o600), "w") as out:
        out.write("".join(token + "\n" for token in tokens))


def device_listed(session, node):
    """Whether dev0 is in the data server's device list `node`."""
    return "DEV0" in session.get("/vq/devices/" + node).records[-1][1].decode().split(",")


def wait_device_visible(server, session):
    """Waits for the data server's discovery to list dev0; a session started
    before that fails with "Device is not visible to the server"."""
    if not wait_until(lambda: device_listed(session, "visible"), timeout=30):
        raise AssertionError("the simulated device is not visible:\n" + server.log_text()[-3000:])


def device_frequency(server):
    """The oscillator frequency as the data server has it, once the device
    (listed as dev0 at its static address) is connected."""
    with server.session() as s:
        if not device_listed(s, "connected"):
            wait_device_visible(server, s)
            s.set_double("/vq/devices/dev0/connect", 1.0)
            if not wait_until(lambda: device_listed(s, "connected"), timeout=30):
                raise AssertionError("the simulated device does not connect:\n" + server.log_text()[-3000:])
        return s.get(FREQ_PATH).records[-1][1]


class IndependentClient(threading.Thread):
    """A client of the data server of its own, subscribed to the demodulator
    sample `path`, noting the timestamp of every sample it receives."""

    def __init__(self, server, path):
        super().__init__(daemon=True)
        self.path = path.lower()
        self.session = server.session()
        self.session.subscribe(path)
        self.stamps = []
        self.done = threading.Event()

    def run(self):
        while not self.done.is_set():
            try:
                body = self.session.poll_data(lambda b: b.path.lower() == self.path, timeout=0.5)
            except vqsession.ReplyTimeout:
                continue
            data = body.records
            self.stamps.extend(struct.unpack_from("<Q", data, i)[0] for i in range(0, len(data), DEMOD_RECORD))

    def stop(self):
        self.done.set()
        self.join(timeout=10)
        self.session.close()

    def since(self, count):
        """How many samples came after the first `count`."""
        return len(self.stamps) - count


def created_numbers(web):
    """The numbers of the sessions the server created, in order."""
    return [line.split("'")[1] for line in web.log_text().splitlines() if "Creating new session with id '" in line]


def assert_swept(test, web, number, alive, gone):
    """Session `number`, which nobody polls any more, is stopped and deleted
    by the sweep of a later request: `alive()` polls another session (true
    while that one answers); `gone()` then reads the swept one (None)."""
    test.assertTrue(wait_until(
        lambda: alive() and "Deleting HTTP session with id %s" % number in web.log_text(), timeout=60, interval=0.3),
        web.log_text()[-3000:])
    test.assertIsNone(gone())


class BrowserServers:
    """The simulated device, the data server on a loopback device address and
    the web server's test build (with `fixtures` false the shipped program
    with its real sessions) whose html folder holds the resource folder and
    `pages` from the browser folder. `program` names the environment
    variable of another web server build, `device` holds the simulated
    device's options (SimDevice keywords); with `start_web` false the web
    server starts on start_web(), once the caller has written its session
    files. Use as a context manager."""

    def __init__(self, pages, web_args=(), web_env=None, fixtures=True, program=None, device=None,
                 start_web=True):
        self.node_modules, self.resources, self.sim, self.data_server = live_requirements()
        self.evidence = os.environ.get("VQ_BROWSER_EVIDENCE", tempfile.gettempdir())
        self.pages = pages
        self.web_args = list(web_args)
        self.web_env = web_env or {}
        self.fixtures = fixtures
        self.program = requirement(program) if program else None
        self.device_options = device or {}
        self.start_web_at_once = start_web
        self._stack = contextlib.ExitStack()

    def __enter__(self):
        stack = self._stack
        try:
            folder = tempfile.mkdtemp(prefix="vqweb-browser-")
            stack.callback(shutil.rmtree, folder, True)
            html = self.html = os.path.join(folder, "html")
            shutil.copytree(self.resources, html)
            for name in self.pages:
                shutil.copy(os.path.join(BROWSER_DIR, name), html)
            self.env, log_dir = own_log_env({"HOME": folder})
            stack.callback(shutil.rmtree, log_dir, True)
            self.device = stack.enter_context(vqsimdevice.SimDevice(self.sim, **self.device_options))
            self.server = stack.enter_context(vqserver.ServerProcess(
                self.data_server, ["--device-serial", "dev0"], device_ip=self.device.address,
                env=dict(self.env, VQ_NO_REALTIME="1")))
            with self.server.session() as s:
                wait_device_visible(self.server, s)
            if self.start_web_at_once:
                self.start_web()
        except BaseException:
            stack.close()
            raise
        return self

    def __exit__(self, *exc):
        self._stack.close()

    def serve_page(self, page, rules):
        """`page` of the browser folder as the initial page, and `rules`
        (ending with "</config>") added to the configuration. Sessions read
        both when they start: called before the browser opens one."""
        shutil.copy(os.path.join(BROWSER_DIR, page), os.path.join(self.html, "index.html"))
        config = os.path.join(self.html, "vqHttpConfig.xml")
        with open(config) as f:
            text = f.read()
        with open(config, "w") as f:
            f.write(text.replace("</config>", rules))

    def start_web(self):
        self.web = self._stack.enter_context(WebServerProcess(
            self.program or program(fixtures=self.fixtures), self.web_server_args() + self.web_args,
            folder=self.html, env=dict(self.env, **self.web_env)))

    def web_server_args(self):
        """The options that point a web server at this kit's data server."""
        return ["--server-port", str(self.server.port), "--device-serial", "dev0"]

    def base(self):
        return "http://127.0.0.1:%d" % self.web.port

    def drive(self, test, script, *args, timeout=180):
        """Runs a driver of the browser folder; its last output line as JSON.
        Each of the driver's steps has a deadline of its own; `timeout` (s)
        ends a driver that hangs, and must leave room for all of its steps
        on a loaded machine."""
        try:
            run = subprocess.run(["node", os.path.join(BROWSER_DIR, script)] + list(args), capture_output=True,
                                 text=True, timeout=timeout, env=dict(self.env, NODE_PATH=self.node_modules))
        except subprocess.TimeoutExpired as e:
            stderr = e.stderr.decode(errors="replace") if isinstance(e.stderr, bytes) else (e.stderr or "")
            test.fail("%s did not end within %d s\n%s\nweb server log:\n%s"
                      % (script, timeout, stderr, self.web.log_text()[-3000:]))
        test.assertEqual(run.returncode, 0, run.stderr + "\nweb server log:\n" + self.web.log_text()[-3000:])
        return json.loads(run.stdout.strip().splitlines()[-1])

    def drive_around(self, test, action, script, *args):
        """Runs a driver that prints the line "ready" when it waits for
        something from elsewhere; `action()` does that then. The driver's last
        output line as JSON."""
        def on_ready(line):
            test.assertEqual(line, "ready")
            action()
        return self._drive_with(test, on_ready, script, args)

    def drive_holding(self, test, check, script, *args):
        """Runs a driver that prints "holding" and what its pages showed as
        JSON, then keeps them open until its input ends: `check(shown)` runs
        meanwhile, against sessions that live. The driver's last output line
        as JSON."""
        return drive_holding(test, check, script, args, self.env, self.node_modules, self.web)

    def _drive_with(self, test, on_line, script, args):
        return run_driver(test, on_line, script, args, self.env, self.node_modules, self.web)


def drive_holding(test, check, script, args, env, node_modules, web):
    """BrowserServers.drive_holding for servers of the test's own."""
    def on_held(line):
        word, _, shown = line.partition(" ")
        test.assertEqual(word, "holding", line)
        check(json.loads(shown))
    return run_driver(test, on_held, script, args, dict(env, VQ_HOLD_PAGES="1"), node_modules, web)


def run_driver(test, on_line, script, args, env, node_modules, web):
    """Runs a driver of the browser folder, hands its first output line to
    `on_line` while it runs on; its last output line as JSON."""
    driver = subprocess.Popen(["node", os.path.join(BROWSER_DIR, script)] + list(args),
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                              env=dict(env, NODE_PATH=node_modules))
    try:
        line = driver.stdout.readline().strip()
        if not line:
            # Its output ended: so does the driver.
            driver.wait(timeout=30)
            test.fail("the driver ended early:\n" + driver.stderr.read() + "\nweb server log:\n"
                      + web.log_text()[-3000:])
        on_line(line)
        out, err = driver.communicate(timeout=120)
    finally:
        if driver.poll() is None:
            driver.kill()
            driver.communicate()
    test.assertEqual(driver.returncode, 0, err + "\nweb server log:\n" + web.log_text()[-3000:])
    return json.loads(out.strip().splitlines()[-1])


# A session start for dev0 on the given interface with the default settings,
# and a save of its settings under the name "probe".
SESSION_START = ("?action=set&path=/local/seshdialog/selecteddevice&format=string&data=dev0;"
                 "?action=set&path=/local/seshdialog/selectedinterface&format=string&data=%s;"
                 "?action=set&path=/local/sessiondialog/start&format=int&data=2")
# A start with the settings file "scopelayout" (a layout the check saved).
SCOPE_START = ("?action=set&path=/local/seshdialog/selecteddevice&format=string&data=dev0;"
               "?action=set&path=/local/seshdialog/selectedinterface&format=string&data=%s;"
               "?action=set&path=/local/seshdialog/selectedsetting&format=string&data=scopelayout;"
               "?action=set&path=/local/sessiondialog/start&format=int&data=1")
SESSION_SAVE = ("?action=set&path=/local/settingsfile&format=string&data=probe;"
                "?action=set&path=/local/settingssave&format=bool&data=1")


class ShippedServers(BrowserServers):
    """The kit with the shipped program and page (no fixtures), no device
    named on the command line: the session dialog chooses it."""

    def __init__(self, pages=(), **kit):
        super().__init__(list(pages), fixtures=False, **kit)

    def web_server_args(self):
        return ["--server-port", str(self.server.port)]


def ajax_only(html):
    """The page of the resource folder `html` polls over AJAX only, so that
    images travel as PNG data."""
    index = os.path.join(html, "index.html")
    with open(index) as page:
        text = page.read().replace('data-vqwebsocket="$webSocketEnabled$"', 'data-vqwebsocket="false"')
    with open(index, "w") as page:
        page.write(text)


def one_tab_layout(page):
    """A layout of one tab showing `page`."""
    return rows_layout([[page]], 600)


def rows_layout(rows, height=500):
    """A layout of rows `height` px high, each a list of the pages its tabs
    show."""
    return ('<settings format="4"><uiSettings><columns><column><rows>' +
            "".join('<row><row_height>%d</row_height><tabs>%s</tabs></row>' %
                    (height, "".join('<tab html-name="%s"><pages><page/></pages></tab>' % page for page in row))
                    for row in rows) +
            '</rows></column></columns></uiSettings></settings>')


def device_interface(server):
    """The first interface the data server lists for dev0."""
    with server.session() as s:
        return s.get("/vq/devices/dev0/interfaces").records[-1][1].decode().split(",")[0]


def token_of(page):
    """The session token a page of the shipped resources carries."""
    start = page.index('data-vqsession="') + len('data-vqsession="')
    return page[start:page.index('"', start)]


def save_layout(test, web, home, interface, layout, name, headers=()):
    """Writes `layout` as the settings file `name` of the sessions' setting
    folder under `home`, found through a save of a session of its own (its
    requests carrying `headers`, such as a login's)."""
    token = token_of(web.get("/", headers=list(headers)).body.decode())

    def poll(commands=""):
        return web.request("POST", "/pollAJAX", headers=list(headers) + [("vqSessionId", token)],
                           body=commands.encode()).body

    poll()
    poll(SESSION_START % interface)

    def saved():
        return [os.path.join(top, "probe.xml") for top, _, names in os.walk(home) if "probe.xml" in names]
    test.assertTrue(wait_until(lambda: poll(SESSION_SAVE) is not None and saved(), timeout=30, interval=0.5),
                    web.log_text()[-3000:])
    with open(os.path.join(os.path.dirname(saved()[0]), name + ".xml"), "w") as out:
        out.write(layout)
    # Ended as a closed page ends its session: left open, it would take in
    # the device's stream beside the sessions the check starts, until its
    # time-out.
    web.request("POST", "/?action=unload", headers=[("vqSessionId", token)], body=b"")


class DataServers:
    """Data servers of the simulated device `device`, one after another (a
    data server started again on the port of one that was killed), each
    closed with `stack`; `all` holds them in order. Nothing but the web
    sessions asks a data server started again for dev0: they connect it
    (unless `args` holds "--device-serial dev0")."""

    def __init__(self, stack, binary, device, env, args=()):
        self.stack = stack
        self.binary = binary
        self.device = device
        self.env = dict(env, VQ_NO_REALTIME="1")
        self.args = list(args)
        self.all = []

    def start(self, port=None):
        server = vqserver.ServerProcess(self.binary, self.args, device_ip=self.device.address, port=port,
                                        env=self.env)
        self.stack.callback(server.close)
        self.all.append(server.start())
        return server

    def logs(self):
        """The last one's log, then how each of them stands (at the end, so
        that a message showing the log's tail shows it too)."""
        states = "; ".join("%d: %s" % (i + 1, server.state()) for i, server in enumerate(self.all))
        return "%s\ndata servers in the order started: %s\n" % (self.all[-1].log_text(), states)


def start_returning(stack, data_server, device, env, html, web_args=(), server_args=()):
    """A data server of the simulated `device` that can be started again on
    its port (`DataServers`, with `server_args`), with dev0 connected, and
    the web server serving `html` for it (with `web_args`), all closed with
    `stack`: the data servers, the first one, the web server and the
    device's interface."""
    servers = DataServers(stack, data_server, device, env, server_args)
    server = servers.start()
    device_frequency(server)  # connects the device
    web = stack.enter_context(WebServerProcess(program(), ["--server-port", str(server.port)] + list(web_args),
                                               folder=html, env=env))
    return servers, server, web, device_interface(server)


def returning_device(stack, sim, rate):
    """The simulated device streaming demodulator 0 at `rate` and scope shots
    every 50 ms of a 20 kHz sine with noise on X and Y (a steady value fills
    the plotter's window with a flat line that looks the same at every
    update once the window is full, so it would not show the trace moving
    on), closed with `stack`."""
    return stack.enter_context(vqsimdevice.SimDevice(
        sim, ["--demod-rate", str(int(rate)), "--scope-interval-ms", "50"], enable=1, osc_freq=(20000.0,),
        input_wave=(0.5,), tc=0.001, noise=1e-2))


def recorded_stamps(home):
    """The time stamps of every CSV file of the recordings under `home`, read
    with the csv module, the files in the order of their folders and
    numbers."""
    stamps = []
    for path in sorted(glob.glob(os.path.join(home, "**", "stream_*", "**", "*.csv"), recursive=True)):
        with open(path, newline="") as f:
            rows = [row for row in csv.reader(f, delimiter=";") if row]
        if rows and rows[0][0] == "chunk":
            stamps.extend(int(row[1]) for row in rows[1:])
    return stamps


def drawn_since(driver, views, moment, timeout):
    """Per view of `views`, the first change the page of check_return.js's
    `driver` drew after `moment` (epoch s), in s after it, once every view
    has drawn twice since or `timeout` (s) has passed: a view missing did
    not draw so."""
    found = {}

    def every():
        seen = driver.ask("changes")["seen"]
        after = {view: [t / 1000.0 for t in times if t / 1000.0 > moment] for view, times in seen.items()}
        found.update({view: times[0] for view, times in after.items() if len(times) >= 2 and view in views})
        return len(found) == len(views)
    wait_until(every, timeout=timeout, interval=0.2)
    return {view: at - moment for view, at in found.items()}


def returning_views(test, stack, layout, prefix, rate, ajax=False):
    """check_return.js on a page of `layout` (a plotter, a scope and a sweep)
    with the scope and the sweep running, against the returning device
    (`returning_device`) and its data server that can be started again on
    its port (`start_returning`: a data server started again has dev0
    visible only, until the session connects it), all closed with `stack`;
    with `ajax` the page polls over AJAX only. The driver, the data
    servers, the first one and the web server."""
    node_modules, resources, sim, data_server = live_requirements()
    evidence = os.environ.get("VQ_BROWSER_EVIDENCE", tempfile.gettempdir())
    folder, html, env = resource_folder(stack, resources, prefix)
    if ajax:
        ajax_only(html)
    device = returning_device(stack, sim, rate)
    servers, server, web, interface = start_returning(stack, data_server, device, env, html)
    save_layout(test, web, folder, interface, layout, "returnlayout")
    driver = LineDriver(env, node_modules, "check_return.js",
                        ["http://127.0.0.1:%d" % web.port, evidence, "returnlayout", interface])
    stack.callback(driver.close)
    driver.ask("set scope,run,bool,1")
    # A continuous sweep, left running through every stall and restart.
    driver.ask("set sweep,run,bool,1")
    return driver, servers, server, web


def returning_plotter(test, stack, sim, data_server, resources, prefix, rate, web_args=()):
    """The simulated device streaming demodulator 0 at `rate` (a 20 kHz sine
    with noise on X and Y: a full window of a steady value would look the
    same at every update), its data server that can be started again on
    its port and the web server (`start_returning`, with `web_args`), with
    the settings file "plotterlayout" of one plotter, all closed with
    `stack`: the data servers, the first one, the web server and the
    device's interface."""
    folder, html, env = resource_folder(stack, resources, prefix)
    device = stack.enter_context(vqsimdevice.SimDevice(
        sim, ["--demod-rate", str(int(rate))], enable=1, osc_freq=(20000.0,), input_wave=(0.5,), tc=0.001,
        noise=1e-2))
    servers, server, web, interface = start_returning(stack, data_server, device, env, html, web_args)
    save_layout(test, web, folder, interface, one_tab_layout("plotter.html"), "plotterlayout")
    return device, env, servers, server, web, interface


class LineDriver:
    """A Node.js driver of the browser folder (`script`): one request line
    in, one JSON line out; an answer holding "error" fails the check."""

    def __init__(self, env, node_modules, script, args):
        self.proc = subprocess.Popen(["node", os.path.join(BROWSER_DIR, script)] + list(args),
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     text=True, bufsize=1, env=dict(env, NODE_PATH=node_modules))

    def ask(self, request):
        self.proc.stdin.write(request + "\n")
        self.proc.stdin.flush()
        line = self.proc.stdout.readline()
        if not line:
            raise AssertionError("the driver ended: " + self.proc.stderr.read())
        answer = json.loads(line)
        if "error" in answer:
            raise AssertionError("the page failed at %r: %r" % (request, answer))
        return answer

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        try:
            self.proc.stdin.write("quit\n")
            self.proc.stdin.flush()
            self.proc.wait(timeout=30)
        except Exception:
            self.proc.kill()
            self.proc.wait()


def resource_folder(stack, resources, prefix):
    """A new folder (removed with `stack`) holding a copy of the resource
    folder `resources` as "html", and an environment whose HOME is that
    folder and whose log directory is its own: the folder, the copy and the
    environment."""
    folder = tempfile.mkdtemp(prefix=prefix)
    stack.callback(shutil.rmtree, folder, True)
    html = os.path.join(folder, "html")
    shutil.copytree(resources, html)
    env, log_dir = own_log_env({"HOME": folder})
    stack.callback(shutil.rmtree, log_dir, True)
    return folder, html, env


def start_live(stack, sim, data_server, web_server, html, env, device_args=(), web_args=(), **device):
    """The simulated device (SimDevice keywords in `device`), a data server
    that reaches it at its loopback address and the web server serving
    `html` for that data server (with `web_args`), all closed with `stack`. Gives the three
    and the device's interface as the data server lists it."""
    sim_device = stack.enter_context(vqsimdevice.SimDevice(sim, list(device_args), **device))
    server = stack.enter_context(vqserver.ServerProcess(
        data_server, ["--device-serial", "dev0"], device_ip=sim_device.address, env=dict(env, VQ_NO_REALTIME="1")))
    device_frequency(server)  # connects the device
    web = stack.enter_context(WebServerProcess(web_server, ["--server-port", str(server.port)] + list(web_args),
                                               folder=html, env=env))
    return sim_device, server, web, device_interface(server)


def scope_layout_live(test, stack, prefix, web_args=()):
    """The shipped web server (with `web_args`), its data server and the
    simulated device, whose scope sends a shot of a 0.5 V sine every 20 ms,
    and a layout of one scope view saved as "scopelayout" (SCOPE_START
    starts a session with it); all closed with `stack`, or a skip without the
    programs. The web server and the device's interface."""
    sim = vqsimdevice.binary()
    data_server = os.environ.get("VQ_DATASERVER")
    if not sim or not data_server:
        raise unittest.SkipTest("VQ_SIMDEVICE and VQ_DATASERVER are needed")
    resources = requirement("VQ_HTTP_RESOURCES")
    folder, html, env = resource_folder(stack, resources, prefix)
    _, _, web, interface = start_live(stack, sim, data_server, program(), html, env, ["--scope-interval-ms", "20"],
                                      web_args=web_args, enable=1, osc_freq=(100000.0,), input_wave=(0.5,))
    save_layout(test, web, folder, interface, one_tab_layout("scope.html"), "scopelayout")
    return web, interface


def scope_view(test, stack, prefix, frequency, amplitude, nodes=(), noise=None, ajax=True, height=600):
    """The simulated device whose signal input carries a sine of `frequency`
    and `amplitude` (with `noise`, V/sqrt(Hz)), shots every 50 ms, its data
    server with the (path, value) `nodes` set, the shipped web server
    polling over AJAX (over its WebSocket when not `ajax`), and the scope
    view's driver (check_scope.js) on a layout of one scope tab in a row
    `height` px high; all closed with `stack`. The data server and the
    driver."""
    node_modules, resources, sim, data_server = live_requirements()
    evidence = os.environ.get("VQ_BROWSER_EVIDENCE", tempfile.gettempdir())
    folder = tempfile.mkdtemp(prefix=prefix)
    stack.callback(shutil.rmtree, folder, True)
    html = os.path.join(folder, "html")
    shutil.copytree(resources, html)
    if ajax:
        ajax_only(html)
    env, log_dir = own_log_env({"HOME": folder})
    stack.callback(shutil.rmtree, log_dir, True)
    extra = {} if noise is None else {"noise": noise}
    device = stack.enter_context(vqsimdevice.SimDevice(
        sim, ["--scope-interval-ms", "50"], model=True, osc_freq=(frequency,), input_wave=(amplitude,), **extra))
    server = stack.enter_context(vqserver.ServerProcess(
        data_server, ["--device-serial", "dev0"], device_ip=device.address, env=dict(env, VQ_NO_REALTIME="1")))
    device_frequency(server)
    interface = device_interface(server)
    with server.session() as s:
        for path, value in nodes:
            if isinstance(value, float):
                s.set_double(path, value, sync=True)
            else:
                s.set_int(path, value, sync=True)
    web = stack.enter_context(WebServerProcess(program(), ["--server-port", str(server.port)], folder=html, env=env))
    save_layout(test, web, folder, interface, rows_layout([["scope.html"]], height), "scopeviewlayout")
    driver = LineDriver(env, node_modules, "check_scope.js",
                        ["http://127.0.0.1:%d" % web.port, evidence, "scopeviewlayout", interface])
    stack.callback(driver.close)
    return server, driver
