"""What a Python user gets for a mistake: the exception class a program
catches for it, a message that names what is wrong and what to do, nothing
set without a word; against the real data server and the simulated lock-in."""

import builtins
import os
import signal
import time
import traceback

import pytest

import norvex.vqPython as vq
from conftest import SIM_OPTIONS, make_lab, wait_until
import vqsession

DEMOD = "/dev0/demods/0"


def closed_port():
    # A free port nobody listens on: connecting there is refused.
    return vqsession.free_port("127.0.0.1")


def with_module(make, *steps):
    """Runs the steps on a module made by make(daq), which is cleared after."""
    def call(daq):
        module = make(daq)
        try:
            for step in steps:
                step(module)
        finally:
            module.clear()
    return call


def load_settings(name):
    def step(ds):
        ds.set("devicesettings/device", "dev0")
        ds.set("devicesettings/filename", name)
        ds.set("devicesettings/command", "load")
        ds.execute()
        wait_until(ds.finished, 30)
    return step


NAN = float("nan")
INF = float("inf")

# (what the user calls, the class raised, words the message holds)
MISTAKES = [
    ("a path that is no str", lambda d: d.getDouble(123), TypeError, ["str", "int"]),
    ("a path with a NUL", lambda d: d.getDouble(DEMOD + "/rate\0/x"), ValueError, ["NUL"]),
    ("text for a double", lambda d: d.setDouble(DEMOD + "/rate", "fast"), TypeError, ["number", "str"]),
    ("a fraction for an integer", lambda d: d.setInt(DEMOD + "/order", 2.5), TypeError, ["integer", "2.5"]),
    ("a bool for an integer", lambda d: d.setInt(DEMOD + "/order", True), TypeError, ["bool"]),
    ("a bool for a synchronous integer", lambda d: d.syncSetInt(DEMOD + "/order", False), TypeError, ["bool"]),
    ("None for an integer", lambda d: d.setInt(DEMOD + "/order", None), TypeError, ["NoneType"]),
    ("a float for bytes", lambda d: d.setByte("/dev0/x", 1.5), TypeError, ["bytes"]),
    ("negative poll flags", lambda d: d.poll(0.1, 10, -1), ValueError, ["-1"]),
    ("a negative poll duration", lambda d: d.poll(-1, 100), ValueError, ["duration"]),
    ("a poll duration of NaN", lambda d: d.poll(NAN, 100), ValueError, ["duration"]),
    ("a negative poll time-out", lambda d: d.poll(0.1, -5), ValueError, ["-5"]),
    ("a negative event time-out", lambda d: d.pollEvent(-5), ValueError, ["-5"]),
    ("NaN for a double", lambda d: d.syncSetDouble(DEMOD + "/timeconstant", NAN), ValueError, ["NaN"]),
    ("NaN set at once", lambda d: d.setDouble(DEMOD + "/timeconstant", NAN), ValueError, ["NaN"]),
    ("a misspelt module parameter", with_module(lambda d: d.sweep(), lambda m: m.set("sweep/strat", 1000.0)),
     vq.NodeNotFoundError, ["sweep/strat"]),
    ("a parameter of another module", with_module(lambda d: d.zoomFFT(), lambda m: m.set("sweep/start", 1000.0)),
     vq.NodeNotFoundError, ["sweep/start"]),
    ("a misspelt module parameter read", with_module(lambda d: d.sweep(), lambda m: m.get("sweep/strat")),
     vq.NodeNotFoundError, ["sweep/strat"]),
    ("a misspelt module parameter read flat",
     with_module(lambda d: d.sweep(), lambda m: m.get("sweep/strat", flat=True)), vq.NodeNotFoundError,
     ["sweep/strat"]),
    ("a negative sweep poll time-out", lambda d: d.sweep(-5), ValueError, ["time-out", "negative"]),
    ("a negative zoom FFT poll time-out", lambda d: d.zoomFFT(-5), ValueError, ["time-out", "negative"]),
    ("inf for a double", lambda d: d.syncSetDouble(DEMOD + "/timeconstant", INF), ValueError, ["infinite"]),
    ("-inf set at once", lambda d: d.setDouble(DEMOD + "/timeconstant", -INF), ValueError, ["infinite"]),
    ("NaN for a sweep's start", with_module(lambda d: d.sweep(), lambda m: m.set("sweep/start", NAN)), ValueError,
     ["start", "NaN"]),
    ("NaN for a zoom FFT's overlap", with_module(lambda d: d.zoomFFT(), lambda m: m.set("zoomFFT/overlap", NAN)),
     ValueError, ["overlap", "NaN"]),
    ("NaN for a PID advisor's target",
     with_module(lambda d: d.pidAdvisor(), lambda m: m.set("pidAdvisor/pid/targetbw", NAN)), ValueError,
     ["targetbw", "NaN"]),
    ("a settings file that is not there", with_module(lambda d: d.deviceSettings(0), load_settings("not_there")),
     vq.FileNotFoundError, ["not_there", "does not exist"]),
    ("a handle nobody made", lambda d: d.execute(12345), vq.vqAPIError, ["Illegal handle"]),
    ("a node that does not exist", lambda d: d.getDouble("/dev0/no/such/node"), vq.NodeNotFoundError,
     ["/dev0/no/such/node"]),
    ("a set of a node that does not exist", lambda d: d.syncSetDouble("/dev0/no/such/node", 1.0),
     vq.NodeNotFoundError, ["/dev0/no/such/node"]),
    ("a subscription of nothing", lambda d: d.subscribe("/dev0/no/such/stream"), vq.NodeNotFoundError,
     ["/dev0/no/such/stream"]),
    ("a wildcard subscription of no device", lambda d: d.subscribe("/dev9/*"), vq.NodeNotFoundError, ["/dev9/*"]),
    ("a wildcard subscription of a misspelt node", lambda d: d.subscribe(DEMOD[:-1] + "*/smaple"),
     vq.NodeNotFoundError, [DEMOD[:-1] + "*/smaple"]),
    ("a byte read of a number", lambda d: d.getByte(DEMOD + "/rate"), TypeError,
     ["number node", DEMOD + "/rate", "getDouble"]),
    ("a read-only node", lambda d: d.syncSetInt("/vq/about/revision", 1), vq.ReadOnlyError, ["/vq/about/revision"]),
    ("an integer read of a fraction", lambda d: (d.syncSetDouble(DEMOD + "/timeconstant", 0.0125),
                                                 d.getInt(DEMOD + "/timeconstant")),
     TypeError, ["double", "getDouble", DEMOD + "/timeconstant"]),
    ("a port given as text", lambda d: vq.vqDAQServer("127.0.0.1", "8004"), TypeError, ["port", "str"]),
    ("a port beyond 16 bits", lambda d: vq.vqDAQServer("127.0.0.1", 70000), ValueError, ["65535"]),
]


