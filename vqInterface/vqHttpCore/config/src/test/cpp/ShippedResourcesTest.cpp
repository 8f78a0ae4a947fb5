// The resource folder we ship, read by the readers the session uses: the
// three configuration files load, and the page descriptions hold only what
// the page walk understands: well-formed XHTML, no text beside child
// elements (the property tree would move it), unique ids across the pages of
// one session, rules that exist, and macros that are page parameters or
// localisation entries. The fragments the pages include are held to the same,
// with the parameters every include of them gives, and their ids stay unique
// within the page.

#include "Localization.hpp"
#include "SignalProperties.hpp"
#include "WebUIConfig.hpp"

#include <gtest/gtest.h>
#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/filesystem.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <boost/regex.hpp>

#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>

namespace norvex {
namespace test {
namespace {

namespace pt = boost::property_tree;

const std::string kResources = VQ_RESOURCE_SOURCE;
// The parameters the session fills in the initial page, and in a tab's page.
const std::set<std::string> kPageParameters = {"device",           "sessionId",     "websrvrev",
                                               "webSocketEnabled", "loginRequired", "roleRefusal"};
const std::set<std::string> kTabParameters = {"device", "tab"};
const struct {
  const char* name;
  const std::set<std::string>& macros;
} kPages[] = {{"index.html", kPageParameters},  {"sidebar.html", kPageParameters},  {"footer.html", kPageParameters},
              {"sweep.html", kTabParameters},   {"zoomfft.html", kTabParameters},   {"pid.html", kTabParameters},
              {"pll.html", kTabParameters},     {"mod.html", kTabParameters},       {"aucart.html", kTabParameters},
              {"aupolar.html", kTabParameters}, {"config.html", kTabParameters},    {"box.html", kTabParameters},
              {"lockin.html", kTabParameters},  {"aux.html", kTabParameters},       {"scope.html", kTabParameters},
              {"plotter.html", kTabParameters}, {"numerical.html", kTabParameters}, {"trigger.html", kTabParameters},
              {"glockin.html", kTabParameters}, {"outpwa.html", kTabParameters}};

// An include attribute: the including element's tag, the file and the pairs
// it gives.
struct Include {
  std::string tag;
  std::string file;
  std::map<std::string, std::string> pairs;
  bool repeated = false;
};

struct PageFacts {
  std::vector<std::string> ids;
  std::vector<std::string> configs;
  std::vector<std::string> paths;
  std::vector<std::string> macros;
  std::vector<std::string> mixedContent;
  std::vector<Include> includes;
};

// As the page walk splits it: at "?", "&" and "=", a run of them counting as one.
Include readInclude(const std::string& tag, const std::string& value, bool repeated) {
  std::vector<std::string> parts;
  boost::split(parts, value, boost::is_any_of("?&="), boost::token_compress_on);
  Include include{tag, parts[0], {}, repeated};
  for (std::size_t i = 1; i + 1 < parts.size(); i += 2) include.pairs.insert({parts[i], parts[i + 1]});
  return include;
}

void collectMacros(const std::string& text, PageFacts& facts) {
  static const boost::regex macro("\\$([^$]*)\\$");
  for (boost::sregex_iterator it(text.begin(), text.end(), macro), end; it != end; ++it) {
    facts.macros.push_back((*it)[1]);
  }
}

void walk(const std::string& tag, const pt::ptree& element, PageFacts& facts) {
  bool hasElements = false;
  for (const auto& child : element) {
    if (child.first == "<xmlattr>") {
      for (const auto& attribute : child.second) {
        const std::string& value = attribute.second.data();
        collectMacros(value, facts);
        if (attribute.first == "id") facts.ids.push_back(value);
        if (attribute.first == "data-vqconfig") facts.configs.push_back(value);
        if (attribute.first == "data-vqpath") facts.paths.push_back(value);
        if (attribute.first == "data-vqinclude") facts.includes.push_back(readInclude(tag, value, false));
        if (attribute.first == "data-vqincludemultiple") facts.includes.push_back(readInclude(tag, value, true));
      }
      continue;
    }
    if (child.first == "<xmlcomment>") continue;
    hasElements = true;
    walk(child.first, child.second, facts);
  }
  collectMacros(element.data(), facts);
  if (hasElements && !element.data().empty()) facts.mixedContent.push_back(tag + ": " + element.data());
}

// With `macros`, the page as it reads once they are filled in.
PageFacts readPage(const std::string& name, const std::map<std::string, std::string>* macros = nullptr) {
  pt::ptree tree;
  pt::read_xml(kResources + "/" + name, tree, pt::xml_parser::trim_whitespace);
  if (macros != nullptr) replaceLocalizeParams(tree, *macros, LocalizationMap_t(), "");
  PageFacts facts;
  walk("", tree, facts);
  return facts;
}

// The macros an include fills in its fragment: its pairs, then the page's
// own, and for a repeated one the index and alias of unit `unit`.
std::map<std::string, std::string> includeMacros(const Include& include, int unit = 0) {
  std::map<std::string, std::string> given = include.pairs;
  given.insert({{"tab", "t1cf"}, {"device", "dev0"}});
  if (include.repeated) {
    given.erase("feature");
    given.insert({{"index", std::to_string(unit)}, {"alias", std::to_string(unit + 1)}});
  }
  return given;
}

TEST(ShippedResources, ConfigurationFilesLoadWithTheSessionsReaders) {
  WebUIConfig config(kResources);
  config.readRules(config.tree().get_child("config"));
  EXPECT_FALSE(config.theme(0).colors_i.empty());
  EXPECT_EQ(config.getRule("placeholder").ruleTree().get("<xmlattr>.backingClass", ""), "[placeholder]");
  EXPECT_EQ(config.getRule("default.input.text").ruleTree().get("<xmlattr>.format", ""), "double");
  for (const auto& theme : config.themes()) {
    std::ifstream css(kResources + "/" + theme.second.cssSaveFile_i);
    EXPECT_TRUE(css.good()) << theme.second.cssSaveFile_i;
  }
  SignalProperties props(kResources + "/vqSignalProps.xml");
  // The names a device's tree shows, each from its rule's captures, and
  // the scope's index of a signal.
  const struct {
    const char* path;
    const char* key;
    const char* text;
  } names[] = {
      {"/dev3", "display", "dev3"},
      {"/dev3/oscs/1", "display", "Osc 2"},
      {"/dev3/demods", "display", "Demodulators"},
      {"/dev3/demods/7/sample", "display", "Demod 8 Sample"},
      {"/dev3/demods/0/sample.theta", "display", "Theta"},
      {"/dev12/auxins/1", "display", "Aux input 2"},
      {"/dev3/boxcars/0/sample", "display", "Boxcar 1 Sample"},
      {"/dev3/aupolars/1", "display", "Polar AU 2"},
      {"/dev3/sigouts/0/offset", "display", ""},
      {"/dev3/demods/0/rate", "treeDisplay", ""},
  };
  for (const auto& name : names) EXPECT_EQ(props.getText(name.path, name.key), name.text) << name.path;
  LocalizationMap_t localization;
  fillLocalizeReplaceParams(localization, kResources + "/localization.xml");
  EXPECT_TRUE(localization.empty()) << "our pages name no localised text yet";
}

TEST(ShippedResources, PageDescriptionsHoldOnlyWhatTheWalkUnderstands) {
  WebUIConfig config(kResources);
  config.readRules(config.tree().get_child("config"));
  LocalizationMap_t localization;
  fillLocalizeReplaceParams(localization, kResources + "/localization.xml");
  std::set<std::string> ids;
  for (const auto& page : kPages) {
    SCOPED_TRACE(page.name);
    const PageFacts facts = readPage(page.name);
    EXPECT_EQ(facts.mixedContent, std::vector<std::string>());
    // A tab's ids carry its id: unique within its page.
    std::set<std::string> tabIds;
    std::set<std::string>& seen = &page.macros == &kTabParameters ? tabIds : ids;
    for (const std::string& id : facts.ids) EXPECT_TRUE(seen.insert(id).second) << "id " << id << " twice";
    // So are the ids its fragments bring, two units of a repeated one.
    for (const Include& include : facts.includes) {
      for (int unit = 0; unit < (include.repeated ? 2 : 1); ++unit) {
        const std::map<std::string, std::string> macros = includeMacros(include, unit);
        for (const std::string& id : readPage(include.file, &macros).ids) {
          EXPECT_TRUE(seen.insert(id).second) << "id " << id << " twice, from " << include.file;
        }
      }
    }
    for (const std::string& rule : facts.configs) {
      EXPECT_FALSE(config.getRule(rule).ruleTree().empty()) << "rule " << rule;
    }
    for (const std::string& path : facts.paths) EXPECT_EQ(path.rfind('/', 0), 0u) << path;
    for (const std::string& macro : facts.macros) {
      EXPECT_TRUE(page.macros.count(macro) != 0 || localization.count(macro) != 0) << "macro " << macro;
    }
  }
  EXPECT_TRUE(ids.count("sidebar") && ids.count("footer")) << "the places the side bar and the footer replace";
}

// Each include names a fragment of the resource folder holding an element of
// the including element's tag, whose macros the page or the include fills (a repeated one also gets the unit's index and alias,
// not its feature), and every fragment there is included by some page.
TEST(ShippedResources, FragmentsGetEveryParameterTheyUse) {
  WebUIConfig config(kResources);
  config.readRules(config.tree().get_child("config"));
  std::vector<std::pair<std::string, Include>> includes;
  for (const auto& page : kPages) {
    for (const Include& include : readPage(page.name).includes) includes.emplace_back(page.name, include);
  }
  std::set<std::string> included;
  for (std::size_t n = 0; n < includes.size(); ++n) {
    const auto [from, include] = includes[n];
    SCOPED_TRACE(from + " includes " + include.file);
    // The device's own macros come first: a pair of that name would be lost.
    for (const char* own : {"tab", "device", "index", "alias"}) EXPECT_EQ(include.pairs.count(own), 0u) << own;
    ASSERT_TRUE(boost::filesystem::is_regular_file(kResources + "/" + include.file));
    included.insert(include.file);
    // The walk takes the fragment's first top-level element of the including
    // element's tag; without one it adds nothing, and says nothing.
    pt::ptree fragment;
    pt::read_xml(kResources + "/" + include.file, fragment, pt::xml_parser::trim_whitespace);
    EXPECT_TRUE(fragment.count(include.tag) != 0) << "no top-level <" << include.tag << ">";
    const PageFacts facts = readPage(include.file);
    EXPECT_EQ(facts.mixedContent, std::vector<std::string>());
    const std::map<std::string, std::string> given = includeMacros(include);
    for (const std::string& macro : facts.macros) EXPECT_TRUE(given.count(macro) != 0) << "macro " << macro;
    for (const std::string& rule : readPage(include.file, &given).configs) {
      EXPECT_FALSE(config.getRule(rule).ruleTree().empty()) << "rule " << rule;
    }
    for (const Include& inner : facts.includes) includes.emplace_back(include.file, inner);
  }
  for (const auto& entry : boost::filesystem::directory_iterator(kResources + "/fragments")) {
    EXPECT_TRUE(included.count("fragments/" + entry.path().filename().string())) << entry.path() << " unused";
  }
}

// The sheets of the page around the views take every colour from the
// theme's variables (vqview.css): a colour of their own would stay light in
// the dark theme, on the shipped page and on every page that links them.
TEST(ShippedResources, PageSheetsTakeTheirColoursFromTheTheme) {
  // A hex colour, or rgb()/rgba() of anything but black (the shadows').
  const boost::regex colour("#[0-9a-fA-F]{3,8}\\b|\\brgba?\\(\\s*(?!0\\s*,\\s*0\\s*,\\s*0\\s*,)");
  for (const char* sheet : {"css/vqpage.css", "css/vqlayout.css", "css/vqdialog.css", "css/vqshell.css"}) {
    std::ifstream in(kResources + "/" + sheet);
    ASSERT_TRUE(in.good()) << sheet;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      EXPECT_FALSE(boost::regex_search(line, colour)) << sheet << ":" << number << ": " << line;
    }
  }
}

// A read-out of an integer shows the number it is given only where the
// page script takes it for text: an element of neither kind takes the value
// for the index of its selected child, and a count beside its label stays
// blank. So every one is a text cell, names or splits its codes, or is an
// indicator or hidden state.
TEST(ShippedResources, EveryIntegerReadOutShowsItsValue) {
  const boost::regex readOut("<(span|td|div)\\b[^>]*\\bdata-vqconfig=\"[a-z]*intreadonly\"[^>]*>");
  const boost::regex shows(
      "\\bclass=\"[^\"]*\\b(innertext|vq-led|vq-footer-led)\\b|\\bdata-vq(names|bits)=|\\bhidden=");
  std::size_t seen = 0;
  for (const auto& entry : boost::filesystem::recursive_directory_iterator(kResources)) {
    if (entry.path().extension() != ".html") continue;
    std::ifstream in(entry.path().string());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (boost::sregex_iterator it(text.begin(), text.end(), readOut), end; it != end; ++it) {
      ++seen;
      EXPECT_TRUE(boost::regex_search(it->str(), shows)) << entry.path().filename().string() << ": " << it->str();
    }
  }
  EXPECT_GT(seen, 10u) << "the pages' integer read-outs were not found";
}

}  // namespace
}  // namespace test
}  // namespace norvex
