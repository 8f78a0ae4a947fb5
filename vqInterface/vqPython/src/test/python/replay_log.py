"""Runs a command log in Python syntax as a script: replay_log.py LOG PORT.
The log names the data server's default address; only that address is taken
to the data server at PORT on this machine, everything else runs as
written."""

import runpy
import sys

import norvex.vqPython as vq

port = int(sys.argv[2])


class Here(vq.vqDAQServer):
    def __init__(self, host, logged_port, level=5):
        assert (host, logged_port) == ("127.0.0.1", 8004), (host, logged_port)
        super().__init__(host, port, level)


vq.vqDAQServer = Here
runpy.run_path(sys.argv[1], run_name="__main__")