@pytest.mark.parametrize("call,kind,words", [m[1:] for m in MISTAKES], ids=[m[0] for m in MISTAKES])
def test_a_mistake_raises_its_class_with_what_to_do(daq, call, kind, words):
    with pytest.raises(kind) as raised:
        call(daq)
    text = str(raised.value)
    for word in words:
        assert word in text, text
    assert "Source:" not in text and ".cpp" not in text, text
    if isinstance(raised.value, vq.vqAPIError):
        # The code and the MATLAB identifier stay as they were.
        assert raised.value.code not in (0, None)
        assert raised.value.identifier == "vqAPI:error_%d" % raised.value.code
    # Nothing was set by a refused set: the order stays what it was.
    assert daq.getInt(DEMOD + "/order") in (1, 2, 3, 4, 5, 6, 7, 8)


# The module parameters a module takes as unsigned (counts, lengths, choices).
UNSIGNED = [
    ("sweep", lambda d: d.sweep(), ["samplecount", "loopcount", "historylength", "averaging/sample", "scan", "order",
                                    "bandwidthcontrol", "fileformat"]),
    ("record", lambda d: d.record(1.0, 100), ["historylength", "fileformat", "0/count", "0/holdoff/count"]),
    ("zoomFFT", lambda d: d.zoomFFT(), ["bit", "loopcount", "mode", "window"]),
]


