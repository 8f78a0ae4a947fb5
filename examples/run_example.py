"""Runs the example program against the real data server with one simulated
network device on a loopback address, which the server connects as dev0 at
start-up (as tools/run does). Nothing leaves this machine.

    run_example.py <vqAPIExample binary>

Environment: VQ_DATASERVER and VQ_SIMDEVICE name the two programs."""

import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "vqTestSupport", "python"))

import vqserver  # noqa: E402
import vqsession  # noqa: E402
import vqsimdevice  # noqa: E402


def check_arguments(example):
    """Mistakes in the arguments end with the usage text and status 2; a
    connection that fails names host and port. Returns what went wrong."""
    problems = []
    cases = [(["127.0.0.1", "x"], "'x'"), (["127.0.0.1", "115141"], "'115141'"), (["127.0.0.1", "0"], "'0'"),
             (["127.0.0.1", "1", "dev0", "more"], "too many arguments")]
    for args, named in cases:
        result = subprocess.run([example] + args, capture_output=True, text=True, timeout=30)
        if result.returncode != 2 or "usage: vqAPIExample" not in result.stderr or named not in result.stderr:
            problems.append("%s gave %d: %s" % (args, result.returncode, result.stderr))
    closed = vqsession.free_port("127.0.0.1")
    result = subprocess.run([example, "127.0.0.1", str(closed)], capture_output=True, text=True, timeout=60)
    if result.returncode != 1 or "on 127.0.0.1 port %d" % closed not in result.stderr:
        problems.append("a failed connection gave %d: %s" % (result.returncode, result.stderr))
    return problems


def main():
    example = sys.argv[1]
    problems = check_arguments(example)
    if problems:
        sys.exit("\n".join(problems))
    server_binary = os.environ["VQ_DATASERVER"]
    sim = vqsimdevice.binary()
    if not sim:
        sys.exit("VQ_SIMDEVICE does not name the vqSimDevice binary")
    with vqsimdevice.SimDevice(sim, ["--demod-rate", "1000"]) as device, \
            vqserver.ServerProcess(server_binary, ["--device-serial", "dev0"], device_ip=device.address) as server:
        result = subprocess.run([example, "127.0.0.1", str(server.port), "dev0"], capture_output=True, text=True,
                                timeout=60)
        sys.stdout.write(result.stdout)
        sys.stderr.write(result.stderr)
        checks = [
            ("exit status 0", result.returncode == 0),
            ("the demodulator's nodes listed", "/DEV0/DEMODS/0/TIMECONSTANT" in result.stdout),
            ("a set value read back", ", read back " in result.stdout),
            ("samples in time-stamp order", "time stamps increasing" in result.stdout),
        ]
        failed = [name for name, ok in checks if not ok]
        if failed:
            sys.stderr.write("Missing: %s\nServer log:\n%s\n" % (", ".join(failed), server.log_text()[-4000:]))
            sys.exit(1)
    # Given only the device's address, as an options file may, the server
    # finds the device but connects none: the example says how to.
    with vqsimdevice.SimDevice(sim, ["--demod-rate", "1000"]) as device, \
            vqserver.ServerProcess(server_binary, [], device_ip=device.address) as server:
        result = subprocess.run([example, "127.0.0.1", str(server.port), "dev0"], capture_output=True, text=True,
                                timeout=60)
        if result.returncode != 1 or "seen by the data server but not connected: start the server with " \
                "--device-serial dev0" not in result.stderr:
            sys.exit("a device the server sees but has not connected gave %d: %s%s\nServer log:\n%s" % (
                result.returncode, result.stdout, result.stderr, server.log_text()[-4000:]))


if __name__ == "__main__":
    main()
