#pragma once
// The containers of the node property table: a property set per node or
// signal, ordered signal lists, and mappings from path patterns to either.

#include <boost/any.hpp>
#include <boost/regex.hpp>

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace norvex {

// Empty (absent) or exactly one of long, double, bool, std::string.
using PropertyValue = boost::any;

// Property name to value.
using NodeProps = std::map<std::string, PropertyValue>;

// Signal name and its set, in construction order; the first equal name wins.
using SignalProps = std::vector<std::pair<std::string, NodeProps>>;

// Names of a signal list in list order.
std::vector<std::string> signalNames(const SignalProps& signals);

// The set of the first signal named `name`, or nullptr.
const NodeProps* findSignal(const SignalProps& signals, const std::string& name);

namespace detail {
// Whether `pattern` matches all of `path`. Never throws: a subject on which the
// engine gives up names no node and matches nothing (logged as a warning).
bool matchesWhole(const boost::regex& pattern, const std::string& path) noexcept;
}  // namespace detail

// An ordered map from a path pattern (a case-sensitive Perl regular
// expression) to a value. Rows are walked in byte-wise ascending order of the
// pattern text and the first pattern matching the whole path wins. Each pattern
// is compiled once, when the mapping is built: the patterns are our own, while
// the paths matched against them may come from anywhere (a browser), so a path
// is only ever the subject of a match, never compiled.
template <class Value>
class PatternMap {
public:
  using Rows = std::map<std::string, Value>;
  using const_iterator = typename Rows::const_iterator;

  PatternMap() = default;
  explicit PatternMap(Rows rows) : rows_i(std::move(rows)) {
    compiled_i.reserve(rows_i.size());
    for (auto it = rows_i.begin(); it != rows_i.end(); ++it)
      compiled_i.push_back({boost::regex(it->first, boost::regex::perl), it});
  }
  // The compiled rows point into rows_i, so a copy would dangle.
  PatternMap(const PatternMap&) = delete;
  PatternMap& operator=(const PatternMap&) = delete;

  const_iterator begin() const { return rows_i.begin(); }
  const_iterator end() const { return rows_i.end(); }
  std::size_t size() const { return rows_i.size(); }
  const Rows& rows() const { return rows_i; }

  // The row of the first pattern that matches all of `path`, or end().
  const_iterator match(const std::string& path) const {
    for (const auto& row : compiled_i)
      if (detail::matchesWhole(row.pattern, path)) return row.row;
    return rows_i.end();
  }

private:
  struct Compiled {
    boost::regex pattern;
    const_iterator row;
  };

  Rows rows_i;
  std::vector<Compiled> compiled_i;
};

using NodePropsMapping = PatternMap<NodeProps>;
using NodeSigPropsMapping = PatternMap<SignalProps>;

}  // namespace norvex
