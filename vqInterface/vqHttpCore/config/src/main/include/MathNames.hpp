#pragma once
// The vocabulary of the plot math: the six math paths with their entries,
// the node path suffixes, the capability names the page uses and the pattern
// of raised unit texts. Built once, never changed.

#include <map>
#include <string>
#include <vector>

namespace norvex {

struct MathProp {
  std::string key;
  std::string label;
  std::string description;
};

// Math path ("/math/cursorloc", ...) to its entries, in their order.
const std::map<std::string, std::vector<MathProp>>& mathProps();
const std::vector<std::string>& mathPaths();

extern const char* const kSuffixValue;
extern const char* const kSuffixRawValue;
extern const char* const kSuffixUnit;
extern const char* const kSuffixRawUnit;
extern const char* const kSuffixNodeAlias;

// "fulldemod" ... "sigoutdemod", in their order.
const std::vector<std::string>& capabilityNames();

// (&#178;|&#179;|\^)
extern const char* const kRaisedUnitPattern;

}  // namespace norvex
