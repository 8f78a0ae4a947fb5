"""The Python client of the data server: ``import norvex.vqPython as vq``."""
