#!/usr/bin/env python3
"""Checks that the map of the tree (docs/internals.md) names what is there:
every file it names in backticks exists, every `file: function` pair names a
function that file defines (a call is not a definition), and every name in
backticks of a road is defined where the road says: a bare name in the file
the road named last, a qualified name (`Class::name`) in that file or by its
class, a folder (`convert/`, `vqCore/files/...`) in the tree. The recipes
("How to add") and the rows of the tables are read the same way; a bare name
of theirs that no file named before it defines may also be a type of the
tree or a word of a file the recipe or row names (an attribute of a page, a
test, a variable) or of the build's files (a target, a label). Prints each
miss and exits 1 on any.

    check_map.py <source root> [<map file>]
    check_map.py --planted <source root>   misspells each name of the roads
                                           in turn, and one name of each
                                           kind of the recipes and tables,
                                           each must be a miss; and plants
                                           a function a file only calls,
                                           which must be one too
"""

import fnmatch
import os
import re
import sys
import tempfile

# Files the build or the programs write, named by the map beside the tree's own.
WRITTEN = {"structure.xml", "vqPython.pyi"}
SUFFIXES = ("cpp", "hpp", "h", "c", "js", "mjs", "py", "pyi", "html", "xml", "cmake", "md", "m", "css", "txt",
            "json", "map", "service", "in", "sh")
SOURCES = (".cpp", ".hpp", ".h", ".c", ".js", ".mjs", ".py", ".pyi", ".m")
FILE = re.compile(r"^((?:[\w.*+-]+/|\.\.\./)*[\w.*+-]+\.(?:%s))(?::\s*(.+))?$" % "|".join(SUFFIXES))
# A folder of the tree: ends with "/" or "/..." and names no file.
FOLDER = re.compile(r"^((?:[\w.+-]+/)+)(?:\.\.\.)?$")
# A name of code, maybe qualified, maybe with its call parentheses.
NAME = re.compile(r"[A-Za-z_][\w<>~]*(?:::[A-Za-z_~][\w<>]*)*(?:\(\))?")

# Words before `name(` that make it a call or an expression, never a declaration.
NOT_TYPES = {"return", "else", "new", "delete", "throw", "case", "co_return", "co_await", "co_yield", "sizeof",
             "typeid", "goto", "and", "or", "not", "do", "await", "typeof", "in", "of", "yield", "if", "while",
             "for", "switch", "catch", "decltype", "alignof", "noexcept", "static_assert"}
# What follows the parameters of a declaration or definition: a body, an
# initializer list, a qualifier, a pure or defaulted end.
DECLARATOR_TAIL = re.compile(r"\s*(\{|:(?!:)|const\b|noexcept\b|override\b|final\b|->|&|try\b|throw\s*\("
                             r"|requires\b|\[\[|=\s*(0|default|delete)\b)")


def tree_files(root):
    """The source tree's files, relative to its root, without build trees
    and hidden folders."""
    found = []
    for folder, subfolders, names in os.walk(root):
        subfolders[:] = [d for d in subfolders if not d.startswith(".") and d not in ("build", "node_modules",
                                                                                      "__pycache__")]
        relative = os.path.relpath(folder, root)
        found += [name if relative == "." else os.path.join(relative, name) for name in names]
    return found


def files_named(name, files):
    """The tracked files a name of the map stands for: a bare file name, a
    path from the root, or a path shortened with `.../`."""
    parts = name.split("/.../")
    tail = parts[-1]
    heads = parts[:-1]
    found = []
    for path in files:
        if "/" in tail:
            if not (path == tail or path.endswith("/" + tail) or fnmatch.fnmatch(path, "*/" + tail)):
                continue
        elif not fnmatch.fnmatch(os.path.basename(path), tail):
            continue
        rest = path[:len(path) - len(tail)]
        if all(("/" + head + "/") in ("/" + rest) for head in heads):
            found.append(path)
    if not found and "/" in tail and not heads:
        # `folder/File.hpp`: the file somewhere below that folder.
        folder, base = tail.rsplit("/", 1)
        found = [path for path in files if os.path.basename(path) == base and ("/" + folder + "/") in ("/" + path)]
    return found


def folder_exists(name, files):
    """Whether a folder of the map (`convert/`, `vqCore/files/...`) is a
    folder of the tree, from its root or below another folder."""
    folder = "/" + name.rstrip("./").strip("/") + "/"
    return any(folder in "/" + os.path.dirname(path) + "/" for path in files)


