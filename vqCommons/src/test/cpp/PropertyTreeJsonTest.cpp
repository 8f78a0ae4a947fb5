// Boost's JSON reader and writer through the quiet include: a document read
// back as written. The build also compiles this file alone and fails when the
// compiler prints anything (vqCommons_quiet_json_include).

#include "PropertyTreeJson.hpp"

#include <gtest/gtest.h>
#include <boost/property_tree/ptree.hpp>

#include <sstream>

namespace {

TEST(PropertyTreeJson, ReadsWhatItWrites) {
  boost::property_tree::ptree tree;
  tree.put("device.serial", "dev1234");
  tree.put("device.type", "QMBLI");
  tree.put("rate", 1234.5);
  std::ostringstream out;
  boost::property_tree::write_json(out, tree, false);

  std::istringstream in(out.str());
  boost::property_tree::ptree back;
  boost::property_tree::read_json(in, back);
  EXPECT_EQ(back.get<std::string>("device.serial"), "dev1234");
  EXPECT_EQ(back.get<std::string>("device.type"), "QMBLI");
  EXPECT_DOUBLE_EQ(back.get<double>("rate"), 1234.5);

  std::istringstream bad("{\"rate\": ");
  EXPECT_THROW(boost::property_tree::read_json(bad, back), boost::property_tree::json_parser_error);
}

}  // namespace
