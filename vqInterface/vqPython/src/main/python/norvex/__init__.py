"""The Python client of the data server: ``import norvex.vqPython as vq``."""

from norvex._version import __version__

__all__ = ["__version__"]
