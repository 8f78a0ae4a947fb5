"""The client object of the data server for Python.

    import norvex.vqPython as vq
    daq = vq.vqDAQServer('127.0.0.1', 8004)      # API level 5; 1 for the older server
    daq.setDouble('/dev0/demods/0/rate', 1000)
    daq.subscribe('/dev0/demods/0/sample')
    data = daq.poll(1.0, 100)                    # nested dicts of numpy arrays
    x = data['dev0']['demods']['0']['sample']['x']

The commands are those of the MATLAB extension, under the same names
(help(vq.vqDAQServer) lists them). The module creators (sweep, record,
zoomFFT, pllAdvisor, pidAdvisor, deviceSettings) return module objects with
set, get, subscribe, unsubscribe, execute, start, finish, stop, trigger,
save, read, finished, stopped, progress, listNodes and clear. Failures raise
vqAPIError, which carries the C API result code, or one of its subclasses:
NodeNotFoundError (also a KeyError; a node or a module parameter that
names nothing), ReadOnlyError (also a PermissionError), ConnectionError,
TimeoutError and FileNotFoundError (also the builtin ones), and
SampleLossError of a poll with flag 4, which carries what the poll
received (data). Argument mistakes raise TypeError or
ValueError. Calls give up the GIL while they wait, so other Python threads
run meanwhile; poll and pollEvent stop on Ctrl-C.
"""

import inspect as _inspect
import logging as _logging
import warnings as _warnings
from typing import Any as _Any
from typing import TypedDict as _TypedDict

from norvex._errors import (ConnectionError, FileNotFoundError, NodeNotFoundError, ReadOnlyError, SampleLossError,
                            TimeoutError, vqAPIError)

# The results are numpy arrays: the extension needs the numpy of the
# interpreter it is built for. Without numpy a build for this interpreter
# cannot help: the interpreter it is built for (or a virtual environment of
# it that sees its packages) can.
try:
    import numpy as _numpy  # noqa: F401
except ImportError as _missing:
    import sys as _sys
    from norvex import _version as _built
    raise ImportError(
        "norvex is built for %s (Python %s) with its numpy, and this program runs in %s (Python %d.%d), which has "
        "no numpy (%s). Run it with %s, or in a virtual environment of it made with --system-site-packages, which "
        "sees its numpy."
        % (_built.BUILT_FOR, _built.BUILT_FOR_VERSION, _sys.executable, _sys.version_info[0], _sys.version_info[1],
           _missing, _built.BUILT_FOR)) from _missing
try:
    from norvex import _vqPython
except ImportError as _missing:
    import sys as _sys
    from norvex import _version as _built
    raise ImportError(
        "norvex is built for %s (Python %s), and this program runs in %s (Python %d.%d), which cannot load its "
        "extension (%s). Run it with %s, or build the client for this interpreter: cmake -DPython3_EXECUTABLE=%s"
        % (_built.BUILT_FOR, _built.BUILT_FOR_VERSION, _sys.executable, _sys.version_info[0], _sys.version_info[1],
           _missing, _built.BUILT_FOR, _sys.executable)) from _missing

__all__ = ["vqDAQServer", "vqModule", "vqAdvisor", "DemodSample", "SampleTime", "vqAPIError", "NodeNotFoundError", "ReadOnlyError", "ConnectionError",
           "TimeoutError", "FileNotFoundError", "SampleLossError"]


class SampleTime(_TypedDict):
    """The "time" header of a polled stream: what the poll found."""
    trigger: int
    dataloss: bool
    blockloss: bool
    invalidtimestamp: bool


class DemodSample(_TypedDict):
    """A polled demodulator sample node: one numpy array per field, all of
    one length (timestamps uint64, bits and trigger uint32, the rest
    float64), and the "time" header. Annotate a poll's node with it, such
    as ``s: vq.DemodSample = data["dev0"]["demods"]["0"]["sample"]``, and a
    type checker knows the arrays."""
    timestamp: _Any
    x: _Any
    y: _Any
    frequency: _Any
    phase: _Any
    bits: _Any
    trigger: _Any
    auxin0: _Any
    auxin1: _Any
    time: SampleTime


