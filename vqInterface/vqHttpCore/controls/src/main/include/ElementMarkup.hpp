#pragma once
// Widgets add their own markup to the page element they were made from.

#include <boost/property_tree/ptree_fwd.hpp>

#include <string>

namespace norvex {

// Parses `xhtml` (our own markup, white space trimmed) and appends each of
// its top-level elements as a child of `element`.
void appendMarkup(boost::property_tree::ptree& element, const std::string& xhtml);

}  // namespace norvex
