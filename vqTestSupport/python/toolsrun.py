"""tools/run as a user starts it, from a scratch copy of the checkout's layout
whose build step has nothing to do: build/release holds links to the
programs of the build under test.

    with ToolsRun({"data-server/vqDataServer/vqDataServer": path, ...}) as run:
        run.start(); run.wait_connected(); ...; run.stop(signal.SIGTERM)

Every port is a free loopback port, the simulated device's address a
loopback address of its own. Only processes it started are signalled."""

import os
import random
import shutil
import signal
import socket
import subprocess
import tempfile
import time

import vqsession

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))


def free_kt7_port():
    """A free loopback port below 32768, the older server's limit."""
    for _ in range(200):
        port = random.randint(20000, 32767)
        with socket.socket() as probe:
            try:
                probe.bind(("127.0.0.1", port))
                return port
            except OSError:
                continue
    raise RuntimeError("no free port")


def listening(host, port):
    try:
        with socket.create_connection((host, port), timeout=2.0):
            return True
    except OSError:
        return False


def children(parent):
    """Process ids whose parent is `parent`."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == parent:
            found.append(int(entry))
    return found


def alive(pid):
    """True while the process runs (a zombie has ended)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def wait_until(predicate, timeout, interval=0.05):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(interval)
    return predicate()


# The one compile of the scratch build: it appends its process id to the
# file FAKE_COMPILE_LOG names, when one is named, and waits until the file
# FAKE_COMPILE_GATE names is there (at once without one), as a long build
# holds its compiler.
FAKE_COMPILE = """#!/bin/sh
[ -n "$FAKE_COMPILE_LOG" ] && echo $$ >> "$FAKE_COMPILE_LOG"
while [ -n "$FAKE_COMPILE_GATE" ] && [ ! -e "$FAKE_COMPILE_GATE" ]; do sleep 0.05; done
touch "$1"
"""


class ToolsRun:
    """programs: build/release-relative path -> the program to link there.
    share: another ToolsRun whose scratch tree this one runs in too (a second
    tools/run started in the same checkout); its ports are its own."""

    def __init__(self, programs, env=None, share=None):
        self.owns_root = share is None
        if share is not None:
            self.root = share.root
        else:
            self.root = tempfile.mkdtemp(prefix="vq-tools-run-")
            self.make_tree(programs)
        self.compile_log = os.path.join(self.root, "compiles")
        self.port = vqsession.free_port()
        self.kt7_port = free_kt7_port()
        self.device_ip = "127.0.%d.%d" % (random.randint(1, 250), random.randint(2, 250))
        self.env = dict(os.environ if env is None else env, VQ_PORT=str(self.port), VQ_KT7_PORT=str(self.kt7_port),
                        VQ_DEVICE_IP=self.device_ip, VQ_JOBS="1", FAKE_COMPILE_LOG=self.compile_log)
        # The scratch layout holds no web server; its own tests start it.
        self.env.setdefault("VQ_WEB", "0")
        self.output = tempfile.TemporaryFile(mode="w+")
        self.proc = None

    def make_tree(self, programs):
        os.makedirs(os.path.join(self.root, "tools"))
        for name in ("run", "deps.sh", "sim-device.options"):
            shutil.copy2(os.path.join(ROOT, "tools", name), os.path.join(self.root, "tools", name))
        with open(os.path.join(self.root, "compile"), "w") as f:
            f.write(FAKE_COMPILE)
        # One file made by the default build and installed, as the real tree's
        # libraries are: an install fails unless tools/run built it. The
        # simulated device is a target of its own, built first.
        with open(os.path.join(self.root, "CMakeLists.txt"), "w") as f:
            f.write("cmake_minimum_required(VERSION 3.25)\nproject(scratch NONE)\n"
                    "add_custom_command(OUTPUT made COMMAND sh ${CMAKE_SOURCE_DIR}/compile made)\n"
                    "add_custom_target(made_by_all ALL DEPENDS made)\n"
                    "add_custom_target(vqSimDevice)\n"
                    "install(FILES ${CMAKE_BINARY_DIR}/made DESTINATION share)\n")
        release = os.path.join(self.root, "build", "release")
        for relative, target in programs.items():
            os.makedirs(os.path.dirname(os.path.join(release, relative)), exist_ok=True)
            os.symlink(target, os.path.join(release, relative))

    def compiles(self):
        """The process ids of the scratch build's compiles so far."""
        try:
            with open(self.compile_log) as f:
                return [int(line) for line in f.read().split()]
        except OSError:
            return []

    def start(self, args=()):
        # A session of its own: a signal to its group is a Ctrl-C on its terminal.
        self.proc = subprocess.Popen(["bash", os.path.join(self.root, "tools", "run")] + list(args),
                                     stdin=subprocess.DEVNULL,
                                     stdout=self.output, stderr=subprocess.STDOUT, env=self.env,
                                     start_new_session=True, cwd=self.root)
        return self

    def log(self):
        self.output.seek(0)
        return self.output.read()

    def wait_connected(self, timeout=120, device=True):
        """A session to the server once dev0 is connected (once it listens,
        where no device is awaited); AssertionError otherwise."""
        if not wait_until(lambda: listening("127.0.0.1", self.port) or self.proc.poll() is not None, timeout):
            raise AssertionError("the server did not listen:\n" + self.log())
        if self.proc.poll() is not None:
            raise AssertionError("tools/run ended:\n" + self.log())
        session = vqsession.Session("127.0.0.1", self.port)
        if not device:
            return session

        def connected():
            return "DEV0" in session.get("/vq/devices/connected").records[-1][1].decode().split(",")
        if not wait_until(connected, 30):
            session.close()
            raise AssertionError("dev0 did not connect:\n" + self.log())
        return session

    def signal(self, sig, to_group=False):
        if to_group:
            os.killpg(self.proc.pid, sig)
        else:
            self.proc.send_signal(sig)

    def close(self):
        if self.proc is not None and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=60)
            except subprocess.TimeoutExpired:
                # Still ours while it runs: its children are the ones it started.
                for pid in children(self.proc.pid):
                    os.kill(pid, signal.SIGKILL)
                self.proc.kill()
                self.proc.wait(timeout=10)
        self.output.close()
        if self.owns_root:
            shutil.rmtree(self.root, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
