"""The page scripts declare what they use: each script of index.html is one
`vq.define(name, uses, make)` and nothing else, its parameters are the
scripts it names in that order, each of them loaded before it, and it
reaches no other script but through them; only vqmodules.js writes a global.
The handlers of the shipped pages and of the server's markup call only what
a script exports, down to the names of an exported object. A planted fault of each kind must be found. No server is
started."""

import os
import re
import unittest

from view_menu import RESOURCES, read

JS = os.path.join(RESOURCES, "js")
REGISTRY = "vqmodules"
DEFINE = re.compile(r'^vq\.define\("(\w+)", \[([^\]]*)\],\s*function \(([^)]*)\) \{\n(.*)\n\}\);\n$', re.S)
# A script's export: the object its make function returns last.
EXPORTS = re.compile(r'\n  return \{(.*?)\};\n', re.S)
# Calls through the registry: vq.<script>.<member>, and the name after it.
HANDLER_CALL = re.compile(r'\bvq\.(\w+)\.(\w+)(?:\.(\w+))?')
# What a handler may call besides the exports: the language's own.
BUILT_IN = {"String", "Number", "Date", "Math", "JSON", "encodeURIComponent"}
# A page script as index.html and the browser checks' pages load it.
PAGE_SCRIPT = re.compile(r'<script type="text/javascript" src="js/(vq\w+)\.js\?\$websrvrev\$"></script>')
GLOBAL_WRITE = re.compile(r'\b(?:global|window)\.(\w+)\s*=[^=]')


def page_order():
    """The page scripts in index.html's order."""
    index = read("vqInterface", "vqHttpCore", "resources", "index.html")
    return PAGE_SCRIPT.findall(index)


def without_comments(text):
    return re.sub(r"^\s*//.*\n", "", text, flags=re.M)


def script_faults(order, texts):
    """What breaks the rule in the scripts `texts` (file name → text), loaded
    in `order`: a list of sentences."""
    faults = []
    defined = {}
    if not order or order[0] != REGISTRY:
        faults.append("index.html loads %s.js first, not %s.js" % (order[0] if order else "nothing", REGISTRY))
    for script in order:
        text = texts[script]
        code = without_comments(text)
        if script == REGISTRY:
            writes = set(GLOBAL_WRITE.findall(code))
            if writes != {"vq"}:
                faults.append("%s.js writes the globals %s, not vq alone" % (script, sorted(writes)))
            continue
        found = DEFINE.match(code)
        if not found:
            faults.append("%s.js is not one vq.define(...) and nothing else" % script)
            continue
        name, uses, params, body = found.groups()
        uses = [u.strip().strip('"') for u in uses.split(",") if u.strip()]
        params = [p.strip() for p in params.split(",") if p.strip()]
        if params != uses:
            faults.append("%s.js takes (%s) for the scripts it uses [%s]" % (script, ", ".join(params), ", ".join(uses)))
        for used in uses:
            if used not in defined:
                faults.append("%s.js uses '%s', which index.html does not load before it" % (script, used))
        if name in defined:
            faults.append("%s.js registers '%s' again" % (script, name))
        for written in sorted(set(GLOBAL_WRITE.findall(body))):
            faults.append("%s.js writes the global %s" % (script, written))
        for reached in sorted(set(re.findall(r'\b(?:global|window)\.(vq\w*)\b', body))):
            faults.append("%s.js reaches %s through the window, not through what it uses" % (script, reached))
        for reached in sorted(set(re.findall(r'(?<![\w.])vq\.(\w+)', body))):
            faults.append("%s.js reaches vq.%s, not through what it uses" % (script, reached))
        exported = EXPORTS.findall(body + "\n")
        members = first_level_members("{" + exported[-1] + "}") if exported else []
        defined[name] = {member: object_keys(body, value) for member, value in members}
    return faults, defined


