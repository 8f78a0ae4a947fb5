"""The exceptions of the Python client.

Every failure of the data server, the C API or the client is a vqAPIError;
the kinds a program may want to handle apart are subclasses, each also the
builtin exception a Python user would catch for it. Argument mistakes (a
path that is not a str, 2.5 for an integer) raise TypeError or ValueError
before anything is sent.
"""

import builtins
import re
from typing import Any, Dict, Optional

__all__ = ["vqAPIError", "NodeNotFoundError", "ReadOnlyError", "ConnectionError", "TimeoutError", "FileNotFoundError",
           "SampleLossError"]


class vqAPIError(RuntimeError):
    """A failure of the data server, the C API or the client.

    ``code`` is the C API result code (0x8000, the general error, where no
    code more specific applies), ``message`` the text; ``identifier`` is the
    MATLAB extension's error identifier for the same failure.
    """

    def __init__(self, message: str, code: int = 0x8000) -> None:
        super().__init__(message)
        self.message = message
        self.code = int(code)

    @property
    def identifier(self) -> str:
        return "vqAPI:error_%d" % self.code

    def __str__(self) -> str:
        return self.message

    def __repr__(self) -> str:
        return "%s(%r, code=0x%x)" % (type(self).__name__, self.message, self.code)


class NodeNotFoundError(vqAPIError, KeyError):
    """No node answers to the path (code 0x4003), no parameter of a module
    (code 0x8000, as the MATLAB extension reports it), no node a
    subscription names (code 0x800E where the server has not connected the
    device) or no device of the serial the server sees (code 0x8014); also
    a KeyError."""


class ReadOnlyError(vqAPIError, builtins.PermissionError):
    """The node cannot be set (code 0x8013); also a PermissionError."""


class ConnectionError(vqAPIError, builtins.ConnectionError):
    """The data server cannot be reached or the connection is closed; also the
    builtin ConnectionError."""


class TimeoutError(vqAPIError, builtins.TimeoutError):
    """The server or the device did not answer in time; also the builtin
    TimeoutError."""


class FileNotFoundError(vqAPIError, builtins.FileNotFoundError):
    """A file the call names is not there (code 0x8011), such as a settings
    file to load; also the builtin FileNotFoundError."""


class SampleLossError(vqAPIError):
    """A poll with flag 4 found samples of a node missing. ``node`` is the
    node's path, ``lost`` how many samples it lacks; ``data`` holds what the
    poll received up to and with the loss, as a poll returns it (the loss
    marked: placeholders where flag 1 fills holes, ``dataloss`` set). The
    next poll goes on after it: nothing received is dropped."""

    def __init__(self, message: str, code: int = 0x8000, node: str = "", lost: int = 0,
                 data: Optional[Dict[str, Any]] = None) -> None:
        super().__init__(message, code)
        self.node = node
        self.lost = int(lost)
        self.data = {} if data is None else data


_BY_CODE = {
    0x4003: NodeNotFoundError,
    0x8014: NodeNotFoundError,
    0x8013: ReadOnlyError,
    0x8009: ConnectionError,
    0x800A: ConnectionError,
    0x800B: ConnectionError,
    0x800C: ConnectionError,
    0x800D: TimeoutError,
    0x8011: FileNotFoundError,
    0x8017: TimeoutError,
}


# Tracebacks and reprs name the classes where users import them from.
for _cls in (vqAPIError, NodeNotFoundError, ReadOnlyError, ConnectionError, TimeoutError, FileNotFoundError,
             SampleLossError):
    _cls.__module__ = "norvex.vqPython"
del _cls


# The C++ layers' wording: "VQAPIException [on path P ]with status code: N. TEXT".
_CODED = re.compile(r"^VQAPIException (?:on path (?P<path>\S*) )?with status code: [\d.,' ]+\. ?(?P<text>.*)$", re.S)


def _readable(message: str) -> str:
    """The message a user reads: the text and the path it concerns, without the
    C++ source positions or the status number (``code`` holds it)."""
    lines = [line for line in message.split("\n") if not line.startswith("Source:")]
    text = "\n".join(lines).strip()
    coded = _CODED.match(text)
    if coded:
        text = coded.group("text").strip() or "Error"
        if coded.group("path"):
            text = "%s: %s" % (text, coded.group("path"))
    return text


def _make(message: str, code: int, not_found: bool = False) -> vqAPIError:
    """The exception of the class the result code names; not_found: a
    module path that names no parameter."""
    cls = NodeNotFoundError if not_found else _BY_CODE.get(int(code), vqAPIError)
    return cls(_readable(message), code)


def _sample_loss(message: str, node: str, lost: int, data: Dict[str, Any]) -> SampleLossError:
    """The error of a poll that found samples of node missing."""
    return SampleLossError(message, 0x8000, node, lost, data)
