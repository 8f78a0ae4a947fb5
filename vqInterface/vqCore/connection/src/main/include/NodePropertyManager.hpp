#pragma once
// Lookup of display properties (name, unit, plot range, scaling) by node path,
// or by node path, a full stop and a signal name (/dev8/demods/0/sample.Theta).
// The connection and every module implementation derive from
// NodePropertyManager; a module overrides listSignals and getProperty to serve
// its own signal tables, and the typed getters reach the override.

#include "NodeProps.hpp"

#include <string>
#include <vector>

namespace norvex {

class NodePropertyManagerBase {
public:
  virtual std::vector<std::string> listSignals(const std::string& path) const = 0;
  virtual long getPropertyInt(const std::string& path, const std::string& property, long defaultValue) const = 0;
  virtual double getPropertyDouble(const std::string& path, const std::string& property, double defaultValue) const = 0;
  virtual bool getPropertyBool(const std::string& path, const std::string& property, bool defaultValue) const = 0;
  virtual std::string getPropertyString(const std::string& path, const std::string& property,
                                        const std::string& defaultValue) const = 0;

protected:
  // Not virtual: nobody owns or deletes an object through this interface.
  ~NodePropertyManagerBase() = default;
};

class NodePropertyManager : public NodePropertyManagerBase {
public:
  // The signal names of the first signal pattern matching all of `path` (a
  // node path, not split at full stops); empty when none matches.
  std::vector<std::string> listSignals(const std::string& path) const override;

  // Typed reads through the virtual getProperty: the default for an absent
  // property, the stored value when it has exactly the asked type, otherwise a
  // VQException with getPropError's text.
  long getPropertyInt(const std::string& path, const std::string& property, long defaultValue) const override;
  double getPropertyDouble(const std::string& path, const std::string& property, double defaultValue) const override;
  bool getPropertyBool(const std::string& path, const std::string& property, bool defaultValue) const override;
  std::string getPropertyString(const std::string& path, const std::string& property,
                                const std::string& defaultValue) const override;

  // The stored value, or emptyProp() when the selected set lacks `property`.
  // The reference lives until process exit. Never throws for any path text.
  virtual const PropertyValue& getProperty(const std::string& path, const std::string& property) const;
};

// A lookup path taken apart: the node path before the first full stop, and
// the signal name up to the next full stop; later parts are ignored.
struct SignalPath {
  std::string node;
  std::string signal;
  bool hasSignal = false;  // the path holds a full stop
};
SignalPath splitSignalPath(const std::string& path);

// The set of `signal` in the list of the first pattern of `mapping` that
// matches all of `node`; defaultNodeProps() when no pattern matches or the
// list has no signal of that name. Modules serving their own signal tables
// look signals up this way.
const NodeProps& signalSetOf(const NodeSigPropsMapping& mapping, const std::string& node, const std::string& signal);

// The value of `property` in `set`, or emptyProp().
const PropertyValue& propertyOf(const NodeProps& set, const std::string& property);

// The message of a property read with a getter of another type.
std::string getPropError(const std::string& path, const std::string& property, const std::string& typeName,
                         const PropertyValue& value);

}  // namespace norvex
