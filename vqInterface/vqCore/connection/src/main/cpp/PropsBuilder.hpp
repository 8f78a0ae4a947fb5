#pragma once
// Builds one property set. Each column has one setter taking the column's one
// type, so a set cannot store, say, an int where readers expect a long.

#include "NodeProps.hpp"
#include "VQException.hpp"

#include <map>
#include <string>
#include <utility>

namespace norvex {
namespace detail {

class PropsBuilder {
public:
  PropsBuilder& index(long v) { return put("index", v); }
  PropsBuilder& variable(std::string v) { return put("variable", std::move(v)); }
  PropsBuilder& bw(bool v) { return put("bw", v); }
  PropsBuilder& pwr(bool v) { return put("pwr", v); }
  PropsBuilder& display(std::string v) { return put("display", std::move(v)); }
  PropsBuilder& signal(std::string v) { return put("signal", std::move(v)); }
  PropsBuilder& group(std::string v) { return put("group", std::move(v)); }
  PropsBuilder& symbol(std::string v) { return put("symbol", std::move(v)); }
  PropsBuilder& label(std::string v) { return put("label", std::move(v)); }
  PropsBuilder& unit(std::string v) { return put("unit", std::move(v)); }
  PropsBuilder& pMin(double v) { return put("pMin", v); }
  PropsBuilder& pMax(double v) { return put("pMax", v); }
  PropsBuilder& unitScaling(double v) { return put("unitScaling", v); }
  PropsBuilder& calib(long v) { return put("calib", v); }

  // Hands the set over; the builder is spent.
  NodeProps build() { return std::move(props_i); }

private:
  template <class T>
  PropsBuilder& put(const char* name, T value) {
    props_i[name] = PropertyValue(std::move(value));
    return *this;
  }

  NodeProps props_i;
};

// The pattern of a device node: the device part (dev and digits) may be left
// out between the first two slashes.
inline std::string devicePattern(const std::string& rest) { return "/(dev[0-9]+)?/" + rest; }

// Inserts a row of a pattern mapping; a repeated pattern is a fault of the table.
template <class Value>
void addRow(std::map<std::string, Value>& rows, const std::string& pattern, Value value) {
  if (!rows.emplace(pattern, std::move(value)).second)
    VQ_THROW(VQInternalException("Node property table: pattern '" + pattern + "' given twice."));
}

}  // namespace detail
}  // namespace norvex