def closing_paren(text, start):
    """The index after the parenthesis that closes the one at start."""
    depth = 0
    for i in range(start, len(text)):
        if text[i] == "(":
            depth += 1
        elif text[i] == ")":
            depth -= 1
            if depth == 0:
                return i + 1
    return len(text)


def word_before(text, end):
    """The word that ends at end (spaces skipped), and the character before
    that point when it is not part of a word."""
    i = end
    while i > 0 and text[i - 1].isspace():
        i -= 1
    j = i
    while j > 0 and (text[j - 1].isalnum() or text[j - 1] == "_"):
        j -= 1
    return text[j:i], (text[i - 1] if i > 0 else "")


def cpp_function_declared(text, name, owner=None):
    """Whether C++ text declares or defines function name (of owner, when
    given): a type, `*`, `&` or `Owner::` before it and a declarator's tail
    after its parameters. After `.`, `->`, `=`, `(`, `return` ... it is a call."""
    qualifier = r"\b%s\s*(?:<[^<>]*>)?\s*::\s*" % re.escape(owner) if owner else r"(?:\b\w+\s*(?:<[^<>]*>)?\s*::\s*)?"
    for match in re.finditer(r"(%s)~?\b%s\s*\(" % (qualifier, re.escape(name)), text):
        end = closing_paren(text, match.end() - 1)
        tail = text[end:end + 60]
        if match.group(1):
            # `Owner::name(...)` is a definition only with a declarator's tail;
            # followed by `;` it is a call of a static function.
            before, char = word_before(text, match.start())
            if char == "." or text[:match.start()].rstrip().endswith("->") or before in NOT_TYPES:
                continue
            if DECLARATOR_TAIL.match(tail):
                return True
            continue
        if owner:
            continue
        before, char = word_before(text, match.start())
        if before:
            if before in NOT_TYPES:
                continue
        elif char not in "*&>" or text[match.start() - 2:match.start()] == "->":
            continue
        if DECLARATOR_TAIL.match(tail) or re.match(r"\s*;", tail):
            return True
    return False


def class_bodies(text, owner):
    """The bodies of the classes, structs and namespaces named owner."""
    for match in re.finditer(r"\b(?:class|struct|union|namespace)\s+(?:\[\[[^\]]*\]\]\s*)?%s\b[^;{()]*\{"
                             % re.escape(owner), text):
        depth = 0
        for i in range(match.end() - 1, len(text)):
            depth += {"{": 1, "}": -1}.get(text[i], 0)
            if depth == 0:
                yield text[match.end():i]
                break


def cpp_declares(text, name):
    """Whether C++ text declares name: a function, a type (not only its
    forward declaration), an alias, a macro, or a variable or member with its
    type before it."""
    word = re.escape(name)
    if re.search(r"\b(class|struct|union|enum(\s+class)?|namespace)\s+(\[\[[^\]]*\]\]\s*)?%s\b(?!\s*;)" % word, text):
        return True
    if re.search(r"\busing\s+%s\s*=|\btypedef\b[^;]*\b%s\s*;|#\s*define\s+%s\b" % (word, word, word), text):
        return True
    if cpp_function_declared(text, name):
        return True
    for match in re.finditer(r"[\w>&*]\s+[&*]*\b%s\s*(;|=(?!=)|\{|\[)" % word, text):
        before, _ = word_before(text, match.start() + 1)
        if before not in NOT_TYPES:
            return True
    return False


def js_declares(text, name):
    word = re.escape(name)
    patterns = (r"\bfunction\s*\*?\s*%s\s*\(" % word, r"^\s*(async\s+)?%s\s*\([^)]*\)\s*\{" % word,
                r"\b%s\s*[:=]\s*(async\s+)?(function\b|\([^)]*\)\s*=>|\w+\s*=>)" % word,
                r"\b(const|let|var|class)\s+%s\b" % word, r"\.%s\s*=(?!=)" % word)
    return any(re.search(p, text, re.M) for p in patterns)


def py_declares(text, name):
    word = re.escape(name)
    return re.search(r"^\s*(def|class)\s+%s\b|^\s*%s\s*[:=](?!=)" % (word, word), text, re.M) is not None


def defines(path, text, function):
    """Whether a source defines `function` (`name`, `Class::name`,
    `Class<T>::name`, `namespace::name`): out of its class, or declared in the
    body of its class or namespace."""
    qualified = function.split("::")
    name = qualified[-1]
    if path.endswith((".js", ".mjs")):
        return js_declares(text, name)
    if path.endswith((".py", ".pyi")):
        return py_declares(text, name)
    if len(qualified) == 1:
        return cpp_declares(text, name)
    owner = qualified[-2].split("<")[0]
    if cpp_function_declared(text, name, owner):
        return True
    return any(cpp_declares(body, name) for body in class_bodies(text, owner))


