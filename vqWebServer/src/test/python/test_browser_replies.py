"""The reply applier check: the system's Chromium loads an XHTML page with the
browser's reply applier (vqreplies.js from the resource folder) from the web
server's test build. The fixture session polls the real data server (with
the simulated device) into its node tree and writes through the real path
registry and fragment writers: the page shows the oscillator frequency as
the node handler took it, a value typed there reaches the device and comes
back, and one fragment of every reply type made from hostile texts shows
those texts as text, runs nothing and breaks no reply."""

import json
import os
import unittest

from browser_common import BROWSER_DIR, BrowserServers, device_frequency
from web_common import main

PAGES = ["replies.xml", "replies.js"]
# The page's own scripts: a reply inserts none.
with open(os.path.join(BROWSER_DIR, "replies.xml"), encoding="utf-8") as page:
    PAGE_SCRIPTS = page.read().count("<script ")

# Texts that would become markup, end an element or a JSON string, or make
# the reply ill-formed if a writer let them through unescaped.
HOSTILE = [
    b'<img src=x onerror="window.vqPwned=1">',
    b'"\'><script>window.vqPwned=2</script>',
    b"&amp; & ]]> <![CDATA[x]]>",
    b'</data><data childid="rtext" type="replace"><html xmlns="http://www.w3.org/1999/xhtml">'
    b'<img src="x" onerror="window.vqPwned=3"/></html></data>',
    b'"}, "selected": false}]} {"x": "\\u0022 \\',
    b"a\x01b\x08c\x1bd\x7fe",
    b"bad \xff byte",
]


def json_shown(text):
    """The text as a JSON string carries it: invalid UTF-8 replaced."""
    return text.decode("utf-8", "replace")


def xml_shown(text):
    """The text as XML carries it: besides, characters XML forbids replaced."""
    return "".join("\ufffd" if (ord(c) < 0x20 and c not in "\t\n\r") or c in "\ufffe\uffff" else c
                   for c in json_shown(text))


def expected_page(text):
    xml, json = xml_shown(text), json_shown(text)
    return {
        "replace": {"count": 1, "text": xml, "title": xml},
        "plot": {"svg": True, "count": 1, "text": xml},
        "attribute": {"title": json, "hidden": False},
        "readonly": True,
        "text_content": xml,
        "image": {"count": 1, "title": xml, "link": "data:image/gif;"},
        "svg": xml,
        "int": {"selected": "2", "marked": [2]},
        "selectoptions": [{"value": "a", "label": "first", "disabled": False},
                          {"value": json, "label": json, "disabled": True}],
        "selectselection": "a",
        "tree": {"title": json, "active": ["k2"]},
        "history": [["h4", "four"], ["h3", "three"], ["h2", xml]],
        "string": xml,
        "list": [["rrow2", xml]],
        "value": xml,
        "integer": {"value": "42", "selected": None},
        "canvas": [255, 0, 0, 255, 0, 0, 255, 255],
        "imgElements": 0,
        "scripts": PAGE_SCRIPTS,
        "pwned": None,
    }