def _flat(tree, prefix):
    """A settings tree as {path: value}: each setting's newest value (a text
    as str), the paths joined from the tree's levels."""
    flat = {}
    for key, node in tree.items():
        path = prefix + key
        if isinstance(node, dict) and "value" in node and "timestamp" in node:
            values = node["value"]
            flat[path] = values[-1].item() if len(values) else None
        elif isinstance(node, dict):
            flat.update(_flat(node, path + "/"))
        else:
            flat[path] = node
    return flat


def _setting(node):
    """A parameter of a read in get's form: a text as str, not as the list
    of its bytes."""
    if isinstance(node, list) and len(node) == 1 and isinstance(node[0], bytes):
        try:
            return node[0].decode("utf-8")
        except UnicodeDecodeError:
            return node[0]
    if isinstance(node, dict) and not ("value" in node and "timestamp" in node):
        return {key: _setting(child) for key, child in node.items()}
    return node


def _leaf(tree, levels):
    """The node at the levels below a tree's top, or None."""
    for level in levels:
        if not isinstance(tree, dict) or level.lower() not in tree:
            return None
        tree = tree[level.lower()]
    return tree


class vqModule:
    """A measurement module of a vqDAQServer, driven through its handle.

    Used as a context manager, it finishes the measurement and clears the
    module at the end of the with block (also when the block raised)."""

    # The name the client core gives a module where it is not its creator's.
    _CORE_NAMES = {"record": "trigger", "deviceSettings": "devicesettings"}

    def __init__(self, daq, handle, kind):
        self._daq = daq
        self.handle = handle
        self.kind = kind
        self._core = self._CORE_NAMES.get(kind, kind)
        self._cleared = False

    def _core_path(self, path):
        """The core's path of a parameter path: its first level is the
        module's name in any case, or the core's own name."""
        if not isinstance(path, str):
            return path
        lead = "/" if path.startswith("/") else ""
        head, sep, rest = path[len(lead):].partition("/")
        if head.lower() in (self.kind.lower(), self._core.lower()):
            return lead + self._core + sep + rest
        return path

    def _user_path(self, path):
        """A listed path under the module's own name."""
        lead = "/" if path.startswith("/") else ""
        head, sep, rest = path[len(lead):].partition("/")
        if head.lower() == self._core.lower():
            return lead + self.kind + sep + rest
        return path

    def __repr__(self):
        return "<vqModule %s handle %d%s>" % (self.kind, self.handle, ", cleared" if self._cleared else "")

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        try:
            self.finish()
        finally:
            self.clear()
        return False

    def set(self, path, value):
        """Sets a parameter (float, int or str), such as 'sweep/start'. The
        path begins with the module's name in any case (for a recorder
        'record/...', its older name 'trigger/...' too)."""
        self._daq.set(self.handle, self._core_path(path), value)

    def get(self, path, flat=False):
        """The parameters below path as nested dicts; the module's own name
        ('sweep') gives all its parameters, as 'sweep/*' does. flat=True:
        {path: value} instead, each parameter's value under its full path
        ('sweep/start'). NodeNotFoundError when path names no parameter."""
        asked = path
        path = self._core_path(path)
        if isinstance(path, str):
            bare = path.strip("/")
            if bare and "/" not in bare and "*" not in bare:
                path = bare + "/*"
        tree = self._daq.get(self.handle, path)
        if not tree:
            # As set and get_value: a misspelt name is told, not an empty answer.
            raise NodeNotFoundError("No parameter %s in module %s." % (asked, self.kind), 0x8000)
        return _flat(tree, self.kind + "/") if flat else tree

    def get_value(self, path):
        """The value of one parameter ('sweep/start'): a float or an int for
        a number, a str for a text. NodeNotFoundError when path names no
        parameter."""
        node = _leaf(self._daq.get(self.handle, self._core_path(path)), path.strip("/").split("/")[1:])
        if isinstance(node, dict) and "value" in node and "timestamp" in node and len(node["value"]):
            return node["value"][-1].item()
        if isinstance(node, (str, bytes)):
            return node
        raise NodeNotFoundError("No parameter %s in module %s." % (path, self.kind), 0x8000)

    def listNodes(self, path, flags=0):
        """The module's parameter paths below path ('sweep') under the
        module's name, the rest in lower case; flags 1 recursive, 2 absolute
        paths. get and set take each of them."""
        return [self._user_path(p) for p in self._daq.listNodes(self.handle, self._core_path(path), flags)]

    def subscribe(self, path):
        """The module records the node path ('/dev0/demods/0/sample')."""
        self._daq.subscribe(self.handle, path)

    def unsubscribe(self, path):
        """The module stops recording the node path."""
        self._daq.unsubscribe(self.handle, path)

    def execute(self):
        """Starts the measurement (a sweep, a recording, an advice)."""
        self._daq.execute(self.handle)

    def start(self):
        """Starts the module's thread without a measurement."""
        self._daq.start(self.handle)

    def finish(self):
        """Ends the measurement; returns once it has ended."""
        self._daq.finish(self.handle)

    def stop(self):
        """Stops the module's thread."""
        self._daq.stop(self.handle)

    def trigger(self):
        """Triggers the module once (a recorder takes a trigger at the newest
        sample)."""
        self._daq.trigger(self.handle)

    def save(self, filename):
        """Saves the results into filename, a plain name in the module's save
        folder."""
        self._daq.save(self.handle, filename)

    def read(self):
        """The new results as nested dicts, as measured (a sweep's chunks
        with the grid and filter settings of their points); they are handed
        over once. The parameters changed since the previous read come apart
        from them, under the module's name (read()['sweep']['start']), in
        the form get gives them: a value set during a sweep never sits
        beside results measured with the value before."""
        tree = self._daq.read(self.handle)
        # The core hands results and changed parameters over in one tree.
        heads = {p.split("/")[1] for p in self._daq.listNodes(self.handle, self._core, 1) if "/" in p}
        results = {key: node for key, node in tree.items() if key not in heads}
        changed = {key: _setting(node) for key, node in tree.items() if key in heads}
        if changed:
            results[self.kind] = changed
        return results

    def finished(self):
        """True once the measurement has ended. An interrupted wait loop
        (Ctrl-C while waiting for this) leaves the module running: finish()
        or clear() ends it, and so does leaving its with block."""
        return self._daq.finished(self.handle)

    def stopped(self):
        """True when the module's thread has ended."""
        return self._daq.stopped(self.handle)

    def progress(self):
        """The measurement's progress, from 0 to 1 (a recorder counts the
        triggers taken against trigger/0/count)."""
        return self._daq.progress(self.handle)

    def clear(self):
        """Stops the module and gives its handle up."""
        self._daq.clear(self.handle)
        self._cleared = True


