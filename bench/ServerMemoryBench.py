"""Whether the servers' memory stays flat over a day's churn, as a lab meets
it: the shipped web server, a data server and the simulated device, all
started here on free loopback ports.

Web server: page sessions one after another, each as a page that is
reloaded: the page, "Start with UI settings" of a layout holding a running
scope, polls until the scope has drawn a few shots, then the page's unload.
Its RSS once each ended session has been deleted, after the first, the
10th, the 40th and the last (VQ_BENCH_SESSIONS, 200), against its RSS after
the first (goal: within 20 %); and the highest of its RSS once each of them
had been deleted, against the same: the allocator's kept memory may swing.

Web server over time: the same page sessions, one after another, for
VQ_BENCH_CHURN_S (120; 3600 for the hour a lab's day brings), with one
stall of the data server (stopped for VQ_BENCH_STALL_S, 10, while a
page's scope runs) halfway. Sampled at the start, every
VQ_BENCH_CHURN_SAMPLE_S (600, at most a quarter of the run), just after
the stall and at the end, each sample a session of its own read in two
like states: while its scope runs (one session live) and once it has been
deleted (no session), with the threads and open files and, once deleted,
the RSS's anonymous part and its mapped files' (the code run so far). Per state: the end
against just after the stall (goal: within 20 %), and the end against the
sample halfway between the stall and the end, whether it levelled off
(goal: within 5 %). VQ_BENCH_CHURN_S=0 leaves the rows out.

Web server beside a continuous sweep: the same page sessions, one after
another, for VQ_BENCH_SWEEP_S (120; 3600 for the hour), while another page's
sweeper tab runs a continuous sweep, that page polled as it polls. Its RSS
between sessions at the end against a quarter of the way in, once the
sweeper's history had filled (goal: within 10 %), and against halfway (goal:
within 5 %). VQ_BENCH_SWEEP_S=0 leaves the rows out.

Data server: client connections one after another, each with its handshake
and a get, then closed: its RSS after 20,000 (VQ_BENCH_CONNECTIONS) and 60 s
idle (VQ_BENCH_IDLE_S), against its RSS after the first 1,000 (goal: within
10 %).

Data server through stalls: a client takes demodulator 0's samples at
VQ_BENCH_DATA_RATE (1e6 Sa/s asked; the simulated device sends what its
host manages) as fast as they come, from a data server and a simulated
device of their own, and stalls twice for VQ_BENCH_DATA_STALL_S (20): once
a client that stops reading, once (another data server) the data server
stopped with SIGSTOP. Its RSS 5 s after the second stall, and
VQ_BENCH_DATA_AFTER_S (60) later, each against its RSS before the first
(goal: within 20 %); the highest RSS during a client's stall is printed.
VQ_BENCH_DATA_STALL_S=0 leaves the rows out.

Prints one @summary line per row for tools/bench; the programs come from the
environment the build's wrapper sets (VQ_WEBSERVER names another build's
program to compare builds)."""

import contextlib
import os
import re
import signal
import socket
import sys
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "vqWebServer", "src", "test", "python"))
sys.path.insert(0, os.path.join(HERE, "..", "vqTestSupport", "python"))

from browser_common import live_requirements, one_tab_layout, resource_folder, save_layout, start_live  # noqa: E402
from web_common import program, wait_until  # noqa: E402

import vqserver  # noqa: E402
import vqsession  # noqa: E402
import vqsimdevice  # noqa: E402
import vqtestrun  # noqa: E402

SESSIONS = int(os.environ.get("VQ_BENCH_SESSIONS", "200"))
CONNECTIONS = int(os.environ.get("VQ_BENCH_CONNECTIONS", "20000"))
IDLE_S = float(os.environ.get("VQ_BENCH_IDLE_S", "60"))
CHURN_S = float(os.environ.get("VQ_BENCH_CHURN_S", "120"))
STALL_S = float(os.environ.get("VQ_BENCH_STALL_S", "10"))
SWEEP_S = float(os.environ.get("VQ_BENCH_SWEEP_S", "120"))
DATA_STALL_S = float(os.environ.get("VQ_BENCH_DATA_STALL_S", "20"))
DATA_RATE = float(os.environ.get("VQ_BENCH_DATA_RATE", "1e6"))
DATA_AFTER_S = float(os.environ.get("VQ_BENCH_DATA_AFTER_S", "60"))
CHURN_SAMPLE_S = min(float(os.environ.get("VQ_BENCH_CHURN_SAMPLE_S", "600")), CHURN_S / 4 or 1)
SAMPLED_SESSIONS = sorted({n for n in (1, 10, 40, SESSIONS) if n <= SESSIONS})
REFERENCE_CONNECTIONS = min(1000, CONNECTIONS)
# Shots a session's scope draws before its page goes.
SHOTS = 5
SCOPE = re.compile(r'id="([^"]+)"[^>]*class="[^"]*\bvq-scope\b')
SWEEP = re.compile(r'id="([^"]+)sweephistorylist"')
SESSION_START = ("?action=set&path=/local/seshdialog/selecteddevice&format=string&data=dev0;"
                 "?action=set&path=/local/seshdialog/selectedinterface&format=string&data=%s;"
                 "?action=set&path=/local/seshdialog/selectedsetting&format=string&data=%s;"
                 "?action=set&path=/local/sessiondialog/start&format=int&data=1")