@pytest.mark.parametrize("kind,make,names", UNSIGNED, ids=[u[0] for u in UNSIGNED])
def test_a_negative_count_or_no_integer_is_refused_where_the_module_takes_it_unsigned(daq, kind, make, names):
    # The module would take -5 as 2^64 - 5 (a sweep of 100,000 points, an
    # endless loop); NaN has no integer at all.
    with make(daq) as module:
        for name in names:
            path = kind + "/" + name
            before = module.get_value(path)
            for wrong, words in ((-5, ["-5", "0 or more"]), (-5.0, ["-5", "0 or more"]), (NAN, ["nan", "integer"])):
                with pytest.raises(ValueError) as raised:
                    module.set(path, wrong)
                assert name in str(raised.value) and all(w in str(raised.value) for w in words), str(raised.value)
                assert module.get_value(path) == before, (path, wrong)
            module.set(path, before)
            assert module.get_value(path) == before


def test_module_path_mistakes_keep_the_identifier_matlab_scripts_catch(daq):
    # A NodeNotFoundError for Python, the general error 0x8000 of every module
    # error for the C API and the MATLAB extension.
    with daq.sweep() as sweep:
        for call in (lambda: sweep.set("sweep/strat", 1.0), lambda: sweep.set("foo", 1.0),
                     lambda: sweep.get("sweep/strat"), lambda: sweep.get_value("sweep/strat")):
            with pytest.raises(vq.NodeNotFoundError) as raised:
                call()
            assert raised.value.code == 0x8000 and raised.value.identifier == "vqAPI:error_32768", repr(raised.value)


def test_nan_stays_where_a_module_gives_it_a_meaning(daq):
    # The PLL advisor takes a NaN rate as "the base loop rate"; a refused NaN
    # leaves the value as it was.
    with daq.pllAdvisor() as pll:
        pll.set("pllAdvisor/rate", NAN)
        assert pll.get_value("pllAdvisor/rate") != pll.get_value("pllAdvisor/rate")
        before = pll.get_value("pllAdvisor/targetbw")
        with pytest.raises(ValueError):
            pll.set("pllAdvisor/targetbw", NAN)
        assert pll.get_value("pllAdvisor/targetbw") == before


def test_the_exception_classes_are_what_python_code_catches():
    assert issubclass(vq.NodeNotFoundError, KeyError) and issubclass(vq.NodeNotFoundError, vq.vqAPIError)
    assert issubclass(vq.ConnectionError, builtins.ConnectionError)
    assert issubclass(vq.TimeoutError, builtins.TimeoutError)
    assert issubclass(vq.ReadOnlyError, vq.vqAPIError) and issubclass(vq.vqAPIError, RuntimeError)
    assert issubclass(vq.ReadOnlyError, PermissionError)
    assert issubclass(vq.FileNotFoundError, builtins.FileNotFoundError)
    assert issubclass(vq.FileNotFoundError, vq.vqAPIError)
    assert issubclass(vq.SampleLossError, vq.vqAPIError)
    # A traceback names the class where it is imported from.
    for cls in (vq.vqAPIError, vq.NodeNotFoundError, vq.ReadOnlyError, vq.ConnectionError, vq.TimeoutError,
                vq.FileNotFoundError, vq.SampleLossError):
        shown = traceback.format_exception_only(cls, cls("text", 0x8000))[-1]
        assert shown.startswith("norvex.vqPython.%s: text" % cls.__name__), shown
    # A KeyError's str would show the message in quotes.
    assert str(vq.NodeNotFoundError("Value or Node not found: /x", 0x4003)) == "Value or Node not found: /x"


def test_connection_failures_name_the_server(lab):
    port = closed_port()
    with pytest.raises(builtins.ConnectionError) as refused:
        vq.vqDAQServer("127.0.0.1", port)
    assert isinstance(refused.value, vq.ConnectionError)
    assert "127.0.0.1:%d" % port in str(refused.value)
    daq = lab.connect()
    daq.disconnect()
    with pytest.raises(vq.ConnectionError) as closed:
        daq.getDouble(DEMOD + "/rate")
    assert closed.value.code == 0x800C
    assert "127.0.0.1:%d" % lab.port in str(closed.value)


