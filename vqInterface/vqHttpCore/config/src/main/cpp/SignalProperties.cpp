#include "SignalProperties.hpp"

#include "VQException.hpp"
#include "VQLogger.hpp"

#include <boost/algorithm/string/split.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/lexical_cast/try_lexical_convert.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <muparserx/mpParser.h>

#include <algorithm>
#include <ctime>
#include <limits>
#include <memory>
#include <mutex>

namespace norvex {

namespace pt = boost::property_tree;

namespace {

const char* const kNoMatch = "$-NO-MATCH-";

double numberOr(const std::string& text, double fallback) {
  double number = fallback;
  return boost::conversion::try_lexical_convert(text, number) ? number : fallback;
}

// Made once a thread and kept: making a parser costs more than the rest of
// a match, and a device's tree names hundreds of paths whose rules hold
// placeholders. Each expansion defines its own captures, and leaves none
// behind for the next.
mup::ParserX& keptParser() {
  thread_local mup::ParserX parser(mup::pckALL_NON_COMPLEX);
  return parser;
}

class CapturesDefined {
public:
  explicit CapturesDefined(mup::ParserX& parser) : parser_i(parser) { parser_i.ClearVar(); }
  ~CapturesDefined() { parser_i.ClearVar(); }
  CapturesDefined(const CapturesDefined&) = delete;
  CapturesDefined& operator=(const CapturesDefined&) = delete;

private:
  mup::ParserX& parser_i;
};

// A capture's value in a placeholder: its number when it is one, else its
// text, and 0 for an empty one.
std::unique_ptr<mup::Value> captureValue(const std::string& text) {
  std::int32_t number = 0;
  if (boost::conversion::try_lexical_convert(text, number)) return std::make_unique<mup::Value>(mup::int_type(number));
  return text.empty() ? std::make_unique<mup::Value>(mup::int_type(0))
                      : std::make_unique<mup::Value>(mup::string_type(text));
}

Captures capturesOf(const boost::smatch& found) {
  Captures captures;
  captures.reserve(found.size());
  for (const auto& group : found) captures.push_back(Capture{group.matched, group.str()});
  return captures;
}

void applyLimit(Limit& limit, const pt::ptree& element) {
  std::string unit;
  double factor = 1.0;
  for (const auto& child : element) {
    const std::string& name = child.first;
    const std::string& text = child.second.data();
    if (name == "label") {
      limit.setLabel(text);
    } else if (name == "symbol") {
      limit.setSymbol(text);
    } else if (name == "unit") {
      unit = text;
    } else if (name == "scaling") {
      factor = numberOr(text, 1.0);
    } else if (name == "pmin") {
      limit.setPMin(numberOr(text, -1.0));
    } else if (name == "pmax") {
      limit.setPMax(numberOr(text, 1.0));
    } else if (name == "mapping") {
      if (text == "LINEAR") limit.setMapping(0);
      if (text == "LOG") limit.setMapping(1);
      if (text == "DB") limit.setMapping(2);
    }
  }
  limit.setUnit(unit);
  limit.setUnitFactor(factor);
}

// display, treeDisplay, scopeIndex and limit children of a rule element.
void readTextsAndLimit(const pt::ptree& element, TextMap& texts, Limit& limit) {
  for (const auto& child : element) {
    if (child.first == "display" || child.first == "treeDisplay" || child.first == "scopeIndex") {
      texts[child.first] = child.second.data();
    } else if (child.first == "limit") {
      applyLimit(limit, child.second);
    }
  }
}

SignalRule readSignalRule(const pt::ptree& element) {
  SignalRule rule;
  rule.name = element.get("<xmlattr>.name", "[signal name undefined]");
  if (!boost::conversion::try_lexical_convert(element.get("<xmlattr>.index", "0"), rule.index)) rule.index = 0;
  readTextsAndLimit(element, rule.texts_i, rule.limit_i);
  return rule;
}

}  // namespace

TextMap expandPlaceholders(const TextMap& texts, const Captures& captures) {
  // Most texts name no placeholder: the parser is not even touched.
  const bool placeholders = std::any_of(texts.begin(), texts.end(),
                                        [](const auto& entry) { return entry.second.find("${") != std::string::npos; });
  if (!placeholders) return texts;
  mup::ParserX& parser = keptParser();
  // The parser keeps pointers to its variables: they are cleared before
  // these go.
  std::vector<std::unique_ptr<mup::Value>> values;
  const CapturesDefined defined(parser);
  for (std::size_t k = 0; k < captures.size(); ++k) {
    std::unique_ptr<mup::Value> value = captureValue(captures[k].matched ? captures[k].text : std::string());
    const std::string name = "p" + std::to_string(k);
    try {
      parser.DefineVar(name, mup::Variable(value.get()));
      values.push_back(std::move(value));
    } catch (const mup::ParserError& e) {
      VQLOG(error) << "Error creating parameter " << name << ": " << e.GetMsg();
    }
  }

  static const boost::regex kPlaceholder("\\$\\{([^}]+)\\}");
  TextMap expanded;
  for (const auto& entry : texts) {
    std::string text = entry.second;
    boost::smatch found;
    while (boost::regex_search(text, found, kPlaceholder)) {
      const std::string expression = found[1].str();
      std::string replacement;
      try {
        parser.SetExpr(expression);
        const mup::Value result = parser.Eval();
        replacement = result.GetType() == 's' ? result.GetString() : result.ToString();
      } catch (const mup::ParserError& e) {
        VQLOG(error) << "Error evaluating '" << expression << "': " << e.GetMsg();
        replacement = "[ERROR]";
      }
      text = found.prefix().str() + replacement + found.suffix().str();
    }
    expanded[entry.first] = text;
  }
  return expanded;
}

NodeRule::NodeRule() : match_i(kNoMatch, boost::regex::perl) {}

NodeRule::NodeRule(const pt::ptree& element) : match_i(element.get("<xmlattr>.match", kNoMatch), boost::regex::perl) {
  readTextsAndLimit(element, texts_i, limit_i);
  for (const auto& child : element) {
    if (child.first != "signalGroup") continue;
    for (const auto& signal : child.second) {
      if (signal.first != "signalRule") continue;
      SignalRule rule = readSignalRule(signal.second);
      signalGroup_i.emplace(rule.name, std::move(rule));
    }
  }
}

bool NodeRule::match(const std::string& path) const { return boost::regex_match(path, match_i); }

bool NodeRule::match(const std::string& path, Captures& captures) const {
  boost::smatch found;
  if (!boost::regex_match(path, found, match_i)) return false;
  captures = capturesOf(found);
  return true;
}

const SignalRule& NodeRule::signalRule(const std::string& name) const {
  const auto found = signalGroup_i.find(name);
  return found == signalGroup_i.end() ? fallbackSignal_i : found->second;
}

namespace {

Captures capturesOn(const NodeRule& rule, const std::string& path) {
  Captures captures;
  rule.match(path, captures);
  return captures;
}

}  // namespace

MatchedNodeRule::MatchedNodeRule(const NodeRule& rule, const std::string& path, std::mutex* mutex)
    : MatchedNodeRule(rule, path, capturesOn(rule, path), mutex) {}

MatchedNodeRule::MatchedNodeRule(const NodeRule& rule, const std::string& path, Captures captures, std::mutex* mutex)
    : rule_i(rule), mutex_i(mutex), path_i(path), captures_i(std::move(captures)), limit_i(rule.limit()) {
  texts_i = expandPlaceholders(rule.texts(), captures_i);
  for (const auto& signal : rule.signalGroup()) signalNames_i.push_back(signal.first);
}

const MatchedSignalRule& MatchedNodeRule::getSignal(const std::string& name) {
  std::unique_lock<std::mutex> lock;
  if (mutex_i != nullptr) lock = std::unique_lock<std::mutex>(*mutex_i);
  const auto cached = signals_i.find(name);
  if (cached != signals_i.end()) return cached->second;
  const SignalRule& rule = rule_i.signalRule(name);
  MatchedSignalRule matched{name, expandPlaceholders(rule.texts_i, captures_i), rule.limit_i};
  return signals_i.emplace(name, std::move(matched)).first->second;
}

SignalProperties::SignalProperties(const std::string& path, std::size_t cacheBound)
    : matchedRules_i(cacheBound), readablePaths_i(cacheBound) {
  pt::ptree tree;
  pt::read_xml(path, tree, pt::xml_parser::trim_whitespace);
  try {
    for (const auto& child : tree.get_child("signalProps")) {
      if (child.first == "defaultNodeRule") {
        defaultNodeRule_i = NodeRule(child.second);
      } else if (child.first == "nodeRule") {
        nodeRules_i.emplace_back(child.second);
      }
    }
  } catch (const pt::ptree_error& e) {
    VQ_THROW(VQException(path + ": " + e.what()));
  } catch (const boost::regex_error& e) {
    VQ_THROW(VQException(path + ": invalid match pattern: " + e.what()));
  }
  extraTreePaths_i = {"/kt7scopeoff", "/kt7scopecont"};
}

std::shared_ptr<SignalProperties> SignalProperties::shared(const std::string& path) {
  struct Read {
    std::time_t written = 0;
    std::shared_ptr<SignalProperties> store;
  };
  static std::mutex mutex;
  static std::map<std::string, Read> stores;
  boost::system::error_code error;
  const std::time_t written = boost::filesystem::last_write_time(path, error);
  const std::lock_guard<std::mutex> lock(mutex);
  Read& read = stores[path];
  if (!read.store || error || read.written != written) {
    read.store = std::make_shared<SignalProperties>(path);
    read.written = error ? 0 : written;
  }
  return read.store;
}

std::shared_ptr<MatchedNodeRule> SignalProperties::getNodeRule(const std::string& path) {
  const std::lock_guard<std::mutex> lock(mutex_i);
  if (const auto* cached = matchedRules_i.find(path)) return *cached;
  const NodeRule* rule = &defaultNodeRule_i;
  // The captures of the match that chose the rule: the rule is not matched
  // again for them.
  Captures captures;
  for (const NodeRule& candidate : nodeRules_i) {
    if (candidate.match(path, captures)) {
      rule = &candidate;
      break;
    }
  }
  // A default rule that names a pattern of its own gives its captures too.
  if (rule == &defaultNodeRule_i) defaultNodeRule_i.match(path, captures);
  return matchedRules_i.insert(path, std::make_shared<MatchedNodeRule>(*rule, path, std::move(captures), &mutex_i));
}

std::string SignalProperties::getText(const std::string& pathAndSignal, const std::string& key) {
  std::vector<std::string> parts;
  boost::algorithm::split(parts, pathAndSignal, [](char c) { return c == '.'; });
  const std::shared_ptr<MatchedNodeRule> node = getNodeRule(parts[0]);
  const TextMap& texts = parts.size() > 1 && !parts[1].empty() ? node->getSignal(parts[1]).texts_i : node->texts();
  const auto found = texts.find(key);
  return found == texts.end() ? std::string() : found->second;
}

std::string SignalProperties::readablePath(const std::string& path, const std::function<std::string()>& make) {
  {
    const std::lock_guard<std::mutex> lock(mutex_i);
    if (const auto* known = readablePaths_i.find(path)) return *known;
  }
  // Made without the lock: the texts it reads take it.
  std::string readable = make();
  const std::lock_guard<std::mutex> lock(mutex_i);
  return readablePaths_i.insert(path, std::move(readable));
}

}  // namespace norvex
