"""The client object from Python against the real data server and the
simulated lock-in: values read back, samples in order, threads running while
a poll waits, and failures raised as vqAPIError with their code."""

import glob
import os
import re
import signal
import threading
import time

import numpy as np
import pytest

import norvex.vqPython as vq
from conftest import SIM_OPTIONS, make_lab, wait_until

DEMOD = "/dev0/demods/0"


def polled_sample(data):
    """The demodulator's sample node of a poll's result, or None."""
    return data.get("dev0", {}).get("demods", {}).get("0", {}).get("sample")


@pytest.mark.parametrize("setter,getter,path,value", [
    ("setDouble", "getDouble", DEMOD + "/timeconstant", 0.0125),
    ("syncSetDouble", "getDouble", DEMOD + "/timeconstant", 0.002),
    ("setInt", "getInt", DEMOD + "/order", 4),
    ("syncSetInt", "getInt", DEMOD + "/order", 2),
    ("setDouble", "getDouble", "/dev0/oscs/0/freq", 123456.5),
])
def test_set_reads_back(daq, setter, getter, path, value):
    getattr(daq, setter)(path, value)
    daq.sync()
    got = getattr(daq, getter)(path)
    assert type(got) is type(value)
    assert got == pytest.approx(value, rel=1e-6)


def test_synchronous_sets_return_the_value_the_device_holds(daq):
    # The oscillator takes a frequency in steps of clock / 2^48 Hz: the value
    # a synchronous set returns is the device's, as getDouble and the
    # samples have it, not the one asked for.
    step = daq.getDouble("/dev0/clockbase") / 2.0 ** 48
    try:
        for wanted in (642050.0, 1234.5678):
            got = daq.syncSetDouble("/dev0/oscs/0/freq", wanted)
            assert got == daq.getDouble("/dev0/oscs/0/freq")
            assert got == pytest.approx(round(wanted / step) * step, abs=step * 1e-3) and got != wanted
    finally:
        daq.syncSetDouble("/dev0/oscs/0/freq", 100e3)


def test_byte_node_and_listing(daq):
    assert daq.getByte("/dev0/features/devtype").strip(b"\0")
    paths = daq.listNodes(DEMOD, 0)
    assert all(isinstance(p, str) for p in paths)
    assert "timeconstant" in [p.lower() for p in paths]
    settings = daq.get(DEMOD + "/timeconstant")
    tc = settings["dev0"]["demods"]["0"]["timeconstant"]
    assert tc["value"][-1] == pytest.approx(daq.getDouble(DEMOD + "/timeconstant"))
    assert tc["timestamp"].dtype == np.uint64
    # The flat form: each setting's newest value under its full path.
    flat = daq.get(DEMOD, flat=True)
    assert flat[DEMOD + "/timeconstant"] == daq.getDouble(DEMOD + "/timeconstant")
    assert flat[DEMOD + "/order"] == daq.getInt(DEMOD + "/order") and type(flat[DEMOD + "/order"]) is int
    assert all(p.startswith(DEMOD + "/") for p in flat) and len(flat) > 5


def test_poll_gives_in_order_samples_one_period_apart(daq):
    daq.setDouble(DEMOD + "/rate", 1000)
    daq.sync()
    daq.subscribe(DEMOD + "/sample")
    try:
        data = daq.poll(1.0, 100)
    finally:
        daq.unsubscribe(DEMOD + "/sample")
    sample = data["dev0"]["demods"]["0"]["sample"]
    ts = sample["timestamp"]
    assert ts.dtype == np.uint64 and sample["x"].dtype == np.float64
    assert len(ts) > 500
    assert len(sample["x"]) == len(ts) == len(sample["y"]) == len(sample["frequency"])
    steps = np.diff(ts.astype(np.int64))
    period = int(round(1.0 / (1000 * daq.getTimeBase(DEMOD + "/sample"))))
    assert (steps == steps[0]).all(), np.unique(steps)
    assert abs(int(steps[0]) - period) <= 1
    assert not sample["time"]["dataloss"]
    # On the resonance: the amplitude the simulated device under test gives.
    assert np.mean(np.abs(sample["x"] + 1j * sample["y"])) > 0.01


