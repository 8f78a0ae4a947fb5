"""Where a stream stands across what breaks it off: a poll that brings
nothing, a call of the wrong type, a restart of the data server. Every
sample lost meanwhile is a NaN row where it was lost, on the device's
clock, and the connection goes on or comes back."""

import numpy as np
import pytest

import norvex.vqPython as vq
from conftest import SIM_OPTIONS, make_lab, wait_until

DEMOD = "/dev0/demods/0"


def polled_sample(data):
    """The demodulator's sample node of a poll's result, or None."""
    return data.get("dev0", {}).get("demods", {}).get("0", {}).get("sample")


@pytest.mark.parametrize("flags", [5, 1])
def test_a_poll_that_brings_nothing_keeps_the_streams_place(lab, daq, flags):
    # The device falls silent until a poll brings nothing, then sends again
    # (1 MSa/s): the samples the silence lost are NaN rows where they were
    # lost, counted by the raises (flag 4), as a gap inside a poll is.
    daq.syncSetDouble(DEMOD + "/rate", 1e6)
    clock = daq.getDouble("/dev0/clockbase")
    daq.subscribe(DEMOD + "/sample")
    state = {"lost": 0, "raised": 0, "off": [], "empty": 0}
    try:
        first = polled_sample(daq.poll(0.3, 100, flags))
        period = int(np.median(np.diff(first["timestamp"].astype(np.int64))))
        state["newest"] = int(first["timestamp"][-1])

        def one():
            try:
                sample = polled_sample(daq.poll(0.1, 100, flags))
            except vq.SampleLossError as error:
                assert error.node == DEMOD + "/sample", str(error)
                state["raised"] += error.lost
                sample = polled_sample(error.data)
            if sample is None:
                state["empty"] += 1
                return False
            ts = sample["timestamp"].astype(np.int64)
            steps = np.diff(np.concatenate(([state["newest"]], ts)))
            state["off"].extend((steps[steps != period] // period).tolist())
            state["lost"] += int(np.isnan(sample["x"]).sum())
            state["newest"] = int(ts[-1])
            return True

        lab.device.command("silence on")
        try:
            for _ in range(600):
                if not one():
                    break
        finally:
            lab.device.command("silence off")
        silent_from = state["newest"]
        for _ in range(600):
            if state["newest"] >= silent_from + int(clock):
                break
            one()
    finally:
        daq.unsubscribe(DEMOD + "/sample")
        daq.syncSetDouble(DEMOD + "/rate", 1000)
    assert state["empty"] >= 1 and state["newest"] >= silent_from + int(clock)
    assert not state["off"], (sorted(set(state["off"]))[:10], state["lost"])
    assert state["lost"] > 10000
    if flags & 4:
        assert state["raised"] == state["lost"]


def test_a_wrong_type_is_the_calls_error_and_the_stream_goes_on(daq):
    # getByte of a number node during a subscription: that call's TypeError;
    # the connection and the stream go on, with no sample missing.
    daq.syncSetDouble(DEMOD + "/rate", 1000)
    daq.subscribe(DEMOD + "/sample")
    try:
        before = polled_sample(daq.poll(0.3, 100, 5))
        with pytest.raises(TypeError, match="is a number node"):
            daq.getByte(DEMOD + "/rate")
        with pytest.raises(TypeError, match="is no number node"):
            daq.getDouble("/dev0/features/devtype")
        assert daq.getDouble(DEMOD + "/rate") > 0
        after = polled_sample(daq.poll(0.3, 100, 5))
    finally:
        daq.unsubscribe(DEMOD + "/sample")
    ts = np.concatenate([before["timestamp"], after["timestamp"]]).astype(np.int64)
    steps = np.diff(ts)
    assert (steps == steps[0]).all(), np.unique(steps)
    assert not np.isnan(after["x"]).any() and not after["time"]["dataloss"]


@pytest.mark.parametrize("flags", [1, 5])
def test_a_data_server_restart_marks_the_samples_it_lost(flags):
    # The data server killed and started again under a subscription: the
    # poll fails with ConnectionError, connect() connects again, and once
    # the stream is subscribed again its poll holds one NaN row for every
    # sample the device's clock says the outage lost (flag 4: raised with
    # that count), every stamp on the grid.
    with make_lab(SIM_OPTIONS) as lab:
        daq = lab.connect()
        daq.syncSetDouble(DEMOD + "/rate", 1000)
        daq.subscribe(DEMOD + "/sample")
        before = polled_sample(daq.poll(0.3, 100, flags))
        period = int(np.median(np.diff(before["timestamp"].astype(np.int64))))
        lab.server.proc.kill()
        lab.server.proc.wait(timeout=10)
        lab.server.start()
        with pytest.raises(vq.ConnectionError):
            for _ in range(50):
                daq.poll(0.1, 100, flags)
        assert wait_until(lambda: _connects(daq), 30)
        assert wait_until(lambda: _subscribes(daq, DEMOD + "/sample"), 30)
        stamps, xs, raised = [], [], 0
        for _ in range(100):
            try:
                sample = polled_sample(daq.poll(0.1, 100, flags))
            except vq.SampleLossError as error:
                raised += error.lost
                sample = polled_sample(error.data)
            if sample is not None:
                stamps.append(sample["timestamp"].astype(np.int64))
                xs.append(sample["x"])
                if sum(len(x) for x in xs) > 500 + int(np.isnan(np.concatenate(xs)).sum()):
                    break
        daq.disconnect()
    ts = np.concatenate([before["timestamp"].astype(np.int64)] + stamps)
    x = np.concatenate(xs)
    steps = np.diff(ts)
    assert (steps == period).all(), np.unique(steps[steps != period]) // period
    assert np.isnan(x).sum() > 100
    if flags & 4:
        assert raised == np.isnan(x).sum()


def _connects(daq):
    try:
        daq.connect()
        return True
    except vq.ConnectionError:
        return False


def _subscribes(daq, path):
    try:
        daq.subscribe(path)
        return True
    except vq.vqAPIError:
        return False