def first_level_members(literal):
    """The (name, value) pairs of an object literal's first level, the value
    the identifier it names or "" for anything else."""
    depth = 0
    first_level = []
    for ch in literal:
        if ch in "{[(":
            depth += 1
            if depth == 1:
                continue
        elif ch in "}])":
            depth -= 1
            if depth == 0:
                break
        if depth == 1:
            first_level.append(ch)
    return re.findall(r'(?:^|,)\s*(\w+)\s*:\s*(\w*)', "".join(first_level))


def object_keys(body, variable):
    """The names an object literal `var <variable> = {...}` of a script holds
    at its first level; None when the variable is no such literal."""
    start = re.search(r'\bvar %s = \{' % re.escape(variable), body) if variable else None
    if not start:
        return None
    return {member for member, _ in first_level_members(body[start.end() - 1:])}


def handler_faults(defined, sources):
    """Calls through the registry in markup (name → text) that name no script
    or no export of it."""
    faults = []
    for source, text in sources.items():
        for script, member, inner in sorted(set(HANDLER_CALL.findall(text))):
            if script not in defined:
                faults.append("%s calls vq.%s.%s: no page script registers '%s'" % (source, script, member, script))
            elif member not in defined[script]:
                faults.append("%s calls vq.%s.%s, which '%s' does not export" % (source, script, member, script))
            elif inner and defined[script][member] is not None and inner not in defined[script][member]:
                faults.append("%s calls vq.%s.%s.%s, which '%s' does not export" % (source, script, member, inner,
                                                                                  script))
    return faults


def bare_calls(sources):
    """Calls in the event attributes of pages (name → text) that do not go
    through the registry: a global of the scripts' old form, or a typo."""
    faults = []
    for source, text in sources.items():
        if not source.endswith(".html"):
            continue
        for handler in re.findall(r'\son\w+="([^"]*)"', text):
            for called in re.findall(r'([A-Za-z_$][\w.$]*)\s*\(', handler):
                if not called.startswith("vq.") and called.split(".")[0] not in BUILT_IN:
                    faults.append("%s: the handler %r calls %s, not a page script's export" % (source, handler, called))
    return faults


def markup_sources():
    """The shipped pages and fragments, and the server's sources that write
    event handlers into the markup."""
    sources = {}
    resources = RESOURCES
    for folder in (resources, os.path.join(resources, "fragments")):
        for name in sorted(os.listdir(folder)):
            if name.endswith(".html"):
                with open(os.path.join(folder, name), encoding="utf-8") as f:
                    sources[os.path.relpath(os.path.join(folder, name), resources)] = f.read()
    root = os.path.join(resources, "..")
    for folder, _, files in os.walk(root):
        if os.sep + "test" in folder:
            continue
        for name in files:
            if name.endswith(".cpp"):
                with open(os.path.join(folder, name), encoding="utf-8") as f:
                    text = f.read()
                if "vq." in text:
                    sources[os.path.relpath(os.path.join(folder, name), root)] = text
    return sources


# The pages of the browser checks load the page scripts themselves.
CHECK_PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "browser")


def check_pages():
    """The browser checks' pages that load page scripts: file name → text."""
    pages = {}
    for name in sorted(os.listdir(CHECK_PAGES)):
        if name.endswith((".html", ".xhtml")):
            with open(os.path.join(CHECK_PAGES, name), encoding="utf-8") as f:
                text = f.read()
            if PAGE_SCRIPT.search(text):
                pages[name] = text
    return pages


def check_page_faults(order, pages):
    """The test pages whose scripts are not the first of index.html's, in its
    order: a page that skipped or reordered one would be checked against
    scripts the shipped page never runs so."""
    faults = []
    for name, text in pages.items():
        loaded = PAGE_SCRIPT.findall(text)
        if loaded != order[:len(loaded)]:
            faults.append("%s loads %s, not the first %d scripts of index.html (%s)"
                          % (name, ", ".join(loaded), len(loaded), ", ".join(order[:len(loaded)])))
    return faults


def shipped_scripts(order):
    texts = {}
    for script in order:
        with open(os.path.join(JS, script + ".js"), encoding="utf-8") as f:
            texts[script] = f.read()
    return texts