class ReplyApplierCheck(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.kit = BrowserServers(PAGES).__enter__()
        cls.addClassCleanup(cls.kit.__exit__, None, None, None)
        # A session opens its device: wait until the data server has it.
        device_frequency(cls.kit.server)

    def assertQuietConsole(self, shown):
        self.assertEqual(shown["failures"], [])
        self.assertFalse([line for line in shown["console"] if "error" in line.lower()], shown["console"])

    def test_node_value_shown_typed_and_read_back(self):
        kit = self.kit
        before = device_frequency(kit.server)
        typed = repr(before + 2345.25)
        shown = kit.drive(self, "check_replies.js", kit.base(), kit.evidence, "node",
                          json.dumps({"shown": before, "typed": typed}))
        # A value shown as text carries ten significant digits, as an edit
        # field does.
        self.assertEqual(float(shown["before"]), float("%.10g" % before))
        on_device = device_frequency(kit.server)
        self.assertAlmostEqual(on_device, float(typed), delta=1e-6 * float(typed))
        self.assertEqual(float(shown["after"]), float("%.10g" % on_device))
        self.assertQuietConsole(shown)

    def test_every_reply_type_from_plain_and_hostile_texts(self):
        kit = self.kit
        texts = [u"plain text \u03a9".encode()] + HOSTILE
        argument = "[" + ",".join('"%s"' % t.hex() for t in texts) + "]"
        shown = kit.drive(self, "check_replies.js", kit.base(), kit.evidence, "replies", argument)
        self.assertEqual(len(shown["shown"]), len(texts))
        for text, page in zip(texts, shown["shown"]):
            with self.subTest(text=text):
                self.assertEqual(page, expected_page(text))
        self.assertQuietConsole(shown)

    def test_reply_texts_as_the_server_writes_them(self):
        # The envelope's prolog names the XHTML DTD, whose entities a reply
        # may use; the five of XML and character references need none.
        prolog = ('<?xml version="1.0" encoding="utf-8" standalone="no"?><!DOCTYPE html PUBLIC '
                  '"-//W3C//DTD XHTML 1.1 plus MathML 2.0 plus SVG 1.1//EN" '
                  '"http://www.w3.org/2002/04/xhtml-math-svg/xhtml-math-svg.dtd">\n')
        text = '<data childid="rtext" type="text_content">%s</data>\n'
        cases = [
            # (reply, rtext after it, elements of the reply's root, error)
            (prolog + "<vq>\n</vq>\n", "before", 0, None),
            (prolog + "<vq>\n" + text % "a&nbsp;b&mdash;c" + "</vq>\n", "a\u00a0b\u2014c", 1, None),
            (prolog + "<vq>\n" + text % "&lt;x&gt; &amp; &quot;&apos; &#937;&#x3a9;" + "</vq>\n",
             "<x> & \"' \u03a9\u03a9", 1, None),
            ('<?xml version="1.0" encoding="utf-8"?>\n<vq>\n' + text % "plain" + "</vq>\n", "plain", 1, None),
            (prolog + "<vq>\n" + text % "x" + "</vq>\n<vq>\n</vq>\n", "before", None,
             "the reply is no well-formed XML"),
            (prolog + "<vq>\n" + text % "a&nbsp;" + "</dat></vq>\n", "before", None,
             "the reply is no well-formed XML"),
        ]
        shown = self.kit.drive(self, "check_replies.js", self.kit.base(), self.kit.evidence, "texts",
                               json.dumps([reply for reply, _, _, _ in cases]))["shown"]
        for (reply, text, elements, error), page in zip(cases, shown):
            with self.subTest(reply=reply):
                self.assertEqual(page, {"text": text, "elements": elements, "error": error})

    def test_the_theme_follows_its_value_alone(self):
        # The page root is dark while the theme's list has the dark theme
        # chosen; what else a reply says of the list (its read-only state,
        # its options, an attribute, a refused entry) changes neither.
        data = '<vq><data childid="rtheme" type="%s">%s</data></vq>'
        options = json.dumps({"options": [{"0": {"label": "Light"}}, {"1": {"label": "Dark", "selected": 1}}]})
        cases = [
            # (type, text, dark after it, the list's choice after it)
            ("int", "1", True, "1"),
            ("readonly", "0", True, "1"),
            ("readonly", "1", True, "1"),
            ("selectoptions", options, True, "1"),
            ("attribute", '{"title": "Theme"}', True, "1"),
            ("refusal", "not allowed", True, "1"),
            ("selectselection", "0", False, "0"),
            ("readonly", "1", False, "0"),
            ("attribute", '{"title": "1"}', False, "0"),
            ("int", "1", True, "1"),
        ]
        replies = [data % (kind, text.replace("&", "&amp;").replace("<", "&lt;")) for kind, text, _, _ in cases]
        shown = self.kit.drive(self, "check_replies.js", self.kit.base(), self.kit.evidence, "theme",
                               json.dumps(replies))["shown"]
        for (kind, text, dark, chosen), page in zip(cases, shown):
            with self.subTest(kind=kind, text=text):
                self.assertEqual(page, {"dark": dark, "chosen": chosen})

    def test_replies_of_text_alone_read_as_the_parser_reads_them(self):
        # A running view's replies are read without the XML parser: each as
        # the parser reads it, and every reply the parser would read
        # otherwise or refuse left to it.
        prolog = ('<?xml version="1.0" encoding="utf-8" standalone="no"?><!DOCTYPE html PUBLIC '
                  '"-//W3C//DTD XHTML 1.1 plus MathML 2.0 plus SVG 1.1//EN" '
                  '"http://www.w3.org/2002/04/xhtml-math-svg/xhtml-math-svg.dtd">\n')
        data = '<data childid="%s" type="%s">%s</data>\n'
        light = [
            prolog + "<vq>\n" + data % ("w1t0", "attribute", '{"points": "1,2,3,4"}') +
            data % ("ftdevicetime", "int", "12345") + "</vq>\n",
            prolog + '<vq><poll n="3">hello</poll>' + data % ("rtext", "text_content", "") + "</vq>",
            "<vq>" + data % ("a", "double", "&lt;x&gt; &amp; &quot;&apos; &#937;&#x3a9;") + "</vq>",
            "<vq>" + data % ("a", "string", "two\r\nlines\rend") + "<local path=\"/local/x\"/></vq>",
            # Tabs and line feeds: kept in an element's text, blanks in an attribute.
            "<vq>" + data % ("a", "string", "tab\tand\nline") + "</vq>",
            '<vq><data childid="a\tb\nc" type="string">x\ty\n</data></vq>',
            '<vq><data childid="a&#32;b" type="string">x</data><data  childid="c"   type="int" >1</data ></vq>',
        ]
        parser = [
            # Named entities of the DTD, elements in elements, CDATA, comments, namespaces.
            prolog + "<vq>" + data % ("a", "string", "a&nbsp;b") + "</vq>",
            "<vq>" + '<data childid="a" type="replace"><div xmlns="http://www.w3.org/1999/xhtml">x</div></data></vq>',
            "<vq>" + data % ("a", "string", "<![CDATA[x]]>") + "</vq>",
            "<vq><!-- x -->" + data % ("a", "string", "x") + "</vq>",
        ]
        refused = [
            "<vq>" + data % ("a", "string", "a & b") + "</vq>",
            "<vq>" + data % ("a", "string", "a ]]> b") + "</vq>",
            "<vq>" + data % ("a", "string", "a \x01 b") + "</vq>",
            "<vq>" + data % ("a", "string", "&#0;") + "</vq>",
            '<vq><data childid="a" childid="b" type="int">1</data></vq>',
            "<vq>" + data % ("a", "string", "x") + "</vq><vq></vq>",
            "<vq>" + data % ("a", "string", "x") + "</dat></vq>",
            '<vq><data childid="a" type="int">1</poll></vq>',
            # White space in a tag that XML's is not.
            '<vq><data\u00a0childid="a" type="int">1</data></vq>',
            '<vq><data childid="a"\u2003type="int">1</data></vq>',
            '<vq><data childid="a" type="int">1</data\u3000></vq>',
        ]
        cases = light + parser + refused
        read = self.kit.drive(self, "check_replies.js", self.kit.base(), self.kit.evidence, "light",
                              json.dumps(cases))["read"]
        for reply, got in zip(cases, read):
            with self.subTest(reply=reply):
                if reply in light:
                    self.assertIsNotNone(got["light"], "read without the parser")
                    self.assertEqual(got["light"], got["parsed"])
                    # The root's text is its children's, joined.
                    self.assertEqual(got["rootText"], "".join(e["text"] for e in got["parsed"]))
                elif reply in parser:
                    self.assertIsNone(got["light"], "left to the parser")
                    self.assertIsNotNone(got["parsed"])
                else:
                    self.assertIsNone(got["light"], "left to the parser, which refuses it")
                    self.assertIsNone(got["parsed"])


if __name__ == "__main__":
    main()
