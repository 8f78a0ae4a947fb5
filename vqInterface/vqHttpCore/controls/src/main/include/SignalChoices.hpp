#pragma once
// The signals and nodes a view lets the user pick by name: the templates of
// its add-signal row (a node path whose unit number the channel choice fills
// in at "_channel_"), the nodes a software trigger may watch and the
// settings a sweep may step. Option values are the paths the views store;
// labels are the names their legends give the same signals.

#include "ConfigRule.hpp"

#include <string>

namespace norvex {

class Device;
class NodePropertyManagerBase;

// Whether a select's parametric kind is one of the lists below.
bool isSignalChoice(const std::string& kind);

// By kind: "scopesignals", "plottersignals", "triggersignals" and
// "sweepsignals" the add-signal templates of that view; "triggernodes" every
// demodulator's sample, relative to the device as the trigger stores it;
// "sweepnodes" the sweepable settings of the device's units, full paths.
// Units the device lacks offer nothing; any other kind gives no options.
SelectOptions signalChoiceOptions(const NodePropertyManagerBase& properties, const Device& device,
                                  const std::string& kind);

}  // namespace norvex