class PageScripts(unittest.TestCase):

    def setUp(self):
        self.order = page_order()
        self.texts = shipped_scripts(self.order)

    def test_every_script_declares_what_it_uses_and_exports_one_object(self):
        self.assertGreater(len(self.order), 10, "the scripts of index.html were not found")
        listed = sorted(n[:-3] for n in os.listdir(JS) if n.endswith(".js"))
        # The command log page has a script of its own, outside the registry.
        self.assertEqual(sorted(self.order + ["vqscriptlog"]), listed, "a page script index.html does not load")
        faults, defined = script_faults(self.order, self.texts)
        self.assertEqual(faults, [])
        self.assertEqual(handler_faults(defined, markup_sources()), [])
        self.assertEqual(bare_calls(markup_sources()), [])
        self.assertIn("set", defined["transport"])
        self.assertIn("selectAll", defined["trees"])

    def test_the_test_pages_load_the_first_scripts_of_the_page_in_its_order(self):
        pages = check_pages()
        self.assertGreaterEqual(len(pages), 4, "the browser checks' pages were not found")
        self.assertEqual(check_page_faults(self.order, pages), [])
        name, text = next(iter(pages.items()))
        for what, planted in (("two scripts swapped", text.replace("js/vqunits.js", "js/vqTMP.js").replace(
                "js/vqvalues.js", "js/vqunits.js").replace("js/vqTMP.js", "js/vqvalues.js")),
                              ("a script left out", text.replace(
                                  '<script type="text/javascript" src="js/vqentries.js?$websrvrev$"></script>', ""))):
            with self.subTest(what):
                self.assertNotEqual(planted, text, "the planted fault's text is not in " + name)
                faults = check_page_faults(self.order, {name: planted})
                self.assertTrue(any(name in fault for fault in faults), faults)

    def test_a_planted_fault_of_each_kind_is_found(self):
        order = self.order
        swap = order.index("vqtransport"), order.index("vqreplies")
        swapped = list(order)
        swapped[swap[0]], swapped[swap[1]] = swapped[swap[1]], swapped[swap[0]]
        planted = [
            ("the order", swapped, {}, "uses 'replies', which index.html does not load before it"),
            ("a use left undeclared", order,
             {"vqentries": ("function (units, values)", "function (units)")}, "takes (units)"),
            ("a global written", order,
             {"vqunits": ("  return { format:", "  window.vqUnits = {};\n  return { format:")},
             "writes the global vqUnits"),
            ("a script reached through the window", order,
             {"vqlayout": ('"use strict";', '"use strict";\n  var old = window.vqTransport;')},
             "reaches vqTransport through the window"),
            ("a script reached through vq", order,
             {"vqstatus": ("var s = transport.state();", "var s = vq.transport.state();")},
             "reaches vq.transport"),
            ("code outside the definition", order,
             {"vqfocus": ('vq.define("focus"', 'var loose = 1;\nvq.define("focus"')},
             "is not one vq.define"),
        ]
        for what, planted_order, edits, expected in planted:
            with self.subTest(what):
                texts = dict(self.texts)
                for script, (old, new) in edits.items():
                    self.assertIn(old, texts[script], "the planted fault's text is not in " + script)
                    texts[script] = texts[script].replace(old, new, 1)
                faults, _ = script_faults(planted_order, texts)
                self.assertTrue(any(expected in fault for fault in faults), faults)
        _, defined = script_faults(order, self.texts)
        for call, expected in (('onclick="vq.transport.sett(1)"', "does not export"),
                               ('onclick="vq.plot.navBtn.hande(evt)"', "does not export"),
                               ('onclick="vq.trasport.set(1)"', "no page script registers")):
            with self.subTest(call):
                faults = handler_faults(defined, {"planted.html": call})
                self.assertTrue(any(expected in fault for fault in faults), faults)
        faults = bare_calls({"planted.html": '<button onclick="vqTransport.set(1)">'})
        self.assertTrue(any("calls vqTransport.set" in fault for fault in faults), faults)


if __name__ == "__main__":
    unittest.main()