def summary(measure, figure, reference, goal):
    ratio = figure / reference if reference else float("nan")
    print("@summary\t%s\t%.1f\t%.1f\t%.3f\t%s" % (measure, figure, reference, ratio, goal), flush=True)


def rss_mib(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    raise RuntimeError("no VmRSS for %d" % pid)


def rss_parts_mib(pid):
    """The RSS's anonymous memory and its mapped files' pages (the program's
    and its libraries' code as far as it has run), MiB."""
    parts = {}
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith(("RssAnon:", "RssFile:")):
                parts[line.split(":")[0]] = int(line.split()[1]) / 1024.0
    return parts.get("RssAnon", 0.0), parts.get("RssFile", 0.0)


def threads(pid):
    return len(os.listdir("/proc/%d/task" % pid))


def open_files(pid):
    return len(os.listdir("/proc/%d/fd" % pid))


class Page:
    """One page of the web server: its session's token and its polls."""

    def __init__(self, web):
        reply = web.get("/")
        if reply.status != 200:
            raise RuntimeError("no page: %d" % reply.status)
        text = reply.body.decode()
        start = text.index('data-vqsession="') + len('data-vqsession="')
        self.web = web
        self.token = text[start:text.index('"', start)]

    def poll(self, commands=""):
        reply = self.web.request("POST", "/pollAJAX", headers=[("vqSessionId", self.token)],
                                 body=commands.encode(), timeout=60)
        if reply.status != 200:
            raise RuntimeError("poll refused: %d %r" % (reply.status, reply.body[:300]))
        return reply.body.decode()

    def start_view(self, interface, setting, view, name):
        """Starts the session with the layout `setting`; the id of the view
        whose page `view` finds, and when the start was asked."""
        self.poll()
        replies = self.poll(SESSION_START % (interface, setting))
        began = time.monotonic()
        while not view.search(replies):
            if time.monotonic() - began > 60:
                raise RuntimeError("the %s's layout did not come" % name)
            time.sleep(0.03)
            replies += self.poll()
        return view.search(replies).group(1), began

    def run_scope(self, interface):
        scope, began = self.start_view(interface, "memlayout", SCOPE, "scope")
        run = "?action=set&path=/local/%s/run&format=bool&data=1" % scope
        shots, asked = 0, 0.0
        while shots < SHOTS:
            now = time.monotonic()
            if now - began > 60:
                raise RuntimeError("the scope %s drew %d shots in 60 s" % (scope, shots))
            # Run is asked again while no shot comes, as a user clicks it again.
            commands = run if now - asked > 3 else ""
            asked = now if commands else asked
            if 'childid="%sp0' % scope in self.poll(commands):
                shots += 1
                asked = now
            time.sleep(0.03)

    def unload(self):
        self.web.request("POST", "/?action=unload", headers=[("vqSessionId", self.token)], timeout=60)


def one_session(web, interface, deleted, live=None):
    """A page session that comes and goes; `deleted` ended sessions before it.
    `live`, when given, is called while its scope runs."""
    page = Page(web)
    page.run_scope(interface)
    if live:
        live()
    page.unload()
    # Ended sessions are deleted at the sweep of a later request.
    if not wait_until(lambda: web.get("/js/vqtransport.js").status == 200 and
                      web.log_text().count("Deleting HTTP session with id") >= deleted + 2, timeout=60):
        raise RuntimeError("session %d was not deleted" % (deleted + 1))


def stalled_session(web, server, interface, deleted):
    """A page whose scope runs while the data server stops for STALL_S."""
    page = Page(web)
    page.run_scope(interface)
    os.kill(server.proc.pid, signal.SIGSTOP)
    try:
        until = time.monotonic() + STALL_S
        while time.monotonic() < until:
            page.poll()
            time.sleep(0.03)
    finally:
        os.kill(server.proc.pid, signal.SIGCONT)
    page.unload()
    if not wait_until(lambda: web.get("/js/vqtransport.js").status == 200 and
                      web.log_text().count("Deleting HTTP session with id") >= deleted + 2, timeout=120):
        raise RuntimeError("the stalled session was not deleted")


def web_churn(web, server, interface, deleted):
    """Page sessions for CHURN_S, the stall halfway. Each sample, at the
    start, every CHURN_SAMPLE_S and just after the stall, is a session of its
    own read twice, so that samples compare like with like: RSS (MiB) while
    its scope runs (the one live session) and once it has been deleted (no
    session). Returns (seconds, live RSS, RSS between sessions) triples and
    the index of the sample just after the stall."""
    pid = web.proc.pid
    began = time.monotonic()
    samples = []
    after_stall = None
    stalled = False
    next_sample = 0.0

    def sampled_session():
        nonlocal deleted
        live = []
        one_session(web, interface, deleted, lambda: live.append(rss_mib(pid)))
        deleted += 1
        # The log's line comes before the deletion hands the freed memory back.
        time.sleep(1.0)
        at = time.monotonic() - began
        samples.append((at, live[0], rss_mib(pid)))
        print("web server after %.0f s of page sessions: RSS %.1f MiB with one session live, %.1f MiB between "
              "sessions (%.1f MiB anonymous, %.1f MiB of mapped files), %d threads, %d open files"
              % ((at, samples[-1][1], samples[-1][2]) + rss_parts_mib(pid) + (threads(pid), open_files(pid))),
              flush=True)

    while True:
        at = time.monotonic() - began
        if at >= next_sample or at >= CHURN_S:
            sampled_session()
            next_sample += CHURN_SAMPLE_S
            if at >= CHURN_S:
                break
            continue
        if not stalled and at >= CHURN_S / 2:
            stalled_session(web, server, interface, deleted)
            stalled = True
            deleted += 1
            sampled_session()
            after_stall = len(samples) - 1
            continue
        one_session(web, interface, deleted)
        deleted += 1
    return samples, after_stall, deleted


def sweeper_churn(web, folder, interface, deleted):
    """Page sessions one after another for SWEEP_S while another page's
    sweeper sweeps continuously, that page polled every 0.1 s as it polls:
    (seconds, RSS MiB between sessions, results listed so far) at a quarter,
    halfway and at the end."""
    pid = web.proc.pid
    save_layout(unittest.TestCase(), web, folder, interface, one_tab_layout("sweep.html"), "sweeplayout")
    deleted += 1
    page = Page(web)
    sweep, _ = page.start_view(interface, "sweeplayout", SWEEP, "sweeper")
    page.poll("?action=set&path=/local/%s/run&format=bool&data=1" % sweep)
    listed = [0]
    done = threading.Event()

    def sweeping():
        while not done.is_set():
            listed[0] += page.poll().count('class="selectable hlist_row')
            time.sleep(0.1)
    poller = threading.Thread(target=sweeping)
    poller.start()
    samples = []
    try:
        began = time.monotonic()
        marks = [SWEEP_S / 4, SWEEP_S / 2, SWEEP_S]
        while marks:
            one_session(web, interface, deleted)
            deleted += 1
            at = time.monotonic() - began
            if at >= marks[0]:
                marks.pop(0)
                time.sleep(1.0)
                samples.append((at, rss_mib(pid), listed[0]))
                print("web server after %.0f s of page sessions beside a continuous sweep: RSS %.1f MiB between "
                      "sessions, %d results listed, %d threads, %d open files"
                      % (at, samples[-1][1], listed[0], threads(pid), open_files(pid)), flush=True)
    finally:
        done.set()
        poller.join()
    page.unload()
    return samples


def web_sessions(web, interface):
    """RSS (MiB) after each sampled count of sessions came and went, and the
    highest RSS seen once any of them had been deleted."""
    pid = web.proc.pid
    figures = {}
    highest = 0.0
    for n in range(1, SESSIONS + 1):
        page = Page(web)
        page.run_scope(interface)
        page.unload()
        # Ended sessions are deleted at the sweep of a later request.
        if not wait_until(lambda: web.get("/js/vqtransport.js").status == 200 and
                          web.log_text().count("Deleting HTTP session with id") >= n + 1, timeout=60):
            raise RuntimeError("session %d was not deleted" % n)
        # The log's line comes before the deletion hands the freed memory back.
        time.sleep(1.0 if n in SAMPLED_SESSIONS else 0.3)
        if n in SAMPLED_SESSIONS:
            figures[n] = rss_mib(pid)
            print("web server after %d sessions: RSS %.1f MiB, %d threads" % (n, figures[n], threads(pid)),
                  flush=True)
        highest = max(highest, rss_mib(pid))
    return figures, highest


def data_connections(server):
    """RSS (MiB) after the reference count of connections, and after all and the idle time."""
    pid = server.proc.pid
    # Client addresses in turn, so that the closed connections waiting out
    # their time-out spread over more port pairs.
    sources = ["127.0.0.%d" % (2 + i) for i in range(8)]
    after_reference = None
    for n in range(1, CONNECTIONS + 1):
        with vqsession.Session("127.0.0.1", server.port, source=(sources[n % len(sources)], 0)) as session:
            session.get("/vq/config/open")
        if n == REFERENCE_CONNECTIONS:
            time.sleep(2.0)
            after_reference = rss_mib(pid)
            print("data server after %d connections: RSS %.1f MiB, %d threads" % (n, after_reference, threads(pid)),
                  flush=True)
    time.sleep(IDLE_S)
    after_all = rss_mib(pid)
    print("data server after %d connections and %.0f s idle: RSS %.1f MiB, %d threads"
          % (CONNECTIONS, IDLE_S, after_all, threads(pid)), flush=True)
    return after_reference, after_all


def data_stalls(sim, data_server, kind):
    """Two stalls of DATA_STALL_S of the stream from a data server and a
    device of their own: the reader stops reading ("client") or the data
    server is stopped ("server"). RSS (MiB) before them, 5 s after the second
    and DATA_AFTER_S later."""
    with contextlib.ExitStack() as stack:
        device = vqsimdevice.SimDevice(sim, vqsimdevice.lock_in_options()).start()
        stack.callback(device.stop)
        server = vqserver.ServerProcess(data_server, ["--device-serial", "dev0"], device_ip=device.address)
        server.start()
        stack.callback(server.close)
        pid = server.proc.pid
        control = stack.enter_context(server.session(timeout=60))
        if not wait_until(lambda: "DEV0" in control.get("/vq/devices/connected").records[-1][1].decode(), timeout=60):
            raise RuntimeError("the data server did not connect the simulated device")
        session = server.session(timeout=30)
        # A modest receive window, so that a paused reader backs up into the
        # server within a second.
        session.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 256 * 1024)
        reader = vqsession.Drain(session, ["/dev0/demods/0/sample"])
        stack.callback(reader.stop)
        control.set_int("/dev0/demods/0/enable", 1, sync=True)
        control.set_double("/dev0/demods/0/rate", DATA_RATE, sync=True)
        time.sleep(10.0)
        before = rss_mib(pid)
        print("data server streaming to a reader (%s stalls): RSS %.1f MiB before them" % (kind, before), flush=True)
        highest = before
        for n in (1, 2):
            if kind == "client":
                reader.paused.set()
                until = time.monotonic() + DATA_STALL_S
                while time.monotonic() < until:
                    time.sleep(min(1.0, max(0.0, until - time.monotonic())))
                    highest = max(highest, rss_mib(pid))
                reader.paused.clear()
            else:
                os.kill(pid, signal.SIGSTOP)
                try:
                    time.sleep(DATA_STALL_S)
                finally:
                    os.kill(pid, signal.SIGCONT)
            time.sleep(5.0)
            after = rss_mib(pid)
            print("data server 5 s after %s stall %d: RSS %.1f MiB (%.0f MB read so far)"
                  % (kind, n, after, reader.bytes / 1e6), flush=True)
        if kind == "client":
            print("data server's highest RSS during the client's stalls: %.1f MiB" % highest, flush=True)
        time.sleep(DATA_AFTER_S)
        later = rss_mib(pid)
        print("data server %.0f s after the %s stalls: RSS %.1f MiB, %d buffer swaps logged"
              % (DATA_AFTER_S, kind, later, server.log_text().count("Executed a buffer swap")), flush=True)
        if not server.alive():
            raise RuntimeError("the data server died:\n" + server.log_text()[-4000:])
        return before, after, later


