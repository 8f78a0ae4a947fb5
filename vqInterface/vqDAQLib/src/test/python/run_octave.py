"""Runs one Octave test script against the MATLAB extension in octave-cli.

    run_octave.py <mex folder> <script> [--server] [--no-realtime-cap] [--quiet-exit] [--drops] [--fast] [--restart]
                  [--streams]

With --server the real data server is started on a free loopback port with
one simulated device on a loopback address of its own (connected as dev0);
the script finds them through VQ_TEST_PORT and VQ_TEST_DEVICE (and may end
the server by its process id, VQ_TEST_SERVER_PID). HOME is a
fresh temporary folder, so saves and logs stay inside it; VQ_TEST_HOME names
it. With --no-realtime-cap real-time priorities stay allowed but Octave runs
without CAP_SYS_NICE, so the priority raise is refused. With --quiet-exit
the run fails when Octave prints any error, also one of its own exit. With
--drops (and --server) the device leaves out five demodulator samples every
0.15 s while the file "dropping" exists in VQ_TEST_HOME, and adds a line to
the file "drops" there after each. With --fast demodulator 0 starts enabled
with a 1 ms time constant, so that it streams up to 100 kSa/s. With
--streams the device runs its instrument model as --fast starts it, with
its aux-input and DIO streams, and leaves a switched-off demodulator out
of its records, and the runner acts when asked: the file "device-away"
(holding seconds) in VQ_TEST_HOME kills the device and starts it again on
its address after that long, "switch" (holding 0 or 1) has a second client
switch demodulator 0 off or on, "rate" (holding a rate) set its rate;
"device-away-done", "switch-done" and "rate-done" tell the script it is
done. With
--restart the data server is killed and started again on the same port
when the script makes the file "restart" in VQ_TEST_HOME (removed then);
the file "restarted" tells the script it listens again; the file "kill"
kills it for good ("killed" then).

Environment: VQ_OCTAVE (octave-cli), VQ_DATASERVER, VQ_SIMDEVICE, and
VQ_PRELOAD (a sanitizer runtime the sanitized extension needs in the host).
The script fails by raising an error; Octave then exits with 1."""

import os
import shutil
import subprocess
import sys
import tempfile
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "..", "..", "vqTestSupport", "python"))

import vqserver  # noqa: E402
import vqsimdevice  # noqa: E402

# The table's long events (VQ_LONG_EVENTS=1) take minutes more.
TIMEOUT = 600 if os.environ.get("VQ_LONG_EVENTS") == "1" else 240


def drop_while_asked(devices, home, stop):
    # Bounded: at most one drop per 0.15 s, ending with the Octave run. The
    # device is the one running: a device started again (act_when_asked)
    # drops too.
    flag = os.path.join(home, "dropping")
    while not stop.wait(0.15):
        if os.path.exists(flag):
            devices[-1].command("drop 5")
            with open(os.path.join(home, "drops"), "a") as count:
                count.write("1\n")


def restart_when_asked(server, home, stop):
    # Bounded: one restart per request, ending with the Octave run.
    asked = os.path.join(home, "restart")
    killing = os.path.join(home, "kill")
    while not stop.wait(0.05):
        if os.path.exists(killing):
            os.unlink(killing)
            server.proc.kill()
            server.proc.wait(timeout=10)
            with open(os.path.join(home, "killed"), "w") as done:
                done.write("1\n")
        if os.path.exists(asked):
            os.unlink(asked)
            server.proc.kill()
            server.proc.wait(timeout=10)
            server.start()
            with open(os.path.join(home, "restarted"), "w") as done:
                done.write("1\n")


def act_when_asked(devices, server, home, stop):
    # Bounded: one action per request, ending with the Octave run. The file
    # "device-away" (holding seconds) kills the device and starts it again on
    # its address after that long; "switch" (holding 0 or 1) has a second
    # client of the data server switch demodulator 0 off or on, "rate"
    # (holding a rate) set its rate. Each ends by writing its file's name
    # with "-done".
    other = None
    try:
        while not stop.wait(0.05):
            away = os.path.join(home, "device-away")
            if os.path.exists(away):
                with open(away) as f:
                    seconds = float(f.read() or 0)
                os.unlink(away)
                device = devices[-1]
                device.proc.kill()
                device.proc.wait(timeout=30)
                if not stop.wait(seconds):
                    devices.append(vqsimdevice.SimDevice(device.binary, device.args, address=device.address,
                                                         tcp_port=device.tcp_port).start())
                with open(away + "-done", "w") as done:
                    done.write("1\n")
            for name, path, kind in (("switch", "/dev0/demods/0/enable", int),
                                     ("rate", "/dev0/demods/0/rate", float)):
                asked = os.path.join(home, name)
                if not os.path.exists(asked):
                    continue
                with open(asked) as f:
                    value = kind(f.read())
                os.unlink(asked)
                other = other or server.session()
                (other.set_int if kind is int else other.set_double)(path, value, sync=True)
                with open(asked + "-done", "w") as done:
                    done.write("1\n")
    finally:
        if other is not None:
            other.close()
        for device in devices[1:]:
            device.stop()


