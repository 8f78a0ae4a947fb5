"""The package as a Python user gets it: a wheel pip builds from the checkout
and installs into a fresh virtual environment, type stubs that mypy checks the
examples against, and methods whose signatures and docstrings say what they
take."""

import ast
import inspect
import os
import re
import shutil
import subprocess
import sys
import zipfile

import pytest

import norvex
import norvex.vqPython as vq
from conftest import python_env

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", "..", "..", ".."))
SOURCE = os.path.join(ROOT, "vqInterface", "vqPython")
BUILT = os.path.dirname(os.path.dirname(os.path.abspath(norvex.__file__)))


def project_version():
    with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
        return re.search(r"project\(norvex VERSION ([0-9.]+)", f.read()).group(1)


def checkout_files():
    """The files (with their times) where a wheel's build could leave its work
    in the checkout: the package's source folder and the top build folder
    (not the build trees below it)."""
    files = {}
    for top in (SOURCE, os.path.join(ROOT, "build")):
        for folder, subfolders, names in os.walk(top):
            if folder == os.path.join(ROOT, "build"):
                subfolders[:] = [s for s in subfolders if not os.path.exists(os.path.join(folder, s, "CMakeCache.txt"))]
            for name in names:
                path = os.path.join(folder, name)
                files[path] = os.stat(path).st_mtime_ns
    return files


def test_the_wheel_installs_into_a_fresh_venv_and_reads_a_value(lab, tmp_path):
    env = python_env(VQ_PYTHON_DIR=BUILT, PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1")
    env.pop("PYTHONPATH", None)
    wheels = tmp_path / "wheels"
    before = checkout_files()
    built = subprocess.run([sys.executable, "-m", "pip", "wheel", "--no-build-isolation", "--no-deps", "--no-index",
                            "-w", str(wheels), SOURCE], capture_output=True, text=True, timeout=240, env=env)
    assert built.returncode == 0, built.stdout + built.stderr
    # The wheel's work leaves nothing in the checkout.
    after = checkout_files()
    assert after == before, sorted(set(after.items()) ^ set(before.items()))
    [wheel] = list(wheels.glob("norvex-*.whl"))
    assert "-cp%d%d-" % sys.version_info[:2] in wheel.name, wheel.name
    with zipfile.ZipFile(wheel) as archive:
        names = archive.namelist()
        metadata = archive.read([n for n in names if n.endswith("/METADATA")][0]).decode()
    assert "Requires-Dist: numpy" in metadata
    for part in ("norvex/vqPython.py", "norvex/vqPython.pyi", "norvex/py.typed", "norvex/_version.py"):
        assert part in names, names
    assert [n for n in names if re.match(r"norvex/_vqPython.*\.so$", n)], names

    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)], check=True, timeout=240)
    python = str(venv / "bin" / "python")
    installed = subprocess.run([python, "-m", "pip", "install", "--no-index", str(wheel)], capture_output=True,
                               text=True, timeout=240, env=env)
    assert installed.returncode == 0, installed.stdout + installed.stderr
    session = ("import norvex, norvex.vqPython as vq\n"
               "print(norvex.__file__)\nprint(norvex.__version__)\n"
               "daq = vq.vqDAQServer('127.0.0.1', %d, 5)\nprint(daq.getDouble('/dev0/oscs/0/freq'))\n" % lab.port)
    ran = subprocess.run([python, "-c", session], capture_output=True, text=True, timeout=120, env=env,
                         cwd=str(tmp_path))
    assert ran.returncode == 0, ran.stderr
    where, version, freq = ran.stdout.split()
    assert where.startswith(str(venv)), where
    assert version == project_version()
    assert float(freq) > 0


