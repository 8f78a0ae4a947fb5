"""Where a stream stands across what breaks it off: a poll that brings
nothing, a call of the wrong type, a restart of the data server. Every
sample lost meanwhile is a NaN row where it was lost, on the device's
clock, and the connection goes on or comes back."""

import time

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
        # A loaded machine may drop samples at this rate before the silence,
        # and what counts is the silence's loss: the first poll fills but
        # does not raise.
        first = polled_sample(daq.poll(0.3, 100, flags & ~4))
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


def _subscribes(daq, path, refused=None):
    try:
        daq.subscribe(path)
        return True
    except vq.vqAPIError as error:
        if refused is not None:
            refused.append(error)
        return False


# kind: (subscribed path, the node of a poll's result, a value column with NaN rows or None)
RESTART_KINDS = {
    "demodulator": (DEMOD + "/sample", polled_sample, "x"),
    "aux inputs": ("/dev0/auxins/0/sample", lambda d: d.get("dev0", {}).get("auxins", {}).get("0", {}).get("sample"),
                   "ch0"),
    "dio": ("/dev0/dios/0/input", lambda d: d.get("dev0", {}).get("dios", {}).get("0", {}).get("input"), None),
}
ROADS = ["connect and subscribe again", "connect before any call failed", "subscribe again alone",
         "a new client object"]
# Roads on which no call of the client has met the closed connection: the
# client learns of the restart from the connection's end alone. Where the
# stream stood is kept by path, whatever its kind: the demodulator shows it.
UNMET_ROADS = ["subscribe again before any call failed", "a new client object, the old one kept untouched",
               "a new client object in place of the old one",
               "a new client object, the old one kept untouched after a pause in its polls",
               "a new client object in place of the old one after a pause in its polls"]
# Long enough at 10 kSa/s for the old connection's unread data to shut its
# window, so that the killed server's close waits behind the data it sent.
POLL_PAUSE = 0.5
PAUSED = " after a pause in its polls"


@pytest.mark.parametrize("kind,road", [(kind, road) for road in ROADS for kind in RESTART_KINDS] +
                         [("demodulator", road) for road in UNMET_ROADS])
def test_the_readmes_restart_recipe_marks_what_the_restart_lost(kind, road):
    # README: when the data server closed the connection (kill -9 and a
    # restart), every call raises vq.ConnectionError ending in "connect()
    # connects again"; connect() then connects anew, the program subscribes
    # again (a subscribe connects again by itself), and the stream goes on
    # where it stood, the samples the outage lost NaN rows of its next poll;
    # and so does a stream a new vqDAQServer of the same server subscribes in
    # the same program. Each road a program takes back marks every sample
    # the device's clock says the outage lost, and only those: NaN rows
    # (where the kind has them), the raises' count and dataloss.
    path, node_of, column = RESTART_KINDS[kind]
    paused = road.endswith(PAUSED)
    road = road.removesuffix(PAUSED)
    with make_lab(SIM_OPTIONS) as lab:
        daq = lab.connect()
        if paused:
            daq.syncSetDouble(DEMOD + "/rate", 1e4)
        daq.subscribe(path)
        stamps, nan_rows, raised, flagged = [], 0, 0, 0

        def poll(client):
            nonlocal nan_rows, raised, flagged
            try:
                data = client.poll(0.1, 100, 5)
            except vq.SampleLossError as error:
                assert error.node == path, str(error)
                raised += error.lost
                data = error.data
            got = node_of(data)
            if got is None:
                return 0
            ts = got["timestamp"].astype(np.int64)
            real = np.ones(len(ts), bool)
            if column is not None:
                real = ~np.isnan(got[column])
                nan_rows += int((~real).sum())
            stamps.append(ts[real])
            flagged += int(bool(got["time"]["dataloss"]))
            return int(real.sum())

        while sum(len(s) for s in stamps) < 200:
            poll(daq)
        assert nan_rows == raised == flagged == 0, "a loss before the restart"
        if paused:
            time.sleep(POLL_PAUSE)
        lab.server.proc.kill()
        lab.server.proc.wait(timeout=10)
        lab.server.start()
        if road == "connect before any call failed":
            daq.connect()
        elif road not in UNMET_ROADS:
            with pytest.raises(vq.ConnectionError, match=r"connect\(\) connects again"):
                daq.poll(0.1, 100, 5)
        if road == "connect and subscribe again":
            daq.connect()
        elif road in ("a new client object", "a new client object in place of the old one"):
            daq = vq.vqDAQServer("127.0.0.1", lab.port, 5)
        elif road == "a new client object, the old one kept untouched":
            old = daq  # noqa: F841 (lives on, never called)
            daq = vq.vqDAQServer("127.0.0.1", lab.port, 5)
        # The new server finds the device a moment after it listens: until
        # then the subscription names nothing; it never meets the old
        # connection's end.
        refused = []
        assert wait_until(lambda: _subscribes(daq, path, refused), 30), "dev0 did not come back"
        assert not [e for e in refused if isinstance(e, vq.ConnectionError)], refused[:1]
        after = 0
        for _ in range(100):
            after += poll(daq)
            if after >= 300:
                break
        daq.disconnect()
    ts = np.concatenate(stamps)
    steps = np.diff(ts)
    period = int(np.median(steps))
    assert (steps % period == 0).all(), np.unique(steps % period)
    missing = int((steps[steps > period] // period - 1).sum())
    assert missing > 100, "the stamps show only %d missing" % missing
    assert raised == missing, "%d samples raised, the stamps show %d missing" % (raised, missing)
    if column is not None:
        assert nan_rows == missing, "%d NaN rows, the stamps show %d missing" % (nan_rows, missing)
    assert flagged > 0


def test_a_second_client_object_of_a_running_server_begins_its_streams_anew(lab, daq):
    # No restart: a second vqDAQServer made while the first one's stream runs
    # on lost nothing. Its own subscription of the same stream begins where
    # it subscribed (no NaN row, no raise, no dataloss for the time before),
    # and the first one's stream goes on as it was, nothing marked, also
    # after the first one's polls paused until its unread data shut the
    # connection's window (10 kSa/s): the second's first poll asks the
    # first one's connection whether its server closed it, reading ahead
    # what it holds, and the first one's next polls bring all of it.
    daq.syncSetDouble(DEMOD + "/rate", 1e4)
    daq.subscribe(DEMOD + "/sample")
    second = lab.connect()
    try:
        polls = {"first": [], "second": []}

        def poll(name, client):
            sample = polled_sample(client.poll(0.1, 100, 5))
            if sample is not None:
                assert not sample["time"]["dataloss"] and not np.isnan(sample["x"]).any(), name
                polls[name].append(sample["timestamp"].astype(np.int64))

        while sum(len(t) for t in polls["first"]) < 2000:
            poll("first", daq)
        time.sleep(POLL_PAUSE)
        second.subscribe(DEMOD + "/sample")
        while sum(len(t) for t in polls["second"]) < 2000:
            poll("second", second)
        seen = sum(len(t) for t in polls["first"])
        while sum(len(t) for t in polls["first"]) < seen + 2 * POLL_PAUSE * 1e4:
            poll("first", daq)
    finally:
        second.disconnect()
        daq.unsubscribe(DEMOD + "/sample")
        daq.syncSetDouble(DEMOD + "/rate", 1000)
    for name, stamps in polls.items():
        steps = np.diff(np.concatenate(stamps))
        assert (steps == steps[0]).all(), (name, np.unique(steps))
