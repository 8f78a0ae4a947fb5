"""Loads a saved tree of every node kind with scipy and checks classes,
sizes, field order and values. Exits non-zero on a mismatch."""
import math
import sys

import numpy as np
import scipy.io

m = scipy.io.loadmat(sys.argv[1], mat_dtype=True, squeeze_me=False, uint16_codec="latin1")
failures = []


def check(name, ok):
    if not ok:
        failures.append(name)


def same(value, dtype, shape, expected):
    return value.dtype == dtype and value.shape == shape and value.tolist() == expected


def names(s):
    return list(s.dtype.names or ())


check("variables", [k for k in m if not k.startswith("__")] == ["dev1", "dev2"])
d = m["dev1"][0, 0]
check("dev1 fields", names(d) == ["async", "auxins", "cluster", "clusterempty", "demods", "dios", "doubles",
                                  "integers", "nochunks", "none", "pwas", "scopes", "stats", "strings",
                                  "treechange", "waveprops"])
a = d["async"]
check("async shape", a.shape == (1, 2) and names(a) == ["timestamp", "sampletimestamp", "command", "resultcode", "tag"])
check("async values", same(a[0, 0]["command"], np.uint32, (1, 1), [[65535]])
      and same(a[0, 1]["resultcode"], np.uint32, (1, 1), [[4294967295]])
      and same(a[0, 0]["timestamp"], np.uint64, (1, 1), [[5]]))

c = d["auxins"][0, 0]["sample"]
check("auxins cell", c.dtype == object and c.shape == (1, 3))
check("auxins chunks", names(c[0, 0]) == ["timestamp", "ch0", "ch1", "time"]
      and same(c[0, 1][0, 0]["timestamp"], np.uint64, (1, 0), [[]])
      and same(c[0, 2][0, 0]["ch0"], np.float64, (1, 2), [[1.0, 3.0]]))

k = d["cluster"]
check("cluster fields", k.shape == (1, 2) and names(k)[0] == "timestamp" and sorted(names(k)[1:]) == ["a", "b"])
check("cluster values", same(k[0, 0]["a"], np.float64, (1, 2), [[1.0, 2.0]])
      and same(k[0, 1]["b"], np.float64, (1, 3), [[4.0, 5.0, 6.0]])
      and k[0, 1]["a"].shape == (1, 0) and same(k[0, 1]["timestamp"], np.uint64, (1, 1), [[200]]))
check("clusterempty", same(d["clusterempty"], np.uint8, (0, 0), []))

demods = d["demods"]
s = demods[0, 0]["sample"][0, 0]
check("demods fields", demods.shape == (1, 3) and names(s) == ["timestamp", "x", "y", "frequency", "phase", "bits",
                                                                 "auxin0", "auxin1", "time"])
check("demods timestamp/bits", same(s["timestamp"], np.uint64, (1, 3), [[10, 20, 30]])
      and same(s["bits"], np.uint32, (1, 3), [[4294967295, 0, 1]]))
x = s["x"]
check("demods values", x.dtype == np.float64 and x[0, 0] == 1.5 and math.isnan(x[0, 1]) and x[0, 2] == -2
      and same(s["y"], np.float64, (1, 3), [[0.0, 0.0, 0.0]]))
t = s["time"][0, 0]
check("demods time", names(t) == ["trigger", "dataloss", "blockloss", "invalidtimestamp"]
      and same(t["trigger"], np.uint64, (1, 1), [[77]]) and bool(t["dataloss"][0, 0]) and bool(t["blockloss"][0, 0])
      and not bool(t["invalidtimestamp"][0, 0]))
check("demods filler", same(demods[0, 1]["sample"], np.uint8, (0, 0), []))
e = demods[0, 2]["sample"][0, 0]
check("demods empty newest chunk", same(e["x"], np.float64, (1, 0), [[]]) and int(e["time"][0, 0]["trigger"][0, 0]) == 5)
check("dios", d["dios"][0, 0]["input"].dtype == object and d["dios"][0, 0]["input"].shape == (0, 0))