def octave_command(mex_dir, script):
    scripts = os.path.join(HERE, "..", "octave")
    code = "addpath('%s'); addpath('%s'); %s" % (mex_dir, os.path.abspath(scripts), script)
    return [os.environ.get("VQ_OCTAVE", "octave-cli"), "--norc", "--no-history", "--quiet", "--no-window-system",
            "--eval", code]


def run(mex_dir, script, env, no_realtime_cap, quiet_exit=False):
    # Octave prefers a MEX file in its working folder to the path: start it
    # where there is none.
    command = octave_command(mex_dir, script)
    # Without root the capability is missing anyway (dropping it would need
    # CAP_SETPCAP).
    if no_realtime_cap and os.geteuid() == 0:
        command = ["setpriv", "--inh-caps=-sys_nice", "--bounding-set=-sys_nice", "--"] + command
    result = subprocess.run(command, env=env, cwd=env["HOME"], stdin=subprocess.DEVNULL, capture_output=True, text=True,
                            timeout=TIMEOUT)
    sys.stdout.write(result.stdout)
    sys.stderr.write(result.stderr)
    if quiet_exit and result.returncode == 0 and "error:" in result.stdout + result.stderr:
        sys.stderr.write("Octave printed an error although the script ended well.\n")
        return 1
    return result.returncode


def main():
    mex_dir, script = sys.argv[1], sys.argv[2]
    options = set(sys.argv[3:])
    home = tempfile.mkdtemp(prefix="vqdaq-home-")
    env = dict(os.environ)
    env.update({"HOME": home, "VQ_TEST_HOME": home, "PYTHONDONTWRITEBYTECODE": "1"})
    if "--no-realtime-cap" in options:
        env.pop("VQ_NO_REALTIME", None)
    else:
        env["VQ_NO_REALTIME"] = "1"
    preload = os.environ.get("VQ_PRELOAD")
    if preload:
        env["LD_PRELOAD"] = preload
        # Octave itself is not built with the sanitizers: leaks of the host
        # are not ours.
        env["ASAN_OPTIONS"] = "detect_leaks=0"
    try:
        if "--server" not in options:
            rc = run(mex_dir, script, env, "--no-realtime-cap" in options, "--quiet-exit" in options)
        else:
            sim = vqsimdevice.binary()
            if not sim:
                sys.exit("VQ_SIMDEVICE does not name the vqSimDevice binary")
            server_env = dict(os.environ, HOME=home, VQ_NO_REALTIME="1")
            # --model: the device's samples follow its settings (the
            # oscillator's frequency among them).
            model = {"model": True} if "--model" in options or "--streams" in options else {}
            sim_args = ["--demod-rate", "1000"]
            if "--fast" in options or "--streams" in options:
                sim_args += ["--order", "3", "--tc", "1e-3", "--enable", "1"]
            if "--streams" in options:
                sim_args += ["--gate-demods", "1"]
            with vqsimdevice.SimDevice(sim, sim_args, **model) as device, \
                    vqserver.ServerProcess(os.environ["VQ_DATASERVER"], ["--device-serial", "dev0"],
                                           device_ip=device.address, env=server_env) as server:
                env.update({"VQ_TEST_PORT": str(server.port), "VQ_TEST_DEVICE": "dev0",
                            "VQ_TEST_SERVER_PID": str(server.proc.pid)})
                stop = threading.Event()
                helpers = []
                devices = [device]
                if "--drops" in options:
                    helpers.append(threading.Thread(target=drop_while_asked, args=(devices, home, stop)))
                if "--restart" in options:
                    helpers.append(threading.Thread(target=restart_when_asked, args=(server, home, stop)))
                if "--streams" in options:
                    helpers.append(threading.Thread(target=act_when_asked, args=(devices, server, home, stop)))
                for helper in helpers:
                    helper.start()
                try:
                    rc = run(mex_dir, script, env, "--no-realtime-cap" in options, "--quiet-exit" in options)
                finally:
                    stop.set()
                    for helper in helpers:
                        helper.join()
                if rc != 0:
                    sys.stderr.write("Server log (end):\n%s\n" % server.log_text()[-3000:])
        sys.exit(rc)
    finally:
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
