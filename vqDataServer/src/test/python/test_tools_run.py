"""tools/run as a user starts it: the simulated lock-in it serves, and that a
stop signal ends every process it started and frees every port.

tools/run runs from a scratch copy of the checkout's layout whose build step
has nothing to do: build/release holds links to the programs of this build.
Every port is free and loopback, the device's address a loopback address of
its own."""

import os
import random
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import time
import unittest

from e2e_common import HERE, binary, main, vqsession, wait_until

ROOT = os.path.normpath(os.path.join(HERE, "..", "..", "..", ".."))
DEMOD_RECORD = 64


def program(variable):
    path = os.environ.get(variable)
    if not path or not os.access(path, os.X_OK):
        raise unittest.SkipTest("%s does not name its program" % variable)
    return path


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
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def scratch_checkout():
    """A directory laid out like a checkout after its release build."""
    root = tempfile.mkdtemp(prefix="vq-tools-run-")
    os.makedirs(os.path.join(root, "tools"))
    for name in ("run", "deps.sh"):
        shutil.copy2(os.path.join(ROOT, "tools", name), os.path.join(root, "tools", name))
    with open(os.path.join(root, "CMakeLists.txt"), "w") as f:
        f.write("cmake_minimum_required(VERSION 3.25)\nproject(scratch NONE)\n")
    release = os.path.join(root, "build", "release")
    for relative, variable in (("vqDataServer/vqDataServer", "VQ_DATASERVER"),
                               ("kt7-server/vqServerKT7/vqServerKT7", "VQ_SERVERKT7"),
                               ("vqTestSupport/vqSimDevice", "VQ_SIMDEVICE")):
        os.makedirs(os.path.dirname(os.path.join(release, relative)), exist_ok=True)
        os.symlink(program(variable), os.path.join(release, relative))
    return root


class ToolsRun(unittest.TestCase):
    def setUp(self):
        binary()
        self.root = scratch_checkout()
        self.addCleanup(shutil.rmtree, self.root, True)

    def start(self):
        self.port = vqsession.free_port()
        self.kt7_port = free_kt7_port()
        self.device_ip = "127.0.%d.%d" % (random.randint(1, 250), random.randint(2, 250))
        env = dict(os.environ, VQ_PORT=str(self.port), VQ_KT7_PORT=str(self.kt7_port), VQ_DEVICE_IP=self.device_ip,
                   VQ_SIM_OPTIONS="--seed 7", VQ_JOBS="1")
        self.output = tempfile.TemporaryFile(mode="w+")
        # A session of its own: a signal to its group is a Ctrl-C on its terminal.
        run = subprocess.Popen(["bash", os.path.join(self.root, "tools", "run")], stdin=subprocess.DEVNULL,
                               stdout=self.output, stderr=subprocess.STDOUT, env=env, start_new_session=True)
        self.addCleanup(self.kill_leftovers, run)
        return run

    def kill_leftovers(self, run):
        for pid in children(run.pid):
            os.kill(pid, signal.SIGKILL)
        if run.poll() is None:
            run.kill()
            run.wait(timeout=10)

    def log(self):
        self.output.seek(0)
        return self.output.read()

    def connected_session(self, run):
        """A session once the server runs with dev0 connected."""
        self.assertTrue(wait_until(lambda: listening("127.0.0.1", self.port) or run.poll() is not None, 120),
                        self.log())
        self.assertIsNone(run.poll(), self.log())
        session = vqsession.Session("127.0.0.1", self.port)
        self.addCleanup(session.close)

        def connected():
            return "DEV0" in session.get("/vq/devices/connected").records[-1][1].decode().split(",")
        self.assertTrue(wait_until(connected, 30), self.log())
        return session

    def test_the_simulated_device_is_a_lock_in_on_a_resonance(self):
        run = self.start()
        s = self.connected_session(run)
        self.assertAlmostEqual(s.get("/dev0/oscs/0/freq").records[-1][1], 100e3, delta=1e-3)
        self.assertEqual(s.get("/dev0/demods/0/enable").records[-1][1], 1)
        self.assertEqual(s.get("/dev0/demods/0/order").records[-1][1], 3)
        self.assertAlmostEqual(s.get("/dev0/demods/0/rate").records[-1][1], 1000, delta=1)
        self.assertAlmostEqual(s.get("/dev0/demods/0/timeconstant").records[-1][1], 1e-3, delta=1e-9)
        # On the resonance: the amplitude A = 0.1 V, in phase (X), Y near 0.
        s.subscribe("/dev0/demods/0/sample")
        body = s.poll_data(lambda b: b.path.upper() == "/DEV0/DEMODS/0/SAMPLE", 10)
        last = len(body.records) - DEMOD_RECORD
        x, y, frequency = struct.unpack_from("<ddd", body.records, last + 8)
        self.assertAlmostEqual(frequency, 100e3, delta=1e-3)
        self.assertAlmostEqual(x, 0.1, delta=1e-3)
        self.assertAlmostEqual(y, 0.0, delta=1e-3)

    def test_stop_signals_end_everything_it_started(self):
        cases = [("SIGTERM to the script", signal.SIGTERM, False, 143),
                 ("Ctrl-C on its terminal", signal.SIGINT, True, 130),
                 ("SIGHUP to the script", signal.SIGHUP, False, 129)]
        for name, sig, to_group, status in cases:
            with self.subTest(name):
                run = self.start()
                self.connected_session(run).close()
                started = children(run.pid)
                self.assertEqual(len(started), 3, self.log())
                if to_group:
                    os.killpg(run.pid, sig)
                else:
                    run.send_signal(sig)
                self.assertEqual(run.wait(timeout=60), status, self.log())
                log = self.log()
                self.assertEqual([pid for pid in started if alive(pid)], [], log)
                for host, port in (("127.0.0.1", self.port), ("127.0.0.1", self.kt7_port), (self.device_ip, 8010)):
                    self.assertFalse(listening(host, port), "%s port %d still served\n%s" % (host, port, log))
                # The device outlives the servers: an orderly stop logs no error.
                self.assertNotIn("[error]", log)
                if to_group:
                    self.assertIn("Received SIGINT, stopping the server.", log)


if __name__ == "__main__":
    main()
