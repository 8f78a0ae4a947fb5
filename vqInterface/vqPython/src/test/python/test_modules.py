"""Every measurement module driven from Python on the simulated lock-in; the
results agree with the physics the client core's own tests check."""

import glob
import math
import os
import re
import shutil
import subprocess
import sys
import time
import warnings

import numpy as np
import pytest

import norvex.vqPython as vq
from conftest import RESONANCE, make_lab, python_env, wait_until

HERE = os.path.dirname(os.path.abspath(__file__))

SAMPLE = "/dev0/demods/0/sample"


def param(module, path):
    """The latest value of a numeric module parameter ('sweep/start'); the
    module's tree leaves the module's name out."""
    node = module.get(path)
    for level in path.split("/")[1:]:
        node = node[level]
    return node["value"][-1]


def run_to_end(module, seconds):
    module.execute()
    assert wait_until(module.finished, seconds), "%r not finished, progress %g" % (module, module.progress())


def test_sweeper_peaks_at_the_resonance(daq):
    h = daq.sweep(100)
    assert isinstance(h, vq.vqModule)
    try:
        h.set("sweep/device", "dev0")
        h.set("sweep/start", 90e3)
        h.set("sweep/stop", 110e3)
        h.set("sweep/samplecount", 21)
        h.subscribe(SAMPLE)
        assert "sweep/start" in h.listNodes("sweep", 3)
        # The module's own name gives all its parameters, as sweep/* does.
        assert set(h.get("sweep")) == set(h.get("sweep/*")) and "samplecount" in h.get("sweep")
        run_to_end(h, 120)
        assert h.progress() == 1.0
        result = h.read()
        sweeps = result["dev0"]["demods"]["0"]["sample"]
        assert len(sweeps) == 1
        sweep = sweeps[0][0]
        grid, r = sweep["grid"], sweep["r"]
        assert len(grid) == 21 and grid.dtype == np.float64
        assert grid[0] == pytest.approx(90e3) and grid[-1] == pytest.approx(110e3)
        assert grid[np.argmax(r)] == pytest.approx(RESONANCE, abs=1e3 / 2)
        # Q 10: at 90 kHz the response has fallen well below its peak.
        assert r[0] < 0.6 * r.max()
    finally:
        h.clear()
    with pytest.raises(vq.vqAPIError) as error:
        h.progress()
    assert error.value.code == 0x8000 and "Illegal handle" in error.value.message


def test_recorder_records_continuous_samples(daq):
    r = daq.record(1.0, 100)
    try:
        r.set("trigger/device", "dev0")
        r.set("trigger/0/path", "demods/0/sample")
        r.set("trigger/0/type", 0)
        r.subscribe(SAMPLE)
        r.execute()
        chunks = []

        def recorded():
            node = r.read().get("dev0", {}).get("demods", {}).get("0", {}).get("sample")
            chunks.extend(node or [])
            return sum(len(c["timestamp"]) for c in chunks) >= 1000

        assert wait_until(recorded, 30), "less than a second recorded: %d chunks" % len(chunks)
        ts = np.concatenate([c["timestamp"] for c in chunks])
        assert ts.dtype == np.uint64 and chunks[0]["x"].dtype == np.float64
        # Continuous recording: the chunks follow each other without a gap.
        steps = np.diff(ts.astype(np.int64))
        assert (steps > 0).all() and (steps == steps[0]).all(), np.unique(steps)
        r.finish()
        assert wait_until(r.finished, 10)
    finally:
        r.clear()


