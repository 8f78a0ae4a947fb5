"""The views of the "+" menu as index.html lists them: the one list every
table of views is checked against."""

import os
import re

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", "..", ".."))
RESOURCES = os.path.join(ROOT, "vqInterface", "vqHttpCore", "resources")


def read(*parts):
    with open(os.path.join(ROOT, *parts), encoding="utf-8") as f:
        return f.read()


def menu_views():
    """(file, name) of each entry of the view menu, in its order."""
    return re.findall(r'<button[^>]*role="menuitem"[^>]*data-vqview="([^"]+)"[^>]*>([^<]+)</button>',
                      read("vqInterface", "vqHttpCore", "resources", "index.html"))
