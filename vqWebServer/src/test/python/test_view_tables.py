"""Every view of the "+" menu is written where a view must be: the menu in
index.html is the list, and each other place that names views is read for
each of them, so a view added to one place and forgotten in another is named
with the file it is missing from. The Scope view's help names the settings
of its spectrum and its buttons as the view labels them. No server is
started."""

import html
import os
import re
import unittest

from view_menu import RESOURCES, menu_views, read


def readme_view_list():
    """The names of the README's list of views: the "+" menu's paragraph,
    "... menu lists every view: A, B, ...;"."""
    readme = " ".join(read("README.md").split())
    found = re.search(r"menu lists every view: ([^;]+);", readme)
    return [name.strip() for name in found.group(1).split(",")] if found else []


def page_object_config(page):
    """The data-vqconfig of a view page's element named by the tab ($tab$),
    whose rule names the page object's class; None for a view of fields alone."""
    for tag in re.findall(r"<[a-z]+[^>]*>", read("vqInterface", "vqHttpCore", "resources", page)):
        if 'id="$tab$"' in tag:
            found = re.search(r'data-vqconfig="([^"]+)"', tag)
            return found.group(1) if found else None
    return None


class ViewTables(unittest.TestCase):

    def test_each_view_of_the_menu_is_in_every_table_of_views(self):
        views = menu_views()
        self.assertGreater(len(views), 10, "the view menu of index.html was not found")
        config = read("vqInterface", "vqHttpCore", "resources", "vqHttpConfig.xml")
        makers = read("vqInterface", "vqHttpCore", "tabs", "src", "main", "cpp", "FigureMakers.cpp")
        shipped = read("vqInterface", "vqHttpCore", "config", "src", "test", "cpp", "ShippedResourcesTest.cpp")
        shell = read("vqWebServer", "src", "test", "python", "test_browser_shell.py")
        checks = read("vqWebServer", "src", "test", "python", "test_browser_views.py")
        readme = " ".join(readme_view_list())
        order = read("vqInterface", "vqHttpCore", "resources", "onlinehelp", "order.txt").split()
        help_order = []
        missing = []
        if not readme:
            missing.append("the README has no list of views (\"menu lists every view: ...;\")")
        for page, name in views:
            if not os.path.exists(os.path.join(RESOURCES, page)):
                missing.append("%s (%s): no page resources/%s" % (name, page, page))
                continue
            if not re.search(r'<rule data-vqconfig="%s" displayName="' % re.escape(page), config):
                missing.append("%s (%s): vqHttpConfig.xml has no rule data-vqconfig=\"%s\" with its displayName"
                               % (name, page, page))
            figure = page_object_config(page)
            if figure:
                rule = re.search(r'<rule data-vqconfig="%s" backingClass="([^"]+)"' % re.escape(figure), config)
                if not rule:
                    missing.append("%s (%s): vqHttpConfig.xml has no backingClass rule for data-vqconfig=\"%s\""
                                   % (name, page, figure))
                elif '"%s"' % rule.group(1) not in makers:
                    missing.append("%s (%s): FigureMakers.cpp makes no %s" % (name, page, rule.group(1)))
            if '{"%s"' % page not in shipped:
                missing.append("%s (%s): ShippedResourcesTest.cpp does not check the page" % (name, page))
            if '"%s":' % page not in shell:
                missing.append("%s (%s): VIEWS of test_browser_shell.py lacks it" % (name, page))
            if '"%s"' % page not in checks:
                missing.append("%s (%s): test_browser_views.py checks no fields of it" % (name, page))
            if name.split(" (")[0] not in readme:
                missing.append("%s (%s): the README's list of views does not name it" % (name, page))
            section = "view_" + page[:-len(".html")]
            if not os.path.exists(os.path.join(RESOURCES, "onlinehelp", "sections", section + ".html")):
                missing.append("%s (%s): no help section onlinehelp/sections/%s.html" % (name, page, section))
            if section not in order:
                missing.append("%s (%s): onlinehelp/order.txt does not list %s" % (name, page, section))
            else:
                help_order.append(order.index(section))
        if help_order != sorted(help_order):
            missing.append("onlinehelp/order.txt lists the views' sections in another order than the menu")
        self.assertEqual(missing, [], "\n".join(missing))

    def test_the_scope_help_names_its_spectrum_settings_and_buttons_as_the_view_labels_them(self):
        page = read("vqInterface", "vqHttpCore", "resources", "scope.html")
        for fragment in re.findall(r'data-vqinclude="fragments/([^"?]+)', page):
            page += read("vqInterface", "vqHttpCore", "resources", "fragments", fragment)
        spectrum = page[page.index("<h3>Spectrum</h3>"):page.index("<h3>Display</h3>")]
        names = re.findall(r'<label for="[^"]*">([^<]+)</label>', spectrum)
        names += re.findall(r"<button[^>]*>([^<]+)</button>", page)
        self.assertIn("Spectral density", names)
        self.assertIn("Add signal", names)
        shown = read("vqInterface", "vqHttpCore", "resources", "onlinehelp", "sections", "view_scope.html")
        text = re.sub(r"\s+", " ", html.unescape(re.sub(r"<[^>]+>", " ", shown))).lower()
        self.assertEqual([name for name in names if html.unescape(name).lower() not in text], [])


if __name__ == "__main__":
    unittest.main()
