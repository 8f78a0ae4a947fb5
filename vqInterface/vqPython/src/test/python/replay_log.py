"""Runs a command log in Python syntax as a script: replay_log.py LOG PORT.
A log names the data server its session used; a log written by hand may name
the default address instead, which is taken to the data server at PORT on
this machine. Everything else runs as written."""

import runpy
import sys

import norvex.vqPython as vq

port = int(sys.argv[2])


class Here(vq.vqDAQServer):
    def __init__(self, host, logged_port, level=5):
        assert host == "127.0.0.1" and logged_port in (8004, port), (host, logged_port)
        super().__init__(host, port, level)


vq.vqDAQServer = Here
runpy.run_path(sys.argv[1], run_name="__main__")