def test_recorder_windows_are_readable_once_recorded_and_progress_counts_them(daq):
    # Five windows of 0.1 s, triggered by hand 0.3 s apart, in a recorder
    # whose buffer spans 6 s (its evaluations come that far apart): each
    # trigger counts at once and each window is read well before a buffer's
    # time has passed.
    with daq.record(6.0, 100) as r:
        r.set("trigger/device", "dev0")
        r.set("trigger/0/path", "demods/0/sample")
        r.set("trigger/0/type", 1)
        r.set("trigger/0/level", 1e6)  # never crossed: only the forced triggers count
        r.set("trigger/0/count", 5)
        r.set("trigger/0/duration", 0.1)
        r.subscribe(SAMPLE)
        r.execute()
        time.sleep(0.5)
        windows, progress = {}, []
        for taken in range(1, 6):
            r.trigger()
            assert wait_until(lambda: r.progress() >= taken / 5 - 1e-9, 2.0), (taken, r.progress())
            progress.append(r.progress())

            def readable():
                node = r.read().get("dev0", {}).get("demods", {}).get("0", {}).get("sample")
                # A read hands the new windows or all kept so far: each counts once.
                for window in node or []:
                    windows[int(window["timestamp"][0])] = window
                return len(windows) >= taken
            assert wait_until(readable, 2.0), "window %d not readable: %d read" % (taken, len(windows))
            time.sleep(0.3)
        assert progress == pytest.approx([0.2, 0.4, 0.6, 0.8, 1.0])
        assert wait_until(r.finished, 10)
        assert len(windows) == 5
        for window in windows.values():
            assert len(window["timestamp"]) >= 90  # 0.1 s at 1000 samples/s


def test_pll_advisor_takes_the_nearest_rate(daq):
    pll = daq.pllAdvisor(100)
    try:
        pll.execute()
        pll.set("pllAdvisor/rate", 1000000)
        assert wait_until(lambda: param(pll, "pllAdvisor/rate") == 878906.25, 60)
        pll.set("pllAdvisor/rate", float("nan"))
        assert wait_until(lambda: param(pll, "pllAdvisor/rate") == 14062500, 60)
    finally:
        pll.clear()


def test_pid_advisor_sets_the_filter_of_its_advice(daq):
    daq.setInt("/dev0/pids/0/input", 0)
    daq.setInt("/dev0/pids/0/inputchannel", 1)
    daq.setInt("/dev0/pids/0/output", 0)
    daq.setInt("/dev0/demods/1/order", 2)
    daq.setDouble("/dev0/demods/1/timeconstant", 1e-3)
    daq.sync()
    pid = daq.pidAdvisor(100)
    try:
        pid.set("pidAdvisor/device", "dev0")
        pid.execute()
        pid.set("pidAdvisor/pid/targetbw", 1000.0)
        pid.set("pidAdvisor/calculate", 1)
        assert wait_until(lambda: param(pid, "pidAdvisor/calculate") == 0, 120)
        # Automatic bandwidth: 5 x the target for an order-2 filter; the
        # simulated instrument keeps its time constants to three digits.
        expected = 0.643594252905583 / (2 * math.pi * 5000)
        assert daq.getDouble("/dev0/demods/1/timeconstant") == pytest.approx(expected, rel=1e-3)
        assert param(pid, "pidAdvisor/bw") > 0
    finally:
        pid.clear()


@pytest.mark.parametrize("create,name", [("pidAdvisor", "pidAdvisor"), ("pllAdvisor", "pllAdvisor")])
def test_an_advisors_calculation_reports_progress_and_finishes(daq, create, name):
    with getattr(daq, create)(100) as advisor:
        if name == "pidAdvisor":
            advisor.set(name + "/device", "dev0")
        advisor.execute()
        advisor.set(name + "/calculate", 1)
        assert wait_until(advisor.finished, 120), "progress %g" % advisor.progress()
        assert advisor.progress() == 1.0
        assert param(advisor, name + "/calculate") == 0
        # The next calculation is a measurement of its own.
        advisor.set(name + "/calculate", 1)
        assert wait_until(lambda: param(advisor, name + "/calculate") == 0, 120)
        assert wait_until(advisor.finished, 60) and advisor.progress() == 1.0


def test_an_advisor_says_that_execute_alone_starts_no_calculation(daq):
    # The README's pattern without calculate = 1 would wait for ever: the
    # advisor's finished and progress warn that it waits for calculate, and
    # stop warning once it is asked.
    with daq.pllAdvisor(100) as pll:
        pll.execute()
        with pytest.warns(RuntimeWarning, match="pllAdvisor/calculate is 1"):
            assert not pll.finished()
        with pytest.warns(RuntimeWarning, match="pllAdvisor/calculate is 1"):
            assert pll.progress() < 1
        pll.set("pllAdvisor/calculate", 1)
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            assert wait_until(pll.finished, 120)
            assert pll.progress() == 1.0
    with daq.pidAdvisor(100) as pid:
        pid.set("pidAdvisor/device", "dev0")
        pid.execute()
        with pytest.warns(RuntimeWarning, match="pidAdvisor/calculate or pidAdvisor/tune"):
            assert not pid.finished()


