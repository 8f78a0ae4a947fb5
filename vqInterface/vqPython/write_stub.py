"""Writes the type stubs of norvex.vqPython: the template vqPython.pyi.in
with the methods of the built extension's rows in place of
@CLIENT_METHODS@. Run with the built package on PYTHONPATH:
write_stub.py <template> <stub>."""

import os
import sys

from norvex import _vqPython

MARK = "@CLIENT_METHODS@\n"


def main(template, stub):
    with open(template) as f:
        text = f.read()
    if text.count(MARK) != 1:
        sys.exit("%s: no line %s" % (template, MARK.strip()))
    text = text.replace(MARK, _vqPython._client_stub())
    # Written whole or not at all: a failed run leaves no half a stub.
    with open(stub + ".part", "w") as f:
        f.write(text)
    os.replace(stub + ".part", stub)


if __name__ == "__main__":
    main(*sys.argv[1:])