def flatten(span):
    """A name in backticks as one line: a name may run over a line break; a
    path breaks after a "/"."""
    return re.sub(r"\s*\n\s*", " ", re.sub(r"/\s*\n\s*", "/", span)).strip()


def roads(text, title="Roads"):
    """The roads of the map (or the recipes, title "How to add"): each
    paragraph of the section that opens with its bold title, with its offset
    in the map."""
    section = re.search(r"^## %s\n(.*?)(?=^## |\Z)" % re.escape(title), text, re.S | re.M)
    if not section:
        return None
    found = []
    for paragraph in re.finditer(r"(?:.+\n?)+", section.group(1)):
        if paragraph.group(0).startswith("**"):
            found.append((section.start(1) + paragraph.start(), paragraph.group(0)))
    return found


def table_rows(text):
    """The rows of the map's tables (not their heads), with their offsets."""
    found = []
    for row in re.finditer(r"^\|.*\|[ \t]*$", text, re.M):
        line = row.group(0)
        if re.fullmatch(r"[|\s:-]+", line):
            continue
        following = text[row.end() + 1:text.find("\n", row.end() + 1)]
        if re.fullmatch(r"\|[|\s:-]+\|\s*", following):
            continue  # the head, whose next line is the separator
        found.append((row.start(), line))
    return found


def passages(text):
    """What the name check reads, each with its offset, the kind of passage
    and whether a name may also be a word of the files it names: the roads,
    the recipes, the tables' rows."""
    found = [(offset, road, "road", False) for offset, road in roads(text) or []]
    found += [(offset, recipe, "recipe", True) for offset, recipe in roads(text, "How to add") or []]
    found += [(offset, row, "table", True) for offset, row in table_rows(text)]
    return found


def position(road, start):
    """Where in its sentence a name stands, for the count of what was checked."""
    before = road[:start].rstrip()
    if before.endswith("\u2192"):
        return "after an arrow"
    if before.endswith("/"):
        return "after a slash"
    if before.endswith(" and") or before.endswith(" or"):
        return "after and/or"
    if before.count("(") > before.count(")"):
        return "in parentheses"
    return "in the text"


class Tree:
    """The tree's files, each read once, and the sources that define a name."""

    def __init__(self, root):
        self.root = root
        self.files = tree_files(root)
        self.sources = [path for path in self.files if path.endswith(SOURCES)]
        self.texts = {}
        self.answers = {}
        self.names = {}
        self.folders = {}
        self.build_files = None

    def named(self, name):
        if name not in self.names:
            self.names[name] = files_named(name, self.files)
        return self.names[name]

    def read(self, path):
        if path not in self.texts:
            with open(os.path.join(self.root, path), encoding="utf-8", errors="replace") as f:
                self.texts[path] = f.read()
        return self.texts[path]

    def defines(self, path, function):
        # The planted run checks the map once a name, so each answer is kept.
        key = (path, function)
        if key not in self.answers:
            text = self.read(path)
            self.answers[key] = function.split("::")[-1] in text and defines(path, text, function)
        return self.answers[key]

    def defined_in(self, paths, function):
        return any(self.defines(path, function) for path in paths)

    def defined_anywhere(self, function):
        return any(self.defines(path, function) for path in self.sources)

    def word_in(self, paths, name):
        """Whether name stands as a whole word in one of the files; a
        placeholder's name (`CreateChildren<Group>`) as the start of one."""
        base = name.split("<")[0] if "<" in name else None
        pattern = re.compile(r"(?<![\w-])%s%s" % (re.escape(base if base else name), r"\w" if base else r"(?![\w-])"))
        return any(pattern.search(self.read(path)) for path in paths)

    def known(self, name, paths):
        """Whether a bare name of a recipe or table row is defined in a file it
        names, is a type of the tree, a word of those files or of the build's,
        a file below its folders or a suffix of the sources' names. The
        planted run asks the same once a misspelling, so each answer is kept."""
        key = (name, tuple(paths))
        if key not in self.answers:
            self.answers[key] = (self.defined_in(paths, name) or self.word_in(paths, name) or
                                 any(os.path.basename(path) == name for path in paths) or
                                 self.type_anywhere(name) or self.build_word(name) or self.suffix_anywhere(name))
        return self.answers[key]

    def below(self, folder):
        """The files below a folder of the map, wherever the tree has it."""
        if folder not in self.folders:
            inner = "/" + folder.rstrip("./").strip("/") + "/"
            self.folders[folder] = [path for path in self.files if inner in "/" + path]
        return self.folders[folder]

    def suffix_anywhere(self, name):
        """Whether a code word that is a suffix (`_i`) ends names of the sources."""
        if not name.startswith("_"):
            return False
        pattern = re.compile(r"[A-Za-z0-9]%s\b" % re.escape(name))
        return any(name in self.read(path) and pattern.search(self.read(path)) for path in self.sources)

    def build_word(self, name):
        """Whether name is a word of the build's files (a target, a label, a test)."""
        if self.build_files is None:
            self.build_files = [path for path in self.files
                                if os.path.basename(path) == "CMakeLists.txt" or path.endswith(".cmake")]
        return self.word_in(self.build_files, name)

    def type_anywhere(self, name):
        pattern = re.compile(r"\b(class|struct|union|enum(\s+class)?)\s+%s\b(?!\s*;)" % re.escape(name))
        return any(name in self.read(path) and pattern.search(self.read(path)) for path in self.sources)