def test_the_advisor_example_runs_by_the_readme_pattern(lab):
    # examples/python/pll_advice.py as a user runs it, against the server.
    script = os.path.join(HERE, "..", "..", "..", "..", "..", "examples", "python", "pll_advice.py")
    done = subprocess.run([sys.executable, script, "127.0.0.1", str(lab.port)], capture_output=True, text=True,
                          timeout=240, env=python_env())
    assert done.returncode == 0, done.stdout + done.stderr
    lines = done.stdout.splitlines()
    assert lines[0] == "target bandwidth 5000 Hz", done.stdout
    assert lines[2].startswith("loop bandwidth ") and lines[2].endswith(", stable"), done.stdout


def test_device_settings_save_and_load_restore_a_setting(daq, tmp_path):
    ds = daq.deviceSettings(0)
    try:
        ds.set("devicesettings/device", "dev0")
        ds.set("devicesettings/path", str(tmp_path))
        ds.set("devicesettings/filename", "first")
        ds.set("devicesettings/command", "save")
        run_to_end(ds, 30)
        assert os.path.exists(tmp_path / "first.xml")
        tc = daq.getDouble("/dev0/demods/0/timeconstant")
        daq.setDouble("/dev0/demods/0/timeconstant", 0.25)
        daq.sync()
        assert daq.getDouble("/dev0/demods/0/timeconstant") != tc
        ds.set("devicesettings/command", "load")
        run_to_end(ds, 30)
        assert daq.getDouble("/dev0/demods/0/timeconstant") == tc
    finally:
        ds.clear()


def text_param(module, path):
    node = module.get(path)
    for level in path.split("/")[1:]:
        node = node[level]
    return node


def test_the_first_settings_save_on_a_fresh_home_makes_only_the_default_folder(daq, tmp_path):
    # The lab's HOME is new: no settings folder exists below it yet.
    with daq.deviceSettings(0) as ds:
        ds.set("devicesettings/device", "dev0")
        default = text_param(ds, "devicesettings/path")
        assert default.startswith(os.environ["HOME"])
        # As on a fresh home: whatever an earlier test left there goes.
        shutil.rmtree(default, ignore_errors=True)
        ds.set("devicesettings/filename", "fresh")
        ds.set("devicesettings/command", "save")
        run_to_end(ds, 30)
        assert text_param(ds, "devicesettings/errortext") == ""
        assert os.path.isfile(os.path.join(default, "fresh.xml"))
        # A folder the user names is not made: the save says why it failed.
        missing = str(tmp_path / "not" / "there")
        ds.set("devicesettings/path", missing)
        ds.set("devicesettings/filename", "elsewhere")
        ds.set("devicesettings/command", "save")
        with pytest.raises(vq.vqAPIError, match="Unable to write to file " + re.escape(missing)) as failed:
            run_to_end(ds, 30)
        assert "Source:" not in str(failed.value) and ".cpp" not in str(failed.value)
        assert not os.path.exists(missing)


def test_zoom_fft_finds_the_tone():
    # Driven at the centre of a resonance (a steady 0.5) with a tone of 0.1 at
    # 20 bins (39.0625 Hz at 2000 samples/s over 1024 points) above it.
    with make_lab(["--demod-rate", "2000"], tone=(39.0625, 0.1), resonance=(1000, 10, 0.5)) as lab:
        daq = lab.connect()
        daq.setDouble("/dev0/oscs/0/freq", 1000.0)
        daq.sync()
        z = daq.zoomFFT(100)
        try:
            z.set("zoomFFT/device", "dev0")
            z.set("zoomFFT/bit", 10)
            z.set("zoomFFT/mode", 0)
            z.subscribe(SAMPLE)
            run_to_end(z, 60)
            spectrum = z.read()["dev0"]["demods"]["0"]["sample"][-1][-1]
            grid, r, filt = spectrum["grid"], spectrum["r"], spectrum["filter"]
            assert len(grid) == 1023
            away = np.abs(grid) > 3 * 2000.0 / 1024
            peak = np.flatnonzero(away)[np.argmax(r[away])]
            assert grid[peak] == 39.0625
            assert r[peak] / filt[peak] == pytest.approx(0.1, rel=0.01)
        finally:
            z.clear()
            daq.disconnect()


