/*
 * Answers property queries from public maps that a test fills directly, each keyed by path and
 * serving one property name. A query with another name, or for a path the map lacks, gets the
 * caller's default back, so a test declares only the paths it is about.
 */
#pragma once
// A node property table of a few paths, for unit tests that must know which
// unit, scaling, power flag and index each path declares.

#include "NodePropertyManager.hpp"

#include <map>
#include <string>
#include <vector>

namespace norvex {
namespace test {

class PropertyTable : public NodePropertyManagerBase {
public:
  std::map<std::string, std::string> unit;
  // Served under the name "unitScaling", not under the member's own name.
  std::map<std::string, double> scaling;
  std::map<std::string, bool> power;
  std::map<std::string, long> index;

  std::vector<std::string> listSignals(const std::string&) const override { return {}; }
  long getPropertyInt(const std::string& path, const std::string& name, long value) const override {
    return name == "index" ? find(index, path, value) : value;
  }
  double getPropertyDouble(const std::string& path, const std::string& name, double value) const override {
    return name == "unitScaling" ? find(scaling, path, value) : value;
  }
  bool getPropertyBool(const std::string& path, const std::string& name, bool value) const override {
    return name == "pwr" ? find(power, path, value) : value;
  }
  std::string getPropertyString(const std::string& path, const std::string& name,
                                const std::string& value) const override {
    return name == "unit" ? find(unit, path, value) : value;
  }

private:
  // An entry wins over the default even when it is empty, zero or false, so a path declared with
  // the unit "" differs from one not declared.
  template <typename T>
  static T find(const std::map<std::string, T>& table, const std::string& path, const T& value) {
    const auto found = table.find(path);
    return found == table.end() ? value : found->second;
  }
};

}  // namespace test
}  // namespace norvex
