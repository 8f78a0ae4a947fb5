"""What compressing its WebSocket answers costs the web server: the shipped
web server, a data server and the simulated device, all started here on
free loopback ports, with pages whose sessions each show a running scope
(the layout of one scope tab, Run set), polled over the WebSocket as the
page polls a running view: one poll on the way at a time, at most 30 a
second, each answer read whole (its text, then the blocks it names) and
dropped. No browser: what is measured is the server's side alone.

For 1 and for 10 such viewers (VQ_BENCH_VIEWERS, "1,10"), each over a
socket that offers compression (the handshake a browser sends) and again
over one that does not: the web server's CPU over VQ_BENCH_COMPRESS_S (10)
seconds (user and system time from /proc, % of one core), the answers a
second and the payload bytes an answer on the wire. Compressed against
plain: the CPU per answer (goal: at most 1.5 times, the bound the server
keeps by deflating at its fastest level and sending a block that does not
shrink as it is) and the bytes an answer (what the renderer is spared;
BrowserPlotterBench's floor fed by the socket gives what that is worth to a
renderer).

Prints one @summary line per row for tools/bench; the programs come from the
environment the build's wrapper sets."""

import contextlib
import os
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "vqWebServer", "src", "test", "python"))
sys.path.insert(0, os.path.join(HERE, "..", "vqTestSupport", "python"))

from ServerMemoryBench import Page, bench_main, scope_servers  # noqa: E402

VIEWERS = [int(n) for n in os.environ.get("VQ_BENCH_VIEWERS", "1,10").split(",") if n]
WINDOW_S = float(os.environ.get("VQ_BENCH_COMPRESS_S", "10"))
# The page's least time from one poll's start to the next while replies
# bring changes.
POLL_INTERVAL_S = 1.0 / 30
OFFER = ("Sec-WebSocket-Extensions", "permessage-deflate; client_max_window_bits")


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class Viewer:
    """A page's session with a running scope, polled over its WebSocket by a
    thread of its own."""

    def __init__(self, web, interface, compressed):
        self.page = Page(web)
        self.page.run_scope(interface)
        self.ws = web.websocket(headers=[OFFER] if compressed else [])
        self.agreed = bool(self.ws.handshake.header("Sec-WebSocket-Extensions"))
        self.ws.receive()
        self.answers = 0
        self.counting = False
        self.stop = threading.Event()
        self.failure = None
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        try:
            due = time.monotonic()
            while not self.stop.is_set():
                self.ws.poll(self.page.token)
                if self.counting:
                    self.answers += 1
                due = max(due + POLL_INTERVAL_S, time.monotonic() - POLL_INTERVAL_S)
                self.stop.wait(max(0.0, due - time.monotonic()))
        except Exception as e:  # noqa: BLE001 - reported by the run
            self.failure = e

    def count(self):
        self.ws.wire_bytes = 0
        self.answers = 0
        self.counting = True

    def close(self):
        self.stop.set()
        self.thread.join(30)
        self.ws.close()
        self.page.unload()


def window(web, interface, viewers, compressed):
    """The web server's CPU (% of a core), the answers a second and the wire
    bytes an answer with `viewers` running scopes polled."""
    opened = []
    try:
        for _ in range(viewers):
            opened.append(Viewer(web, interface, compressed))
        if compressed and not all(v.agreed for v in opened):
            raise RuntimeError("the web server did not agree to compression")
        time.sleep(2.0)
        for v in opened:
            v.count()
        began, cpu = time.monotonic(), cpu_seconds(web.proc.pid)
        time.sleep(WINDOW_S)
        spent, seconds = cpu_seconds(web.proc.pid) - cpu, time.monotonic() - began
        answers = sum(v.answers for v in opened)
        wire = sum(v.ws.wire_bytes for v in opened)
        failed = [v.failure for v in opened if v.failure]
        if failed:
            raise RuntimeError("a viewer failed: %r" % failed[0])
        return 100.0 * spent / seconds, answers / seconds, wire / max(1, answers)
    finally:
        for v in opened:
            v.close()


def run():
    with contextlib.ExitStack() as stack:
        _, web, interface = scope_servers(stack, "vqweb-bench-compress-")
        print("load before: %s" % " ".join("%.2f" % x for x in os.getloadavg()), flush=True)
        for viewers in VIEWERS:
            figures = {}
            # Plain first, then compressed, then both again: the machine's
            # drift meets both alike.
            for compressed in (False, True, False, True):
                cpu, rate, size = window(web, interface, viewers, compressed)
                figures.setdefault(compressed, []).append((cpu, rate, size))
                print("%d viewer(s), %s: web server %.1f %% of a core, %.1f answers/s, %.0f bytes an answer"
                      % (viewers, "compressed" if compressed else "plain", cpu, rate, size), flush=True)

            def mean(compressed, at):
                return sum(f[at] for f in figures[compressed]) / len(figures[compressed])

            per_answer = {c: mean(c, 0) / max(1e-9, mean(c, 1)) for c in (False, True)}
            name = "%d running Scope viewer%s" % (viewers, "" if viewers == 1 else "s")
            print("@summary\tWebCompression: web server CPU, %s (%% of a core), compressed vs plain\t%.1f\t%.1f\t%.3f\t"
                  "-" % (name, mean(True, 0), mean(False, 0), mean(True, 0) / max(1e-9, mean(False, 0))), flush=True)
            print("@summary\tWebCompression: web server CPU per answer, %s (ms), compressed vs plain\t%.3f\t%.3f\t"
                  "%.3f\t<= 1.5" % (name, 10 * per_answer[True], 10 * per_answer[False],
                                    per_answer[True] / max(1e-9, per_answer[False])), flush=True)
            print("@summary\tWebCompression: bytes an answer on the wire, %s, compressed vs plain\t%.0f\t%.0f\t%.3f\t-"
                  % (name, mean(True, 2), mean(False, 2), mean(True, 2) / max(1e-9, mean(False, 2))), flush=True)
        print("load after: %s" % " ".join("%.2f" % x for x in os.getloadavg()), flush=True)


if __name__ == "__main__":
    bench_main(__file__, run, "WebCompressionBench")
