// The saved figure's head: size and view box, the print theme's style sheet
// file or the built-in rules in the theme's colours, and the documents it
// starts read back by xmllint.

#include "SVGFigureDocument.hpp"

#include "PageFixture.hpp"
#include "WebServerProperties.hpp"
#include "XmlLint.hpp"

#include <boost/filesystem.hpp>

#include <fstream>
#include <sstream>

namespace norvex {
namespace test {
namespace {

// A session whose web configuration has print themes 0 (light.css) and 3
// (an empty file) and whose resource folder holds what the case writes.
struct FigureSession : PageSession {
  FigureSession()
      : themed(themedFolder()),
        themedConfig(themed),
        props("127.0.0.1", 1, false, "127.0.0.1", 1, themed, themed, themed, 0, 5, ""),
        themedContext(connection, carrier, device, themedConfig, signalProps, ids, paths, pollTree, display, streaming,
                      modules, &props, localization, delayed) {}
  ~FigureSession() { boost::filesystem::remove_all(themed); }

  static std::string themedFolder() {
    const std::string folder = writeResourceFolder();
    std::ofstream(folder + "/vqHttpConfig.xml")
        << "<config><themes>"
           "<theme index=\"3\"><csssavefile>empty.css</csssavefile><colormap/></theme>"
           "<theme index=\"0\"><csssavefile>light.css</csssavefile><colormap/></theme>"
           "<theme index=\"5\"><csssavefile></csssavefile><colormap/></theme>"
           "</themes></config>";
    std::ofstream(folder + "/empty.css");
    return folder;
  }

  std::string themed;
  WebUIConfig themedConfig;
  WebServerProperties props;
  SessionContext themedContext;
};

std::string head(SessionContext& context, std::int64_t w, std::int64_t h, std::int32_t theme) {
  std::ostringstream out;
  SVGFigureDocument document(out, w, h, theme, context);
  return out.str();
}

const char kCssStart[] = "<defs>\n<style type=\"text/css\"><![CDATA[\n";
const char kCssEnd[] = "]]></style>\n</defs><rect class=\"svg-innerBg\"";

std::string styleSheet(const std::string& document) {
  const auto start = document.find(kCssStart) + sizeof kCssStart - 1;
  return document.substr(start, document.find(kCssEnd) - start);
}

TEST(SavedFigure, HeadSizeAndBuiltInColours) {
  FigureSession s;  // the plain session: no themes, no resource folder
  const std::string doc = head(s.context, 800, 600, 0);
  EXPECT_EQ(doc.substr(0, doc.find('\n') + 1),
            "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" version=\"1.2\""
            " preserveAspectRatio=\"xMinYMin meet\" baseProfile=\"tiny\"  width=\"800px\" height=\"600px\""
            " viewBox=\"0.5 0.5 800 600\">\n");
  EXPECT_NE(doc.find("<desc>SVG created by vqAPI of Tarnwick AG</desc>\n"), std::string::npos);
  EXPECT_EQ(doc.substr(doc.find("</defs>")),
            "</defs><rect class=\"svg-innerBg\" x=\"0\" y=\"0\" width=\"800\" height=\"600\" />\n");

  // The five colours of each print theme, each in every rule that names it.
  struct Case {
    std::int32_t theme;
    const char* background;
    const char* foreground;
    const char* legend;
    const char* mainGrid;
    const char* subGrid;
  };
  const Case cases[] = {
      {0, "fff", "000", "E6E6E6", "a3a3a3", "afafaf"},
      {1, "000", "fff", "171717", "666", "4a4a4a"},
      {2, "fff", "000", "E6E6E6", "a3a3a3", "afafaf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.theme);
    const std::string css = styleSheet(head(s.context, 10, 10, c.theme));
    const std::string background = c.background, foreground = c.foreground;
    for (const std::string& rule : {
             "rect.svg-fade { fill: #" + background + ";}\n",
             "rect.svg-innerBg, rect.svg-ghosted  {fill: #" + background + "; stroke: none; }\n",
             "rect.svg-border {fill: none; stroke: #" + foreground + "; }\n",
             "rect.legendrect { fill: #" + std::string(c.legend) + "; fill-opacity:0.8; stroke: none; }\n",
             "path, polyline.cursor-line, polyline.basemarker, line { stroke:#" + foreground +
                 "; fill:none; } /* line color */\n",
             "path.mgrid{ stroke: #" + std::string(c.mainGrid) + ";} /* styling for main grid*/\n",
             "path.sgrid{ stroke: #" + std::string(c.subGrid) + ";} /* styling for sub-grid*/\n",
             "text { fill: #" + foreground + "; }  /* make all text with the same color except the legend text */\n",
         }) {
      EXPECT_NE(css.find(rule), std::string::npos) << rule;
    }
    EXPECT_EQ(std::count(css.begin(), css.end(), '\n'), 21) << "one line per rule";
  }
}

TEST(SavedFigure, ThemeStyleSheetFileReplacesTheRules) {
  FigureSession s;
  const std::string fileCss = "rect.svg-fade { fill: #123; }\n/* < & > */\n";
  std::ofstream(s.themed + "/light.css", std::ios::binary) << fileCss;
  struct Case {
    std::int32_t theme;
    std::string css;  // empty: the built-in rules
  };
  const Case cases[] = {
      {0, fileCss},
      {7, fileCss},  // no such theme: the lowest index, 0
      {3, "\x01"},   // an empty file adds nothing
      {5, ""},       // no file name: the built-in rules
  };
  for (const Case& c : cases) {
    const std::string css = styleSheet(head(s.themedContext, 10, 10, c.theme));
    if (c.css == "\x01") {
      EXPECT_EQ(css, "") << c.theme;
    } else if (c.css.empty()) {
      EXPECT_NE(css.find("rect.svg-fade { fill: #fff;}"), std::string::npos) << c.theme;
    } else {
      EXPECT_EQ(css, c.css) << c.theme;
    }
  }
  boost::filesystem::remove(s.themed + "/light.css");
  EXPECT_NE(styleSheet(head(s.themedContext, 10, 10, 0)).find("path.mgrid{ stroke: #a3a3a3;}"), std::string::npos)
      << "a missing file gives the built-in rules";
}

// A saved figure of one plot and of two stacked plots, as the figure writer
// completes them, is a document an independent reader accepts.
TEST(SavedFigure, DocumentsAreWellFormed) {
  if (!haveXmllint()) GTEST_SKIP() << "no xmllint";
  FigureSession s;
  for (int plots : {1, 2}) {
    std::ostringstream out;
    {
      SVGFigureDocument document(out, 500, 300 * plots, plots - 1, s.context);
      for (int i = 0; i < plots; ++i) {
        out << "<g id=\"p" << i << "g\"><rect class=\"eventrect svg-zoom\" x=\"104\" y=\"" << 32 + 300 * i
            << "\" width=\"391\" height=\"213\" /><text>A &#956;V &lt;x&gt;</text></g>\n";
      }
    }
    out << "</svg>\n";
    const LintResult lint = xmllint(out.str());
    EXPECT_EQ(lint.status, 0) << lint.output << out.str();
    EXPECT_EQ(xpath(out.str(), "string(/*/@height)"), std::to_string(300 * plots) + "px");
    EXPECT_EQ(xpath(out.str(), "count(//*[local-name()='style'])"), "1");
  }
}

}  // namespace
}  // namespace test
}  // namespace norvex
