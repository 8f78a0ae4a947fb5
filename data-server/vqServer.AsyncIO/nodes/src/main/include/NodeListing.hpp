#pragma once
// The node listing shared by the pseudo-device and the device workers: the
// caller offers its nodes in ascending address order, the listing keeps the
// entries that lie below the pattern and joins them by list order.

#include <boost/regex.hpp>

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace norvex {
namespace impl {

class NodeListing {
public:
  static constexpr std::uint32_t recursive = 0x01;
  static constexpr std::uint32_t absolute = 0x02;
  static constexpr std::uint32_t leavesOnly = 0x04;
  static constexpr std::uint32_t settingsOnly = 0x08;

  // Throws boost::regex_error when the pattern is not a valid expression.
  NodeListing(const std::string& pattern, std::uint32_t flags);

  // One node, in ascending address order.
  void offer(const std::string& path, std::uint32_t nodeFlags, std::uint32_t listOrder);

  // The entries in list order, one per line, no line end after the last.
  std::string text() const;

  // The upper-cased, normalised pattern with its wildcards expanded; callers
  // with extra filters test their prefixes against it.
  const std::string& pattern() const { return pattern_i; }

private:
  void add(std::uint32_t listOrder, const std::string& key, const std::string& entry);

  std::string pattern_i;
  std::uint32_t flags_i;
  boost::regex regex_i;
  std::multimap<std::uint32_t, std::string> entries_i;
  std::set<std::string> taken_i;
};

}  // namespace impl
}  // namespace norvex
