"""Checks the model table against SciPy and NumPy: the state-space form
exactly against scipy.signal.tf2ss, the roots against numpy.roots.

Usage: python3 check_scipy.py <table>   (an interpreter with SciPy)
"""

import sys

import numpy as np
from scipy import signal


def read_blocks(path):
    blocks = []
    block = None
    with open(path) as table:
        for line in table:
            parts = line.split()
            if not parts:
                continue
            if parts[0] in ("model", "poly"):
                block = {"kind": parts[0], "name": parts[1]}
            elif parts[0] == "end":
                blocks.append(block)
                block = None
            else:
                block[parts[0]] = np.array([float(v) for v in parts[1:]])
    return blocks


def as_complex(flat):
    return flat[0::2] + 1j * flat[1::2]


def same_roots(ours, expected, rel):
    """Every expected root matched by a distinct one of ours."""
    if len(ours) != len(expected):
        return False
    left = list(ours)
    for index, root in enumerate(expected):
        # A multiple or clustered root is only defined to a power of the
        # precision below one.
        others = [abs(root - r) for i, r in enumerate(expected) if i != index]
        clustered = bool(others) and min(others) < 1e-2 * max(1.0, abs(root))
        bound = (1e-3 if clustered else rel) * max(1.0, abs(root))
        distances = [abs(root - r) for r in left]
        best = int(np.argmin(distances))
        if distances[best] > bound:
            return False
        left.pop(best)
    return True


def check_model(block):
    failures = []
    num, den = block["num"], block["den"]
    n = int(block["ss_n"][0])
    if len(den) > 1:
        a, b, c, d = signal.tf2ss(num, den)
        ours = [block["ss_a"].reshape(n, n), block["ss_b"].reshape(n, 1),
                block["ss_c"].reshape(1, n), block["ss_d"].reshape(1, 1)]
        for label, mine, theirs in zip("ABCD", ours, (a, b, c, d)):
            if mine.shape != theirs.shape or not np.array_equal(mine, theirs):
                failures.append(f"state-space {label} {mine.tolist()} vs {theirs.tolist()}")
    for key, coefficients in (("roots_num", num), ("roots_den", den)):
        expected = np.roots(coefficients)
        if not same_roots(as_complex(block[key]), expected, 1e-6):
            failures.append(f"{key} {as_complex(block[key])} vs {expected}")
    return failures


def check_poly(block):
    expected = np.roots(block["coeffs"])
    ours = as_complex(block["roots"])
    if not same_roots(ours, expected, 1e-6):
        return [f"roots {ours} vs {expected}"]
    return []


def main():
    blocks = read_blocks(sys.argv[1])
    bad = 0
    for block in blocks:
        failures = check_model(block) if block["kind"] == "model" else check_poly(block)
        for failure in failures:
            print(f"{block['name']}: {failure}")
        bad += bool(failures)
    print(f"{len(blocks)} models and polynomials checked against SciPy/NumPy, {bad} mismatching")
    return 1 if bad or not blocks else 0


if __name__ == "__main__":
    sys.exit(main())
