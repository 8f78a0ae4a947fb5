"""Checks the PLL loop models' responses against scipy.signal.freqz: each
element, the open and closed loops, and the plant chain evaluated factor by
factor against its expanded polynomial.

Usage: python3 check_pll_scipy.py <table>   (an interpreter with SciPy)
"""

import sys

import numpy as np
from scipy import signal


def read_models(path):
    models, model = [], None
    with open(path) as table:
        for line in table:
            parts = line.split()
            if not parts:
                continue
            if parts[0] == "model":
                model = {}
            elif parts[0] == "end":
                models.append(model)
            else:
                model[parts[0]] = np.array([float(v) for v in parts[1:]])
    return models


def condition(coefficients, grid, fs):
    """How much rounding the evaluation of the polynomial in z^-1 amplifies."""
    zm1 = np.exp(-2j * np.pi * grid / fs)
    value = np.abs(np.polyval(coefficients[::-1], zm1))
    return np.polyval(np.abs(coefficients[::-1]), 1.0) / np.maximum(value, 1e-300)


def close(ours, theirs, bound):
    return np.all(np.abs(ours - theirs) <= bound * np.abs(theirs))


def check(model):
    failures = []
    fs = 1 / model["period"][0]
    grid = model["grid"]
    for name in ("open", "closed", "nco", "delay", "section", "controller"):
        ours = model[name + "_h"][0::2] + 1j * model[name + "_h"][1::2]
        _, theirs = signal.freqz(model[name + "_num"], model[name + "_den"], worN=grid, fs=fs)
        # Expanded loop polynomials lose digits close to z = 1, in any
        # evaluation: allow the rounding their conditioning implies.
        eps = np.finfo(float).eps
        bound = 1e-12 + 100 * eps * (condition(model[name + "_num"], grid, fs) +
                                     condition(model[name + "_den"], grid, fs))
        if not close(ours, theirs, bound):
            worst = np.max(np.abs(ours - theirs) / np.abs(theirs))
            failures.append(f"{name}: relative error {worst:.3g}")

    order = int(model["order"][0])
    # np.convolve, not np.polymul: leading zeros are powers of z^-1 here.
    b = np.convolve(model["nco_num"], model["delay_num"])
    a = np.convolve(model["nco_den"], model["delay_den"])
    for _ in range(order):
        b = np.convolve(b, model["section_num"])
        a = np.convolve(a, model["section_den"])
    _, plant = signal.freqz(b, a, worN=grid, fs=fs)
    eps = np.finfo(float).eps
    bound = 1e-9 + 100 * eps * (condition(b, grid, fs) + condition(a, grid, fs))
    if not close(model["plant_gain"], np.abs(plant), bound):
        failures.append("plant chain gain")
    wrapped = np.angle(np.exp(1j * (model["plant_phase"] - np.angle(plant))))
    if np.any(np.abs(wrapped) > bound):
        failures.append(f"plant chain phase off by {np.max(np.abs(wrapped)):.3g} rad")
    return failures


def main():
    models = read_models(sys.argv[1])
    bad = 0
    for index, model in enumerate(models):
        failures = check(model)
        for failure in failures:
            print(f"model {index}: {failure}")
        bad += bool(failures)
    print(f"{len(models)} PLL models checked against scipy.signal.freqz, {bad} mismatching")
    return 1 if bad or not models else 0


if __name__ == "__main__":
    sys.exit(main())
