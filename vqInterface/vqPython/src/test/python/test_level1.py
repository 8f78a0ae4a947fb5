"""The Python client at API level 1 against the older server with a simulated
first-family instrument: values snapped by the device read back, and polled
demodulator samples come in order, evenly spaced."""

import os
import subprocess
import tempfile

import numpy as np
import pytest

import norvex.vqPython as vq
from conftest import wait_until

import toolsrun

SERIAL = "dev4351"
RATE = 1000


@pytest.fixture(scope="module")
def kt7():
    binary = os.environ.get("VQ_SERVERKT7")
    if not binary:
        pytest.skip("VQ_SERVERKT7 names no vqServerKT7_simdevices (a test build)")
    port = toolsrun.free_kt7_port()
    env = dict(os.environ, VQ_NO_REALTIME="1", VQ_TEST_SIM_KT7="4351", VQ_TEST_SIM_KT7_UNITS="4351",
               VQ_TEST_SIM_KT7_DEMOD_RATE=str(RATE), HOME=tempfile.mkdtemp(prefix="vqpython-kt7-"))
    log = tempfile.TemporaryFile()
    server = subprocess.Popen([binary, "--port", str(port)], stdin=subprocess.DEVNULL, stdout=log,
                              stderr=subprocess.STDOUT, env=env)
    try:
        assert wait_until(lambda: toolsrun.listening("127.0.0.1", port) or server.poll() is not None, 60)
        daq = vq.vqDAQServer("127.0.0.1", port, 1)
        def built():
            # The tree is announced before its groups have their nodes.
            try:
                daq.getInt("/%s/demods/0/order" % SERIAL)
                return True
            except vq.vqAPIError:
                return False

        assert wait_until(built, 60, 0.2), "no device tree"
        yield daq
        daq.disconnect()
    finally:
        server.terminate()
        try:
            server.wait(20)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()
        log.close()


@pytest.mark.parametrize("setter,path,value,expected", [
    ("syncSetInt", "/dev4351/demods/0/order", 9, 8),
    ("syncSetInt", "/dev4351/dios/0/decimation", -3, 1),
    ("syncSetDouble", "/dev4351/oscs/1/freq", 1e6, 1000000.0000003695),
    ("syncSetDouble", "/dev4351/demods/0/timeconstant", 0.010164, 0.010164495915951309),
])
def test_level1_set_reads_back_the_value_in_effect(kt7, setter, path, value, expected):
    assert kt7.getConnectionAPILevel() == 1
    getattr(kt7, setter)(path, value)
    got = kt7.getInt(path) if setter.endswith("Int") else kt7.getDouble(path)
    assert got == pytest.approx(expected, rel=1e-12)


def test_level1_poll_gives_in_order_samples(kt7):
    path = "/%s/demods/0/sample" % SERIAL
    kt7.syncSetDouble("/%s/demods/0/rate" % SERIAL, RATE)
    kt7.subscribe(path)
    try:
        data = kt7.poll(1.0, 100)
    finally:
        kt7.unsubscribe(path)
    sample = data[SERIAL]["demods"]["0"]["sample"]
    ts = sample["timestamp"]
    assert ts.dtype == np.uint64 and len(ts) > RATE // 2
    # In order and without a gap: every step is the one sample period of
    # the simulated instrument's clock (its 48-bit stamps unwrapped).
    steps = np.diff(ts.astype(np.int64))
    assert (steps > 0).all() and (steps == steps[0]).all(), np.unique(steps)