class vqAdvisor(vqModule):
    """A PLL or PID advisor of a vqDAQServer.

    execute() readies the advisor; a calculation starts only when
    '<kind>/calculate' is set to 1 (for the PID advisor also '<kind>/tune'),
    which goes back to 0 when the calculation is done, and then finished()
    is True and progress() 1. The README's pattern is:

        pll.set('pllAdvisor/targetbw', 5000)
        pll.execute()
        pll.set('pllAdvisor/calculate', 1)
        while not pll.finished():
            time.sleep(0.1)

    Meanwhile (calculate 0) the advisor follows the coefficients p, i, d, rate
    and demodbw: a change makes it calculate their response, and that writes
    back the advisor's own values of what it proposes, targetbw among them
    (10000 Hz, or that of the last calculate = 1): a targetbw set before
    execute() without calculate = 1 does not stay. finished() and progress()
    warn while the advisor waits for calculate."""

    _STARTERS = {"pllAdvisor": ("calculate",), "pidAdvisor": ("calculate", "tune")}

    def execute(self):
        """Readies the advisor: the calculation starts with
        <kind>/calculate = 1 (the PID advisor's also with <kind>/tune = 1);
        until then it only follows changed coefficients, writing back its own
        targetbw."""
        super().execute()

    def _warn_if_waiting(self):
        starters = self._STARTERS[self.kind]
        # The request is read before finished: one that has ended has both.
        asked = any(self.get_value("%s/%s" % (self.kind, name)) for name in starters)
        if not asked and not self._daq.finished(self.handle):
            _warnings.warn("The %s calculates only once %s is 1; execute() alone starts no calculation." %
                           (self.kind, " or ".join("%s/%s" % (self.kind, name) for name in starters)),
                           RuntimeWarning, stacklevel=3)

    def finished(self):
        """True once the calculation asked for by <kind>/calculate = 1 has
        ended; warns (RuntimeWarning) while nothing was asked."""
        self._warn_if_waiting()
        return self._daq.finished(self.handle)

    def progress(self):
        """The calculation's progress, from 0 to 1: 0.5 once its advice
        stands, 1 at its end; warns (RuntimeWarning) while nothing was
        asked."""
        self._warn_if_waiting()
        return self._daq.progress(self.handle)


