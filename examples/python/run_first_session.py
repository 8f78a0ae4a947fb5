"""Runs the README's first Python session, examples/python/first_session.py,
as a user does beside tools/run (see firstsession.py), with the package
norvex of this build, and checks what the script prints; then the advisor
example the README points to, examples/python/pll_advice.py, the same way,
and the README's first C session beside the same tools/run.

    run_first_session.py <python folder holding norvex>

Environment: VQ_DATASERVER, VQ_SIMDEVICE, VQ_EXAMPLE (vqAPIExample), and LD_PRELOAD (a sanitizer
runtime the sanitized extension needs in the interpreter; given to the
script only)."""

import os
import re
import shutil
import sys
import tempfile
from typing import List

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "vqTestSupport", "python"))

import firstsession  # noqa: E402

CHECKS = [
    ("the listing", r"(?i)^\[.*'timeconstant'.*\]$"),
    ("the time constant read back", r"^set to 0\.01 s, read back 0\.01 s$"),
    ("the oscillator on the resonance", r"^oscillator 0 at 100000 Hz$"),
    ("a second of samples", r"^(9\d\d|1\d\d\d) samples, mean amplitude 0\.1 V$"),
    ("the result fields", r"\bbandwidth\b.*\bgrid\b.*\br\b.*\brstddev\b.*\bx\b.*\by\b"),
    ("the peak at 100 kHz", r"^peak 0\.1 V at 100000 Hz$"),
    ("the file loaded back", r"first_session\.npz holds 21 points$"),
]

# The README's pattern of the advisors, examples/python/pll_advice.py, run
# as the session is: the same interpreter, the build found from its place.
ADVICE = [
    ("the target bandwidth", r"^target bandwidth 5000 Hz$"),
    ("the stable loop", r"^loop bandwidth .*, stable$"),
]

# The README's first C session, beside the same tools/run.
C_SESSION = [
    ("the connection", r"^Connected to the data server on 127\.0\.0\.1 port \d+\.$"),
    ("the demodulator listed", r"^/DEV0/DEMODS/0/TIMECONSTANT$"),
    ("the time constant read back", r"^/dev0/demods/0/timeconstant: .*, set to 0\.0[12], read back 0\.0[12]$"),
    ("two seconds of samples", r"^[1-9]\d\d+ samples of /dev0/demods/0/sample spanning .*, time stamps increasing$"),
]


def readme_c_command() -> List[str]:
    """The README's command of the C session, the port tools/run's."""
    with open(os.path.join(HERE, "..", "..", "README.md")) as f:
        lines = re.findall(r"^    (build/release/examples/vqAPIExample .*)$", f.read(), re.M)
    if lines != ["build/release/examples/vqAPIExample 127.0.0.1 8004 dev0"]:
        sys.exit("README.md runs the C example as %r" % lines)
    return ["{port}" if word == "8004" else word for word in lines[0].split()]


def readme_command() -> List[str]:
    """The README's command of the session: an interpreter named by its path
    and the script."""
    with open(os.path.join(HERE, "..", "..", "README.md")) as f:
        lines = re.findall(r"^    (\S*python3\S*) examples/python/first_session\.py$", f.read(), re.M)
    if lines != ["/usr/bin/python3"]:
        sys.exit("README.md runs the first session with %r, not with Debian's /usr/bin/python3" % lines)
    # A build for another interpreter runs with that one (-DPython3_EXECUTABLE).
    return [lines[0] if os.path.realpath(lines[0]) == os.path.realpath(sys.executable) else sys.executable]


def main() -> None:
    programs = {"data-server/vqDataServer/vqDataServer": os.environ["VQ_DATASERVER"],
                "vqTestSupport/vqSimDevice": os.environ["VQ_SIMDEVICE"],
                "python/norvex": os.path.join(sys.argv[1], "norvex"),
                "examples/vqAPIExample": os.environ["VQ_EXAMPLE"]}
    env = dict(os.environ)
    # tools/run runs without the sanitizer runtime, the script with it; the
    # script finds the package where the README says, not through PYTHONPATH.
    preload = env.pop("LD_PRELOAD", None)
    env.pop("PYTHONPATH", None)
    # A python3 of pyenv or conda first on PATH, which sees no numpy: the
    # README's command does not go through PATH.
    shadow = tempfile.mkdtemp(prefix="vq-first-session-path-")
    try:
        with open(os.path.join(shadow, "python3"), "w") as f:
            f.write("#!/bin/sh\necho \"ModuleNotFoundError: No module named 'numpy'\" >&2\nexit 1\n")
        os.chmod(os.path.join(shadow, "python3"), 0o755)
        env["PATH"] = shadow + os.pathsep + env.get("PATH", "")
        firstsession.run("examples/python/first_session.py", "python", programs, readme_command(), CHECKS,
                         env=env, preload=preload,
                         others=[(readme_command() + ["examples/python/pll_advice.py", "127.0.0.1", "{port}"], ADVICE),
                                 (readme_c_command(), C_SESSION)])
    finally:
        shutil.rmtree(shadow, ignore_errors=True)


if __name__ == "__main__":
    main()
