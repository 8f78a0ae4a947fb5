"""A page's unload ends its session: 40 reloads of one tab in the system's
Chromium, with the server's session cap and time-out at their defaults
(32 sessions, 180 s), are all served (never the cap's 503) and leave no more
than a handful of sessions running at any time."""

import re
import unittest

from browser_common import BrowserServers
from web_common import main, wait_until

RELOADS = 40
# The page loads take about a second each alone and several under a full
# test run's load; every step of the driver has its own deadline, so this
# one only ends a driver that hangs (within the test's own time limit).
DRIVE_SECONDS = 480


class ReloadCheck(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.kit = BrowserServers([], web_env={"VQ_TEST_PAGE": "index.html"})
        cls.kit.__enter__()
        cls.addClassCleanup(cls.kit.__exit__, None, None, None)

    def test_reloads_end_their_sessions(self):
        web = self.kit.web
        shown = self.kit.drive(self, "check_transport.js", self.kit.base(), self.kit.evidence, "reloads",
                               '{"count": %d}' % RELOADS, timeout=DRIVE_SECONDS)
        self.assertEqual(shown["statuses"], [200] * (RELOADS + 1), web.log_text()[-3000:])
        self.assertEqual(shown["lost"], "")
        active = [int(n) for n in re.findall(r"active sessions: (\d+)", web.log_text())]
        self.assertEqual(len(active), RELOADS + 1)
        self.assertLessEqual(max(active), 5, active)
        # Each ended by its page, not by the time-out.
        self.assertTrue(wait_until(lambda: web.log_text().count("due to page unload") >= RELOADS, timeout=30))
        self.assertNotIn("stopped due to timeout", web.log_text())


if __name__ == "__main__":
    main()