def _creator(kind, core):
    module = vqAdvisor if kind in vqAdvisor._STARTERS else vqModule

    def create(self, *args, **kwargs):
        return module(self, core(self, *args, **kwargs), kind)

    create.__name__ = kind
    create.__doc__ = core.__doc__
    create.__signature__ = _inspect.signature(core)
    return create


class vqDAQServer(_vqPython.vqDAQServer):
    __doc__ = _vqPython.vqDAQServer.__doc__ + """

    vqDAQServer(host='127.0.0.1', port=8004, level=5). Used as a context
    manager, it disconnects at the end of the with block."""

    def __init__(self, host="127.0.0.1", port=8004, level=5):
        super().__init__(host, port, level)
        self._where = "%s:%s level %s" % (host, port, level)
        self._connected = True

    def __repr__(self):
        state = ", disconnected" if not self._connected else ", connection lost" if self._connection_lost() else ""
        return "<vqDAQServer %s%s>" % (self._where, state)

    def connect(self):
        """Connects again to the server of the constructor (after disconnect,
        or after the server closed the connection: the subscriptions of the
        old connection are gone)."""
        super().connect()
        self._connected = True

    def disconnect(self):
        """Stops the modules and closes the connection; a later call raises
        ConnectionError."""
        super().disconnect()
        self._connected = False

    def get(self, *args, flat=False):
        """get(path, flat=False): the settings below path as nested dicts
        (values with their timestamps; a text as str); flat=True gives
        {path: value} instead, each setting's newest value under its full
        path. get(handle, path): a module's parameters below path."""
        tree = super().get(*args)
        if not flat:
            return tree
        return _flat(tree, "/") if args and isinstance(args[0], str) else _flat(tree, "")

    # The lowest Python level of the records a client level lets through
    # (trace 5, info 20 and debug 10; from 3 on the status records, 20).
    _LOWEST_PYTHON_LEVEL = {0: 5, 1: 10, 2: 10}

    def setDebugLevel(self, level):
        """setDebugLevel(level): the client's records from level on go to
        Python's logging, logger 'norvex'; nothing is printed. 0 trace adds
        each call with its arguments, 1 info the connections and the
        modules made, executed and cleared, 2 debug the modules' own steps,
        3 warnings (the default), 4 errors, 5 fatal errors, 6 status only.
        Status records (each connection's "Opening session") pass at every
        level, as INFO. The logger's level is lowered where it would drop
        those records."""
        super().setDebugLevel(level)
        logger = _logging.getLogger("norvex")
        lowest = self._LOWEST_PYTHON_LEVEL.get(min(max(int(level), 0), 6), _logging.INFO)
        if logger.getEffectiveLevel() > lowest:
            logger.setLevel(lowest)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.disconnect()
        return False

    sweep = _creator("sweep", _vqPython.vqDAQServer.sweep)
    record = _creator("record", _vqPython.vqDAQServer.record)
    zoomFFT = _creator("zoomFFT", _vqPython.vqDAQServer.zoomFFT)
    pllAdvisor = _creator("pllAdvisor", _vqPython.vqDAQServer.pllAdvisor)
    pidAdvisor = _creator("pidAdvisor", _vqPython.vqDAQServer.pidAdvisor)
    deviceSettings = _creator("deviceSettings", _vqPython.vqDAQServer.deviceSettings)