def test_successive_polls_hand_over_each_sample_once(daq):
    # Polls one after another continue the stream: every sample once, in
    # order, one period apart across the polls' boundaries; what an earlier
    # poll gave stays as it was; a poll after the stream stopped has no node.
    daq.setDouble(DEMOD + "/rate", 1000)
    daq.sync()
    period = int(round(1.0 / (1000 * daq.getTimeBase(DEMOD + "/sample"))))
    daq.subscribe(DEMOD + "/sample")
    polls = []
    try:
        daq.poll(0.1, 100)
        for _ in range(4):
            sample = polled_sample(daq.poll(0.3, 100))
            assert sample is not None
            polls.append((sample, {k: v.copy() for k, v in sample.items() if isinstance(v, np.ndarray)}))
    finally:
        daq.unsubscribe(DEMOD + "/sample")
    for sample, before in polls:
        assert set(before) == {"timestamp", "x", "y", "frequency", "phase", "bits", "trigger", "auxin0", "auxin1"}
        assert len({len(column) for column in before.values()}) == 1
        for key, column in before.items():
            np.testing.assert_array_equal(sample[key], column, err_msg=key)
        assert not sample["time"]["dataloss"]
    ts = np.concatenate([before["timestamp"] for _, before in polls]).astype(np.int64)
    assert len(ts) > 800
    steps = np.diff(ts)
    assert (steps == steps[0]).all(), np.unique(steps)
    assert abs(int(steps[0]) - period) <= 1
    assert wait_until(lambda: polled_sample(daq.poll(0.1, 10)) is None, 10)


@pytest.mark.parametrize("earlier_polls", [0, 2], ids=["the path's first poll", "a later poll"])
def test_samples_the_device_lost_become_placeholders(lab, daq, earlier_polls):
    # The device leaves out five samples in the middle of a poll: the poll
    # puts placeholders on the period's grid in their place (no values, bits
    # 0) and its header tells of the loss, whether the path's node is new or
    # one a poll before left for it.
    daq.setDouble(DEMOD + "/rate", 1000)
    daq.sync()
    period = int(round(1.0 / (1000 * daq.getTimeBase(DEMOD + "/sample"))))
    daq.subscribe(DEMOD + "/sample")
    try:
        for _ in range(earlier_polls):
            daq.poll(0.2, 100)
        dropping = threading.Timer(0.4, lambda: lab.device.command("drop 5"))
        dropping.start()
        try:
            sample = polled_sample(daq.poll(1.0, 100))
        finally:
            dropping.join()
    finally:
        daq.unsubscribe(DEMOD + "/sample")
    assert sample is not None
    ts = sample["timestamp"].astype(np.int64)
    steps = np.diff(ts)
    assert (steps == period).all(), np.unique(steps)
    lost = np.flatnonzero(np.isnan(sample["x"]))
    assert len(lost) == 5 and (np.diff(lost) == 1).all(), lost
    for key in ("y", "frequency", "phase", "auxin0", "auxin1"):
        assert np.isnan(sample[key][lost]).all(), key
    assert (sample["bits"][lost] == 0).all() and (sample["trigger"][lost] == 0).all()
    assert not np.isnan(np.delete(sample["x"], lost)).any()
    assert sample["time"]["dataloss"]


def test_samples_lost_between_two_polls_become_placeholders_too(lab, daq):
    # Short polls one after another while the device leaves out five samples
    # now and then: every gap is filled and told of, also one that falls
    # between two polls.
    daq.syncSetDouble(DEMOD + "/rate", 1000)
    period = int(round(1.0 / (1000 * daq.getTimeBase(DEMOD + "/sample"))))
    daq.subscribe(DEMOD + "/sample")
    stop = threading.Event()
    drops = []

    def drop():
        while not stop.wait(0.15):
            lab.device.command("drop 5")
            drops.append(1)

    dropping = threading.Thread(target=drop)
    polls = []
    try:
        daq.poll(0.2, 100)
        dropping.start()
        started = time.monotonic()
        while time.monotonic() - started < 5:
            sample = polled_sample(daq.poll(0.005, 100))
            if sample is not None:
                polls.append((sample["timestamp"].copy(), sample["x"].copy(), sample["time"]["dataloss"]))
    finally:
        stop.set()
        if dropping.is_alive():
            dropping.join()
        daq.unsubscribe(DEMOD + "/sample")
    ts = np.concatenate([p[0] for p in polls]).astype(np.int64)
    lost = np.isnan(np.concatenate([p[1] for p in polls]))
    steps = np.diff(ts)
    assert (steps == period).all(), np.unique(steps, return_counts=True)
    runs = np.flatnonzero(np.diff(lost.astype(int)) == 1)
    # The last drop may not have reached a poll yet.
    assert len(drops) - 1 <= len(runs) <= len(drops) and len(runs) > 20, (len(runs), len(drops))
    assert lost.sum() == 5 * len(runs)
    assert sum(p[2] for p in polls) == len(runs)


