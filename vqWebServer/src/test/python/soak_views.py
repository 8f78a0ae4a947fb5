#!/usr/bin/env python3
"""Leaves a live page running and samples what it costs, once a minute: the
release build's data server on a loopback device address with the simulated
device (as tools/run starts them), the web server, and headless Chromium
driven by soak_views.js holding a plotter, a numerical view, a running
scope and a continuous sweep. Each sample: the web server's RSS, open fds
and threads, the data server's RSS and fds, the renderers' RSS and CPU, the
web server's and the data server's CPU (/proc), the page's JS heap after a
garbage collection, its DOM nodes and event listeners, its elements, the
sweeper's history rows, and the polls and drawn changes per view a second.
The data server is stopped for 5 s (SIGSTOP, SIGCONT) once and killed and
started again once on the way. Not a CTest entry: it runs for half an hour.
With --returns N the data server is instead killed and started again N times
in a row, with a sample after each return. With --record mat or csv the page
also records (--record-nodes), the sample showing the bytes written; with
--churn other pages of the same browser come and go between the samples,
each starting a session with a running scope (the count of sessions ended
so far in the sample).

    VQ_PORT=9530 VQ_WEB_PORT=9532 VQ_DEVICE_IP=127.0.1.33 \\
      python3 vqWebServer/src/test/python/soak_views.py --minutes 35 --evidence /tmp/soak

Writes one JSON line per sample to <evidence>/soak-rows.jsonl, screenshots
(start, after-stall, after-restart, end) and the servers' logs there, and
the table of samples to stdout."""

import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "vqTestSupport", "python"))
import vqsimdevice  # noqa: E402
import vqwebserver  # noqa: E402

LAYOUT = ('<settings format="4"><uiSettings><columns><column><rows>' + "".join(
    '<row><row_height>%d</row_height><tabs><tab html-name="%s"><pages><page/></pages></tab></tabs></row>' % row
    for row in ((400, "plotter.html"), (300, "numerical.html"), (400, "scope.html"), (500, "sweep.html"))) +
    '</rows></column></columns></uiSettings></settings>')
SESSION_START = ("?action=set&path=/local/seshdialog/selecteddevice&format=string&data=dev0;"
                 "?action=set&path=/local/seshdialog/selectedinterface&format=string&data=1GbE;"
                 "?action=set&path=/local/sessiondialog/start&format=int&data=2")
CHURN_LAYOUT = ('<settings format="4"><uiSettings><columns><column><rows><row><row_height>500</row_height><tabs>'
                '<tab html-name="scope.html"><pages><page/></pages></tab></tabs></row></rows></column></columns>'
                '</uiSettings></settings>')
SESSION_SAVE = ("?action=set&path=/local/settingsfile&format=string&data=probe;"
                "?action=set&path=/local/settingssave&format=bool&data=1")
TICKS = os.sysconf("SC_CLK_TCK")
COLUMNS = ("min", "load", "webRSS", "webFds", "webThreads", "webCPU", "dsRSS", "dsFds", "dsCPU", "rendRSS", "rendCPU",
           "heapMB", "nodes", "listeners", "elements", "history", "recMB", "ended", "pollsPs", "plotPs", "scopePs",
           "numPs", "note")


def wait_for(predicate, timeout, what):
    end = time.time() + timeout
    while time.time() < end:
        if predicate():
            return
        time.sleep(0.2)
    raise SystemExit("soak: no " + what + " within %d s" % timeout)


