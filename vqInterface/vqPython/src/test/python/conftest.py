"""Fixtures of the Python client's tests: the real data server with the
simulated lock-in (the one tools/run serves), and the package norvex from the
build (PYTHONPATH). Environment: VQ_DATASERVER, VQ_SIMDEVICE, VQ_SERVERKT7
(vqServerKT7_simdevices)."""

import atexit
import contextlib
import os
import shutil
import sys
import tempfile
import time

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "..", "..", "vqTestSupport", "python"))

import vqserver  # noqa: E402
import vqsimdevice  # noqa: E402

import norvex.vqPython as vq  # noqa: E402

# The sanitizer runtime this interpreter was started with for the sanitized
# extension: the servers (sanitized programs of their own) must not get it,
# a Python child that loads the extension must.
PRELOAD = os.environ.pop("LD_PRELOAD", None)


def python_env(**extra):
    """The environment of a Python child that imports norvex."""
    env = dict(os.environ, **extra)
    if PRELOAD:
        env["LD_PRELOAD"] = PRELOAD
    return env

# The simulated lock-in of tools/run: a resonance at 100 kHz, Q 10.
RESONANCE = 100e3
SIM_OPTIONS = ["--demod-rate", "1000", "--order", "3", "--tc", "1e-3", "--enable", "1", "--osc-freq", "100e3"]


def node(data, keys):
    """The part of a poll's result below the keys ("dev0", "demods", "0",
    "sample"), or None."""
    for key in keys:
        if not isinstance(data, dict) or key not in data:
            return None
        data = data[key]
    return data


def wait_until(predicate, timeout, interval=0.05):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(interval)
    return predicate()


class Lab:
    """A data server on a free loopback port with one simulated device dev0."""

    def __init__(self, device, server):
        self.device = device
        self.server = server
        self.port = server.port

    def connect(self):
        daq = vq.vqDAQServer("127.0.0.1", self.port, 5)
        assert wait_until(lambda: "dev0" in [p.lower() for p in daq.listNodes("/", 0)], 30), \
            "dev0 did not connect"
        return daq


@contextlib.contextmanager
def make_lab(options, server_args=("--device-serial", "dev0"), **model):
    """A data server with one simulated device of the options and model; the
    server connects dev0 unless server_args say otherwise."""
    home = tempfile.mkdtemp(prefix="vqpython-home-")
    # Tests may read what a module saved below HOME after the lab closed: the
    # folder goes when the run ends.
    atexit.register(shutil.rmtree, home, True)
    env = dict(os.environ, HOME=home, VQ_NO_REALTIME="1")
    # Module saves go below HOME.
    os.environ["HOME"] = home
    with vqsimdevice.SimDevice(os.environ["VQ_SIMDEVICE"], options, **model) as device, \
            vqserver.ServerProcess(os.environ["VQ_DATASERVER"], list(server_args),
                                   device_ip=device.address, env=env) as server:
        yield Lab(device, server)


@pytest.fixture(scope="module")
def lab():
    with make_lab(SIM_OPTIONS, resonance=(RESONANCE, 10, 0.1), noise=1e-7) as started:
        yield started


@pytest.fixture
def daq(lab):
    client = lab.connect()
    yield client
    client.disconnect()
