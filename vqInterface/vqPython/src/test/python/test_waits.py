"""Waits a Python user can stop and share: Ctrl-C ends a poll or an event poll
at once without losing what came, and another thread's calls on the same
connection pass while a long poll waits."""

import os
import signal
import threading
import time

import numpy as np
import pytest

from conftest import wait_until

DEMOD = "/dev0/demods/0"
SAMPLE = DEMOD + "/sample"


def interrupt_after(seconds):
    """Sends this process SIGINT after `seconds`; returns the list the sending
    time goes into."""
    sent = []

    def fire():
        sent.append(time.monotonic())
        os.kill(os.getpid(), signal.SIGINT)

    timer = threading.Timer(seconds, fire)
    timer.start()
    return timer, sent


def samples(data):
    return data.get("dev0", {}).get("demods", {}).get("0", {}).get("sample")


def test_ctrl_c_stops_a_poll_at_once_and_the_next_poll_has_its_samples(daq):
    daq.setDouble(DEMOD + "/rate", 1000)
    daq.sync()
    period = int(round(1.0 / (1000 * daq.getTimeBase(SAMPLE))))
    daq.subscribe(SAMPLE)
    try:
        before = samples(daq.poll(0.3, 100))
        assert before is not None
        last = int(before["timestamp"][-1])
        timer, sent = interrupt_after(1.0)
        try:
            with pytest.raises(KeyboardInterrupt):
                daq.poll(20, 100)
            raised = time.monotonic()
        finally:
            timer.join()
        assert raised - sent[0] < 0.2, "KeyboardInterrupt came %.3f s after SIGINT" % (raised - sent[0])
        after = samples(daq.poll(0.2, 100))
    finally:
        daq.unsubscribe(SAMPLE)
    # The interrupted poll's second of samples comes first, right after the
    # poll before it: nothing lost, nothing twice.
    ts = after["timestamp"].astype(np.int64)
    assert int(ts[0]) - last == period, (int(ts[0]) - last, period)
    steps = np.diff(ts)
    assert (steps == period).all(), np.unique(steps)
    assert len(ts) > 900
    assert not after["time"]["dataloss"]


def test_ctrl_c_stops_an_event_poll(daq):
    timer, sent = interrupt_after(0.5)
    try:
        with pytest.raises(KeyboardInterrupt):
            daq.pollEvent(10000)
        raised = time.monotonic()
    finally:
        timer.join()
    assert raised - sent[0] < 0.2
    # The connection goes on as before.
    assert daq.getInt(DEMOD + "/order") > 0


def test_a_module_keeps_running_after_its_wait_is_interrupted_and_its_with_block_ends_it(daq):
    with daq.sweep(100) as sweep:
        sweep.set("sweep/device", "dev0")
        sweep.set("sweep/start", 90e3)
        sweep.set("sweep/stop", 110e3)
        sweep.set("sweep/samplecount", 200)
        sweep.subscribe(SAMPLE)
        sweep.execute()
        timer, _ = interrupt_after(0.3)
        try:
            with pytest.raises(KeyboardInterrupt):
                while not sweep.finished():
                    daq.pollEvent(50)
        finally:
            timer.join()
        assert not sweep.finished()
        assert wait_until(lambda: sweep.progress() > 0, 60)
    # Left: finished and cleared.
    with pytest.raises(Exception, match="Illegal handle"):
        sweep.progress()


def test_another_threads_calls_pass_while_a_poll_waits(daq):
    # One thread polls for 3 s; meanwhile another sets and reads a value in a
    # loop. Each of its calls waits at most about one slice of the poll.
    daq.subscribe(SAMPLE)
    polled = {}

    def poll():
        polled["data"] = daq.poll(3.0, 100)

    worker = threading.Thread(target=poll)
    latencies = []
    try:
        worker.start()
        time.sleep(0.2)
        value = 1000.0
        while worker.is_alive() and len(latencies) < 200:
            value += 1
            started = time.monotonic()
            daq.setDouble("/dev0/oscs/1/freq", value)
            got = daq.getDouble("/dev0/oscs/1/freq")
            latencies.append(time.monotonic() - started)
            assert got == pytest.approx(value)
    finally:
        worker.join(30)
        daq.unsubscribe(SAMPLE)
    assert len(latencies) >= 10, latencies
    assert max(latencies) < 0.3, "a set and get waited %.3f s behind the poll" % max(latencies)
    assert samples(polled["data"]) is not None
