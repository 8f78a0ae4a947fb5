#pragma once
// The property sets that NodePropertyManager reads: the defaults, the
// node-level sets of device nodes and the signal lists of nodes carrying
// several signals. Each table is built on first use and never changes
// afterwards, so any thread may read it without a lock.

#include "NodeProps.hpp"

namespace norvex {

// Degrees per radian: the unitScaling of every phase signal.
constexpr double Rad2Deg_c = 57.29577951308232;

// The value of an absent property.
const PropertyValue& emptyProp();

// Read for a path matching no pattern or naming an unknown signal.
const NodeProps& defaultNodeProps();

// Node-level sets by path pattern (64 patterns).
const NodePropsMapping& globalNodePropsMapping();

// Signal lists by path pattern (5 patterns).
const NodeSigPropsMapping& globalNodeSigPropsMapping();

// The lists the signal mapping holds.
const SignalProps& demodSignalProps();
const SignalProps& scopeSignalProps();
const SignalProps& pwaInputSignalProps();
const SignalProps& pwaOutputSignalProps();

}  // namespace norvex