def test_mypy_strict_checks_the_examples_against_the_stubs(tmp_path):
    if shutil.which("mypy") is None and subprocess.run([sys.executable, "-m", "mypy", "--version"],
                                                       capture_output=True).returncode != 0:
        pytest.skip("mypy (python3-mypy) is not installed")
    env = dict(os.environ, MYPYPATH=os.pathsep.join([BUILT, os.path.join(ROOT, "vqTestSupport", "python")]))
    env.pop("LD_PRELOAD", None)
    checked = subprocess.run([sys.executable, "-m", "mypy", "--strict", "--follow-imports=silent", "--cache-dir",
                              str(tmp_path), os.path.join(ROOT, "examples", "python")],
                             capture_output=True, text=True, timeout=240, env=env)
    assert checked.returncode == 0, checked.stdout + checked.stderr
    # The stubs are what mypy read: a wrong use of the client fails.
    wrong = tmp_path / "wrong.py"
    wrong.write_text("import norvex.vqPython as vq\n"
                     "daq = vq.vqDAQServer('127.0.0.1', 8004)\n"
                     "x: str = daq.getDouble(42)\n")
    refused = subprocess.run([sys.executable, "-m", "mypy", "--strict", "--cache-dir", str(tmp_path), str(wrong)],
                             capture_output=True, text=True, timeout=240, env=env)
    assert refused.returncode != 0
    assert "getDouble" in refused.stdout and "str" in refused.stdout, refused.stdout


POLLED = """
import numpy as np
from numpy.typing import NDArray
import norvex.vqPython as vq
daq = vq.vqDAQServer('127.0.0.1', 8004)
data = daq.poll(0.1, 100)
s: vq.DemodSample = data['dev0']['demods']['0']['sample']
x: NDArray[np.float64] = s['x']
ts: NDArray[np.uint64] = s['timestamp']
lost: bool = s['time']['dataloss']
flat = daq.get('/dev0/demods/0', flat=True)
one = flat['/dev0/demods/0/rate']
"""


def test_mypy_strict_knows_the_arrays_of_a_polled_sample(tmp_path):
    # A script that indexes a poll's sample fields checks; a field taken for
    # what it is not, or a field that is not there, fails.
    if subprocess.run([sys.executable, "-m", "mypy", "--version"], capture_output=True).returncode != 0:
        pytest.skip("mypy (python3-mypy) is not installed")
    env = dict(os.environ, MYPYPATH=BUILT)
    env.pop("LD_PRELOAD", None)

    def check(name, text):
        script = tmp_path / name
        script.write_text(text)
        return subprocess.run([sys.executable, "-m", "mypy", "--strict", "--cache-dir", str(tmp_path / "cache"),
                               str(script)], capture_output=True, text=True, timeout=240, env=env)

    good = check("polled.py", POLLED)
    assert good.returncode == 0, good.stdout + good.stderr
    for name, line in (("wrong_type.py", "bad: str = s['x']\n"), ("no_field.py", "bad = s['z']\n"),
                       ("wrong_dtype.py", "bad: NDArray[np.float64] = s['bits']\n")):
        bad = check(name, POLLED + line)
        assert bad.returncode != 0 and ":13:" in bad.stdout, (name, bad.stdout)


def stub_classes():
    with open(os.path.join(BUILT, "norvex", "vqPython.pyi")) as f:
        tree = ast.parse(f.read())
    classes = {}
    for node in tree.body:
        if isinstance(node, ast.ClassDef):
            methods = {}
            for item in node.body:
                if isinstance(item, ast.FunctionDef):
                    overloaded = any(isinstance(d, ast.Name) and d.id == "overload" for d in item.decorator_list)
                    params = [a.arg for a in item.args.args if a.arg != "self"]
                    methods.setdefault(item.name, []).append(None if overloaded else params)
            classes[node.name] = methods
    return classes


@pytest.mark.parametrize("name", ["vqDAQServer", "vqModule"])
def test_the_stubs_and_the_methods_agree_and_each_method_says_what_it_takes(name):
    stubbed = stub_classes()[name]
    cls = getattr(vq, name)
    public = {n for n in dir(cls) if not n.startswith("_") and callable(getattr(cls, n))}
    assert public == {n for n in stubbed if not n.startswith("_")}
    for method, forms in stubbed.items():
        if method.startswith("__") and method != "__init__":
            continue
        function = getattr(cls, method)
        if method != "__init__":
            assert len((function.__doc__ or "").strip()) > 20, "%s.%s has no docstring" % (name, method)
        if forms == [None] * len(forms):
            continue  # overloads: the extension takes *args
        shown = [p for p in inspect.signature(function).parameters if p != "self"]
        assert shown == forms[0], (method, shown, forms[0])