dv = d["doubles"][0, 0]
check("doubles latest", same(dv["value"][0, 0]["timestamp"], np.uint64, (1, 1), [[42]])
      and same(dv["value"][0, 0]["value"], np.float64, (1, 1), [[2.5]]))
check("doubles zeros", same(dv["zeros"][0, 0]["value"], np.float64, (1, 2), [[0.0, 0.0]]))
check("integers", same(d["integers"][0, 0]["value"][0, 0]["value"], np.int64, (1, 2), [[-1, 2**63 - 1]]))
check("empty nodes", same(d["nochunks"], np.uint8, (0, 0), []) and same(d["none"], np.uint8, (0, 0), []))

p = d["pwas"][0, 0]["wave"]
check("pwa fields", p.shape == (1, 2) and names(p) == ["timestamp", "samplecount", "inputselect", "oscelect", "harmonic",
                                                        "frequency", "type", "mode", "overflow", "commensurable",
                                                        "binphase", "x", "y", "countbin"])
check("pwa values", same(p[0, 0]["countbin"], np.uint32, (1, 2), [[5, 4294967295]])
      and same(p[0, 0]["oscelect"], np.uint32, (1, 1), [[3]]) and same(p[0, 0]["type"], np.uint8, (1, 1), [[1]])
      and same(p[0, 1]["binphase"], np.float64, (1, 0), [[]]))

scopes = d["scopes"]
w = scopes[0, 0]["wave"]
check("scope fields", w.shape == (1, 4) and names(w)[0] == "wave" and names(w)[-1] == "sampleFormat" and len(names(w)) == 19)
check("scope column per channel", same(w[0, 0]["wave"], np.int16, (3, 2), [[1, 4], [2, 5], [3, 6]]))
check("scope column per instant", same(w[0, 1]["wave"], np.int16, (2, 3), [[1, 3, 5], [2, 4, 6]]))
check("scope fewer samples", same(w[0, 2]["wave"], np.int32, (4, 1), [[-70000], [70000], [0], [0]]))
check("scope more samples", same(w[0, 3]["wave"], np.int16, (2, 1), [[7], [8]]))
check("scope values", same(w[0, 0]["channelscaling"], np.float32, (1, 4), [[1.0, 0.5, 0.25, 2.0]])
      and same(w[0, 0]["totalsamples"], np.uint64, (1, 1), [[2**64 - 1]])
      and same(w[0, 0]["channelenable"], np.uint8, (1, 4), [[1, 1, 0, 0]]))
lw = scopes[0, 1]["wave"]
check("legacy scope", names(lw) == ["dt", "scopechannel", "triggerchannel", "bwlimit", "wave"]
      and same(lw[0, 0]["wave"], np.int16, (1, 3), [[-1, 2, -3]]))
check("empty scope chunk", scopes[0, 2]["wave"].shape == (1, 0) and len(names(scopes[0, 2]["wave"])) == 19)

st = d["stats"][0, 0]
check("uint64", same(st["count"], np.uint64, (1, 1), [[2**64 - 1]]) and same(st["list"], np.uint64, (1, 3), [[1, 2, 3]]))
tx = d["strings"][0, 0]["text"]
check("strings", tx.shape == (1, 2) and same(tx[0, 0], np.uint8, (1, 2), [[97, 98]]) and same(tx[0, 1], np.uint8, (1, 0), [[]]))
tc = d["treechange"]
check("treechange", tc.shape == (1, 2) and names(tc) == ["action", "name"] and tc[0, 0]["name"][0] == "abc"
      and same(tc[0, 1]["action"], np.uint32, (1, 1), [[4294967295]]))
wp = d["waveprops"]
check("waveprops", names(wp) == ["timestamp", "id", "name", "status", "groupindex", "color"]
      and same(wp[0, 0]["id"], np.uint64, (1, 1), [[2**63]]) and wp[0, 0]["name"][0] == "w1")
check("dev2", same(m["dev2"][0, 0]["auxins"][0, 0]["sample"][0, 0]["ch0"], np.float64, (1, 1), [[0.125]]))
if failures:
    print("\n".join(failures))
    sys.exit(1)
print("scipy read every node kind")
