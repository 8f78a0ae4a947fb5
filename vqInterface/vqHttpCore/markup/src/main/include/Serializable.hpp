#pragma once
// What saves itself into a settings tree and restores itself from one.

#include <boost/property_tree/ptree_fwd.hpp>

namespace norvex {

class Serializable {
public:
  virtual ~Serializable() = default;
  virtual void saveSettings(boost::property_tree::ptree& settings) = 0;
  // `format` is the caller's (a settings format number).
  virtual void loadSettings(const boost::property_tree::ptree& settings, int format) = 0;
};

}  // namespace norvex
