"""Runs unittest files the way CTest reads their exit code: 0 when every test
ran and passed, SKIPPED (the tests' SKIP_RETURN_CODE) when a test could not
run here, 1 on a failure. A skipped check is never counted as passed; under
CI=true every check is meant to run, so a skip there is a failure."""

import os
import shutil
import subprocess
import sys
import unittest

SKIPPED = 77


def ci_runs_every_check():
    return os.environ.get("CI", "").lower() in ("true", "1")


def exit_code(*outcomes):
    """Combines unittest results and exit codes of sub-runs into one exit code."""
    failed = False
    skips = []
    for outcome in outcomes:
        if isinstance(outcome, int):
            failed = failed or outcome not in (0, SKIPPED)
            if outcome == SKIPPED:
                skips.append("a sub-run reported itself skipped (see above)")
        else:
            # A run of nothing checked nothing.
            failed = failed or not outcome.wasSuccessful() or (outcome.testsRun == 0 and not outcome.skipped)
            skips.extend("%s: %s" % (test.id(), reason) for test, reason in outcome.skipped)
    if failed:
        return 1
    if not skips:
        return 0
    for skip in skips:
        print("SKIPPED " + skip, file=sys.stderr)
    if ci_runs_every_check():
        print("CI=true runs every check: the skips above fail the run", file=sys.stderr)
        return 1
    return SKIPPED


def network_namespace_missing():
    """Why this machine cannot give a test a network namespace of its own
    ("" when it can)."""
    missing = [tool for tool in ("unshare", "ip") if shutil.which(tool) is None]
    if missing:
        return "missing: " + ", ".join(missing)
    probe = subprocess.run(["unshare", "-n", "true"], capture_output=True)
    if probe.returncode != 0:
        return "no network namespace: " + probe.stderr.decode(errors="replace")
    return ""


def run_in_network_namespace(path, args, flag):
    """Runs the test file `path` again with `args` in a new network namespace
    whose loopback is up, `flag` set to "1" in its environment; answers its
    exit code. Ask network_namespace_missing first."""
    env = dict(os.environ, **{flag: "1"})
    # Only the loopback exists there, and it starts down.
    script = 'ip link set lo up && exec "$0" "$@"'
    return subprocess.run(["unshare", "-n", "sh", "-c", script, sys.executable, path] + list(args), env=env).returncode


def run(argv=None):
    """unittest.main with verbose output; answers the result."""
    return unittest.main(argv=argv, verbosity=2, exit=False).result


def main(argv=None):
    sys.exit(exit_code(run(argv)))