def road_names(text, tree):
    """The misses among the names of the roads, and what was checked by kind.
    Each `file` or `file: function` a road names is the file its next bare
    names must be defined in, so a name that went to another file without
    saying so is a miss too; a type the road passes may be defined anywhere."""
    if roads(text) is None:
        return ["the map has no section \"Roads\""], {}
    misses = []
    kinds = {}
    for _, road, passage, lenient in passages(text):
        current = []
        # Every file the recipe or row names, before the name or after it.
        everywhere = []
        if lenient:
            for span in re.finditer(r"`([^`]+)`", road):
                token = flatten(span.group(1))
                match = FILE.match(token)
                if match:
                    everywhere += tree.named(match.group(1))
                elif FOLDER.match(token):
                    everywhere += tree.below(token)
        for span in re.finditer(r"`([^`]+)`", road):
            token = flatten(span.group(1))
            match = FILE.match(token)
            if match:
                named = tree.named(match.group(1))
                if named:
                    current = named
                continue
            if FOLDER.match(token):
                kinds[passage + " folder"] = kinds.get(passage + " folder", 0) + 1
                if not folder_exists(token, tree.files):
                    misses.append("`%s`: no such folder in the tree" % token)
                continue
            if not NAME.fullmatch(token):
                continue
            function = token[:-2] if token.endswith("()") else token
            kind = "qualified" if "::" in function else position(road, span.start())
            kind = kind if passage == "road" else passage + " " + ("qualified" if "::" in function else "name")
            kinds[kind] = kinds.get(kind, 0) + 1
            if current and tree.defined_in(current, function):
                continue
            if "::" in function:
                if not tree.defined_anywhere(function):
                    misses.append("`%s`: no class or namespace of the tree defines it" % token)
            elif lenient:
                if not tree.known(function, everywhere):
                    misses.append("`%s` (a %s): no file it names%s defines it or holds the word, nor the build's "
                                  "files" % (token, passage, " (%s)" % ", ".join(everywhere) if everywhere else ""))
            elif not current:
                misses.append("`%s`: a name before the road names any file" % token)
            elif not tree.type_anywhere(function):
                misses.append("`%s`: after %s, which defines no %s" % (token, ", ".join(current), function))
    return misses, kinds


def check(text, tree):
    """Every miss of a map's text, and the counts of what was checked."""
    misses = []
    checked = pairs = 0
    spans = (flatten(span) for span in re.findall(r"`([^`]+)`", text))
    for token in sorted(set(spans)):
        match = FILE.match(token.strip())
        if not match:
            continue
        name, function = match.group(1), match.group(2)
        if name in WRITTEN:
            continue
        checked += 1
        found = tree.named(name)
        if not found:
            misses.append("`%s`: no such file in the tree" % token)
            continue
        if not function:
            continue
        function = function.strip().rstrip("()")
        if not re.fullmatch(r"[\w:<>~]+", function):
            continue
        pairs += 1
        if not tree.defined_in(found, function):
            misses.append("`%s`: %s defines no %s" % (token, ", ".join(found), function))
    road_misses, kinds = road_names(text, tree)
    return misses + road_misses, checked, pairs, kinds


def misspelt(name):
    """name with its last two letters of its last part swapped, or None when
    that changes nothing."""
    head, _, last = name.rpartition("::")
    core = last.rstrip("()/.")
    if len(core) < 2 or core[-1] == core[-2]:
        return None
    wrong = core[:-2] + core[-1] + core[-2]
    return (head + "::" if head else "") + wrong + last[len(core):]


