"""Loads a MAT file written by the element writer with scipy and checks every
variable against what the writer was given. Exits non-zero on a mismatch."""
import math
import sys

import numpy as np
import scipy.io

path = sys.argv[1]
# The writer stores text as 16-bit units, one per byte (Latin-1).
m = scipy.io.loadmat(path, mat_dtype=True, squeeze_me=False, uint16_codec="utf_16_le")
failures = []


def check(name, ok, got):
    if not ok:
        failures.append(f"{name}: got {got!r}")


check("matrix", m["matrix"].shape == (2, 3) and m["matrix"].tolist() == [[1, 3, 5], [2, 4, 6]], m["matrix"])
check("zeros", m["zeros"].dtype == np.float64 and m["zeros"].shape == (1, 4) and not m["zeros"].any(), m["zeros"])
check("nan", math.isnan(m["nan"][0, 1]) and m["nan"][0, 0] == 0, m["nan"])
check("emptyrow", m["emptyrow"].shape == (1, 0), m["emptyrow"].shape)
check("u64", m["u64"].dtype == np.uint64 and int(m["u64"][0, 0]) == 2**64 - 1, m["u64"])
check("i64", m["i64"].dtype == np.int64 and int(m["i64"][0, 0]) == -1, m["i64"])
check("u8", m["u8"].dtype == np.uint8 and int(m["u8"][0, 0]) == 7, m["u8"])
check("u32", m["u32"].dtype == np.uint32 and int(m["u32"][0, 0]) == 4000000000, m["u32"])
check("flag", bool(m["flag"][0, 0]) is True, m["flag"])
check("text", m["text"][0] == "A\u00e9z", m["text"])
s = m["rec"]
check("rec.shape", s.shape == (1, 2), s.shape)
check("rec.fields", s.dtype.names == ("value", "label"), s.dtype.names)
check("rec(1).value", s[0, 0]["value"].tolist() == [[1.5]], s[0, 0]["value"])
check("rec(2).label", s[0, 1]["label"][0] == "second", s[0, 1]["label"])
check("rec(1).label empty", s[0, 0]["label"].size == 0, s[0, 0]["label"])
c = m["cells"]
check("cells.shape", c.shape == (1, 2), c.shape)
check("cells{2}", c[0, 1].dtype == np.int32 and c[0, 1].tolist() == [[-3, 4]], c[0, 1])
if failures:
    print("\n".join(failures))
    sys.exit(1)
print("scipy read every variable")