def test_each_method_takes_the_parameters_of_its_stub_by_keyword(lab):
    # A row's binding names its parameters beside the row's stub: a name the
    # binding lacks fails in pybind11's dispatch, before any converter runs.
    class Unconvertible:
        pass

    daq = vq.vqDAQServer("127.0.0.1", lab.port, 5)
    called = []
    for method, forms in stub_classes()["vqDAQServer"].items():
        if len(forms) != 1 or not forms[0] or (method.startswith("__") and method != "__init__"):
            continue  # overloads take *args; nothing to name
        target = type(daq) if method == "__init__" else getattr(daq, method)
        with pytest.raises(TypeError) as raised:
            target(**{p: Unconvertible() for p in forms[0]})
        assert "incompatible function arguments" not in str(raised.value), (method, str(raised.value))
        called.append(method)
    assert {"__init__", "poll", "setDouble", "UINT32toFLOAT", "sweep", "record"} <= set(called), called


def test_the_module_shows_only_what_it_exports():
    # What the module uses itself (inspect, typing) stays out of dir(vq).
    assert {n for n in dir(vq) if not n.startswith("_")} == set(vq.__all__)


def test_an_interpreter_without_the_numpy_it_is_built_for_is_told_which_one_and_the_fix(tmp_path):
    # -S: an interpreter that sees none of Debian's packages, as a python3 of
    # pyenv or conda first on PATH does.
    from norvex import _version
    program = "import sys; sys.path.insert(0, %r); import norvex.vqPython" % BUILT
    result = subprocess.run([sys.executable, "-S", "-c", program], capture_output=True, text=True, timeout=60,
                            cwd=str(tmp_path), env=python_env())
    assert result.returncode == 1, result.stderr
    last = result.stderr.strip().splitlines()[-1]
    assert last == ("ImportError: norvex is built for %s (Python %s) with its numpy, and this program runs in %s "
                    "(Python %d.%d), which has no numpy (No module named 'numpy'). Run it with %s, or in a virtual "
                    "environment of it made with --system-site-packages, which sees its numpy."
                    % (_version.BUILT_FOR, _version.BUILT_FOR_VERSION, sys.executable, *sys.version_info[:2],
                       _version.BUILT_FOR)), last
    # A build for this interpreter cannot help one without numpy: not offered.
    assert "cmake" not in last, last
    assert os.path.realpath(_version.BUILT_FOR) == os.path.realpath(sys.executable)


def test_an_interpreter_with_numpy_that_cannot_load_the_extension_is_offered_a_build_of_its_own(tmp_path):
    # The package without its extension, as an interpreter of another
    # version finds it: numpy is there, the extension does not load.
    from norvex import _version
    shutil.copytree(os.path.join(BUILT, "norvex"), str(tmp_path / "norvex"),
                    ignore=shutil.ignore_patterns("_vqPython*.so", "__pycache__"))
    program = "import sys; sys.path.insert(0, %r); import norvex.vqPython" % str(tmp_path)
    result = subprocess.run([sys.executable, "-c", program], capture_output=True, text=True, timeout=60,
                            cwd=str(tmp_path), env=python_env())
    assert result.returncode == 1, result.stderr
    last = result.stderr.strip().splitlines()[-1]
    assert last.startswith("ImportError: norvex is built for %s (Python %s), and this program runs in %s (Python "
                           "%d.%d), which cannot load its extension ("
                           % (_version.BUILT_FOR, _version.BUILT_FOR_VERSION, sys.executable,
                              *sys.version_info[:2])), last
    assert last.endswith("Run it with %s, or build the client for this interpreter: cmake -DPython3_EXECUTABLE=%s"
                         % (_version.BUILT_FOR, sys.executable)), last
