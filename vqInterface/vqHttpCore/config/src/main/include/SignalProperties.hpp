#pragma once
// One session's signal property rules, read from vqSignalProps.xml: readable
// names, signal groups and axis defaults of node paths. The first rule whose
// pattern matches the whole path applies; its texts may hold ${expression}
// placeholders over the pattern's captures (p0, p1, ...). Answers are cached
// by path, the most recently used within a bound. The sessions of one web
// server share the store of a file (`shared`): matching every node of a
// device's tree against the rules is the bulk of a session's first reply, so
// it is done once, not at every start; the store is safe to ask from the
// sessions' threads at once.

#include "RecentCache.hpp"
#include "SVGLimit.hpp"

#include <boost/property_tree/ptree_fwd.hpp>
#include <boost/regex.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace norvex {

using TextMap = std::map<std::string, std::string>;

// The captures of a rule's pattern on one path; `matched` false for a group
// that took no part (and for all when the pattern did not match).
struct Capture {
  bool matched = false;
  std::string text;
};
using Captures = std::vector<Capture>;

struct SignalRule {
  std::string name;
  std::int32_t index = 0;
  TextMap texts_i;
  Limit limit_i;
};

class NodeRule {
public:
  NodeRule();
  // Builds the rule of a nodeRule or defaultNodeRule element; an invalid
  // pattern throws the regular-expression error.
  explicit NodeRule(const boost::property_tree::ptree& element);
  bool match(const std::string& path) const;
  // The same, with the pattern's captures of a path it matches.
  bool match(const std::string& path, Captures& captures) const;

  const boost::regex& pattern() const { return match_i; }
  const TextMap& texts() const { return texts_i; }
  const Limit& limit() const { return limit_i; }
  const std::map<std::string, SignalRule>& signalGroup() const { return signalGroup_i; }
  const SignalRule& signalRule(const std::string& name) const;

private:
  boost::regex match_i;
  TextMap texts_i;
  Limit limit_i;
  std::map<std::string, SignalRule> signalGroup_i;
  SignalRule fallbackSignal_i;
};

struct MatchedSignalRule {
  std::string name;
  TextMap texts_i;
  Limit limit_i;
};

class MatchedNodeRule {
public:
  // `mutex` guards the signals matched later (the store's, when shared).
  MatchedNodeRule(const NodeRule& rule, const std::string& path, std::mutex* mutex = nullptr);
  // With the captures of the rule's match on `path`, taken when it was
  // chosen (none for a rule that does not match it).
  MatchedNodeRule(const NodeRule& rule, const std::string& path, Captures captures, std::mutex* mutex);
  const MatchedSignalRule& getSignal(const std::string& name);

  const NodeRule& rule() const { return rule_i; }
  const std::string& path() const { return path_i; }
  const TextMap& texts() const { return texts_i; }
  const Limit& limit() const { return limit_i; }
  const std::vector<std::string>& signalNames() const { return signalNames_i; }

private:
  const NodeRule& rule_i;
  std::mutex* mutex_i;
  std::string path_i;
  Captures captures_i;
  TextMap texts_i;
  Limit limit_i;
  std::vector<std::string> signalNames_i;
  std::map<std::string, MatchedSignalRule> signals_i;
};

class SignalProperties {
public:
  // The paths each cache keeps: the whole trees of the few devices a web
  // server's sessions use at once (the simulated one lists 883 nodes), and
  // no more however many serials sessions open in turn (a path's rule and
  // name take some 1.8 KB, so at most about 15 MB). A larger tree is
  // matched again at each start, as without a cache.
  static constexpr std::size_t kCacheBound = 8192;

  // Reads the rules file; a missing, malformed or invalid file (an invalid
  // pattern included) throws an error naming it. The store is not copied or
  // moved: the matched rules refer into it.
  explicit SignalProperties(const std::string& path, std::size_t cacheBound = kCacheBound);
  SignalProperties(const SignalProperties&) = delete;
  SignalProperties& operator=(const SignalProperties&) = delete;

  // The store of the file at `path` that every caller shares, read again
  // once the file was written since; errors as the constructor's.
  static std::shared_ptr<SignalProperties> shared(const std::string& path);

  // Shared: an answer held stays valid once the cache has let it go.
  std::shared_ptr<MatchedNodeRule> getNodeRule(const std::string& path);
  // "path" or "path.signal"; the empty text when the key is missing.
  std::string getText(const std::string& pathAndSignal, const std::string& key);
  // A node tree's name of `path` (made of the rules' texts alone): `make`'s
  // the first time, kept for the later trees of every session while the
  // path is among the cache's recent ones.
  std::string readablePath(const std::string& path, const std::function<std::string()>& make);
  const std::vector<std::string>& extraTreePaths() const { return extraTreePaths_i; }

private:
  std::vector<NodeRule> nodeRules_i;
  NodeRule defaultNodeRule_i;
  // Guards the caches, the matched rules' own included.
  std::mutex mutex_i;
  RecentCache<std::string, std::shared_ptr<MatchedNodeRule>> matchedRules_i;
  RecentCache<std::string, std::string> readablePaths_i;
  std::vector<std::string> extraTreePaths_i;
};

// Evaluates the ${...} placeholders of `texts` with the captures as p0, p1,
// ...; a failing expression gives "[ERROR]" (and an error log line).
TextMap expandPlaceholders(const TextMap& texts, const Captures& captures);

}  // namespace norvex
