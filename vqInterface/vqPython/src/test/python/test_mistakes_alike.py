"""One table of mistakes made in the three clients against one real data
server with the simulated lock-in: Python here, the C API by the program
vqAPIMistakes, the MATLAB extension by the Octave script vqdaq_mistakes.m.
Each row is the mistake, the class Python raises, the result code the C API
returns and the MATLAB identifier carries (vqAPI:error_<code>), and words
the Python and MATLAB messages both hold. Environment besides the usual:
VQ_MISTAKES_C (vqAPIMistakes), VQ_MEX_DIR (the folder of vqDAQ.mex) and
VQ_OCTAVE (octave-cli)."""

import os
import shutil
import subprocess
import tempfile

import pytest

import norvex.vqPython as vq
from conftest import PRELOAD, python_env

HERE = os.path.dirname(os.path.abspath(__file__))
OCTAVE_SCRIPTS = os.path.join(HERE, "..", "..", "..", "..", "vqDAQLib", "src", "test", "octave")

TC = "/dev0/demods/0/timeconstant"
LABEL = "/dev0/system/preset/records/0/label"
SLASHED = "/dev0/auxins/0/sample/"
INF = float("inf")


def in_sweep(step):
    def call(daq):
        with daq.sweep() as module:
            step(module)
    return call


# (mistake, the Python call, the class Python raises, the code of the C API
# and the MATLAB identifier, words both messages hold, whether the C program
# makes it too)
TABLE = [
    ("a node that does not exist", lambda d: d.getDouble("/dev0/no/such/node"), vq.NodeNotFoundError, 0x4003,
     ["/dev0/no/such/node"], True),
    ("a set of a read-only node", lambda d: d.syncSetInt("/vq/about/revision", 1), vq.ReadOnlyError, 0x8013,
     ["/vq/about/revision"], True),
    ("NaN for a double", lambda d: d.setDouble(TC, float("nan")), ValueError, 0x8000, ["NaN"], True),
    ("inf for a double", lambda d: d.setDouble(TC, INF), ValueError, 0x8000, ["infinite"], True),
    ("-inf set synchronously", lambda d: d.syncSetDouble(TC, -INF), ValueError, 0x8000, ["infinite"], True),
    ("a subscription of nothing", lambda d: d.subscribe("/dev0/no/such/stream"), vq.NodeNotFoundError, 0x4003,
     ["No node matches /dev0/no/such/stream"], True),
    ("a wildcard subscription of nothing", lambda d: d.subscribe("/dev0/demods/*/smaple"), vq.NodeNotFoundError,
     0x4003, ["No node matches /dev0/demods/*/smaple"], True),
    ("a subscription of a device not connected", lambda d: d.subscribe("/dev9/demods/0/sample"),
     vq.NodeNotFoundError, 0x800E, ["No node matches /dev9/demods/0/sample"], True),
    ("a subscription with a slash at the end", lambda d: d.subscribe(SLASHED), vq.NodeNotFoundError, 0x4003,
     ["No node matches " + SLASHED], True),
    ("a byte value longer than any", lambda d: d.setByte(LABEL, b"x" * 100000), vq.vqAPIError, 0x8010,
     ["100000 bytes is too large for " + LABEL, "at most 65536 bytes"], True),
    ("a label longer than the node holds", lambda d: d.setByte(LABEL, b"x" * 200), vq.vqAPIError, 0x8010,
     ["200 bytes is too large for " + LABEL], True),
    ("a device the server does not see", lambda d: d.connectDevice("dev9", "1GbE"), vq.NodeNotFoundError, 0x8014,
     ["not visible", "dev9"], True),
    ("an integer read of a fraction", lambda d: d.getInt(TC), TypeError, 0x801A,
     [TC + " is a double node holding 0.0125", ": use getDouble."], False),
    ("a time base of a path of no device", lambda d: d.getTimeBase("/nowhere/x"), vq.NodeNotFoundError, 0x4003,
     ["/nowhere/x", "/dev0/demods/0/sample"], False),
    ("a misspelt module parameter", in_sweep(lambda m: m.set("sweep/strat", 1000.0)), vq.NodeNotFoundError, 0x8000,
     ["sweep/strat"], False),
    ("a misspelt module parameter read", in_sweep(lambda m: m.get("sweep/strat")), vq.NodeNotFoundError, 0x8000,
     ["sweep/strat"], False),
    ("inf for a module parameter", in_sweep(lambda m: m.set("sweep/start", INF)), ValueError, 0x8000,
     ["start", "not inf"], False),
    ("a module subscription of a misspelt path", in_sweep(lambda m: m.subscribe("/dev0/demods/0/smaple")),
     vq.NodeNotFoundError, 0x4003, ["No node matches /dev0/demods/0/smaple"], False),
    ("a module subscription with a slash at the end", in_sweep(lambda m: m.subscribe(SLASHED)),
     vq.NodeNotFoundError, 0x4003, ["No node matches " + SLASHED], False),
    ("a handle nobody made", lambda d: d.execute(12345), vq.vqAPIError, 0x8000, ["Illegal handle"], False),
]
NAMES = [row[0] for row in TABLE]


