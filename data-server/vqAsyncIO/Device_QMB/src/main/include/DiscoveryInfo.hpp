#pragma once
// What a second-family device's discovery answer says about it.

#include "DeviceID.hpp"

#include <string>

namespace norvex {

class FeatureList;

// The information record of an answer's feature list; device is the text of
// the sender's address.
DeviceInfo deviceInfoFromAnswer(const FeatureList& list, const std::string& device);

// "Device <serial>, available ..., flLength <n>" as the discovery logs it.
std::string deviceInfoText(const DeviceInfo& info);

}  // namespace norvex