def test_connect_after_the_server_went_away_connects_anew():
    # The data server dies under a poll and starts again on its port: the
    # failure says what mends it, and connect does, as after disconnect.
    with make_lab(SIM_OPTIONS) as lab:
        daq = lab.connect()
        daq.subscribe(DEMOD + "/sample")
        daq.poll(0.2, 100)
        lab.server.proc.kill()
        with pytest.raises(vq.ConnectionError) as lost:
            for _ in range(100):
                daq.poll(0.1, 100)
        assert "connect() connects again" in str(lost.value), str(lost.value)
        lab.server.proc.wait()
        lab.server.start()
        daq.connect()
        assert wait_until(lambda: "dev0" in [p.lower() for p in daq.listNodes("/", 0)], 30)
        assert daq.getInt(DEMOD + "/order") > 0
        # The old subscription went with the old connection.
        assert daq.poll(0.2, 100) == {}
        daq.subscribe(DEMOD + "/sample")
        assert wait_until(lambda: daq.poll(0.2, 100).get("dev0") is not None, 30)
        daq.disconnect()


def test_numbers_come_in_the_nodes_own_type_or_not_at_all(daq):
    # An integer node read as a double comes exactly; a double node holding a
    # whole number reads as an int; nothing else converts.
    daq.syncSetInt(DEMOD + "/order", 3)
    assert daq.getDouble(DEMOD + "/order") == 3.0
    clock = daq.getDouble("/vq/clockbase")
    assert clock.is_integer()
    got = daq.getInt("/vq/clockbase")
    assert got == clock and type(got) is int
    with pytest.raises(TypeError, match="no number node"):
        daq.getDouble("/dev0/features/devtype")
    # get_value answers in the node's type: an int, a float, a text as str.
    order, devtype = daq.get_value(DEMOD + "/order"), daq.get_value("/dev0/features/devtype")
    assert type(order) is int and order == 3
    assert type(daq.get_value("/vq/clockbase")) is float
    assert type(devtype) is str and devtype == daq.getByte("/dev0/features/devtype").rstrip(b"\0").decode()
    with pytest.raises(TypeError, match="neither a number nor a text node"):
        daq.get_value(DEMOD + "/sample")


@pytest.fixture(scope="module")
def unconnected():
    # The server sees dev0 but nobody asked it to connect the device.
    with make_lab(SIM_OPTIONS, server_args=()) as started:
        daq = vq.vqDAQServer("127.0.0.1", started.port, 5)
        assert wait_until(lambda: "dev0" in daq.getByte("/vq/devices/visible").decode().lower(), 30)
        yield daq
        daq.disconnect()


HINT = "device dev0 is visible on the data server but not connected: connectDevice('dev0', '"


@pytest.mark.parametrize("call", [
    lambda d: d.getDouble("/dev0/oscs/0/freq"),
    lambda d: d.setDouble("/dev0/oscs/0/freq", 1e3),
    lambda d: d.getInt("/DEV0/demods/0/order"),
    lambda d: d.get("/dev0/demods/0"),
    lambda d: d.subscribe("/dev0/demods/0/sample"),
    lambda d: d.listNodes("/dev0"),
], ids=["getDouble", "setDouble", "getInt in upper case", "get", "subscribe", "listNodes"])
def test_a_visible_device_that_is_not_connected_says_how_to_connect_it(unconnected, call):
    with pytest.raises(vq.NodeNotFoundError) as raised:
        call(unconnected)
    assert HINT in str(raised.value), str(raised.value)


def test_a_path_of_no_device_gets_no_hint(unconnected):
    with pytest.raises(vq.NodeNotFoundError) as raised:
        unconnected.getDouble("/dev77/oscs/0/freq")
    assert "visible" not in str(raised.value)


def test_connected_answers_what_matlab_answers_within_its_bound():
    # Stopped, the server's kernel still takes connections but nothing
    # answers; killed, the connection is gone and repr says so.
    with make_lab(SIM_OPTIONS) as lab:
        daq = lab.connect()
        assert daq.connected() is True
        assert daq.getTimeBase("/dev0") == daq.getTimeBase("/dev0/demods/0/sample")
        os.kill(lab.server.proc.pid, signal.SIGSTOP)
        try:
            started = time.monotonic()
            assert daq.connected() is False
            assert time.monotonic() - started < 4
        finally:
            os.kill(lab.server.proc.pid, signal.SIGCONT)
        assert wait_until(daq.connected, 10)
        lab.server.proc.kill()
        lab.server.proc.wait()
        with pytest.raises(vq.ConnectionError):
            for _ in range(100):
                daq.getDouble(DEMOD + "/rate")
        assert daq.connected() is False
        assert repr(daq).endswith(", connection lost>"), repr(daq)
        daq.disconnect()
        assert daq.connected() is False and repr(daq).endswith(", disconnected>"), repr(daq)
