"""A recording onto a disk that fills up and empties again, end to end:
vqWebServer with its own sessions saves into a small tmpfs of its own mount
namespace (unshare; as root, or as the root of a user namespace), a data
server on a loopback device address, and the simulated device streaming
demodulator 0. While recording, the test fills the tmpfs to the last byte,
keeps it full for a while and empties it again. The session lives through
it, the page says the disk is full beside Record, and once there is space
the recording goes on into a new file; every file, read back by Python's
csv (CSV) and by GNU Octave (MAT), holds each sample of the recording once,
those of the full-disk time included."""

import contextlib
import errno
import glob
import html
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ET

from browser_common import device_frequency
from test_live_session import CONFIG
from web_common import LivePage, OCTAVE_MAT_STAMPS, WebServerProcess, csv_recording_stamps, own_log_env, program, \
    set_command, wait_until, write_live_resources

import vqserver  # noqa: E402
import vqsimdevice  # noqa: E402
from vqtestrun import main  # noqa: E402

DEMOD = "/dev0/demods/0/sample"
RATE = 1000.0
# Seconds the disk stays full.
FULL_SECONDS = 8
INDEX = ('<html xmlns="http://www.w3.org/1999/xhtml"><head><title>full disk</title></head><body>'
         '<div id="session" data-token="$sessionId$" data-websocket="$webSocketEnabled$">$websrvrev$</div>'
         '<span id="localstreamingproblem" data-vqpath="/local/streamingproblem" data-vqconfig="text"></span>'
         '</body></html>')


def namespace_prefix():
    """The command that runs a program in a mount namespace of its own, or
    None with the reason it cannot be made here."""
    if shutil.which("unshare") is None:
        return None, "unshare is not installed"
    for prefix in (["unshare", "-m", "--propagation", "private"], ["unshare", "-U", "-r", "-m"]):
        probe = subprocess.run(prefix + ["sh", "-c", 'd=$(mktemp -d) && mount -t tmpfs -o size=1m tmpfs "$d" && '
                                         'umount "$d" && rmdir "$d"'], capture_output=True, text=True)
        if probe.returncode == 0:
            return prefix, None
    return None, "neither a mount namespace nor a user namespace with a tmpfs can be made: " + probe.stderr.strip()


class WebServerOnDisk(WebServerProcess):
    """A web server whose recordings go to `data_folder`."""

    def command(self):
        command = super().command()
        at = command.index(self.binary)
        data = command.index("-d", at)
        command[data + 1] = self.data_folder
        return command