# A file that only calls what the map says it defines, and the road that
# says so: each of those names must be a miss, the defined ones never.
FIXTURE = {
    "fix/Caller.cpp": """
#include "Callee.hpp"
void Caller::start(int n) {
  int x = countOf(n);
  helper.nudge();
  self->poke(x);
  if (ready(x)) Other::remote(x);
  return finish(x);
}
static int reallyHere(int n) noexcept { return n; }
struct Holder { int kept_i = 0; };
""",
    "fix/vqfix.js": """
vq.define('vqfix', [], () => {
  function drawn(x) { return shade(x); }
  const table = { paint: (x) => x };
  return { drawn, table };
});
""",
}
FIXTURE_MAP = """## Roads

**A planted road.** `fix/Caller.cpp: Caller::start` → `reallyHere` (`kept_i`) → `countOf` / `nudge` and `poke` →
`ready` → `Other::remote` → `finish` → `fix/vqfix.js: drawn` → `paint` → `shade` → `fix/nowhere/`.

## After
"""
FIXTURE_MISSES = {"countOf", "nudge", "poke", "ready", "Other::remote", "finish", "shade", "fix/nowhere/"}


def planted(root):
    """Whether the check bites. Each name of the roads, misspelt in turn,
    must be reported, and nothing else; the fixture's names a file only calls
    must be reported, the ones it defines never."""
    tree = Tree(root)
    with open(os.path.join(root, "docs", "internals.md"), encoding="utf-8") as f:
        text = f.read()
    missed = []
    tried = {}
    for offset, road, passage, _ in passages(text):
        for span in re.finditer(r"`([^`]+)`", road):
            token = flatten(span.group(1))
            match = FILE.match(token)
            if match and match.group(2) and NAME.fullmatch(match.group(2).strip()):
                kind, name, at = "file: function", match.group(2).strip(), span.start(1) + span.group(1).rindex(
                    match.group(2).strip())
            elif FOLDER.match(token) and "\n" not in span.group(1):
                kind, name, at = "folder", token.rstrip("./"), span.start(1)
            elif not match and NAME.fullmatch(token) and "\n" not in span.group(1):
                function = token[:-2] if token.endswith("()") else token
                kind = "qualified" if "::" in function else position(road, span.start())
                if passage != "road":
                    kind = "qualified" if "::" in function else "name"
                name, at = function, span.start(1)
            else:
                continue
            wrong = misspelt(name)
            if wrong is None:
                continue
            if passage != "road":
                # The recipes and tables: one name of each kind.
                kind = passage + " " + kind
                if kind in tried:
                    continue
            tried[kind] = tried.get(kind, 0) + 1
            start = offset + at
            assert text[start:start + len(name)] == name, (name, text[start:start + 20])
            misses, _, _, _ = check(text[:start] + wrong + text[start + len(name):], tree)
            if len(misses) != 1 or wrong not in misses[0]:
                missed.append("%s misspelt as %s (%s): %s" % (name, wrong, kind, misses or "not reported"))
    with tempfile.TemporaryDirectory() as scratch:
        for path, source in FIXTURE.items():
            os.makedirs(os.path.dirname(os.path.join(scratch, path)), exist_ok=True)
            with open(os.path.join(scratch, path), "w", encoding="utf-8") as f:
                f.write(source)
        misses, _, _, _ = check(FIXTURE_MAP, Tree(scratch))
    reported = {re.match(r"`([^`]+)`", miss).group(1) for miss in misses}
    for name in sorted(FIXTURE_MISSES - reported):
        missed.append("the fixture's %s, which its file does not define, is not reported" % name)
    for name in sorted(reported - FIXTURE_MISSES):
        missed.append("the fixture's %s, which its file defines, is reported" % name)
    for miss in missed:
        print(miss)
    print("names misspelt in turn: %s; fixture names only called: %d; %d not as they should be"
          % (", ".join("%d %s" % (n, kind) for kind, n in sorted(tried.items())), len(FIXTURE_MISSES), len(missed)))
    return 1 if missed or not tried else 0


def main():
    if sys.argv[1] == "--planted":
        return planted(sys.argv[2])
    root = sys.argv[1]
    map_file = sys.argv[2] if len(sys.argv) > 2 else os.path.join(root, "docs", "internals.md")
    with open(map_file, encoding="utf-8") as f:
        text = f.read()
    misses, checked, pairs, kinds = check(text, Tree(root))
    for miss in misses:
        print(miss)
    print("%d file names, %d file: function pairs, road names: %s; %d misses"
          % (checked, pairs, ", ".join("%d %s" % (n, kind) for kind, n in sorted(kinds.items())), len(misses)))
    return 1 if misses else 0


if __name__ == "__main__":
    sys.exit(main())