def test_module_save_writes_a_mat_file(daq, tmp_path):
    h = daq.sweep(100)
    try:
        h.set("sweep/device", "dev0")
        h.set("sweep/start", 95e3)
        h.set("sweep/stop", 105e3)
        h.set("sweep/samplecount", 3)
        h.set("sweep/savepath", str(tmp_path))
        h.subscribe(SAMPLE)
        run_to_end(h, 60)
        h.save("pysweep")
        assert wait_until(lambda: any(f.endswith(".mat") for _, _, fs in os.walk(tmp_path) for f in fs), 30)
    finally:
        h.clear()


def saved_sweeps(path):
    """The sweeps in the MAT file `path` as Octave reads them: the points and
    the points without an amplitude of each; none when it holds no sweep."""
    # Loaded into the workspace: a file without a sweep holds no variable,
    # which a load into a variable refuses.
    script = ("load('%s'); if ~exist('dev0', 'var'), exit(0); end; s = dev0.demods(1).sample; "
              "if ~iscell(s), s = {s}; end; "
              "for i = 1:numel(s), printf('%%d %%d\\n', numel(s{i}.grid), sum(isnan(s{i}.r))); end" % path)
    run = subprocess.run(["octave-cli", "--no-gui", "--quiet", "--eval", script], capture_output=True, text=True,
                         timeout=120)
    assert run.returncode == 0, run.stderr
    return [tuple(int(n) for n in line.split()) for line in run.stdout.splitlines() if line.strip()]


@pytest.mark.parametrize("read_while_running", [True, False], ids=["read while it runs", "read once finished"])
def test_a_read_hands_over_what_the_sweeper_holds(daq, tmp_path, read_while_running):
    # A read takes what it returns out of the module. While the sweep runs,
    # the module keeps the sweep in progress and completes it, so a save
    # afterwards holds the whole sweep; once the sweep has finished, the read
    # takes it and a save finds none.
    points = 11
    h = daq.sweep(100)
    try:
        h.set("sweep/device", "dev0")
        h.set("sweep/start", 95e3)
        h.set("sweep/stop", 105e3)
        h.set("sweep/samplecount", points)
        h.set("sweep/savepath", str(tmp_path))
        h.subscribe(SAMPLE)
        h.execute()
        if read_while_running:
            assert not h.finished()
            h.read()
        assert wait_until(h.finished, 120), "not finished, progress %g" % h.progress()
        if not read_while_running:
            sweeps = h.read()["dev0"]["demods"]["0"]["sample"]
            assert len(sweeps) == 1 and len(sweeps[0][0]["grid"]) == points
            assert not np.isnan(sweeps[0][0]["r"]).any()
        h.save("handover")
        files = glob.glob(str(tmp_path / "**" / "*.mat"), recursive=True)
        assert len(files) == 1, files
        assert saved_sweeps(files[0]) == ([(points, 0)] if read_while_running else [])
    finally:
        h.clear()


