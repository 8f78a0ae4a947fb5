/*
 * Builds property values of one exact type, and compares or prints them so that a wrong type shows
 * as clearly as a wrong value. L(1) and D(1.0) are unequal to sameValue, and describe prints them
 * as "long 1" and "double 1". sameSet applies sameValue to two whole sets, entry by entry.
 */
#pragma once
// Test helpers: property values written as literals of their exact type, and
// comparisons that see both the type and the value.

#include "NodeProps.hpp"

#include <sstream>
#include <string>

namespace norvex {
namespace test {

inline PropertyValue L(long v) { return PropertyValue(v); }
inline PropertyValue D(double v) { return PropertyValue(v); }
inline PropertyValue B(bool v) { return PropertyValue(v); }
inline PropertyValue S(const std::string& v) { return PropertyValue(v); }
inline PropertyValue absent() { return PropertyValue(); }

inline std::string describe(const PropertyValue& v) {
  std::ostringstream out;
  // 17 significant digits keep any two different doubles apart in the output; 0.1 prints as
  // 0.10000000000000001.
  out.precision(17);
  if (v.empty())
    out << "(absent)";
  else if (auto p = boost::any_cast<long>(&v))
    out << "long " << *p;
  else if (auto p = boost::any_cast<double>(&v))
    out << "double " << *p;
  else if (auto p = boost::any_cast<bool>(&v))
    out << "bool " << (*p ? "true" : "false");
  else if (auto p = boost::any_cast<std::string>(&v))
    out << "string \"" << *p << '"';
  else
    out << "(other type " << v.type().name() << ")";
  return out.str();
}

// Equal type and bit-exact equal value (doubles compared with ==).
inline bool sameValue(const PropertyValue& a, const PropertyValue& b) {
  // An absent value equals only another absent one.
  if (a.empty() || b.empty()) return a.empty() && b.empty();
  if (a.type() != b.type()) return false;
  if (auto p = boost::any_cast<long>(&a)) return *p == boost::any_cast<long>(b);
  if (auto p = boost::any_cast<double>(&a)) return *p == boost::any_cast<double>(b);
  if (auto p = boost::any_cast<bool>(&a)) return *p == boost::any_cast<bool>(b);
  if (auto p = boost::any_cast<std::string>(&a)) return *p == boost::any_cast<std::string>(b);
  // Values of any other type count as unequal, even to themselves.
  return false;
}

inline bool sameSet(const NodeProps& a, const NodeProps& b) {
  // Equal sizes keep j from running past the end in the loop, which pairs entries by position.
  if (a.size() != b.size()) return false;
  for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
    if (i->first != j->first || !sameValue(i->second, j->second)) return false;
  return true;
}

}  // namespace test
}  // namespace norvex
