#pragma once
// The physical unit of a shown signal: a product of named base units with
// integer exponents (V/(A s) is V 1, A -1, s -1). The unit calculator builds
// one per lookup, multiplies and divides it as the signal's settings require,
// and asks for its HTML text and display scaling. Nothing throws: an
// inconsistent computation only makes the unit invalid, shown as "#Invalid!".

#include <cstdint>
#include <map>
#include <string>

namespace norvex {

class NodePropertyManagerBase;

class DynamicUnit {
public:
  // Names compare byte by byte: upper-case names come first.
  using UnitMap = std::map<std::string, std::int32_t>;

  // The valid dimensionless unit.
  DynamicUnit() = default;
  // An empty product carrying the node's declared unit text, "unitScaling"
  // and power flag ("pwr").
  DynamicUnit(const std::string& path, const NodePropertyManagerBase& properties);
  // Parsed from a text such as "V*V/Hz"; a number other than 1 in it makes
  // the unit invalid.
  explicit DynamicUnit(const std::string& text);
  explicit DynamicUnit(const char* text) : DynamicUnit(std::string(text)) {}
  // Zero exponents are dropped.
  explicit DynamicUnit(const UnitMap& units);
  // Takes the product and validity only: no power flag, declared text or
  // scaling.
  DynamicUnit(const DynamicUnit& other);
  DynamicUnit& operator=(const DynamicUnit&) = delete;

  DynamicUnit& operator*=(const DynamicUnit& other);
  DynamicUnit& operator/=(const DynamicUnit& other);
  // The check that two added quantities share a unit: stays valid only when
  // both are valid and have the same product. The product is not changed.
  DynamicUnit& operator+=(const DynamicUnit& other);
  DynamicUnit& operator*=(const std::string& text) { return *this *= parse(text); }
  DynamicUnit& operator/=(const std::string& text) { return *this /= parse(text); }
  DynamicUnit& operator+=(const std::string& text) { return *this += parse(text); }

  // The unit of the text; a number other than 1 in it invalidates this unit
  // (not the result).
  DynamicUnit parse(const std::string& text);

  // A unit text as the property table writes one: factors joined by thin
  // spaces, squares and cubes as character references, radians as degrees.
  // Base-unit names stay as written, also those users typed: each writer
  // escapes the text once for where it goes, keeping the references.
  std::string str() const;
  // 180/pi raised to the exponent of "rad" when the product has "rad" (shown
  // as degrees), otherwise the node's scaling.
  double getScaling() const;

  const UnitMap& units() const { return units_i; }
  bool valid() const { return valid_i; }

private:
  // Adds sign times each exponent of `other` (non-empty names only); an
  // exponent out of range invalidates the unit.
  void combine(const UnitMap& other, std::int64_t sign);

  UnitMap units_i;
  bool valid_i = true;
  bool power_i = false;
  std::string unitText_i;
  double scaling_i = 1.0;
};

}  // namespace norvex