def run_c(port):
    program = os.environ.get("VQ_MISTAKES_C")
    if not program:
        pytest.skip("VQ_MISTAKES_C does not name the vqAPIMistakes program")
    done = subprocess.run([program, str(port)], capture_output=True, text=True, timeout=120,
                          stdin=subprocess.DEVNULL)
    assert done.returncode == 0, done.stderr
    return {name: (int(code), text) for name, code, text in
            (line.split("\t") for line in done.stdout.splitlines() if line)}


def run_octave(port):
    octave = os.environ.get("VQ_OCTAVE") or shutil.which("octave-cli")
    mex_dir = os.environ.get("VQ_MEX_DIR")
    if not octave or not mex_dir:
        pytest.skip("VQ_OCTAVE or VQ_MEX_DIR missing: the MATLAB extension's column")
    home = tempfile.mkdtemp(prefix="vqmistakes-octave-")
    env = dict(os.environ, HOME=home, VQ_TEST_PORT=str(port), VQ_NO_REALTIME="1")
    if PRELOAD:
        # The sanitized extension needs the runtime in Octave, whose own
        # leaks are not ours.
        env = python_env(HOME=home, VQ_TEST_PORT=str(port), VQ_NO_REALTIME="1", ASAN_OPTIONS="detect_leaks=0")
    code = "addpath('%s'); addpath('%s'); vqdaq_mistakes" % (mex_dir, os.path.abspath(OCTAVE_SCRIPTS))
    try:
        done = subprocess.run([octave, "--norc", "--no-history", "--quiet", "--no-window-system", "--eval", code],
                              env=env, cwd=home, capture_output=True, text=True, timeout=240,
                              stdin=subprocess.DEVNULL)
    finally:
        shutil.rmtree(home, ignore_errors=True)
    assert done.returncode == 0, done.stdout + done.stderr
    rows = {}
    for line in done.stdout.splitlines():
        if line.startswith("MISTAKE\t"):
            _, name, identifier, message = (line.split("\t") + [""])[:4]
            rows[name] = (identifier, message)
    return rows


@pytest.fixture(scope="module")
def c_rows(lab):
    return run_c(lab.port)


@pytest.fixture(scope="module")
def octave_rows(lab):
    return run_octave(lab.port)


@pytest.mark.parametrize("name,call,kind,code,words", [row[:5] for row in TABLE], ids=NAMES)
def test_python(daq, name, call, kind, code, words):
    daq.syncSetDouble(TC, 0.0125)
    with pytest.raises(kind) as raised:
        call(daq)
    text = str(raised.value)
    assert all(word in text for word in words), text
    if isinstance(raised.value, vq.vqAPIError):
        assert raised.value.code == code and raised.value.identifier == "vqAPI:error_%d" % code, repr(raised.value)


@pytest.mark.parametrize("name,code,words", [(row[0], row[3], row[4]) for row in TABLE], ids=NAMES)
def test_matlab(octave_rows, name, code, words):
    identifier, message = octave_rows[name]
    assert identifier == "vqAPI:error_%d" % code, (identifier, message)
    assert all(word in message for word in words), message


@pytest.mark.parametrize("name,code", [(row[0], row[3]) for row in TABLE if row[5]],
                         ids=[row[0] for row in TABLE if row[5]])
def test_c(c_rows, name, code):
    got, text = c_rows[name]
    assert got == code, "0x%X (%s), not 0x%X" % (got, text, code)


def test_the_clients_ran_every_row(octave_rows, c_rows):
    assert sorted(octave_rows) == sorted(NAMES)
    assert sorted(c_rows) == sorted(row[0] for row in TABLE if row[5])