def test_a_poll_that_raises_on_sample_loss_hands_over_what_it_received():
    # The data server is stopped for 3 s while a poll with "raise on sample
    # loss" runs, so the device's stream overflows its buffer: the error
    # names the node and the count, carries what the poll received up to and
    # with the loss, and the next poll goes on after it. Across the poll
    # before, the error's data and the next poll no sample is missing but
    # the lost ones.
    with make_lab(SIM_OPTIONS) as lab:
        daq = lab.connect()
        daq.syncSetDouble(DEMOD + "/rate", 100e3)
        daq.subscribe(DEMOD + "/sample")
        before = polled_sample(daq.poll(0.3, 100))
        pid = lab.server.proc.pid

        def stop_the_server():
            os.kill(pid, signal.SIGSTOP)
            time.sleep(3)
            os.kill(pid, signal.SIGCONT)

        stopping = threading.Timer(0.5, stop_the_server)
        stopping.start()
        try:
            with pytest.raises(vq.SampleLossError) as raised:
                daq.poll(8.0, 5000, 5)
        finally:
            stopping.join()
        after = polled_sample(daq.poll(0.3, 100))
        daq.disconnect()
    error = raised.value
    assert isinstance(error, vq.vqAPIError)
    assert error.node == DEMOD + "/sample" and error.lost > 0
    assert error.node in str(error) and str(error.lost) in str(error), str(error)
    got = polled_sample(error.data)
    assert got["time"]["dataloss"]
    ts = np.concatenate([before["timestamp"], got["timestamp"], after["timestamp"]]).astype(np.int64)
    real = ~np.isnan(np.concatenate([before["x"], got["x"], after["x"]]))
    steps = np.diff(ts[real])
    period = int(np.median(steps))
    # Every gap is whole periods; those up to the end of the error's data
    # (one, or several in the event that told of the loss) add up to its
    # count; one after it (the server still catching up) is told by the next
    # poll.
    gaps = np.flatnonzero(steps != period)
    assert len(gaps) >= 1 and (steps[gaps] % period == 0).all(), np.unique(steps, return_counts=True)
    ends = ts[real][gaps + 1]
    assert (ends > before["timestamp"][-1]).all()
    mine = ends <= got["timestamp"][-1]
    assert (steps[gaps][mine] // period - 1).sum() == error.lost
    assert mine.all() or after["time"]["dataloss"]
    # Placeholders mark the loss, one per lost sample.
    assert np.isnan(got["x"]).sum() == error.lost


@pytest.mark.parametrize("flags,rate,stalls", [(5, 100e3, 4), (1, 100e3, 4), (5, 1e6, 2), (1, 1e6, 2)],
                         ids=["raise-100k", "fill-100k", "raise-1M", "fill-1M"])
def test_every_sample_a_stall_loses_is_a_placeholder_where_it_was_lost(flags, rate, stalls):
    # The data server is stopped for 3 s while 0.1 s polls run one after
    # another. A stall's gap falls between two events or inside one, also
    # the first event of a poll after one that brought nothing; either way
    # each lost sample is a NaN row on the grid of the device's clock, and
    # the raises (flag 4) count exactly those rows. Each stall is waited out
    # by the device's clock: polls go on until they bring samples stamped a
    # second after it ended. Every poll's stamps are checked as they come,
    # so that 1 MSa/s keeps no more than a poll's worth.
    with make_lab(SIM_OPTIONS) as lab:
        daq = lab.connect()
        daq.syncSetDouble(DEMOD + "/rate", rate)
        clock = daq.getDouble("/dev0/clockbase")
        daq.subscribe(DEMOD + "/sample")
        # A loaded machine may drop samples at 1 MSa/s before the first stall,
        # and what counts is the stalls' loss: the first poll fills but does
        # not raise.
        first = polled_sample(daq.poll(0.3, 100, flags & ~4))
        assert first is not None
        period = int(np.median(np.diff(first["timestamp"].astype(np.int64))))
        newest = int(first["timestamp"][-1])
        pid = lab.server.proc.pid
        lost, raised, off_grid, empty = 0, 0, [], 0

        def take(sample):
            nonlocal newest, lost
            ts = sample["timestamp"].astype(np.int64)
            steps = np.diff(np.concatenate(([newest], ts)))
            off_grid.extend((steps[steps != period] // period).tolist())
            lost += int(np.isnan(sample["x"]).sum())
            newest = int(ts[-1])

        deadline = time.monotonic() + 120  # the last guard only
        for _ in range(stalls):
            os.kill(pid, signal.SIGSTOP)
            resumed = threading.Timer(3, os.kill, (pid, signal.SIGCONT))
            resumed.start()
            try:
                stopped_at = newest
                while newest < stopped_at + int(4.5 * clock) and time.monotonic() < deadline:
                    try:
                        sample = polled_sample(daq.poll(0.1, 1000, flags))
                    except vq.SampleLossError as error:
                        raised += error.lost
                        assert error.node == DEMOD + "/sample" and error.lost > 0, (error.node, error.lost, str(error))
                        sample = polled_sample(error.data)
                    if sample is None:
                        empty += 1
                    else:
                        take(sample)
            finally:
                resumed.join()
                os.kill(pid, signal.SIGCONT)
        daq.disconnect()
    assert time.monotonic() < deadline, "the stream did not come back after the stalls"
    assert empty > 0, "no poll waited out a stall: the case of a poll after an empty one is not met"
    assert lost > 1000 * stalls
    assert not off_grid, (sorted(set(off_grid))[:20], lost)
    if flags & 4:
        assert raised == lost


@pytest.mark.parametrize("command", [lambda d: d.sync(), lambda d: d.flush(), lambda d: d.echoDevice("dev0")],
                         ids=["sync", "flush", "echoDevice"])
def test_a_sync_starts_the_streams_afresh(daq, command):
    # A sync drops what was received before it: the next poll holds what the
    # device sent after it, with no placeholder for the dropped samples, no
    # loss told, and every sample at the frequency set before it.
    daq.syncSetDouble(DEMOD + "/rate", 1000)
    daq.subscribe(DEMOD + "/sample")
    try:
        daq.poll(0.2, 100)
        for wanted in (3700.0, 4100.0):
            daq.poll(0.1, 100)
            time.sleep(0.3)
            daq.setDouble("/dev0/oscs/0/freq", wanted)
            command(daq)
            held = daq.getDouble("/dev0/oscs/0/freq")
            sample = polled_sample(daq.poll(0.3, 100))
            assert sample is not None
            assert not np.isnan(sample["x"]).any(), np.isnan(sample["x"]).sum()
            assert not sample["time"]["dataloss"]
            assert len(sample["frequency"]) > 100
            assert (np.abs(sample["frequency"] - held) < 1e-3).all(), np.unique(sample["frequency"])
    finally:
        daq.unsubscribe(DEMOD + "/sample")
        daq.syncSetDouble("/dev0/oscs/0/freq", 100e3)


def test_rates_changed_while_polling_make_up_no_lost_samples(lab, daq):
    # Another client changes the rate three times while a poll runs: the
    # samples go on at each new period, and none is made up as lost.
    other = lab.connect()
    daq.syncSetDouble(DEMOD + "/rate", 2000)
    base = daq.getTimeBase(DEMOD + "/sample")
    periods = [int(round(1.0 / (rate * base))) for rate in (2000, 1000, 500)]
    daq.subscribe(DEMOD + "/sample")
    try:
        daq.poll(0.2, 100)
        changes = [threading.Timer(at, other.setDouble, (DEMOD + "/rate", rate))
                   for at, rate in ((0.3, 1000), (0.6, 500), (0.9, 2000))]
        for change in changes:
            change.start()
        try:
            sample = polled_sample(daq.poll(1.3, 100))
        finally:
            for change in changes:
                change.join()
    finally:
        daq.unsubscribe(DEMOD + "/sample")
        other.disconnect()
    assert sample is not None
    assert not np.isnan(sample["x"]).any(), np.flatnonzero(np.isnan(sample["x"]))
    assert not sample["time"]["dataloss"]
    steps = np.diff(sample["timestamp"].astype(np.int64))
    # One step across each change; each period in a run of its own.
    assert np.count_nonzero(~np.isin(steps, periods)) <= 3, np.unique(steps)
    for period in periods:
        assert np.count_nonzero(steps == period) > 50, (period, np.unique(steps, return_counts=True))
    assert (steps[-50:] == periods[0]).all()


@pytest.mark.parametrize("pattern", ["/dev0/demods/*/sample", "/*/demods/0/sample", "/DEV0/demods/0/sam*",
                                     "/dev0/demods/0/*"])
def test_a_wildcard_subscription_that_matches_takes_effect(daq, pattern):
    daq.syncSetDouble(DEMOD + "/rate", 1000)
    daq.subscribe(pattern)
    try:
        assert wait_until(lambda: polled_sample(daq.poll(0.1, 100)) is not None, 10)
    finally:
        daq.unsubscribe(pattern)


def test_poll_lets_other_threads_run(daq):
    daq.subscribe(DEMOD + "/sample")
    ticks = []
    stop = threading.Event()

    def count():
        while not stop.is_set():
            ticks.append(time.monotonic())
            time.sleep(0.01)

    worker = threading.Thread(target=count)
    worker.start()
    try:
        started = time.monotonic()
        daq.poll(1.0, 100)
        ended = time.monotonic()
    finally:
        stop.set()
        worker.join()
        daq.unsubscribe(DEMOD + "/sample")
    during = [t for t in ticks if started < t < ended]
    assert len(during) > 20, "the other thread ran %d times during a 1 s poll" % len(during)


def test_threads_share_one_connection(daq):
    # Calls of several threads take turns on the one client object: every
    # call answers its own request.
    failures = []

    def work(path, value):
        try:
            for _ in range(100):
                daq.setDouble(path, value)
                daq.sync()
                got = daq.getDouble(path)
                if got != pytest.approx(value, rel=1e-6):
                    failures.append((path, got))
        except Exception as e:  # noqa: BLE001 - the failure is the finding
            failures.append(e)

    threads = [threading.Thread(target=work, args=("/dev0/oscs/%d/freq" % i, 1000.0 * (i + 1))) for i in range(3)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(60)
    assert failures == []


def test_get_sample(daq):
    s = daq.getSample(DEMOD + "/sample")
    assert set(s) >= {"timestamp", "x", "y", "frequency", "phase"}
    assert s["timestamp"] > 0
    assert s["frequency"] == pytest.approx(daq.getDouble("/dev0/oscs/0/freq"), rel=1e-3)


GENERAL = 0x8000


def test_server_refusal_carries_the_api_code(daq):
    with pytest.raises(vq.vqAPIError) as error:
        daq.getDouble("/dev0/no/such/node")
    assert error.value.code not in (0, GENERAL)
    assert error.value.identifier == "vqAPI:error_%d" % error.value.code


def test_closed_connection_raises_not_connected(lab):
    daq = lab.connect()
    daq.disconnect()
    with pytest.raises(vq.vqAPIError) as error:
        daq.getDouble(DEMOD + "/rate")
    assert error.value.code == 0x800C


def test_context_manager_and_help(lab):
    with lab.connect() as daq:
        assert "vqDAQServer" in repr(daq) and "disconnected" not in repr(daq)
        assert daq.getConnectionAPILevel() == 5
    assert repr(daq).endswith(", disconnected>"), repr(daq)
    with pytest.raises(vq.vqAPIError):
        daq.getDouble(DEMOD + "/rate")
    text = vq.vqDAQServer.__doc__ + "".join(
        getattr(vq.vqDAQServer, name).__doc__ or "" for name in ("setDouble", "poll", "sweep"))
    assert "poll" in text and "vqModule" in text


def test_every_command_of_the_matlab_extension_is_a_method():
    # The dispatcher's tables name the extension's commands; "connect" and
    # "connected" are the constructor here.
    here = os.path.dirname(os.path.abspath(__file__))
    names = set()
    for path in glob.glob(os.path.join(here, "..", "..", "..", "..", "vqDAQLib", "src", "main", "cpp", "*Commands.cpp")):
        with open(path) as f:
            names |= set(re.findall(r'^\s*\{"(\w+)",', f.read(), re.M))
    assert len(names) > 40
    missing = sorted(n for n in names - {"connect", "connected"} if not callable(getattr(vq.vqDAQServer, n, None)))
    assert missing == []
    module_commands = ["set", "get", "subscribe", "unsubscribe", "execute", "start", "finish", "stop", "trigger",
                       "save", "read", "finished", "stopped", "progress", "clear", "listNodes"]
    assert [n for n in module_commands if not callable(getattr(vq.vqModule, n, None))] == []


LOGGING = """
import logging, sys
import norvex.vqPython as vq
records = []
class Keep(logging.Handler):
    def emit(self, record):
        records.append([record.name, record.levelno, record.getMessage()])
logger = logging.getLogger("norvex")
logger.addHandler(Keep())
logger.setLevel(logging.DEBUG)
daq = vq.vqDAQServer("127.0.0.1", int(sys.argv[1]))
daq.writeDebugLog(4, "before the level was set")
daq.setDebugLevel(3)
daq.writeDebugLog(2, "a debug record below the level")
daq.writeDebugLog(3, "a warning of the user")
daq.writeDebugLog(4, "an error of the user")
daq.disconnect()
sys.stderr.write("RECORDS %r\\n" % records)
"""


def logged_records(lab, script, timeout):
    """What the Python script, run against the lab's server, kept of the
    client's log records (its line "RECORDS ..." on stderr); it prints
    nothing to stdout."""
    import ast
    import subprocess
    import sys
    from conftest import python_env
    run = subprocess.run([sys.executable, "-c", script, str(lab.port)], capture_output=True, text=True,
                         timeout=timeout, env=python_env())
    assert run.returncode == 0, run.stderr
    assert run.stdout == ""
    line = [l for l in run.stderr.splitlines() if l.startswith("RECORDS ")][-1]
    return ast.literal_eval(line[len("RECORDS "):])


def test_the_client_log_goes_to_python_logging_and_nothing_to_stdout(lab):
    records = logged_records(lab, LOGGING, 120)
    assert ["norvex", 30, "a warning of the user"] in records, records
    assert ["norvex", 40, "an error of the user"] in records, records
    assert not [r for r in records if "below the level" in r[2] or "before the level" in r[2]], records


LEVELS = """
import logging, sys, time
import norvex.vqPython as vq
records = {}
class Keep(logging.Handler):
    def emit(self, record):
        records.setdefault(level, []).append([record.levelno, record.getMessage()])
logging.getLogger("norvex").addHandler(Keep())
port = int(sys.argv[1])
for level in (3, 2, 1, 0):
    # Python's logging is left as it starts (the root at WARNING): the
    # client's level alone decides.
    daq = vq.vqDAQServer("127.0.0.1", port)
    daq.setDebugLevel(level)
    again = vq.vqDAQServer("127.0.0.1", port)
    again.setDouble("/dev0/demods/0/rate", 1000.0)
    again.getDouble("/dev0/demods/0/rate")
    with again.sweep(100) as h:
        h.set("sweep/device", "dev0")
        h.set("sweep/samplecount", 2)
        h.subscribe("/dev0/demods/0/sample")
        h.execute()
        deadline = time.monotonic() + 60
        while not h.finished() and time.monotonic() < deadline:
            time.sleep(0.05)
    again.disconnect()
    daq.setDebugLevel(3)
    daq.disconnect()
sys.stderr.write("RECORDS %r\\n" % records)
"""


def test_each_debug_level_adds_what_its_name_says(lab, daq):
    # 3 warnings only; 2 adds the modules' debug records; 1 adds info on the
    # connections and modules; 0 traces every call with its arguments. The
    # daq fixture has waited for dev0.
    records = logged_records(lab, LEVELS, 240)

    def has(level, python_level, *words):
        return any(n == python_level and all(w in text for w in words) for n, text in records.get(level, []))

    def lowest(level):
        return min([n for n, _ in records.get(level, [])] or [100])

    assert lowest(3) >= 20, records.get(3)
    assert not has(3, 20, "made, handle")
    assert has(2, 10, "Sweep execute"), records.get(2)
    assert not has(2, 20, "made, handle") and lowest(2) >= 10
    for words in (["Connected to the data server", str(lab.port)], ["Module sweep made, handle"],
                  ["Module sweep", "executes"], ["Module sweep", "cleared"], ["Disconnected from the data server"]):
        assert has(1, 20, *words), (words, records.get(1))
    assert has(1, 10, "Sweep execute") and lowest(1) >= 10
    assert has(0, 5, "Call:", "/dev0/demods/0/rate", "1000"), records.get(0)
    assert has(0, 20, "Module sweep made, handle")