def scope_servers(stack, prefix):
    """The simulated device with a signal on its input, a data server and
    the web server (closed with `stack`), with the layout of one scope tab
    saved as "memlayout": the data server, the web server and the device's
    interface."""
    _, resources, sim, data_server = live_requirements()
    folder, html, env = resource_folder(stack, resources, prefix)
    _, server, web, interface = start_live(stack, sim, data_server, program(), html, env,
                                           ["--scope-interval-ms", "20"], enable=1, osc_freq=(100000.0,),
                                           input_wave=(0.5,))
    save_layout(unittest.TestCase(), web, folder, interface, one_tab_layout("scope.html"), "memlayout")
    return server, web, interface


def run():
    with contextlib.ExitStack() as stack:
        server, web, interface = scope_servers(stack, "vqweb-bench-memory-")
        try:
            sessions, highest = web_sessions(web, interface)
        except RuntimeError:
            print("web server's log:\n" + web.log_text()[-6000:] + "\ndata server's log:\n" + server.log_text()[-4000:])
            raise
        first = sessions[1]
        for n in SAMPLED_SESSIONS[1:]:
            summary("ServerMemory: web server RSS after %d page sessions came and went (MiB) vs after the first" % n,
                    sessions[n], first, "<= 1.2")
        summary("ServerMemory: web server's highest RSS once each of %d page sessions had been deleted (MiB) vs "
                "after the first" % SESSIONS, highest, first, "<= 1.2")
        deleted = SESSIONS
        if CHURN_S > 0:
            try:
                samples, after_stall, deleted = web_churn(web, server, interface, SESSIONS)
            except RuntimeError:
                print("web server's log:\n" + web.log_text()[-6000:])
                raise
            if after_stall is None:
                after_stall = 0
            middle = samples[(after_stall + len(samples) - 1) // 2]
            for column, state in ((2, "between sessions"), (1, "with one session live")):
                summary("ServerMemory: web server RSS %s after %.0f s of page sessions with a %.0f s stall (MiB) "
                        "vs just after the stall" % (state, CHURN_S, STALL_S),
                        samples[-1][column], samples[after_stall][column], "<= 1.2")
                summary("ServerMemory: web server RSS %s at the end of %.0f s of page sessions (MiB) vs at %.0f s"
                        % (state, CHURN_S, middle[0]), samples[-1][column], middle[column], "<= 1.05")
        if SWEEP_S > 0:
            quarter, middle, end = sweeper_churn(web, folder, interface, deleted)
            for reference, goal in ((quarter, "<= 1.1"), (middle, "<= 1.05")):
                summary("ServerMemory: web server RSS between sessions after %.0f s of page sessions beside a "
                        "continuous sweep (MiB) vs at %.0f s" % (end[0], reference[0]), end[1], reference[1], goal)
        reference, after = data_connections(server)
        summary("ServerMemory: data server RSS after %d connections and %.0f s idle (MiB) vs after %d"
                % (CONNECTIONS, IDLE_S, REFERENCE_CONNECTIONS), after, reference, "<= 1.1")
    if DATA_STALL_S > 0:
        _, _, sim, data_server = live_requirements()
        for kind, stall in (("client", "stalls of a client that stopped reading"),
                            ("server", "stops of the data server (SIGSTOP)")):
            before, after, later = data_stalls(sim, data_server, kind)
            what = "two %.0f s %s, demodulator 0 streaming at %.0f kSa/s asked" % (DATA_STALL_S, stall,
                                                                                     DATA_RATE / 1e3)
            summary("ServerMemory: data server RSS after %s (MiB) vs before them" % what, after, before, "<= 1.2")
            summary("ServerMemory: data server RSS %.0f s after %s (MiB) vs before them" % (DATA_AFTER_S, what),
                    later, before, "<= 1.2")


# The data server with the simulated network device takes a port of the
# fixed UDP data port pool, which other servers on this machine may hold: the
# benchmark runs in a network namespace of its own where it can.
NAMESPACE_FLAG = "VQ_BENCH_IN_NAMESPACE"

def bench_main(script, body, name):
    """Runs `body` in a network namespace of its own where one can be made
    (`script` again in it); a missing requirement ends it with its reason."""
    if os.environ.get(NAMESPACE_FLAG) != "1" and not vqtestrun.network_namespace_missing():
        sys.exit(vqtestrun.run_in_network_namespace(os.path.abspath(script), sys.argv[1:], NAMESPACE_FLAG))
    try:
        body()
    except unittest.SkipTest as missing:
        raise SystemExit("%s cannot run: %s" % (name, missing))


if __name__ == "__main__":
    bench_main(__file__, run, "ServerMemoryBench")
