/*
 * Parses a piece of XHTML and appends its top-level nodes after an element's existing children.
 * Malformed text throws before the element is touched.
 */
#include "ElementMarkup.hpp"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <sstream>

namespace norvex {

void appendMarkup(boost::property_tree::ptree& element, const std::string& xhtml) {
  std::istringstream in(xhtml);
  boost::property_tree::ptree parsed;
  boost::property_tree::read_xml(in, parsed, boost::property_tree::xml_parser::trim_whitespace);
  for (const auto& child : parsed) element.push_back(child);
}

}  // namespace norvex
