#!/usr/bin/env python3
"""Checks that no GoogleTest assertion (EXPECT_..., ASSERT_...) is the bare
body of an if: the macros end in an if-else of their own, and the GNU
compiler warns of the ambiguous else (-Wdangling-else) wherever one stands
unbraced under an if, as a release build with the tests shows. Prints each
place and exits 1 on any.

    check_braced_expects.py <source root>          every test source below it
    check_braced_expects.py --fix <source root>    puts the braces in
    check_braced_expects.py --planted              a planted place must be found
"""

import os
import re
import sys

SUFFIXES = (".cpp", ".hpp", ".h")
ASSERTION = re.compile(r"(EXPECT|ASSERT)_\w+\s*\(")


def code_mask(text):
    """The text with comments, string and character literals blanked out
    (same length), so that brackets and keywords are only the code's."""
    out = list(text)
    i, n = 0, len(text)
    while i < n:
        if text.startswith("//", i):
            end = text.find("\n", i)
            end = n if end < 0 else end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
        elif text[i] in "\"'":
            if text[i] == '"' and i > 0 and text[i - 1] == "R":
                close = text.find("(", i)
                delimiter = text[i + 1:close]
                end = text.find(")" + delimiter + '"', close) + len(delimiter) + 2
            else:
                quote, end = text[i], i + 1
                while end < n and text[end] != quote:
                    end += 2 if text[end] == "\\" else 1
                end += 1
            for k in range(i + 1, min(end, n) - 1):
                if out[k] != "\n":
                    out[k] = " "
            i = end
            continue
        else:
            i += 1
            continue
        for k in range(i, end):
            if out[k] != "\n":
                out[k] = " "
        i = end
    return "".join(out)


def closing(masked, start, opening, closer):
    """The index just past the bracket that closes the one at `start`."""
    depth = 0
    for i in range(start, len(masked)):
        if masked[i] == opening:
            depth += 1
        elif masked[i] == closer:
            depth -= 1
            if depth == 0:
                return i + 1
    return -1


def statement_end(masked, start):
    """The index just past the semicolon that ends the statement at `start`."""
    depth = 0
    for i in range(start, len(masked)):
        if masked[i] in "([{":
            depth += 1
        elif masked[i] in ")]}":
            depth -= 1
        elif masked[i] == ";" and depth == 0:
            return i + 1
    return -1


def places(text):
    """(condition end, body start, body end) of each assertion that is the
    unbraced body of an if."""
    masked = code_mask(text)
    found = []
    for match in re.finditer(r"\bif\s*\(", masked):
        condition_end = closing(masked, match.end() - 1, "(", ")")
        if condition_end < 0:
            continue
        body = condition_end
        while body < len(masked) and masked[body].isspace():
            body += 1
        if ASSERTION.match(masked, body):
            end = statement_end(masked, body)
            if end > 0:
                found.append((condition_end, body, end))
    return found


def braced(text):
    for condition_end, body, end in reversed(places(text)):
        text = text[:condition_end] + " { " + text[body:end] + " }" + text[end:]
    return text


def sources(root):
    for folder, subfolders, names in os.walk(root):
        subfolders[:] = [d for d in subfolders if not d.startswith(".") and d not in ("build", "node_modules")]
        if "/src/test" not in folder.replace(os.sep, "/") + "/":
            continue
        for name in sorted(names):
            if name.endswith(SUFFIXES):
                yield os.path.join(folder, name)


PLANTED = """TEST(Planted, Place) {
  // if (x) EXPECT_TRUE(x) in a comment is no place
  const char* text = "if (y) EXPECT_TRUE(y)";
  for (int i = 0; i < 2; ++i)
    if (i == (1)) EXPECT_EQ(i, f(1, ";"))
        << "i " << i;
  if (ok) { EXPECT_TRUE(ok); }
  if (done)
    ASSERT_TRUE(done);
}
"""


def main(argv):
    if argv == ["--planted"]:
        found = places(PLANTED)
        fixed = braced(PLANTED)
        if len(found) != 2 or places(fixed) or fixed.count("{") != PLANTED.count("{") + 2:
            print("the planted places were not found and braced: %d found\n%s" % (len(found), fixed))
            return 1
        print("both planted places found and braced")
        return 0
    fix = "--fix" in argv
    argv = [arg for arg in argv if arg != "--fix"]
    if len(argv) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    count = 0
    for path in sources(argv[0]):
        with open(path, encoding="utf-8") as f:
            text = f.read()
        found = places(text)
        for _, body, _ in found:
            line = text.count("\n", 0, body) + 1
            print("%s:%d: an assertion as the bare body of an if; give it braces" %
                  (os.path.relpath(path, argv[0]), line))
        count += len(found)
        if fix and found:
            with open(path, "w", encoding="utf-8") as f:
                f.write(braced(text))
    if fix:
        return 0
    return 1 if count else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
