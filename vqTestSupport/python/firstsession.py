"""Runs a README first session as a user does: tools/run (from a scratch copy
of the checkout whose build/release links the programs of this build) serves
the simulated lock-in, and the session's script runs from the checkout's
root, then from another folder. Checks that the README shows the script as
it is, and what each run prints."""

from typing import Any, Callable, Dict, List, Optional, Sequence, Tuple
import os
import re
import shutil
import subprocess
import sys
import tempfile

import toolsrun

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))


def readme_problems(script, fence):
    with open(os.path.join(ROOT, script)) as f:
        text = f.read()
    with open(os.path.join(ROOT, "README.md")) as f:
        readme = f.read()
    return [] if "```%s\n%s```\n" % (fence, text) in readme else ["README.md does not show %s as it is" % script]


def output_problems(out, checks):
    """checks: (what, regular expression) pairs the output must match."""
    return ["missing: " + name for name, pattern in checks if not re.search(pattern, out, re.M)]


def run(script: str, fence: str, programs: Dict[str, str], command: List[str], checks: List[Tuple[str, str]],
        env: Optional[Dict[str, str]] = None, preload: Optional[str] = None,
        more: Optional[Callable[..., Any]] = None,
        others: Sequence[Tuple[List[str], List[Tuple[str, str]]]] = ()) -> None:
    """Runs command (the script's interpreter and its options, the script
    appended) beside tools/run; exits with the problems found. preload: a
    sanitizer runtime for the command only; more: a function of everything
    the command printed that returns further problems; others: further
    command lines of the README with their checks, each run once after the
    session from the checkout's root, "{port}" in them the data server's
    port; an example script among their words is copied there, a program of
    build/release is one of `programs`."""
    problems = readme_problems(script, fence)
    home = tempfile.mkdtemp(prefix="vq-first-session-")
    env = dict(os.environ if env is None else env)
    try:
        with toolsrun.ToolsRun(programs, dict(env, VQ_KT7="0")) as started:
            for copied in [script] + [word for line, _ in others for word in line if word.startswith("examples/")]:
                os.makedirs(os.path.join(started.root, os.path.dirname(copied)), exist_ok=True)
                shutil.copy2(os.path.join(ROOT, copied), os.path.join(started.root, copied))
            started.start().wait_connected().close()
            env.update(HOME=home, TMPDIR=home, VQ_PORT=str(started.port), VQ_NO_REALTIME="1")
            if preload:
                env.update(LD_PRELOAD=preload, ASAN_OPTIONS="detect_leaks=0")
            # Twice: a second run starts from what the first left (its sweep
            # ends off the resonance) and prints the same. The first runs from
            # the checkout's root as the README says, the second from another
            # folder (the user's home), naming the script by its path.
            for run_number, folder, path in ((1, started.root, script),
                                             (2, home, os.path.join(started.root, script))):
                result = subprocess.run(command + [path], cwd=folder, env=env, stdin=subprocess.DEVNULL,
                                        capture_output=True, text=True, timeout=240)
                sys.stdout.write(result.stdout)
                sys.stderr.write(result.stderr)
                if result.returncode != 0:
                    problems.append("run %d: %s ended with %d" % (run_number, command[0], result.returncode))
                problems += ["run %d: %s" % (run_number, p) for p in output_problems(result.stdout, checks)]
                if more:
                    problems += ["run %d: %s" % (run_number, p) for p in more(result.stdout + result.stderr)]
            for line, line_checks in others:
                line = [word.replace("{port}", str(started.port)) for word in line]
                # A program of the build brings its own sanitizer runtime.
                line_env = env if line[0] == command[0] else {k: v for k, v in env.items() if k != "LD_PRELOAD"}
                result = subprocess.run(line, cwd=started.root, env=line_env, stdin=subprocess.DEVNULL,
                                        capture_output=True, text=True, timeout=240)
                sys.stdout.write(result.stdout)
                sys.stderr.write(result.stderr)
                said = " ".join(line[1:] if line[0] == command[0] else line)
                if result.returncode != 0:
                    problems.append("%s: ended with %d" % (said, result.returncode))
                problems += ["%s: %s" % (said, p) for p in output_problems(result.stdout, line_checks)]
            if problems:
                problems.append("tools/run output (end):\n" + started.log()[-3000:])
    finally:
        shutil.rmtree(home, ignore_errors=True)
    if problems:
        sys.exit("\n".join(problems))
