"""The command log in Python syntax is a script that replays the session: run
in python3 against the same data server, it leaves the nodes as the session
left them and its sweep gives as many points."""

import json
import os
import subprocess
import sys
import time


from conftest import python_env

SAMPLE = "/dev0/demods/0/sample"
TOUCHED = [("/dev0/demods/1/timeconstant", 0.0125), ("/dev0/demods/1/order", 5),
           ("/dev0/oscs/1/freq", 54321.25), ("/dev0/demods/1/harmonic", 3)]
ELSEWHERE = [0.5, 2, 1000.0, 1]

# Runs the log unchanged; counts the points of every sweep the log reads.
RUNNER = """
import json, runpy, sys
import norvex.vqPython as vq
points = []
read = vq.vqModule.read
def counting(self):
    result = read(self)
    sweeps = result.get("dev0", {}).get("demods", {}).get("0", {}).get("sample")
    if sweeps:
        points.append(len(sweeps[-1][0]["grid"]))
    return result
vq.vqModule.read = counting
runpy.run_path(sys.argv[1], run_name="__main__")
print(json.dumps(points))
"""


def values(daq):
    daq.sync()
    return [daq.get_value(path) for path, _ in TOUCHED]


def test_a_logged_session_with_polls_and_a_sweep_replays(lab, daq, tmp_path):
    log = str(tmp_path / "session.py")
    daq.logOn(0xFFFFFFFF, log, 2)
    daq.setDouble(TOUCHED[0][0], TOUCHED[0][1])
    daq.setInt(TOUCHED[1][0], TOUCHED[1][1])
    daq.syncSetDouble(TOUCHED[2][0], TOUCHED[2][1])
    daq.syncSetInt(TOUCHED[3][0], TOUCHED[3][1])
    daq.subscribe(SAMPLE)
    polled = 0
    for _ in range(3):
        polled += len(daq.poll(0.2, 100)["dev0"]["demods"]["0"]["sample"]["timestamp"])
    daq.unsubscribe(SAMPLE)
    assert polled > 300
    with daq.sweep(100) as sweep:
        sweep.set("sweep/device", "dev0")
        sweep.set("sweep/start", 90e3)
        sweep.set("sweep/stop", 110e3)
        sweep.set("sweep/samplecount", 7)
        sweep.subscribe(SAMPLE)
        sweep.execute()
        while not sweep.finished():
            time.sleep(0.1)
        points = len(sweep.read()["dev0"]["demods"]["0"]["sample"][-1][0]["grid"])
    daq.logOff()
    recorded = values(daq)
    assert points == 7

    script = open(log).read()
    assert "vq.vqDAQServer('127.0.0.1', %d)" % lab.port in script, script
    assert script.count("daq.poll(") == 3, script
    assert "daq.sweep(" in script and ".execute()" in script and ".clear()" in script, script

    for (path, _), other in zip(TOUCHED, ELSEWHERE):
        (daq.syncSetInt if isinstance(other, int) else daq.syncSetDouble)(path, other)
    assert values(daq) != recorded

    replay = subprocess.run([sys.executable, "-c", RUNNER, log], capture_output=True, text=True, timeout=240,
                            env=python_env(), cwd=str(tmp_path))
    assert replay.returncode == 0, replay.stderr + "\n" + script
    assert json.loads(replay.stdout.strip().splitlines()[-1]) == [points]
    assert values(daq) == recorded


def test_a_second_log_of_one_connection_begins_with_its_header(lab, daq, tmp_path):
    for name in ("first.py", "second.py"):
        log = str(tmp_path / name)
        daq.logOn(0xFFFFFFFF, log, 2)
        daq.getDouble("/dev0/oscs/0/freq")
        daq.logOff()
        lines = open(log).read().splitlines()
        assert "import norvex.vqPython as vq" in lines, (name, lines)
        assert lines[-1] == "daq.getDouble('/dev0/oscs/0/freq')", (name, lines)


def test_the_log_of_a_session_with_modules_holds_only_the_users_calls_as_called(lab, daq, tmp_path):
    # No look-up the client makes on its own (the listing that checks a
    # subscription, the clock of a polled device), creators with the user's
    # arguments, integers as integers; and the log replays.
    log = str(tmp_path / "modules.py")
    daq.logOn(0xFFFFFFFF, log, 2)
    daq.setInt(TOUCHED[1][0], 4)
    daq.subscribe("/dev0/demods/*/sample")
    daq.poll(0.2, 100)
    daq.poll(0.2, 100)
    daq.unsubscribe("/dev0/demods/*/sample")
    with daq.sweep(100) as sweep:
        sweep.set("sweep/device", "dev0")
        sweep.set("sweep/samplecount", 3)
        sweep.subscribe(SAMPLE)
        sweep.execute()
        while not sweep.finished():
            time.sleep(0.1)
    recorder = daq.record(2.5, 250, 1)
    recorder.clear()
    daq.logOff()
    lines = [line for line in open(log).read().splitlines()
             if line.startswith(("daq.", "h")) and not line.startswith("daq = ")]
    handles = [line.split(" = ")[0] for line in lines if " = daq." in line]
    sweep_handle, recorder_handle = handles
    assert lines == [
        "daq.setInt('%s', 4)" % TOUCHED[1][0],
        "daq.subscribe('/dev0/demods/*/sample')",
        "daq.poll(   0.200000000, 100)",
        "daq.poll(   0.200000000, 100)",
        "daq.unsubscribe('/dev0/demods/*/sample')",
        "%s = daq.sweep(100)" % sweep_handle,
        "%s.set('sweep/device', 'dev0')" % sweep_handle,
        "%s.set('sweep/samplecount', 3)" % sweep_handle,
        "%s.subscribe('%s')" % (sweep_handle, SAMPLE),
        "%s.execute()" % sweep_handle,
        "%s.finish()" % sweep_handle,
        "%s.clear()" % sweep_handle,
        "%s = daq.record(2.5, 250, 1)" % recorder_handle,
        "%s.clear()" % recorder_handle,
    ], "\n".join(lines)
    daq.setInt(TOUCHED[1][0], 2)
    replay = subprocess.run([sys.executable, log], capture_output=True, text=True, timeout=240, env=python_env(),
                            cwd=str(tmp_path))
    assert replay.returncode == 0, replay.stderr + "\n" + "\n".join(lines)
    daq.sync()
    assert daq.getInt(TOUCHED[1][0]) == 4