def proc_cpu_rss(pid):
    """CPU seconds and RSS bytes of `pid`, or (None, None) once it is gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        with open("/proc/%d/statm" % pid) as f:
            rss = int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")
        return (int(fields[11]) + int(fields[12])) / TICKS, rss
    except OSError:
        return None, None


def proc_fds(pid):
    try:
        return len(os.listdir("/proc/%d/fd" % pid))
    except OSError:
        return None


def proc_threads(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            return int(next(line for line in f if line.startswith("Threads:")).split()[1])
    except (OSError, StopIteration):
        return None


def renderers(root_pid):
    """The page renderers among the descendants of `root_pid`."""
    children = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
        except OSError:
            continue
        children.setdefault(parent, []).append(int(name))
    found, todo = [], [root_pid]
    while todo:
        pid = todo.pop()
        todo += children.get(pid, [])
        try:
            with open("/proc/%d/cmdline" % pid) as f:
                if "--type=renderer" in f.read():
                    found.append(pid)
        except OSError:
            pass
    return found


class Soak:

    def __init__(self, args):
        self.args = args
        self.build = os.path.abspath(args.build)
        self.port = int(os.environ.get("VQ_PORT", "8004"))
        self.web_port = int(os.environ.get("VQ_WEB_PORT", "8006"))
        self.device_ip = os.environ.get("VQ_DEVICE_IP", "127.0.0.2")
        if not self.device_ip.startswith("127."):
            raise SystemExit("VQ_DEVICE_IP must be a loopback address")
        os.makedirs(args.evidence, exist_ok=True)
        self.home = tempfile.mkdtemp(prefix="vq-soak-")
        self.log = open(os.path.join(args.evidence, "soak-log.txt"), "w")
        self.env = dict(os.environ, HOME=self.home)
        self.procs = []
        self.previous = None
        self.started = time.time()

    def spawn(self, command):
        proc = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log, env=self.env)
        self.procs.append(proc)
        return proc

    def log_count(self, text):
        self.log.flush()
        with open(self.log.name, errors="replace") as f:
            return f.read().count(text)

    def start_data_server(self):
        before = self.log_count("Successfully connected to device")
        self.data_server = self.spawn([
            os.path.join(self.build, "data-server/vqDataServer/vqDataServer"), "--port", str(self.port),
            "--interface-ip", "1", "--device-ip", self.device_ip, "--device-serial", "dev0", "--interface-usb", "0",
            "--wait-on-exit", "0"])
        wait_for(lambda: self.log_count("Successfully connected to device") > before, 60, "device connected")

    def request(self, target, body=None, token=None):
        headers = [("vqSessionId", token)] if token else []
        reply = vqwebserver.http_request(self.web_port, "GET" if body is None else "POST", target, headers,
                                         body or b"", "127.0.0.1:%d" % self.web_port, 30.0)
        if reply.status != 200:
            raise SystemExit("soak: %s answered %d" % (target, reply.status))
        return reply.body

    def save_layout(self):
        """The layout as a settings file of the sessions' settings folder,
        found through a save of a session of its own."""
        text = self.request("/").decode()
        start = text.index('data-vqsession="') + len('data-vqsession="')
        token = text[start:text.index('"', start)]
        self.request("/pollAJAX", b"", token)
        self.request("/pollAJAX", SESSION_START.encode(), token)

        def saved():
            self.request("/pollAJAX", SESSION_SAVE.encode(), token)
            return [os.path.join(top, "probe.xml") for top, _, names in os.walk(self.home) if "probe.xml" in names]
        wait_for(saved, 60, "settings saved")
        with open(os.path.join(os.path.dirname(saved()[0]), "soaklayout.xml"), "w") as out:
            out.write(LAYOUT)
        with open(os.path.join(os.path.dirname(saved()[0]), "soakchurn.xml"), "w") as out:
            out.write(CHURN_LAYOUT)
        self.request("/?action=unload", b"", token)

    def start(self):
        with open(os.path.join(ROOT, "tools", "sim-device.options")) as f:
            options = f.read().split()
        self.device = vqsimdevice.SimDevice(os.path.join(self.build, "vqTestSupport/vqSimDevice"), options,
                                            address=self.device_ip).start()
        self.start_data_server()
        self.web = self.spawn([os.path.join(self.build, "vqWebServer/vqWebServer"), "--port", str(self.web_port),
                               "--server-port", str(self.port), "-r",
                               os.path.join(self.build, "vqInterface/vqHttpCore/resources"), "--wait-on-exit", "0"])
        wait_for(self.reachable, 30, "web server")
        self.save_layout()
        kit = os.path.join(os.path.abspath(self.args.kit), "node_modules")
        record = [self.args.record, self.args.record_nodes] if self.args.record else []
        self.driver = subprocess.Popen(
            ["node", os.path.join(HERE, "..", "browser", "soak_views.js"), "http://127.0.0.1:%d" % self.web_port,
             self.args.evidence, "soaklayout", "1GbE"] + record, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=self.log, text=True, bufsize=1, env=dict(self.env, NODE_PATH=kit))
        self.procs.append(self.driver)

    def reachable(self):
        try:
            return vqwebserver.http_request(self.web_port, "GET", "/help", [], b"", "127.0.0.1:%d" % self.web_port,
                                            5.0).status != 0
        except OSError:
            return False

    def ask(self, request):
        self.driver.stdin.write(request + "\n")
        self.driver.stdin.flush()
        line = self.driver.stdout.readline()
        if not line:
            raise SystemExit("soak: the driver ended; see soak-log.txt")
        answer = json.loads(line)
        if "error" in answer:
            raise SystemExit("soak: the page failed at %r: %r" % (request, answer))
        return answer

    def sample(self, note=""):
        now = time.time()
        page = self.ask("sample")
        rend_cpu = rend_rss = 0
        for pid in renderers(self.driver.pid):
            cpu, rss = proc_cpu_rss(pid)
            if cpu is not None:
                rend_cpu += cpu
                rend_rss += rss
        web_cpu, web_rss = proc_cpu_rss(self.web.pid)
        ds_cpu, ds_rss = proc_cpu_rss(self.data_server.pid)
        with open("/proc/loadavg") as f:
            load = f.read().split()[0]
        current = dict(t=now, ds=self.data_server.pid, rend=rend_cpu, web=web_cpu, dsCpu=ds_cpu, polls=page["polls"],
                       **page["drawn"])
        row = dict(min=round((now - self.started) / 60, 1), load=load, webRSS=web_rss >> 20,
                   webFds=proc_fds(self.web.pid), webThreads=proc_threads(self.web.pid), dsRSS=(ds_rss or 0) >> 20,
                   dsFds=proc_fds(self.data_server.pid), rendRSS=rend_rss >> 20,
                   heapMB=round(page["heapUsed"] / 2**20, 2), nodes=page["nodes"], listeners=page["jsEventListeners"],
                   documents=page["documents"], elements=page["elements"], history=page["historyRows"],
                   plotterWaves=page["plotterWaves"], sweepWaves=page["sweepWaves"], scopeImages=page["scopeImages"],
                   numericalTiles=page["numericalTiles"], recMB=round(page["recorded"] / 2**20, 1),
                   ended=self.log_count("Deleting HTTP session with id"), message=page["message"], note=note)
        before = self.previous
        if before:
            span = now - before["t"]

            def rate(key, digits=1):
                return round((current[key] - before[key]) / span, digits)
            row.update(rendCPU=rate("rend", 3), webCPU=rate("web", 3),
                       dsCPU=rate("dsCpu", 3) if before["ds"] == current["ds"] and ds_cpu is not None else None,
                       pollsPs=rate("polls"), plotPs=rate("plotter"), scopePs=rate("scope"), numPs=rate("numerical"),
                       sweepPs=rate("sweep", 2))
        self.previous = current
        with open(os.path.join(self.args.evidence, "soak-rows.jsonl"), "a") as out:
            out.write(json.dumps(row) + "\n")
        print(" | ".join(str(row.get(column, "")) for column in COLUMNS), flush=True)

    def run(self):
        print(" | ".join(COLUMNS), flush=True)
        time.sleep(20)  # the views drawing, the history filling
        self.sample("start")
        self.ask("shot start")
        stalled = restarted = False
        minute = 1
        while time.time() - self.started < self.args.minutes * 60:
            while time.time() < self.started + 20 + 60 * minute:
                if self.args.churn:
                    self.ask("churn soakchurn")
                else:
                    time.sleep(1)
            elapsed = (time.time() - self.started) / 60
            note, shot = "", None
            if not stalled and elapsed >= self.args.stall_at:
                os.kill(self.data_server.pid, signal.SIGSTOP)
                try:
                    time.sleep(5)
                finally:
                    os.kill(self.data_server.pid, signal.SIGCONT)
                stalled, note, shot = True, "10 s after SIGSTOP 5 s, SIGCONT", "after-stall"
                time.sleep(10)
            elif not restarted and elapsed >= self.args.restart_at:
                self.restart_data_server()
                restarted, note, shot = True, "15 s after kill, restart", "after-restart"
                time.sleep(15)
            self.sample(note)
            if shot:
                self.ask("shot " + shot)
            minute += 1
        self.ask("shot end")
        self.sample("end")

    def restart_data_server(self):
        """Kills the data server and starts it again 3 s later."""
        self.data_server.send_signal(signal.SIGKILL)
        self.data_server.wait()
        self.procs.remove(self.data_server)
        time.sleep(3)
        self.start_data_server()

    def run_returns(self, count):
        """`count` kills and restarts of the data server in a row, a sample
        after each once the web server says it answers again and the views
        drew for 10 s: whether a return leaves something behind."""
        print(" | ".join(COLUMNS), flush=True)
        time.sleep(20)
        self.sample("start")
        # The session's line; its modules say it in words of their own.
        answers = "The data server at 127.0.0.1:%d answers again." % self.port
        for number in range(1, count + 1):
            back = self.log_count(answers)
            self.restart_data_server()
            wait_for(lambda: self.log_count(answers) > back, 120, "return %d" % number)
            time.sleep(10)
            self.sample("return %d" % number)
        self.ask("shot end")

    def close(self):
        if getattr(self, "driver", None) and self.driver.poll() is None:
            try:
                self.driver.stdin.write("quit\n")
                self.driver.stdin.flush()
                self.driver.wait(timeout=60)
            except (OSError, subprocess.TimeoutExpired):
                self.driver.kill()
        # The servers first, the device last, as tools/run stops them.
        for proc in reversed(self.procs):
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(timeout=15)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
        if getattr(self, "device", None):
            self.device.stop()
        self.log.close()
        shutil.rmtree(self.home, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--minutes", type=float, default=35)
    parser.add_argument("--stall-at", type=float, default=10, help="minute of the SIGSTOP, SIGCONT")
    parser.add_argument("--restart-at", type=float, default=20, help="minute of the kill and restart")
    parser.add_argument("--returns", type=int, default=0,
                        help="instead of the timed run: this many kills and restarts of the data server, one row each")
    parser.add_argument("--record", choices=("mat", "csv"), help="the page records the nodes in this format")
    parser.add_argument("--record-nodes", default="/dev0/demods/0/sample", help="what the page records, commas between")
    parser.add_argument("--churn", action="store_true", help="other pages with a running scope come and go")
    parser.add_argument("--evidence", default="/tmp/vq-soak")
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    parser.add_argument("--kit", default=os.path.join(ROOT, "build", "test", "browser-kit"),
                        help="the browser kit tools/test installs")
    args = parser.parse_args()
    if not 0 < args.minutes <= 120:
        parser.error("--minutes: at most 120")
    if not 0 <= args.returns <= 50:
        parser.error("--returns: at most 50")
    soak = Soak(args)
    try:
        soak.start()
        if args.returns:
            soak.run_returns(args.returns)
        else:
            soak.run()
    finally:
        soak.close()


if __name__ == "__main__":
    main()
