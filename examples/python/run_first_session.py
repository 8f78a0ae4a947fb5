"""Runs the README's first Python session, examples/python/first_session.py,
as a user does beside tools/run (see firstsession.py), with the package
norvex of this build, and checks what the script prints.

    run_first_session.py <python folder holding norvex>

Environment: VQ_DATASERVER, VQ_SIMDEVICE, and LD_PRELOAD (a sanitizer
runtime the sanitized extension needs in the interpreter; given to the
script only)."""

import os
import sys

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


def main() -> None:
    programs = {"data-server/vqDataServer/vqDataServer": os.environ["VQ_DATASERVER"],
                "vqTestSupport/vqSimDevice": os.environ["VQ_SIMDEVICE"],
                "python/norvex": os.path.join(sys.argv[1], "norvex")}
    env = dict(os.environ)
    # tools/run runs without the sanitizer runtime, the script with it; the
    # script finds the package where the README says, not through PYTHONPATH.
    preload = env.pop("LD_PRELOAD", None)
    env.pop("PYTHONPATH", None)
    firstsession.run("examples/python/first_session.py", "python", programs, [sys.executable], CHECKS,
                     env=env, preload=preload)


if __name__ == "__main__":
    main()
