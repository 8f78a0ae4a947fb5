"""The wheel of the package norvex: the files CMake puts into
<build>/python/norvex (the extension _vqPython, the Python layer, the type
stubs the build writes and py.typed), packed as they are.

VQ_PYTHON_DIR names the <build>/python folder of a build; without it the
extension is built first with CMake into build/release at the top of the
checkout. The extension is made for the interpreter it was built with: the
wheel says so in its tags and in Requires-Python."""

import atexit
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

from setuptools import setup
from setuptools.dist import Distribution

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
# setuptools' own work stays out of the checkout (and out of the build).
WORK = tempfile.mkdtemp(prefix="norvex-wheel-")
atexit.register(shutil.rmtree, WORK, True)


def built_package():
    folder = os.environ.get("VQ_PYTHON_DIR")
    if not folder:
        build = os.path.join(ROOT, "build", "release")
        subprocess.check_call(["cmake", "-S", ROOT, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                               "-DPython3_EXECUTABLE=" + sys.executable])
        subprocess.check_call(["cmake", "--build", build, "--target", "vqPythonStub"])
        folder = os.path.join(build, "python")
    package = os.path.join(folder, "norvex")
    stub = os.path.join(package, "vqPython.pyi")
    if not glob.glob(os.path.join(package, "_vqPython*.so")) or not os.path.exists(stub):
        raise SystemExit("no built extension and type stubs in %s: build the target vqPythonStub, or name its "
                         "python folder in VQ_PYTHON_DIR" % package)
    return package


def version_of(package):
    with open(os.path.join(package, "_version.py")) as f:
        return re.search(r'__version__ = "([^"]+)"', f.read()).group(1)


class BinaryDistribution(Distribution):
    """A wheel for this platform and interpreter: it carries the extension."""

    def has_ext_modules(self):
        return True


PACKAGE = built_package()
setup(
    name="norvex",
    version=version_of(PACKAGE),
    description="Python client of the lock-in amplifiers' data server (norvex.vqPython)",
    packages=["norvex"],
    package_dir={"norvex": os.path.relpath(PACKAGE, HERE)},
    package_data={"norvex": ["_vqPython*.so", "*.pyi", "py.typed"]},
    install_requires=["numpy"],
    python_requires="==%d.%d.*" % sys.version_info[:2],
    distclass=BinaryDistribution,
    zip_safe=False,
    options={"build": {"build_base": os.path.join(WORK, "build")}, "egg_info": {"egg_base": WORK}},
)
