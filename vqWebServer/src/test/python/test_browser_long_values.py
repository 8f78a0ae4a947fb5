"""Long values from a full page in Chromium against the shipped web server
asking for its token (--require-token 1 with a token file), a data server on
a loopback device address and the simulated device: a set of 300 KB and one
of 900 KB, which the browser sends over the WebSocket in several frames,
reach the session's command log with the socket open; a poll whose socket
closes before the server has it goes again over AJAX. The device, read
back from the data server, is as it was."""

import glob
import os
import re
import shutil
import tempfile
import unittest

from browser_common import BrowserServers, device_frequency
from test_view_only import LIST_SETTINGS
from web_common import main

TOKEN = "longs" * 4 + "0123456789abcdef"


class LongValues(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        folder = tempfile.mkdtemp(prefix="vqweb-long-")
        cls.addClassCleanup(shutil.rmtree, folder, True)
        tokens = os.path.join(folder, "tokens")
        with open(os.open(tokens, os.O_WRONLY | os.O_CREAT, 0o600), "w") as out:
            out.write(TOKEN + "\n")
        cls.kit = BrowserServers([], web_args=["--require-token", "1", "--token-file", tokens], fixtures=False)
        cls.kit.__enter__()
        cls.addClassCleanup(cls.kit.__exit__, None, None, None)
        device_frequency(cls.kit.server)  # connects the device: its settings are read back

    def device(self):
        """Every setting of the device, read back from the data server."""
        with self.kit.server.session() as s:
            values = {}
            for path in sorted(s.list_nodes("/dev0", LIST_SETTINGS)):
                body = s.get(path)
                values[path] = None if body is None or not body.records else body.records[-1][1]
            return values

    def logged(self):
        """Every command line of the sessions' command logs."""
        lines = []
        for name in glob.glob(os.path.join(os.path.dirname(self.kit.html), "**", "UIcommands_log_*.txt"),
                              recursive=True):
            with open(name, errors="replace") as text:
                lines += text.read().splitlines()
        return lines

    def test_long_values_reach_the_session_over_the_websocket(self):
        before = self.device()
        self.assertTrue(before, "no settings read back from the device")
        shown = self.kit.drive(self, "check_long_values.js", self.kit.base(), TOKEN, self.kit.evidence,
                               "[300000, 900000]", "300000", timeout=300)
        lines = self.logged()
        for sent in shown["values"] + [shown["resent"]]:
            with self.subTest(marker=sent["marker"]):
                self.assertEqual(sent["lost"], "", sent)
                found = [line for line in lines if sent["marker"] in line]
                self.assertEqual(len(found), 1, "the command is not in the session's log once: %d" % len(found))
                length = re.search(r"\((\d+) bytes, cut\)", found[0])
                self.assertIsNotNone(length, found[0][-200:])
                self.assertGreater(int(length.group(1)), sent["size"], "the value came cut")
        # The long messages kept the socket; the one it closed on went on
        # over AJAX.
        self.assertEqual([sent["kind"] for sent in shown["values"]], ["websocket", "websocket"])
        self.assertEqual(shown["resent"]["kind"], "ajax")
        self.assertEqual(self.device(), before)


if __name__ == "__main__":
    main()
