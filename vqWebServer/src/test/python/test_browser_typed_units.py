"""A field's unit changes while the user types into it, in Chromium: the
shipped PID and modulation panels in a bare page with the page's value,
entry and reply scripts, their values shown as the session's replies show
them. Whether the unit is chosen in the panel (the modulation's filter form)
or named by the session (the PID's D term), the text the user is typing
stays until it is sent; a field the user has left shows its value in the
new unit. A field without a unit shows a double without its binary noise,
a whole number as the integer it is."""

import unittest

from browser_common import bare_page_check
from web_common import main


class TypedUnits(unittest.TestCase):

    def test_the_typed_text_stays_while_the_unit_changes(self):
        shown = bare_page_check(self, "check_typed_units.js")
        # (case, shown before, while typing, after the field was left)
        table = [
            ("a unit chosen in the panel", "10.000 ms", "25m", "10.000\u2009000 mHz"),
            ("a unit the session names", "2.000 ms", "5m", "2.000 mA"),
        ]
        for case, before, typing, left in table:
            with self.subTest(case=case):
                self.assertEqual(shown[case]["before"], before, shown[case])
                self.assertEqual(shown[case]["typing"], typing, shown[case])
                self.assertEqual(shown[case]["left"], left, shown[case])
        # A double with no unit to show it in reads as its ten significant
        # digits at most, without the noise of its binary form; a whole
        # number within 64 bits as the integer held.
        readable = [
            ("0.59999999999999998", "0.6"),
            ("0.30000000000000004", "0.3"),
            ("1.0000000000000001e-15", "1e-15"),
            ("9.2233720368547758e+18", "9223372036854775808"),
            ("9223372036854775807", "9223372036854775807"),
            ("123456.789", "123456.789"),
            ("-0.59999999999999998", "-0.6"),
            ("999999995904", "999999995904"),
            ("-999999995904", "-999999995904"),
        ]
        for sent, read in readable:
            with self.subTest(sent=sent):
                self.assertEqual(shown["readable"][sent], read, shown["readable"])
        self.assertFalse([line for line in shown["console"] if "error" in line.lower()], shown["console"])


if __name__ == "__main__":
    main()