def test_a_read_during_a_sweep_keeps_its_results_apart_from_changed_parameters(daq):
    # A range changed while the sweep runs restarts it on the new grid. The
    # read then hands over the points measured on the old grid and, apart
    # from them under the module's name, the parameters as they are now.
    points = 11
    old_grid = np.linspace(95e3, 105e3, points)
    new_grid = np.linspace(50e3, 105e3, points)
    h = daq.sweep(100)
    try:
        h.set("sweep/device", "dev0")
        h.set("sweep/start", old_grid[0])
        h.set("sweep/stop", old_grid[-1])
        h.set("sweep/samplecount", points)
        # Slow enough for the change to come in the middle.
        h.set("sweep/settling/time", 0.1)
        h.subscribe(SAMPLE)
        h.execute()
        assert wait_until(lambda: h.progress() >= 4 / points, 60), "progress %g" % h.progress()
        h.set("sweep/start", new_grid[0])
        during = h.read()
        assert set(during) <= {"dev0", "history", "sweep"}, sorted(during)
        changed = during["sweep"]
        assert changed["start"]["value"][-1] == new_grid[0]
        assert changed["samplecount"]["value"][-1] == points
        # In get's form: a text as str.
        assert changed["device"] == h.get("sweep")["device"] == "dev0"
        assert wait_until(h.finished, 120), "not finished, progress %g" % h.progress()
        after = h.read()
        assert set(after) <= {"dev0", "history", "sweep"}, sorted(after)
        # Handed over once: the range is not repeated by the next read.
        assert "start" not in after.get("sweep", {})
        # Each sweep holds the points of one grid, as measured.
        # A read can come before the restarted sweep's first point: its chunk
        # is there, empty.
        grids = [chunk[0]["grid"] for chunk in during["dev0"]["demods"]["0"]["sample"] if chunk]
        grids += [chunk[0]["grid"] for chunk in after["dev0"]["demods"]["0"]["sample"] if chunk]
        measured = [g[~np.isnan(g)] for g in grids]
        assert any(len(g) >= 2 and np.allclose(g, old_grid[:len(g)]) for g in measured), grids
        assert np.allclose(measured[-1], new_grid), grids
        assert all(np.allclose(g, old_grid[:len(g)]) or np.allclose(g, new_grid[:len(g)]) for g in measured), grids
    finally:
        h.clear()


# Each creator, the module's name under it, and the older name it also takes.
MODULES = [
    ("sweep", lambda d: d.sweep(), None),
    ("record", lambda d: d.record(1.0, 100), "trigger"),
    ("zoomFFT", lambda d: d.zoomFFT(), None),
    ("pllAdvisor", lambda d: d.pllAdvisor(), None),
    ("pidAdvisor", lambda d: d.pidAdvisor(), None),
    ("deviceSettings", lambda d: d.deviceSettings(0), "devicesettings"),
]


def leaf(tree, path):
    """The node of a module's get at its parameter path (the tree leaves the
    module's name out)."""
    for level in path.strip("/").split("/")[1:]:
        tree = tree[level]
    return tree


@pytest.mark.parametrize("kind,make,older", MODULES, ids=[m[0] for m in MODULES])
def test_every_listed_path_of_a_module_round_trips_through_get_and_set(daq, kind, make, older):
    # Each module answers under its creator's name: the listing, get and set
    # take it in any case, and the older name still reaches the same tree.
    with make(daq) as module:
        assert module.kind == kind and "cleared" not in repr(module)
        everything = module.get(module.kind)
        assert everything and module.get(kind.lower()).keys() == everything.keys()
        if older:
            assert module.get(older).keys() == everything.keys()
        paths = module.listNodes(kind, 3)
        assert len(paths) > 5 and all(p.startswith(kind + "/") for p in paths), paths
        assert module.listNodes(kind.lower(), 3) == paths
        set_back = 0
        for path in paths:
            node = leaf(module.get(path), path)
            assert leaf(module.get(path.lower()), path) is not None, path
            # A setting comes as one value or a text; results (a Bode plot,
            # a wave) are read only.
            if isinstance(node, str):
                value = node
            elif isinstance(node, dict) and "value" in node and len(node["value"]) == 1:
                value = node["value"][-1].item()
            else:
                continue
            module.set(path, value)
            again = leaf(module.get(path), path)
            again = again if isinstance(again, str) else again["value"][-1].item()
            assert again == value or (value != value and again != again), (path, value, again)
            # One value as the client's get_value gives it, and in the flat
            # form under its listed path.
            one = module.get_value(path)
            assert type(one) is type(value) and (one == value or value != value), (path, one, value)
            flat = module.get(path, flat=True)
            assert list(flat) == [path] and (flat[path] == value or value != value), (path, flat)
            set_back += 1
        assert set_back > len(paths) // 2, (set_back, len(paths))
        with pytest.raises(vq.NodeNotFoundError):
            module.get_value(kind + "/no_such_parameter")
    assert repr(module).endswith(", cleared>"), repr(module)