class FullDisk(LivePage, unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        sim = vqsimdevice.binary()
        data_server = os.environ.get("VQ_DATASERVER")
        if not sim or not data_server:
            raise unittest.SkipTest("VQ_SIMDEVICE and VQ_DATASERVER are needed")
        prefix, why = namespace_prefix()
        if prefix is None:
            raise unittest.SkipTest(why)
        cls.octave = shutil.which("octave")
        if not cls.octave:
            raise unittest.SkipTest("GNU Octave reads the MAT recordings back (tools/deps.sh installs it)")
        cls.stack = contextlib.ExitStack()
        try:
            folder = tempfile.mkdtemp(prefix="vqweb-full-")
            cls.stack.callback(shutil.rmtree, folder, True)
            html_folder = os.path.join(folder, "html")
            write_live_resources(html_folder, INDEX, CONFIG)
            # The tmpfs goes over this folder inside the web server's mount
            # namespace only; outside it stays empty.
            cls.disk = os.path.join(folder, "disk")
            os.makedirs(cls.disk)
            env, log_dir = own_log_env({"HOME": folder})
            cls.stack.callback(shutil.rmtree, log_dir, True)
            device = cls.stack.enter_context(vqsimdevice.SimDevice(sim))
            cls.data = cls.stack.enter_context(vqserver.ServerProcess(
                data_server, ["--device-serial", "dev0"], device_ip=device.address,
                env=dict(env, VQ_NO_REALTIME="1")))
            web = WebServerOnDisk(program(), ["--server-port", str(cls.data.port)], folder=html_folder, env=env)
            web.data_folder = cls.disk
            web.binary_prefix = prefix + ["sh", "-c", 'mount -t tmpfs -o size=4m tmpfs "$0" && exec "$@"', cls.disk]
            cls.web = cls.stack.enter_context(web)
        except BaseException:
            cls.stack.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.stack.close()

    def inside(self, *parts):
        """A path of the tmpfs, as the web server sees it."""
        return os.path.join("/proc/%d/root" % self.web.proc.pid, self.disk.lstrip("/"), *parts)

    def problem(self, token):
        """The text beside Record after a poll; None once the session is gone."""
        reply = self.web.request("POST", "/pollAJAX", headers=[("vqSessionId", token)],
                                 body=b"?action=command&id=mainframe&format=rerender")
        if reply.status != 200:
            return None
        for element in ET.fromstring(reply.body.decode("utf-8")).iter("data"):
            if element.get("childid") == "localstreamingproblem" and \
                    element.get("type") not in ("replace", "attribute", "readonly"):
                self.shown = html.unescape(element.text or "")
        return self.shown

    def recording_folders(self):
        return sorted(glob.glob(self.inside("session_*", "stream_[0-9][0-9][0-9]")))

    def fill(self):
        """Fills the tmpfs to the last byte; the name of the filling file."""
        name = self.inside("filler")
        with open(name, "wb", buffering=0) as out:
            block = b"\0" * 65536
            while True:
                try:
                    out.write(block)
                except OSError as e:
                    if e.errno != errno.ENOSPC:
                        raise
                    if len(block) == 1:
                        break
                    block = block[:len(block) // 2]
        return name

    def described(self, folder):
        """Whether structure.xml describes the CSV recording of the folder:
        written once the recording ended."""
        return csv_recording_stamps(folder, DEMOD) is not None

    def csv_stamps(self, folder):
        """Python's csv reading of the folder: the timestamps of the node over
        its files in order, and the file count."""
        return csv_recording_stamps(folder, DEMOD)

    def mat_stamps(self, folder):
        run = subprocess.run([self.octave, "--no-gui", "--quiet", "--eval", OCTAVE_MAT_STAMPS], capture_output=True,
                             text=True, timeout=120, env=dict(os.environ, VQ_FOLDER=folder))
        self.assertEqual(run.returncode, 0, run.stderr)
        stamps = []
        files = 0
        for line in run.stdout.splitlines():
            _, *values = line.split()
            files += 1
            stamps.extend(int(v) for v in values)
        return stamps, files

    def test_a_full_disk_keeps_the_session_and_the_recording_goes_on_when_space_returns(self):
        device_frequency(self.data)  # connects the device
        with self.data.session() as s:
            s.set_int("/dev0/demods/0/enable", 1)
            s.set_double("/dev0/demods/0/rate", RATE)
        _, token = self.new_page()
        self.shown = ""
        self.poll(token)
        self.poll(token, ";".join([set_command("/local/buffersize", 1, "int"), set_command("/local/csvdelimiter", ";"),
                                   set_command("/local/streamingnodes", DEMOD)]))
        for number, (fmt, name) in enumerate(((1, "CSV"), (0, "MAT"))):
            with self.subTest(format=name):
                self.poll(token, set_command("/local/fileformat", fmt, "int"))
                self.poll(token, set_command("/local/streaming", 1, "bool"))
                # Some seconds on disk before it fills.
                self.assertTrue(wait_until(lambda: self.problem(token) is not None and
                                           len(self.recording_folders()) > number and
                                           sum(os.path.getsize(f) for f in
                                               glob.glob(os.path.join(self.recording_folders()[number], "*")))
                                           > 3 * RATE * 40, timeout=60, interval=0.2),
                                self.web.log_text()[-3000:])
                filler = self.fill()
                filled = time.monotonic()
                self.assertTrue(wait_until(lambda: (self.problem(token) or "").startswith("The disk is full"),
                                           timeout=30, interval=0.2),
                                "the page shows %r\n%s" % (self.shown, self.web.log_text()[-3000:]))
                while time.monotonic() < filled + FULL_SECONDS:
                    self.assertIsNotNone(self.problem(token), "the session ended while the disk was full")
                    time.sleep(0.2)
                os.unlink(filler)
                self.assertTrue(wait_until(lambda: self.problem(token) == "", timeout=30, interval=0.2),
                                "the page shows %r" % self.shown)
                # A few seconds into the new file, then the recording ends.
                time.sleep(3)
                self.poll(token, set_command("/local/streaming", 0, "bool"))
                folder = self.recording_folders()[number]
                if fmt == 1:
                    self.assertTrue(wait_until(lambda: self.problem(token) is not None and self.described(folder),
                                               timeout=30, interval=0.5))
                # The last hand-over of the ended recording is written.
                self.assertTrue(wait_until(lambda: self.problem(token) is None, timeout=2, interval=0.2) is False)
                stamps, files = self.csv_stamps(folder) if fmt == 1 else self.mat_stamps(folder)
                self.assertGreater(files, 1, "the recording went on into a new file")
                steps = [b - a for a, b in zip(stamps, stamps[1:])]
                self.assertGreater(len(stamps), (FULL_SECONDS + 5) * RATE)
                step = min(steps)
                missing = sum(s - step for s in steps if s != step) / step / RATE
                print("%s: disk full for %.1f s, %.3f s of the recording missing, %d samples over %d files" %
                      (name, FULL_SECONDS, missing, len(stamps), files), file=sys.stderr)
                odd = [(i, stamps[i], s) for i, s in enumerate(steps) if s != step]
                self.assertEqual(odd, [], "samples are not each there once (index, stamp, step)")
        self.assertNotIn("Exception in one of the session threads", self.web.log_text())


if __name__ == "__main__":
    main()
