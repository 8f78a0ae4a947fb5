# A first session with the Python client, against the data server and the
# simulated lock-in that tools/run starts.
import os
import sys
import tempfile
import time

# Where tools/run builds norvex, found from this file: any working folder does.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "build", "release", "python"))
import norvex.vqPython as vq                            # before numpy: it names the Python it is built for
import numpy as np

port = int(os.environ.get("VQ_PORT", 8004))            # VQ_PORT of tools/run

# Connect at API level 5, the session protocol of this data server (level 1
# is the older server's). The with block disconnects at its end.
with vq.vqDAQServer("127.0.0.1", port, 5) as daq:
    for _ in range(100):                               # the device needs a moment
        if "dev0" in daq.listNodes("/", 0):             # paths in lower case
            break
        time.sleep(0.1)

    # List the first demodulator's settings.
    print(daq.listNodes("/dev0/demods/0", 0))

    # Get and set with read-back: a synchronous set returns once the device took it.
    tc = "/dev0/demods/0/timeconstant"
    print("time constant %g s" % daq.getDouble(tc))
    daq.syncSetDouble(tc, 0.01)
    print("set to 0.01 s, read back %g s" % daq.getDouble(tc))
    # Oscillator 0 on the resonance (a sweep leaves it at its last point);
    # the filter settles within ten time constants.
    print("oscillator 0 at %g Hz" % daq.syncSetDouble("/dev0/oscs/0/freq", 100e3))
    time.sleep(0.1)

    # Subscribe and poll one second of samples: numpy arrays, one per field.
    daq.subscribe("/dev0/demods/0/sample")
    data = daq.poll(1.0, 100)
    daq.unsubscribe("/dev0/demods/0/sample")
    s = data["dev0"]["demods"]["0"]["sample"]
    print("%d samples, mean amplitude %.3g V" % (len(s["x"]), np.mean(np.abs(s["x"] + 1j * s["y"]))))

    # Sweep oscillator 0 over the resonance. h.get("sweep") shows every
    # parameter of the sweeper; the with block finishes and clears it.
    with daq.sweep(100) as h:
        h.set("sweep/device", "dev0")
        h.set("sweep/start", 90e3)
        h.set("sweep/stop", 110e3)
        h.set("sweep/samplecount", 21)
        h.subscribe("/dev0/demods/0/sample")
        h.execute()
        while not h.finished():                        # Ctrl-C here leaves the sweep running
            time.sleep(0.5)
            print("progress %.0f %%" % (100 * h.progress()))
        # read hands the results over once (a second read returns only newer
        # ones): keep them. A list with one entry per sweep, each a list of
        # records: grid (the frequencies), the mean of each sample field (r,
        # phase, x, y, frequency, auxin0, ...), its standard deviation
        # (rstddev, ...) and power (rpwr, ...), and the filter used at each
        # point (tc, bandwidth, settling).
        result = h.read()
    sweep = result["dev0"]["demods"]["0"]["sample"][0][0]
    print(" ".join(sorted(sweep)))
    at = np.argmax(sweep["r"])
    print("peak %.3g V at %.0f Hz" % (sweep["r"][at], sweep["grid"][at]))

# Save with numpy and load it back.
file = os.path.join(tempfile.gettempdir(), "first_session.npz")
np.savez(file, grid=sweep["grid"], r=sweep["r"], phase=sweep["phase"])
loaded = np.load(file)
print("%s holds %d points" % (file, len(loaded["grid"])))
