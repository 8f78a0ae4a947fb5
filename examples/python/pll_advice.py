"""Advice for the PLL of oscillator 0: the loop filter for a target bandwidth,
with the loop's phase margin and stability, by the README's pattern.

    /usr/bin/python3 examples/python/pll_advice.py [host [port]]       # 127.0.0.1 8004 by default

An advisor calculates only once <kind>/calculate is 1: execute() readies it,
and finished() is True when the calculation asked for has ended (calculate
is 0 again)."""

import os
import sys
import time

# An installed norvex first; else the one tools/run builds, found from this
# file, as the first session finds it.
sys.path.append(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "build", "release", "python"))
import norvex.vqPython as vq  # noqa: E402



def number(module: vq.vqModule, path: str) -> float:
    """One numeric parameter of the module."""
    value = module.get_value(path)
    assert isinstance(value, (int, float)), path
    return float(value) + 0.0  # -0.0 prints as 0


host = sys.argv[1] if len(sys.argv) > 1 else "127.0.0.1"
port = int(sys.argv[2]) if len(sys.argv) > 2 else 8004

with vq.vqDAQServer(host, port, 5) as daq:
    with daq.pllAdvisor() as pll:
        pll.execute()
        # Set what the advice is for with the request: a change of the
        # coefficients alone makes the advisor write back its own targetbw.
        pll.set("pllAdvisor/targetbw", 5000.0)
        pll.set("pllAdvisor/order", 2)
        pll.set("pllAdvisor/calculate", 1)
        started = time.monotonic()
        while not pll.finished():
            if time.monotonic() - started > 120:
                sys.exit("the advice did not come within 120 s")
            time.sleep(0.1)
        print("target bandwidth %g Hz" % number(pll, "pllAdvisor/targetbw"))
        print("p %.6g, i %.6g, d %.6g, rate %g Sa/s" % tuple(number(pll, "pllAdvisor/" + name)
                                                               for name in ("p", "i", "d", "rate")))
        print("loop bandwidth %.4g Hz, phase margin %.3g deg at %.4g Hz, %s" % (
            number(pll, "pllAdvisor/pllbw"), number(pll, "pllAdvisor/pm"), number(pll, "pllAdvisor/pmfreq"),
            "stable" if number(pll, "pllAdvisor/stable") else "not stable"))
