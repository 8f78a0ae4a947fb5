"""The scope's shot count, a read-out that changes at every update, in
Chromium: the shipped scope panel with the page's style sheets and its value
script in a bare page, the count shown 45 times through the script as the
replies show it, traced meanwhile. Each new count is laid out inside its own
box (a partial layout of a few objects, never the whole page), asks no
element's style anew (the rules that hide a row or a heading by what a
read-out holds do not look at it), keeps its text node, and shows. Counts
shown while the panel is hidden (its tab not shown) are the last one in the
frame that shows the panel again."""

import unittest

from browser_common import bare_page_check
from web_common import main


class LiveReadout(unittest.TestCase):

    def test_a_new_count_is_laid_out_in_its_box_alone(self):
        shown = bare_page_check(self, "check_readout.js")
        self.assertGreaterEqual(shown["layouts"], 30, shown)
        self.assertEqual(shown["wholeLayouts"], 0, shown)
        self.assertLessEqual(shown["mostDirty"], 4, shown)
        self.assertEqual(shown["styledElements"], 0, shown)
        self.assertTrue(shown["keptNode"], shown)
        self.assertEqual(shown["text"], "45862")
        self.assertTrue(shown["rowShown"], shown)
        self.assertEqual(shown["shownAgain"], "777005", shown)


if __name__ == "__main__":
    main()
