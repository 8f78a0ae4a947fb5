"""Runs the README's first Octave session, examples/octave/first_session.m,
as a user does: tools/run (from a scratch copy of the checkout whose
build/release links the programs of this build) serves the simulated
lock-in, and octave-cli runs the script from the checkout's root. Checks that
the README shows the script as it is, what the script prints, and that
Octave ends quietly: no error line, no word of the extension's exit hook.

    run_first_session.py <vqDAQ.mex>

Environment: VQ_OCTAVE, VQ_DATASERVER, VQ_SIMDEVICE, and VQ_PRELOAD (a
sanitizer runtime the sanitized extension needs in the host)."""

import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "vqTestSupport", "python"))

import toolsrun  # noqa: E402

SCRIPT = "examples/octave/first_session.m"


def readme_problems():
    with open(os.path.join(ROOT, SCRIPT)) as f:
        script = f.read()
    with open(os.path.join(ROOT, "README.md")) as f:
        readme = f.read()
    return [] if "```matlab\n" + script + "```\n" in readme else ["README.md does not show %s as it is" % SCRIPT]


def output_problems(out):
    checks = [
        ("the time constant read back", re.search(r"^set to 0\.01 s, read back 0\.01 s$", out, re.M)),
        ("the oscillator on the resonance", re.search(r"^oscillator 0 at 100000 Hz$", out, re.M)),
        ("a second of samples", re.search(r"^(9\d\d|1\d\d\d) samples, mean amplitude 0\.1 V$", out, re.M)),
        ("the result fields", re.search(r"\bbandwidth\b.*\bgrid\b.*\br\b.*\brstddev\b.*\bx\b.*\by\b", out)),
        ("the peak at 100 kHz", re.search(r"^peak 0\.1 V at 100000 Hz$", out, re.M)),
        ("the MAT file loaded back", re.search(r"first_session\.mat holds 21 points$", out, re.M)),
    ]
    return ["missing: " + name for name, found in checks if not found]


def exit_problems(out):
    lines = out.splitlines()
    return (["printed: " + line for line in lines if line.startswith("error:")] +
            ["printed: " + line for line in lines if "AtExit" in line])


def main():
    mex = sys.argv[1]
    problems = readme_problems()
    programs = {"vqDataServer/vqDataServer": os.environ["VQ_DATASERVER"],
                "vqTestSupport/vqSimDevice": os.environ["VQ_SIMDEVICE"],
                "vqInterface/vqDAQLib/vqDAQ.mex": mex}
    home = tempfile.mkdtemp(prefix="vq-first-session-")
    try:
        with toolsrun.ToolsRun(programs, dict(os.environ, VQ_KT7="0")) as run:
            os.makedirs(os.path.join(run.root, "examples", "octave"))
            shutil.copy2(os.path.join(ROOT, SCRIPT), os.path.join(run.root, SCRIPT))
            run.start().wait_connected().close()
            env = dict(os.environ, HOME=home, TMPDIR=home, VQ_PORT=str(run.port), VQ_NO_REALTIME="1")
            if os.environ.get("VQ_PRELOAD"):
                env.update(LD_PRELOAD=os.environ["VQ_PRELOAD"], ASAN_OPTIONS="detect_leaks=0")
            result = subprocess.run([os.environ.get("VQ_OCTAVE", "octave-cli"), "--norc", "--no-history",
                                     "--no-window-system", SCRIPT], cwd=run.root, env=env, stdin=subprocess.DEVNULL,
                                    capture_output=True, text=True, timeout=240)
            sys.stdout.write(result.stdout)
            sys.stderr.write(result.stderr)
            if result.returncode != 0:
                problems.append("octave-cli ended with %d" % result.returncode)
            problems += output_problems(result.stdout)
            problems += exit_problems(result.stdout + result.stderr)
            if problems:
                problems.append("tools/run output (end):\n" + run.log()[-3000:])
    finally:
        shutil.rmtree(home, ignore_errors=True)
    if problems:
        sys.exit("\n".join(problems))


if __name__ == "__main__":
    main()
