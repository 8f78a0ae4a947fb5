"""Runs the README's first Octave session, examples/octave/first_session.m,
as a user does beside tools/run (see firstsession.py), and checks what the
script prints and that Octave ends quietly: no error line, no word of the
extension's exit hook.

    run_first_session.py <vqDAQ.mex>

Environment: VQ_OCTAVE, VQ_DATASERVER, VQ_SIMDEVICE, and VQ_PRELOAD (a
sanitizer runtime the sanitized extension needs in the host)."""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "vqTestSupport", "python"))

import firstsession  # noqa: E402

CHECKS = [
    ("the time constant read back", r"^set to 0\.01 s, read back 0\.01 s$"),
    ("the oscillator on the resonance", r"^oscillator 0 at 100000 Hz$"),
    ("a second of samples", r"^(9\d\d|1\d\d\d) samples, mean amplitude 0\.1 V$"),
    ("the result fields", r"\bbandwidth\b.*\bgrid\b.*\br\b.*\brstddev\b.*\bx\b.*\by\b"),
    ("the peak at 100 kHz", r"^peak 0\.1 V at 100000 Hz$"),
    ("the MAT file loaded back", r"first_session\.mat holds 21 points$"),
]


def exit_problems(out):
    lines = out.splitlines()
    return (["printed: " + line for line in lines if line.startswith("error:")] +
            ["printed: " + line for line in lines if "AtExit" in line])


def main():
    programs = {"data-server/vqDataServer/vqDataServer": os.environ["VQ_DATASERVER"],
                "vqTestSupport/vqSimDevice": os.environ["VQ_SIMDEVICE"],
                "vqInterface/vqDAQLib/vqDAQ.mex": sys.argv[1]}
    command = [os.environ.get("VQ_OCTAVE", "octave-cli"), "--norc", "--no-history", "--no-window-system"]
    firstsession.run("examples/octave/first_session.m", "matlab", programs, command, CHECKS,
                     preload=os.environ.get("VQ_PRELOAD"), more=exit_problems)


if __name__ == "__main__":
    main()
