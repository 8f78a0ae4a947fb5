/*
 * Looks up display properties of nodes and signals by path. A path is split at its first dot, its
 * set is chosen from the node or the signal mapping, and the property is read from that set. An
 * unknown path or signal falls back to the default set, and a missing property to an empty value.
 * The typed getters turn that empty value into the caller's default and throw only when a value of
 * another type is stored.
 */
#include "NodePropertyManager.hpp"

#include "NodePropertyTable.hpp"
#include "VQException.hpp"

#include <boost/core/demangle.hpp>

namespace norvex {
namespace {

// The set a path reads: a node path reads the node-level mapping, a path with
// a signal the signal mapping only.
const NodeProps& selectProps(const std::string& path) {
  // Without a dot the node part is the whole path, which is why the node mapping can be matched
  // against path itself.
  const SignalPath parts = splitSignalPath(path);
  if (parts.hasSignal) return signalSetOf(globalNodeSigPropsMapping(), parts.node, parts.signal);
  const auto& nodes = globalNodePropsMapping();
  const auto row = nodes.match(path);
  return row == nodes.end() ? defaultNodeProps() : row->second;
}

// Shared by the typed getters. boost::any_cast needs the exact type: a stored int is not read as a
// long but ends in the exception. The empty check comes first because an absent value would fail
// the cast too and throw instead of giving the default.
template <class T>
T typedProperty(const NodePropertyManager& manager, const std::string& path, const std::string& property,
                const T& defaultValue, const char* typeName) {
  const PropertyValue& value = manager.getProperty(path, property);
  if (value.empty()) return defaultValue;
  if (const T* stored = boost::any_cast<T>(&value)) return *stored;
  VQ_THROW(VQException(getPropError(path, property, typeName, value)));
}

}  // namespace

// For "a/b.X.avg" the node is "a/b" and the signal "X"; what follows the second dot is dropped.
// "a/b." has a signal, but an empty one.
SignalPath splitSignalPath(const std::string& path) {
  SignalPath parts;
  const auto stop = path.find('.');
  parts.node = path.substr(0, stop);
  if (stop == std::string::npos) return parts;
  parts.hasSignal = true;
  const auto nextStop = path.find('.', stop + 1);
  parts.signal = path.substr(stop + 1, nextStop == std::string::npos ? std::string::npos : nextStop - stop - 1);
  return parts;
}

// The result can refer into mapping, so the mapping must outlive it.
const NodeProps& signalSetOf(const NodeSigPropsMapping& mapping, const std::string& node, const std::string& signal) {
  const auto row = mapping.match(node);
  if (row == mapping.end()) return defaultNodeProps();
  const NodeProps* props = findSignal(row->second, signal);
  return props ? *props : defaultNodeProps();
}

// Returns a reference into set, or the shared empty value, never a copy.
const PropertyValue& propertyOf(const NodeProps& set, const std::string& property) {
  const auto it = set.find(property);
  return it == set.end() ? emptyProp() : it->second;
}

const PropertyValue& NodePropertyManager::getProperty(const std::string& path, const std::string& property) const {
  return propertyOf(selectProps(path), property);
}

// The path is matched as given, without splitting off a signal. No match gives an empty list.
std::vector<std::string> NodePropertyManager::listSignals(const std::string& path) const {
  const auto& lists = globalNodeSigPropsMapping();
  const auto row = lists.match(path);
  return row == lists.end() ? std::vector<std::string>() : signalNames(row->second);
}

long NodePropertyManager::getPropertyInt(const std::string& path, const std::string& property,
                                         long defaultValue) const {
  return typedProperty<long>(*this, path, property, defaultValue, "long");
}

double NodePropertyManager::getPropertyDouble(const std::string& path, const std::string& property,
                                              double defaultValue) const {
  return typedProperty<double>(*this, path, property, defaultValue, "double");
}

bool NodePropertyManager::getPropertyBool(const std::string& path, const std::string& property,
                                          bool defaultValue) const {
  return typedProperty<bool>(*this, path, property, defaultValue, "bool");
}

std::string NodePropertyManager::getPropertyString(const std::string& path, const std::string& property,
                                                   const std::string& defaultValue) const {
  return typedProperty<std::string>(*this, path, property, defaultValue, "string");
}

// An empty value yields the "not found" wording, otherwise the stored type is named. Demangling
// turns a compiler's type name into a readable one such as 'double'.
std::string getPropError(const std::string& path, const std::string& property, const std::string& typeName,
                         const PropertyValue& value) {
  std::string message = "Error getting property '" + property + "' of type '" + typeName + "' for the path '" + path +
                        "'. ";
  if (value.empty()) return message + "Property is not found.";
  return message + "Actual property type is '" + boost::core::demangle(value.type().name()) + "'.";
}

}  // namespace norvex
