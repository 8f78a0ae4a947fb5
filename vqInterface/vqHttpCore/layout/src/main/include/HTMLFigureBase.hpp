#pragma once
// The base of the figures a page saves with the layout and restores from it:
// the layout walks a page's children and hands each figure its own node of
// the settings tree.

#include "HTMLObjectBase.hpp"

#include <boost/property_tree/ptree.hpp>

#include <cstdint>

namespace norvex {

class HTMLFigureBase : public HTMLObjectBase {
public:
  using HTMLObjectBase::HTMLObjectBase;

  // The figure's own settings into its "figure" node, and back; `version` is
  // the settings file's format.
  void saveSettings(boost::property_tree::ptree& node) override = 0;
  void loadSettings(const boost::property_tree::ptree& node, int version) override = 0;
  // Lays the figure's content out in its new size.
  void onResize(std::int64_t previousWidth, std::int64_t previousHeight) override;
};

}  // namespace norvex
